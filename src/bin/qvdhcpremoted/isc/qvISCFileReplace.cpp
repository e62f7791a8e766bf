#include "isc/qvISCFileReplace.h"

#include "foundation/qvDescriptor.h"
#include "foundation/qvException.h"
#include "foundation/qvFileIdentity.h"
#include "foundation/qvLog.h"
#include "foundation/qvStream.h"
#include "foundation/qvStringUtils.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

std::string iscInFlightReason() {
    try {
        throw;
    } catch (const std::exception& theError) {
        return theError.what();
    } catch (...) {
        return std::string();
    }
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
    itsNamed = inPath;
    itsTarget = inPath;
    // A link that leads nowhere is refused: nothing is made at whatever place it names.
    if (inFollowLinks && qvStream::resolveReplacementTarget(inPath, itsTarget) != 0) return false;
    // What a killed daemon left of an earlier write of this target goes first; the caller holds
    // the configuration mutex, so no write of ours is in progress.
    qvStream::removeStaleTemporaries(itsTarget);
    itsWriteStart = qvFileIdentity::now();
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

bool qvISCReplacement::finishNewFile(int inFd) const {
    struct stat theOld {};
    bool theOk = true;
    if (::lstat(itsTarget.c_str(), &theOld) == 0 && S_ISREG(theOld.st_mode)) {
        // An unprivileged daemon cannot give the file away; the mode it always keeps.
        const bool theOwned = ::fchown(inFd, theOld.st_uid, theOld.st_gid) == 0;
        const mode_t theMode = theOld.st_mode & (theOwned ? 07777 : 01777);
        theOk = ::fchmod(inFd, theMode) == 0;
    } else {
        theOk = ::fchmod(inFd, 0644) == 0;
    }
    return (::fsync(inFd) == 0) && theOk;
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
            theOk = finishNewFile(theFd);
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

int qvISCReplacement::commitIfUnchanged(const qvFileIdentity& inExpected, const std::string& inBackup,
                                        qvFileIdentity& outWritten) {
    outWritten = qvFileIdentity();
    if (itsNewPath.empty()) return EINVAL;
    itsStream.flush();
    const bool theWritten = itsStream.good();
    itsStream.close();
    if (!theWritten || itsStream.fail()) {
        discard();
        return EIO;
    }
    const qvDescriptor theFd(::open(itsNewPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat theBefore {};
    if (theFd.get() < 0 || !finishNewFile(theFd.get()) || ::fstat(theFd.get(), &theBefore) != 0) {
        const int theError = errno ? errno : EIO;
        discard();
        return theError;
    }
    const int theResult = qvStream::replaceFileIfUnchanged(itsNewPath, itsTarget, inExpected, inBackup, itsNamed);
    if (theResult != 0) {
        discard();
        return theResult;
    }
    itsNewPath.clear();
    // The identity of this write is taken after its last step, the exchange, on the file itself;
    // it counts only while nobody wrote the file since it was finished.
    struct stat theAfter {};
    if (::fstat(theFd.get(), &theAfter) != 0 || theAfter.st_dev != theBefore.st_dev ||
        theAfter.st_ino != theBefore.st_ino || theAfter.st_size != theBefore.st_size ||
        theAfter.st_mtim.tv_sec != theBefore.st_mtim.tv_sec || theAfter.st_mtim.tv_nsec != theBefore.st_mtim.tv_nsec)
        return 0;
    qvFileIdentity theIdentity = qvFileIdentity::ofStatus(theAfter, itsWriteStart);
    // With the content kept, a chmod or a backup that puts times back is told from an edit.
    if (theIdentity.wantsContent()) {
        qvFileIdentity::ContentDigest theDigest;
        char theBuffer[65536];
        off_t theOffset = 0;
        for (;;) {
            const ssize_t theCount = ::pread(theFd.get(), theBuffer, sizeof theBuffer, theOffset);
            if (theCount < 0 && errno == EINTR) continue;
            if (theCount < 0) return 0;
            if (theCount == 0) break;
            theDigest.update(std::string_view(theBuffer, static_cast<std::size_t>(theCount)));
            theOffset += theCount;
        }
        if (theOffset != theAfter.st_size) return 0;
        theIdentity.setDigest(theDigest.final());
    }
    outWritten = theIdentity;
    return 0;
}

void qvISCReplacement::discard() {
    if (itsStream.is_open()) itsStream.close();
    itsStream.clear();
    if (!itsNewPath.empty()) ::unlink(itsNewPath.c_str());
    itsNewPath.clear();
}

qvISCFileSet::~qvISCFileSet() {
    for (Entry& theEntry : itsEntries)
        if (theEntry.itsFile) theEntry.itsFile->discard();
}

std::ostream& qvISCFileSet::add(const std::string& inPath, const qvFileIdentity& inExpected) {
    auto theFile = std::make_unique<qvISCReplacement>();
    if (!theFile->open(inPath)) throw qvException(1538, "Error opening file \"$f\".", 'f', inPath);
    const std::string theTarget = theFile->target();
    for (Entry& theEntry : itsEntries)
        if (theEntry.itsFile->target() == theTarget) {
            theEntry.itsFile = std::move(theFile);
            return theEntry.itsFile->stream();
        }
    Entry& theEntry = itsEntries.emplace_back();
    theEntry.itsPath = inPath;
    theEntry.itsExpected = inExpected;
    theEntry.itsFile = std::move(theFile);
    return theEntry.itsFile->stream();
}

void qvISCFileSet::commit() {
    // The file taken out becomes the backup by a rename: beside the file itself (through a link,
    // beside its target), which no other file system can hold. A backup name held by something
    // that is no file (a directory) refuses the write before any file is touched.
    for (Entry& theEntry : itsEntries) {
        theEntry.itsBackup = theEntry.itsFile->target() + ".bak";
        if (itsEarlier && itsEarlier->inPlace(theEntry.itsFile->target())) {
            theEntry.itsBackup.clear();
            continue;
        }
        // Backups were once written through temporary files of their own, which a killed write
        // may have left.
        qvStream::removeStaleTemporaries(theEntry.itsBackup);
        struct stat theInfo {};
        if (::lstat(theEntry.itsBackup.c_str(), &theInfo) == 0 && S_ISDIR(theInfo.st_mode))
            throw qvException(5376, "Unable to create backup of file $s.", 's', qvStringUtils::quoteString(theEntry.itsPath));
    }
    for (Entry& theEntry : itsEntries) {
        // A status change alone (a chmod since the read) with the content unchanged is taken over
        // here, so that only a change of the file refuses the exchange.
        if (theEntry.itsExpected.exists()) theEntry.itsExpected.matchesSettling(theEntry.itsFile->target());
        const int theResult =
            theEntry.itsFile->commitIfUnchanged(theEntry.itsExpected, theEntry.itsBackup, theEntry.itsWritten);
        if (theResult == 0 && theEntry.itsBackup.empty()) {
            // The earlier set's write is gone; its backup now goes back over this one.
            itsEarlier->inPlace(theEntry.itsFile->target())->itsWritten = theEntry.itsWritten;
            continue;
        }
        if (theResult == 0) {
            theEntry.itsInPlace = true;
            theEntry.itsBackupIdentity = qvFileIdentity::ofPath(theEntry.itsBackup);
            continue;
        }
        std::vector<std::string> theChanged, theFailed;
        putBack(theChanged, theFailed);
        if (!theFailed.empty())
            logPrintf(0, "Unable to put back file(s) %s after a refused write.", qvStringUtils::strVectorToStr(theFailed, ","));
        if (!theChanged.empty())
            logPrintf(0, "File(s) %s changed by another writer during a refused write: kept as they are.",
                      qvStringUtils::strVectorToStr(theChanged, ","));
        if (theResult == ESTALE)
            throw qvException(5393,
                              "The file \"$f\" was changed by another writer while the configuration was edited; "
                              "nothing was written.",
                              'f', theEntry.itsPath);
        if (theResult == EBUSY) throw qv::ex::DHCPFileHeldOpen(theEntry.itsPath);
        throw qvException(1541, "Error writing to file \"$f\".", 'f', theEntry.itsPath);
    }
}

qvISCFileSet::Entry* qvISCFileSet::inPlace(const std::string& inTarget) {
    for (Entry& theEntry : itsEntries)
        if (theEntry.itsInPlace && theEntry.itsFile->target() == inTarget) return &theEntry;
    return nullptr;
}

void qvISCFileSet::revert(std::vector<std::string>& outChanged, std::vector<std::string>& outFailed) {
    putBack(outChanged, outFailed);
}

void qvISCFileSet::putBack(std::vector<std::string>& outChanged, std::vector<std::string>& outFailed) {
    for (auto theEntry = itsEntries.rbegin(); theEntry != itsEntries.rend(); ++theEntry) {
        if (!theEntry->itsInPlace) continue;
        theEntry->itsInPlace = false;
        // The backup must still be the file this write took out, or it is no copy of the old file.
        struct stat theInfo {};
        if (::lstat(theEntry->itsBackup.c_str(), &theInfo) != 0 || !S_ISREG(theInfo.st_mode) ||
            !theEntry->itsBackupIdentity.sameStatus(qvFileIdentity::ofPath(theEntry->itsBackup))) {
            outFailed.push_back(theEntry->itsPath);
            continue;
        }
        const int theResult = qvStream::replaceFileIfUnchanged(theEntry->itsBackup, theEntry->itsFile->target(),
                                                               theEntry->itsWritten, std::string());
        if (theResult == ESTALE) outChanged.push_back(theEntry->itsPath);
        else if (theResult != 0) outFailed.push_back(theEntry->itsPath);
    }
}
