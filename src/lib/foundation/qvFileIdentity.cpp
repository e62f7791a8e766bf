#include "foundation/qvFileIdentity.h"

#include "foundation/qvDescriptor.h"
#include "foundation/qvLog.h"
#include "foundation/qvRandom.h"
#include "foundation/qvStream.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How far behind the read a later write's time may fall: the kernel's coarse clock lags by at
// most a tick (10 ms at the slowest rate), which the margin covers many times. A time without
// nanoseconds comes from a file system that keeps whole seconds (or two), where a write in the
// same second or the next carries the same time.
constexpr long kFineMarginNs = 100'000'000;
constexpr long kCoarseMarginNs = 2'000'000'000;

std::int64_t nanoseconds(const timespec& inTime) {
    return static_cast<std::int64_t>(inTime.tv_sec) * 1'000'000'000 + inTime.tv_nsec;
}

bool sameStatus(const struct stat& inA, const struct stat& inB) {
    return inA.st_dev == inB.st_dev && inA.st_ino == inB.st_ino && inA.st_size == inB.st_size &&
           inA.st_mtim.tv_sec == inB.st_mtim.tv_sec && inA.st_mtim.tv_nsec == inB.st_mtim.tv_nsec;
}

// Reads the descriptor to its end, into the digest and, when given, the text.
bool readAll(int inFd, qvFileIdentity::ContentDigest& ioDigest, std::string* outText) {
    char theBuffer[65536];
    for (;;) {
        const ssize_t theCount = ::read(inFd, theBuffer, sizeof theBuffer);
        if (theCount < 0 && errno == EINTR) continue;
        if (theCount < 0) return false;
        if (theCount == 0) return true;
        const std::string_view thePiece(theBuffer, static_cast<std::size_t>(theCount));
        ioDigest.update(thePiece);
        if (outText != nullptr) outText->append(thePiece);
    }
}

bool syncPath(const std::string& inPath, int inFlags) {
    qvDescriptor theFd(::open(inPath.c_str(), inFlags | O_CLOEXEC));
    return theFd.get() >= 0 && ::fsync(theFd.get()) == 0;
}

void syncDirectoryOf(const std::string& inPath) {
    const std::string theDirectory = qvStream::getDirectory(inPath);
    syncPath(theDirectory.empty() ? std::string(".") : theDirectory, O_RDONLY | O_DIRECTORY);
}

bool exchange(const std::string& inFirst, const std::string& inSecond) {
    return ::renameat2(AT_FDCWD, inFirst.c_str(), AT_FDCWD, inSecond.c_str(), RENAME_EXCHANGE) == 0;
}

// For a file system that cannot exchange two names: the check before is the last word, and the
// backup is a second name of the target made before the new file takes its place.
int replaceAfterCheck(const std::string& inNewPath, const std::string& inTarget, const std::string& inBackup) {
    if (!inBackup.empty()) {
        std::string theTemporary;
        int theError = EEXIST;
        for (int theTry = 0; theTry < 5 && theError == EEXIST; ++theTry) {
            theTemporary = inBackup + qvStream::kTemporarySuffix + qvRandom::systemRandomString(6);
            theError = ::link(inTarget.c_str(), theTemporary.c_str()) == 0 ? 0 : errno;
        }
        if (theError) return theError;
        if (::rename(theTemporary.c_str(), inBackup.c_str()) != 0) {
            theError = errno;
            ::unlink(theTemporary.c_str());
            return theError;
        }
    }
    if (::rename(inNewPath.c_str(), inTarget.c_str()) != 0) return errno;
    syncDirectoryOf(inTarget);
    return 0;
}

}  // namespace

qvFileIdentity::ContentDigest::ContentDigest() : itsDigest(qv::crypto::Digest::kSHA256) {}

timespec qvFileIdentity::now() {
    timespec theNow{};
    ::clock_gettime(CLOCK_REALTIME, &theNow);
    return theNow;
}

qvFileIdentity qvFileIdentity::ofPath(const std::string& inPath) {
    const timespec theStart = now();
    struct stat theStatus {};
    if (::stat(inPath.c_str(), &theStatus) != 0) return qvFileIdentity();
    return ofStatus(theStatus, theStart);
}

qvFileIdentity qvFileIdentity::ofStatus(const struct stat& inStatus, const timespec& inReadStart) {
    qvFileIdentity theIdentity;
    theIdentity.itsExists = true;
    theIdentity.itsDevice = static_cast<std::uint64_t>(inStatus.st_dev);
    theIdentity.itsInode = static_cast<std::uint64_t>(inStatus.st_ino);
    theIdentity.itsSize = static_cast<std::uint64_t>(inStatus.st_size);
    theIdentity.itsModified = inStatus.st_mtim;
    const long theMargin = inStatus.st_mtim.tv_nsec == 0 ? kCoarseMarginNs : kFineMarginNs;
    theIdentity.itsRecent = nanoseconds(inStatus.st_mtim) + theMargin >= nanoseconds(inReadStart);
    return theIdentity;
}

void qvFileIdentity::setContent(std::string_view inContent) {
    if (!needsContent()) return;
    ContentDigest theDigest;
    theDigest.update(inContent);
    itsDigest = theDigest.final();
}

void qvFileIdentity::setDigest(std::vector<std::uint8_t> inDigest) {
    if (needsContent()) itsDigest = std::move(inDigest);
}

bool qvFileIdentity::sameStatus(const qvFileIdentity& inOther) const {
    if (itsExists != inOther.itsExists) return false;
    if (!itsExists) return true;
    return itsDevice == inOther.itsDevice && itsInode == inOther.itsInode && itsSize == inOther.itsSize &&
           itsModified.tv_sec == inOther.itsModified.tv_sec && itsModified.tv_nsec == inOther.itsModified.tv_nsec;
}

std::int64_t qvFileIdentity::modifiedMilliseconds() const {
    return static_cast<std::int64_t>(itsModified.tv_sec) * 1000 + itsModified.tv_nsec / 1'000'000;
}

bool qvFileIdentity::matches(const std::string& inPath) const {
    struct stat theStatus {};
    if (!itsExists) return ::stat(inPath.c_str(), &theStatus) != 0 && errno == ENOENT;
    if (itsDigest.empty()) {
        if (::stat(inPath.c_str(), &theStatus) != 0) return false;
        return sameStatus(ofStatus(theStatus, theStatus.st_mtim));
    }
    // The content is compared through one descriptor whose status holds still over the read.
    qvDescriptor theFd(::open(inPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (theFd.get() < 0 || ::fstat(theFd.get(), &theStatus) != 0 || !S_ISREG(theStatus.st_mode)) return false;
    if (!sameStatus(ofStatus(theStatus, theStatus.st_mtim))) return false;
    ContentDigest theDigest;
    if (!readAll(theFd.get(), theDigest, nullptr)) return false;
    struct stat theAfter {};
    if (::fstat(theFd.get(), &theAfter) != 0 || !::sameStatus(theStatus, theAfter)) return false;
    return theDigest.final() == itsDigest;
}

bool qvFileIdentity::matchesSettling(const std::string& inPath) {
    const timespec theStart = now();
    if (!matches(inPath)) return false;
    if (!itsDigest.empty()) {
        const long theMargin = itsModified.tv_nsec == 0 ? kCoarseMarginNs : kFineMarginNs;
        if (nanoseconds(itsModified) + theMargin < nanoseconds(theStart)) {
            itsDigest.clear();
            itsRecent = false;
        }
    }
    return true;
}

namespace qvStream {

bool readFileAsRead(const std::string& inPath, std::string& outText, qvFileIdentity& outIdentity) {
    for (int theTry = 0; theTry < 5; ++theTry) {
        const timespec theStart = qvFileIdentity::now();
        qvDescriptor theFd(::open(inPath.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat theBefore {};
        if (theFd.get() < 0 || ::fstat(theFd.get(), &theBefore) != 0) return false;
        std::string theText;
        if (S_ISREG(theBefore.st_mode)) theText.reserve(static_cast<std::size_t>(theBefore.st_size));
        qvFileIdentity::ContentDigest theDigest;
        if (!readAll(theFd.get(), theDigest, &theText)) return false;
        struct stat theAfter {};
        if (::fstat(theFd.get(), &theAfter) != 0) return false;
        if (!sameStatus(theBefore, theAfter) ||
            (S_ISREG(theBefore.st_mode) && theText.size() != static_cast<std::size_t>(theBefore.st_size)))
            continue;
        outIdentity = qvFileIdentity::ofStatus(theBefore, theStart);
        if (outIdentity.needsContent()) outIdentity.setDigest(theDigest.final());
        outText = std::move(theText);
        return true;
    }
    return false;
}

int replaceFileIfUnchanged(const std::string& inNewPath, const std::string& inTarget,
                           const qvFileIdentity& inExpected, const std::string& inBackup) {
    // The new content must be complete on disk before it can take the target's place.
    if (!syncPath(inNewPath, O_RDONLY)) return errno ? errno : EIO;
    if (!inExpected.exists()) {
        if (::renameat2(AT_FDCWD, inNewPath.c_str(), AT_FDCWD, inTarget.c_str(), RENAME_NOREPLACE) != 0)
            return errno == EEXIST ? ESTALE : errno;
        syncDirectoryOf(inTarget);
        return 0;
    }
    // A changed status refuses at once; the content, where it counts, is compared only once,
    // on the file taken out.
    if (!inExpected.sameStatus(qvFileIdentity::ofPath(inTarget))) return ESTALE;
    if (!exchange(inNewPath, inTarget)) {
        const int theError = errno;
        if (theError == ENOENT) return ESTALE;
        if (theError != EINVAL && theError != ENOSYS && theError != EOPNOTSUPP) return theError;
        if (!inExpected.matches(inTarget)) return ESTALE;
        return replaceAfterCheck(inNewPath, inTarget, inBackup);
    }
    // The new file's name now holds what the target was a moment ago: no one else writes it there.
    const auto undo = [&] {
        if (!exchange(inNewPath, inTarget))
            logPrintf(1, "Unable to put \"%s\" back in place of \"%s\".", inTarget, inNewPath);
    };
    if (!inExpected.matches(inNewPath)) {
        undo();
        return ESTALE;
    }
    if (inBackup.empty() ? ::unlink(inNewPath.c_str()) != 0 : ::rename(inNewPath.c_str(), inBackup.c_str()) != 0) {
        const int theError = errno;
        undo();
        return theError;
    }
    syncDirectoryOf(inTarget);
    return 0;
}

}  // namespace qvStream
