#pragma once
// How the ISC files are rewritten: into a new file beside the real one (through a symbolic
// link, beside its target, so the link stays a link), fsynced, given the old file's owner,
// group and mode, and renamed over it. A crash or a full disk therefore never leaves a cut
// configuration behind. A file the system read is replaced only while it is still the file as
// read: the two are exchanged and what was taken out is compared (qvStream::replaceFileIfUnchanged).

#include "foundation/qvFileIdentity.h"

#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

class qvISCReplacement {
public:
    qvISCReplacement() = default;
    ~qvISCReplacement();
    qvISCReplacement(const qvISCReplacement&) = delete;
    qvISCReplacement& operator=(const qvISCReplacement&) = delete;

    // False when the new file cannot be created beside the target, or a link at the path leads to
    // nothing. Without inFollowLinks a
    // link at the path is replaced by the file itself (for copies the system makes of its own).
    // Removes the target's temporary files that earlier writes left: call it under the ISC
    // configuration mutex, which serialises every write of these files.
    bool open(const std::string& inPath, bool inFollowLinks = true);
    std::ofstream& stream() { return itsStream; }
    // False when anything failed; the target is then unchanged and the new file gone.
    bool commit();
    // Puts the new file in place only while the target is still inExpected; the file taken out
    // becomes inBackup. 0, ESTALE when the target changed (or a link at the path now leads to
    // another file), EBUSY when another program held it open for writing, or the error number of
    // the failed step; on failure the target is as it was and the new file gone. outWritten is
    // what the new file is in place, taken after the exchange ("no file" when anyone wrote it
    // meanwhile).
    int commitIfUnchanged(const qvFileIdentity& inExpected, const std::string& inBackup, qvFileIdentity& outWritten);
    void discard();
    const std::string& target() const { return itsTarget; }

private:
    // Gives the new file the target's owner, group and mode and syncs it; false on failure.
    bool finishNewFile(int inFd) const;

    std::ofstream itsStream;
    // The path as named, and the file it leads to through its links, which is replaced.
    std::string itsNamed;
    std::string itsTarget;
    std::string itsNewPath;
    timespec itsWriteStart{};
};

// One write of several files that were read together (dhcpd.conf and its includes): every new
// file is made first, then each takes its target's place in the order given, only while the
// target is still the file as read, the file taken out kept as "<path>.bak". A write refused on
// one file puts the ones already in place back, so the files never end half written.
class qvISCFileSet {
public:
    qvISCFileSet() = default;
    // A set that writes again over files an earlier set of the same operation put in place: those
    // take no backup of their own (the earlier set's backup is the file as it was), and the
    // earlier set's revert puts that backup back over this set's write.
    explicit qvISCFileSet(qvISCFileSet* inEarlier) : itsEarlier(inEarlier) {}
    ~qvISCFileSet();
    qvISCFileSet(const qvISCFileSet&) = delete;
    qvISCFileSet& operator=(const qvISCFileSet&) = delete;

    // The stream of the new file for the path, to replace it while it holds inExpected; 1538 when
    // no new file can be made. A path given again (a file included twice) is written anew and
    // still held to what it was first expected to be.
    std::ostream& add(const std::string& inPath, const qvFileIdentity& inExpected);
    // Puts every new file in place. Throws 5393 when a target is no longer what was read (another
    // writer changed it) or another program holds it open for writing, each with its own text,
    // 5376 when its backup cannot be made, 1541 for any other failure; the
    // files put in place before are put back first.
    void commit();
    // After a commit: puts the backups back, last file first, each only while the file is still
    // this set's write. Files another writer changed since are kept as they are (outChanged), and
    // those that cannot be put back are listed in outFailed.
    void revert(std::vector<std::string>& outChanged, std::vector<std::string>& outFailed);
    bool empty() const { return itsEntries.empty(); }

private:
    struct Entry {
        std::string itsPath;
        std::unique_ptr<qvISCReplacement> itsFile;
        qvFileIdentity itsExpected;
        std::string itsBackup;
        qvFileIdentity itsBackupIdentity;
        qvFileIdentity itsWritten;
        bool itsInPlace = false;
    };
    // Puts back the entries in place, last first; the paths that could not be put back.
    void putBack(std::vector<std::string>& outChanged, std::vector<std::string>& outFailed);
    Entry* inPlace(const std::string& inTarget);

    qvISCFileSet* itsEarlier = nullptr;
    std::vector<Entry> itsEntries;
};

// The text of the exception being handled, for the answer of a write that is put back; empty
// for one that is no std::exception. Called only inside a catch block.
std::string iscInFlightReason();
// Modification time to the nanosecond; false when the file cannot be examined.
bool iscFileMTime(const std::string& inPath, struct timespec& outTime);
bool iscSetFileMTime(const std::string& inPath, const struct timespec& inTime);
