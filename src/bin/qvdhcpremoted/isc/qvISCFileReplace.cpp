#include "isc/qvISCFileReplace.h"

#include "foundation/qvException.h"
#include "foundation/qvFileIdentity.h"
#include "foundation/qvStream.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

std::string iscResolvedTarget(const std::string& inPath) {
    std::error_code theError;
    if (!fs::is_symlink(fs::symlink_status(inPath, theError))) return inPath;
    const fs::path theTarget = fs::weakly_canonical(inPath, theError);
    return theError ? inPath : theTarget.string();
}

bool iscFileMTime(const std::string& inPath, struct timespec& outTime) {
    struct stat theInfo {};
    if (::stat(inPath.c_str(), &theInfo) != 0) return false;
    outTime = theInfo.st_mtim;
    return true;
}

bool iscSetFileMTime(const std::string& inPath, const struct timespec& inTime) {
    const struct timespec theTimes[2] = {inTime, inTime};
    return ::utimensat(AT_FDCWD, inPath.c_str(), theTimes, 0) == 0;
}

qvISCReplacement::~qvISCReplacement() { discard(); }

bool qvISCReplacement::open(const std::string& inPath, bool inFollowLinks) {
    discard();
    itsTarget = inFollowLinks ? iscResolvedTarget(inPath) : inPath;
    // What a killed daemon left of an earlier write of this target goes first; the caller holds
    // the configuration mutex, so no write of ours is in progress.
    qvStream::removeStaleTemporaries(itsTarget);
    try {
        itsNewPath = qvStream::createTemporaryBeside(itsTarget);
    } catch (const qvException&) {
        return false;
    }
    itsStream.open(itsNewPath, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!itsStream.is_open()) {
        discard();
        return false;
    }
    return true;
}

bool qvISCReplacement::commit() {
    if (itsNewPath.empty()) return false;
    itsStream.flush();
    const bool theWritten = itsStream.good();
    itsStream.close();
    bool theOk = theWritten && !itsStream.fail();
    if (theOk) {
        const int theFd = ::open(itsNewPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        theOk = theFd >= 0;
        if (theOk) {
            struct stat theOld {};
            if (::lstat(itsTarget.c_str(), &theOld) == 0 && S_ISREG(theOld.st_mode)) {
                // An unprivileged daemon cannot give the file away; the mode it always keeps.
                const bool theOwned = ::fchown(theFd, theOld.st_uid, theOld.st_gid) == 0;
                const mode_t theMode = theOld.st_mode & (theOwned ? 07777 : 01777);
                theOk = ::fchmod(theFd, theMode) == 0;
            } else {
                theOk = ::fchmod(theFd, 0644) == 0;
            }
            theOk = (::fsync(theFd) == 0) && theOk;
            ::close(theFd);
        }
    }
    if (theOk) theOk = ::rename(itsNewPath.c_str(), itsTarget.c_str()) == 0;
    if (!theOk) {
        discard();
        return false;
    }
    itsNewPath.clear();
    return true;
}

void qvISCReplacement::discard() {
    if (itsStream.is_open()) itsStream.close();
    itsStream.clear();
    if (!itsNewPath.empty()) ::unlink(itsNewPath.c_str());
    itsNewPath.clear();
}

bool iscReplaceWithCopy(const std::string& inSource, const std::string& inDestination, bool inFollowLinks) {
    std::string theText;
    struct timespec theTime {};
    if (!iscFileMTime(inSource, theTime) || !qvStream::readFile(inSource, theText, true)) return false;
    qvISCReplacement theFile;
    if (!theFile.open(inDestination, inFollowLinks)) return false;
    theFile.stream().write(theText.data(), static_cast<std::streamsize>(theText.size()));
    if (!theFile.commit()) return false;
    return iscSetFileMTime(theFile.target(), theTime);
}
