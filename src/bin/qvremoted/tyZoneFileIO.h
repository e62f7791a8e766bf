#pragma once
// The zone files of the delegate base as they are read and written, each with what the file was:
// read through one descriptor into the parser, so that the content and the status it had belong
// to one read; written to a temporary file beside the zone file, in the one pattern of temporary
// files that the next write of the same file sweeps when a killed daemon left one behind.

#include "foundation/qvBlockStreamBuffer.h"
#include "foundation/qvFileIdentity.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// The zone file read in blocks, its content digested on the way where the file's time is too
// recent to tell a later write apart.
class tyZoneFileInput : public qvBlockStreamBuffer {
public:
    explicit tyZoneFileInput(const std::string& inPath);
    ~tyZoneFileInput() override;
    tyZoneFileInput(const tyZoneFileInput&) = delete;
    tyZoneFileInput& operator=(const tyZoneFileInput&) = delete;

    // False when the file cannot be opened or is a directory.
    bool isOpen() const { return itsFd >= 0; }
    // After the whole file was read: true and what the file was, when it held still from the open
    // to the end of the read; false when it changed meanwhile or could not be read to its end.
    bool finish(qvFileIdentity& outIdentity);

protected:
    int_type underflow() override;
    // A reader that splits long inputs asks for the length and goes back: positions are kept
    // without moving the descriptor until the next read.
    pos_type seekoff(off_type inOffset, std::ios_base::seekdir inWay, std::ios_base::openmode inWhich) override;
    pos_type seekpos(pos_type inPosition, std::ios_base::openmode inWhich) override;

private:
    std::int64_t position() const { return itsOffset - (egptr() - gptr()); }
    // Digests what the block read at inOffset adds to the bytes digested in order.
    void digest(std::int64_t inOffset, std::size_t inCount);
    // The digest of the whole file, read again through the descriptor.
    bool digestAgain(std::vector<std::uint8_t>& outDigest);

    int itsFd = -1;
    timespec itsStart{};
    struct stat itsBefore {};
    bool itsDigesting = false;
    bool itsFailed = false;
    // The offset of the end of the buffered block, and whether the descriptor must move there.
    std::int64_t itsOffset = 0;
    bool itsSeekPending = false;
    // Where a read found the end of the file (-1: not yet).
    std::int64_t itsEndSeen = -1;
    // The bytes digested run from 0 to here; a read past a gap leaves the digest to digestAgain.
    std::int64_t itsDigestedTo = 0;
    bool itsDigestGap = false;
    qvFileIdentity::ContentDigest itsDigest;
    std::unique_ptr<char[]> itsBlock;
};

// A new zone file being written beside the one it replaces: a temporary file with the mode and
// owner of the zone file (0644 for a new zone, for the server to read). It is removed when the
// object goes, unless it was handed over by kept().
class tyZoneFileOutput {
public:
    // Throws 1541 "Error writing to file" when the temporary file cannot be made.
    explicit tyZoneFileOutput(const std::string& inZoneFile);
    ~tyZoneFileOutput();
    tyZoneFileOutput(const tyZoneFileOutput&) = delete;
    tyZoneFileOutput& operator=(const tyZoneFileOutput&) = delete;

    const std::string& path() const { return itsPath; }
    std::ostream& stream() { return itsStream; }
    // Everything written reaches the disk; throws 1541 when a write or the sync failed.
    void sync();
    // After sync: the modification time the file has, and another one given to it.
    const timespec& modified() const { return itsStatus.st_mtim; }
    bool setModified(const timespec& inTime);
    // After sync and once in place: what the file holds, for the check before the next write.
    qvFileIdentity identity() const;
    // The file now has another name (renamed over the zone file): it is no longer removed.
    void kept() { itsKept = true; }

private:
    class Sink;
    std::string itsPath;
    int itsFd = -1;
    timespec itsStart{};
    struct stat itsStatus {};
    std::unique_ptr<Sink> itsSink;
    std::ostream itsStream;
    std::vector<std::uint8_t> itsDigest;
    bool itsKept = false;
};

// Sends the data of the file at the path as it is now to the disk, on a thread of its own; what
// is returned waits for that (nothing to wait for without a thread or a regular file there). A
// zone file that an editor has just saved is often still in memory alone, and the journal commit
// that the sync of the new zone file makes would wait for it: sent beside the making of the new
// file, it is on the disk by then. The file is only opened for reading.
std::future<void> tyFlushFileAhead(const std::string& inPath);

// One write at a time of a zone file in this process, from the sweep of its stale temporary files
// to the rename of the new one. The lock file is let go while the files are swapped, and a zone in
// two views has two containers on one file: the other's sweep must not take a temporary file
// that still waits for its rename.
class tyZoneFileWriteGuard {
public:
    // Waits at most the limit for another write of the file to end.
    tyZoneFileWriteGuard(const std::string& inZoneFile, std::chrono::milliseconds inLimit);
    bool isHeld() const { return itsHeld; }
    ~tyZoneFileWriteGuard();
    tyZoneFileWriteGuard(const tyZoneFileWriteGuard&) = delete;
    tyZoneFileWriteGuard& operator=(const tyZoneFileWriteGuard&) = delete;

private:
    std::string itsFile;
    bool itsHeld = false;
};
