#pragma once
// What a file was when the system read or wrote it, so that the next reuse or write of what was
// read can tell whether anyone else wrote the file in between.
//
// Device, inode, size, the modification time and the status change time, both to the
// nanosecond, tell almost every later write apart. The modification time can be put back by
// anyone (touch -r, cp -p, rsync -t); the status change time cannot: every write, utime, chmod,
// link, rename and exchange moves it on. It also moves without any change to the content
// (chmod, chown, ACLs, a backup that puts the access times back): where only it differs, the
// content is compared with the digest kept from the read before the file is called changed.
//
// The file clock is coarse, though: the kernel stamps a write with a clock that lags by up to a
// tick, and some file systems keep whole seconds, so a write just after the read can carry the
// very times that were read. While the later of the two times is not older than the read by a
// safe margin, a match compares the content too.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "foundation/qvDigest.h"

struct stat;

class qvFileIdentity {
public:
    // No file: matches only a path where nothing exists.
    qvFileIdentity() = default;

    // The file at the path as it is now (links followed), read at this moment; no file when the
    // path cannot be examined. When needsContent() is true the caller adds the content it read.
    static qvFileIdentity ofPath(const std::string& inPath);
    // The file of a status taken by the caller, whose read began at inReadStart (CLOCK_REALTIME).
    static qvFileIdentity ofStatus(const struct stat& inStatus, const timespec& inReadStart);
    // The moment a read begins, for ofStatus.
    static timespec now();

    bool exists() const { return itsExists; }
    // True when the time read could be repeated by a later write and no digest is kept yet.
    bool needsContent() const { return itsExists && itsRecent && itsDigest.empty(); }
    // True when no digest is kept yet: without one, a change of the status change time alone
    // counts as a change of the file.
    bool wantsContent() const { return itsExists && itsDigest.empty(); }
    // Keeps the digest of the content as read (or as written).
    void setContent(std::string_view inContent);
    // The same, for content handed over piece by piece.
    class ContentDigest {
    public:
        ContentDigest();
        void update(std::string_view inPiece) { itsDigest.update(inPiece.data(), inPiece.size()); }
        std::vector<std::uint8_t> final() { return itsDigest.final(); }

    private:
        qv::crypto::Digest itsDigest;
    };
    void setDigest(std::vector<std::uint8_t> inDigest);
    bool keepsDigest() const { return !itsDigest.empty(); }

    // The identity of a file this system has just written and put in place by a rename or an
    // exchange, taken from the still open descriptor of the new file after that last step (which
    // changed its status change time): accepted only while device, inode, size and modification
    // time are still inWritten, the status taken before the rename. Otherwise another writer got
    // there first, and the status as written comes back, which matches no file any more: the next
    // use reads the file again. inWriteStart is the moment the write began.
    static qvFileIdentity ofReplaced(int inFd, const struct stat& inWritten, const timespec& inWriteStart);

    // True when the path holds this very file now: the same device, inode, size and times, and,
    // where a digest is kept, the same content (read again to compare) while the times are
    // recent or when the status change time alone differs. No file matches a path where nothing
    // exists.
    bool matches(const std::string& inPath) const;
    // matches() without the status change time: for the file that an exchange or a rename of
    // this system has just moved, which changed that time. The status change time must have been
    // checked before the move.
    bool matchesApartFromChange(const std::string& inPath) const;
    // matches(), for an identity checked again and again: once its times lie safely behind the
    // start of this check, a later write can no longer repeat them, and the next checks compare
    // the status alone instead of reading the content; a status change time that moved while the
    // content stayed is taken over. The digest stays for the next such change.
    bool matchesSettling(const std::string& inPath);
    // For the same file seen again (device, inode, size and modification time alike): takes over
    // its status change time, which a rename or an exchange of this system moved; the digest stays.
    void adoptStatusChange(const qvFileIdentity& inNow);
    // Device, inode, size and both times alike (the content is not looked at).
    bool sameStatus(const qvFileIdentity& inOther) const;
    // Device, inode, size and modification time alike: what a write of the content changes,
    // without the status change time that a rename, an exchange or a chmod moves as well.
    bool sameStatusApartFromChange(const qvFileIdentity& inOther) const;
    bool operator==(const qvFileIdentity& inOther) const {
        return sameStatus(inOther) && itsDigest == inOther.itsDigest;
    }
    bool operator!=(const qvFileIdentity& inOther) const { return !(*this == inOther); }

    std::uint64_t device() const { return itsDevice; }
    std::uint64_t inode() const { return itsInode; }
    std::uint64_t size() const { return itsSize; }
    // The modification time: seconds since the epoch and the nanoseconds within the second.
    std::int64_t modifiedSeconds() const { return itsModified.tv_sec; }
    long modifiedNanoseconds() const { return itsModified.tv_nsec; }
    const timespec& modified() const { return itsModified; }
    // The status change time (st_ctim).
    const timespec& statusChanged() const { return itsChanged; }
    // Milliseconds since the epoch, for wire forms that carry a time of their own precision.
    std::int64_t modifiedMilliseconds() const;

private:
    bool matchesStatus(const std::string& inPath, bool inWithChange, struct stat* outVerified) const;

    bool itsExists = false;
    bool itsRecent = false;
    std::uint64_t itsDevice = 0;
    std::uint64_t itsInode = 0;
    std::uint64_t itsSize = 0;
    timespec itsModified{};
    timespec itsChanged{};
    std::vector<std::uint8_t> itsDigest;
};

namespace qvStream {

// Reads the whole file and records what it was as read (the digest added where needed). A file
// that changes while it is read is read again, a few times; false when it cannot be read or
// never holds still.
bool readFileAsRead(const std::string& inPath, std::string& outText, qvFileIdentity& outIdentity);

// The file that a replacement of the path puts its new file in place of: the path itself, or,
// where it is a symbolic link, the file at the end of its chain of links (a relative link counts
// from the directory that holds it), in its directory's canonical name. Users link zone files and
// includes into place; a replacement that moved the link itself would leave the real file behind
// unchanged and turn the link into a copy nobody else edits. So the new file, its temporaries and
// the backup go beside the real file, and the links stay. 0 with outTarget set (the path as it is
// when no link is there, a file yet to be made included); ENOENT when the chain ends at nothing
// (a dangling link: nothing is made through it), ELOOP for a loop or a chain longer than the
// system follows, or the error number of a link that cannot be read.
int resolveReplacementTarget(const std::string& inPath, std::string& outTarget);

// Puts the new file in the target's place only while the target is still the file as read. The
// target's status, its status change time included, is checked first; then the two are
// exchanged in one step and the file taken out is compared with inExpected afterwards (without
// the status change time, which the exchange moved), so a write that lands just before the
// exchange is caught too; a mismatch exchanges them back. The
// file taken out ends under the backup name (an older backup is replaced), or is removed when
// there is none. A program that holds the target open for writing is waited for a moment, and
// one that opens it for writing while the two are exchanged and compared counts as a change.
// inNamedAs, when given, is the path the target was resolved from (resolveReplacementTarget): a
// link there that leads elsewhere by the time of the exchange counts as a change too. The target
// is never missing. 0 when the new file is in place; ESTALE when the target is not the file as
// read; EBUSY when another program still held it open for writing at the end of the wait,
// without a change seen; or the error number of the step that failed: then the target and the
// new file are as they were.
int replaceFileIfUnchanged(const std::string& inNewPath, const std::string& inTarget,
                           const qvFileIdentity& inExpected, const std::string& inBackup,
                           const std::string& inNamedAs = std::string());

// Writes the text into a new file beside the target, syncs it and renames it over the target,
// as writeFileReplacing does, and records the identity of what was written, taken once it is in
// place (for the check before the next write). Both write through a symbolic link into the file
// it leads to (resolveReplacementTarget; ENOENT for a dangling one). 0 or the error number; the
// identity is "no file" on failure.
int writeFileReplacing(const std::string& inPath, std::string_view inText, mode_t inMode,
                       qvFileIdentity& outIdentity, gid_t inGroup = static_cast<gid_t>(-1));

// The same, only while the target is still the file inExpected describes: the new file takes its
// place through replaceFileIfUnchanged (exchange, then compare). ECANCELED, with the target
// untouched, when another writer (or a hand edit) changed it since; EBUSY when another program
// held it open for writing past the wait. outIdentity is left alone unless the write took place.
int writeFileReplacingIfUnchanged(const std::string& inPath, std::string_view inText, mode_t inMode,
                                  const qvFileIdentity& inExpected, qvFileIdentity& outIdentity,
                                  gid_t inGroup = static_cast<gid_t>(-1));

// The temporary files of writes: one pattern beside each target, "<target>.qvtmp" and six
// characters, so that a write interrupted by a crash or a kill leaves a name its next write knows.
inline constexpr const char* kTemporarySuffix = ".qvtmp";
// A new, empty, uniquely named temporary file (mode 0600) beside the target; throws qvException
// 1538 when none can be made.
std::string createTemporaryBeside(const std::string& inTarget);
// True when the name is one of createTemporaryBeside's for the target.
bool isTemporaryOf(const std::string& inTarget, const std::string& inName);
// Removes the temporary files of earlier writes of the target (only regular files of exactly
// that pattern, never anything else), beside the file a link there leads to, where writes make
// them. Call it under the lock that serialises writes to the
// target, so no write in progress loses its file. The number removed.
int removeStaleTemporaries(const std::string& inTarget);

}  // namespace qvStream
