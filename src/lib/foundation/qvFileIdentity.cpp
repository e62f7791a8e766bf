#include "foundation/qvFileIdentity.h"

#include "foundation/qvDescriptor.h"
#include "foundation/qvLog.h"
#include "foundation/qvRandom.h"
#include "foundation/qvStream.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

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

bool sameTime(const timespec& inA, const timespec& inB) {
    return inA.tv_sec == inB.tv_sec && inA.tv_nsec == inB.tv_nsec;
}

bool sameContentStatus(const struct stat& inA, const struct stat& inB) {
    return inA.st_dev == inB.st_dev && inA.st_ino == inB.st_ino && inA.st_size == inB.st_size &&
           sameTime(inA.st_mtim, inB.st_mtim);
}

bool sameStatus(const struct stat& inA, const struct stat& inB) {
    return sameContentStatus(inA, inB) && sameTime(inA.st_ctim, inB.st_ctim);
}

// The later of the two times: a utime that puts the modification time back leaves the status
// change time at the moment it ran, which a write in the same tick repeats.
const timespec& latestTime(const timespec& inModified, const timespec& inChanged) {
    return nanoseconds(inChanged) > nanoseconds(inModified) ? inChanged : inModified;
}

bool isRecent(const timespec& inModified, const timespec& inChanged, const timespec& inStart) {
    const timespec& theLatest = latestTime(inModified, inChanged);
    const long theMargin = theLatest.tv_nsec == 0 ? kCoarseMarginNs : kFineMarginNs;
    return nanoseconds(theLatest) + theMargin >= nanoseconds(inStart);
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

// As many links as the kernel follows in one path walk.
constexpr int kMaxLinks = 40;

// The directory part of a path, its final slash kept; empty for a bare name.
std::string directoryPart(const std::string& inPath) {
    const std::size_t theSlash = inPath.rfind('/');
    return theSlash == std::string::npos ? std::string() : inPath.substr(0, theSlash + 1);
}

// True when the path, if given and other than the target, no longer leads to the target: the
// link was pointed elsewhere, or replaced, since the target was resolved.
bool leadsElsewhere(const std::string& inNamedAs, const std::string& inTarget) {
    if (inNamedAs.empty() || inNamedAs == inTarget) return false;
    std::string theNow;
    return qvStream::resolveReplacementTarget(inNamedAs, theNow) != 0 || theNow != inTarget;
}

// How long a replacement waits for another program to close the target it holds open for
// writing, and how often it looks; one that writes a line and closes takes microseconds.
constexpr auto kWriterWait = std::chrono::milliseconds(1000);
constexpr auto kWriterPoll = std::chrono::milliseconds(2);
// The signal a broken lease raises. SIGIO would end the process; this one is ignored unless
// handled, and nothing here handles it: the break is read back with F_GETLEASE.
constexpr int kLeaseSignal = SIGWINCH;

// A writer that opened the target before the exchange and writes after the compare of the file
// taken out would leave its change in the backup alone. A read lease on the target closes that
// gap: it is granted only while no one holds the file open for writing, and every later open for
// writing or truncation breaks it, which the look just before it is given back shows. Where
// leases cannot be had (a file system without them, a file of another owner without the right
// to lease), the compare after the exchange is the last word, as it was.
class WriterWatch {
public:
    enum class Start { watching, unwatched, busy, other };

    // Takes the lease on the target while it is still the file inExpected names, waiting a
    // little while another program holds it open for writing.
    Start start(const std::string& inTarget, const qvFileIdentity& inExpected) {
        const auto theDeadline = std::chrono::steady_clock::now() + kWriterWait;
        for (;;) {
            // Non-blocking: a write lease of another program is not waited for inside the open.
            itsFd = ::open(inTarget.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
            struct stat theStatus {};
            if (itsFd >= 0) {
                if (::fstat(itsFd, &theStatus) != 0) return Start::unwatched;
                if (static_cast<std::uint64_t>(theStatus.st_dev) != inExpected.device() ||
                    static_cast<std::uint64_t>(theStatus.st_ino) != inExpected.inode())
                    return Start::other;
                if (::fcntl(itsFd, F_SETSIG, kLeaseSignal) == 0 && ::fcntl(itsFd, F_SETLEASE, F_RDLCK) == 0) {
                    itsLeased = true;
                    return Start::watching;
                }
                if (errno != EAGAIN) return Start::unwatched;
            } else if (errno == ENOENT) {
                return Start::other;
            } else if (errno != EWOULDBLOCK) {
                return Start::unwatched;
            }
            closeFile();
            if (std::chrono::steady_clock::now() >= theDeadline) return Start::busy;
            std::this_thread::sleep_for(kWriterPoll);
        }
    }

    // True when someone opened the old file for writing or truncated it since the lease was
    // taken: it may write there once the lease is given back.
    bool broken() const { return itsLeased && ::fcntl(itsFd, F_GETLEASE) != F_RDLCK; }

    // Gives the lease back: a writer held in its open goes on, on the file it opened.
    void release() {
        if (itsLeased) ::fcntl(itsFd, F_SETLEASE, F_UNLCK);
        itsLeased = false;
        closeFile();
    }

    WriterWatch() = default;
    WriterWatch(const WriterWatch&) = delete;
    WriterWatch& operator=(const WriterWatch&) = delete;
    ~WriterWatch() { release(); }

private:
    void closeFile() {
        if (itsFd >= 0) ::close(itsFd);
        itsFd = -1;
    }

    int itsFd = -1;
    bool itsLeased = false;
};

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
    theIdentity.itsChanged = inStatus.st_ctim;
    theIdentity.itsRecent = isRecent(inStatus.st_mtim, inStatus.st_ctim, inReadStart);
    return theIdentity;
}

qvFileIdentity qvFileIdentity::ofReplaced(int inFd, const struct stat& inWritten, const timespec& inWriteStart) {
    struct stat theNow {};
    if (inFd >= 0 && ::fstat(inFd, &theNow) == 0 && sameContentStatus(theNow, inWritten))
        return ofStatus(theNow, inWriteStart);
    return ofStatus(inWritten, inWriteStart);
}

void qvFileIdentity::setContent(std::string_view inContent) {
    if (!wantsContent()) return;
    ContentDigest theDigest;
    theDigest.update(inContent);
    itsDigest = theDigest.final();
}

void qvFileIdentity::setDigest(std::vector<std::uint8_t> inDigest) {
    if (wantsContent()) itsDigest = std::move(inDigest);
}

bool qvFileIdentity::sameStatus(const qvFileIdentity& inOther) const {
    return sameStatusApartFromChange(inOther) && (!itsExists || sameTime(itsChanged, inOther.itsChanged));
}

bool qvFileIdentity::sameStatusApartFromChange(const qvFileIdentity& inOther) const {
    if (itsExists != inOther.itsExists) return false;
    if (!itsExists) return true;
    return itsDevice == inOther.itsDevice && itsInode == inOther.itsInode && itsSize == inOther.itsSize &&
           sameTime(itsModified, inOther.itsModified);
}

void qvFileIdentity::adoptStatusChange(const qvFileIdentity& inNow) {
    if (!sameStatusApartFromChange(inNow) || !itsExists) return;
    itsChanged = inNow.itsChanged;
    itsRecent = itsRecent || inNow.itsRecent;
}

std::int64_t qvFileIdentity::modifiedMilliseconds() const {
    return static_cast<std::int64_t>(itsModified.tv_sec) * 1000 + itsModified.tv_nsec / 1'000'000;
}

bool qvFileIdentity::matchesStatus(const std::string& inPath, bool inWithChange, struct stat* outVerified) const {
    struct stat theStatus {};
    if (!itsExists) return ::stat(inPath.c_str(), &theStatus) != 0 && errno == ENOENT;
    if (::stat(inPath.c_str(), &theStatus) != 0) return false;
    qvFileIdentity theNow = ofStatus(theStatus, theStatus.st_mtim);
    if (!sameStatusApartFromChange(theNow)) return false;
    const bool theChangeMoved = inWithChange && !sameTime(itsChanged, theStatus.st_ctim);
    // A moved status change time is a change unless the content shows it is none.
    if (theChangeMoved && itsDigest.empty()) return false;
    if (!theChangeMoved && (!itsRecent || itsDigest.empty())) {
        if (outVerified) *outVerified = theStatus;
        return true;
    }
    // The content is compared through one descriptor whose status holds still over the read.
    qvDescriptor theFd(::open(inPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (theFd.get() < 0 || ::fstat(theFd.get(), &theStatus) != 0 || !S_ISREG(theStatus.st_mode)) return false;
    theNow = ofStatus(theStatus, theStatus.st_mtim);
    if (!sameStatusApartFromChange(theNow)) return false;
    ContentDigest theDigest;
    if (!readAll(theFd.get(), theDigest, nullptr)) return false;
    struct stat theAfter {};
    if (::fstat(theFd.get(), &theAfter) != 0 || !::sameStatus(theStatus, theAfter)) return false;
    if (theDigest.final() != itsDigest) return false;
    if (outVerified) *outVerified = theStatus;
    return true;
}

bool qvFileIdentity::matches(const std::string& inPath) const { return matchesStatus(inPath, true, nullptr); }

bool qvFileIdentity::matchesApartFromChange(const std::string& inPath) const {
    return matchesStatus(inPath, false, nullptr);
}

bool qvFileIdentity::matchesSettling(const std::string& inPath) {
    const timespec theStart = now();
    struct stat theVerified {};
    if (!matchesStatus(inPath, true, &theVerified)) return false;
    if (itsExists) {
        // The content is the one kept (or the time alone was compared): the new status change
        // time describes the same file.
        itsChanged = theVerified.st_ctim;
        // Without a digest the content was never compared: what it was stays.
        if (!itsDigest.empty()) itsRecent = isRecent(itsModified, itsChanged, theStart);
    }
    return true;
}

namespace qvStream {

int resolveReplacementTarget(const std::string& inPath, std::string& outTarget) {
    outTarget = inPath;
    std::string theCurrent = inPath;
    int theHops = 0;
    for (;;) {
        struct stat theStatus {};
        if (::lstat(theCurrent.c_str(), &theStatus) != 0) {
            // A path that names nothing yet is a file to be made there; at the end of a link it
            // would be made wherever the link points, which no one asked for.
            if (theHops == 0) return 0;
            const int theError = errno;
            if (theError == ENOENT)
                logPrintf(1, "\"%s\" is a symbolic link to \"%s\", which does not exist.", inPath, theCurrent);
            return theError;
        }
        if (!S_ISLNK(theStatus.st_mode)) break;
        if (++theHops > kMaxLinks) {
            logPrintf(1, "\"%s\" leads through too many symbolic links.", inPath);
            return ELOOP;
        }
        auto theBuffer = std::make_unique<char[]>(PATH_MAX);
        const ssize_t theLength = ::readlink(theCurrent.c_str(), theBuffer.get(), PATH_MAX);
        if (theLength < 0) return errno;
        if (theLength >= PATH_MAX) return ENAMETOOLONG;
        const std::string theLink(theBuffer.get(), static_cast<std::size_t>(theLength));
        if (theLink.empty()) return ENOENT;
        // The kernel walks a relative link from the directory that holds it, a ".." in it after
        // that directory's own links: joined as text, the walk below does the same.
        theCurrent = theLink.front() == '/' ? theLink : directoryPart(theCurrent) + theLink;
    }
    if (theHops == 0) return 0;
    // One name for the file however it is reached, so that writes of it through two names are
    // told to be one.
    std::string theDirectory = directoryPart(theCurrent);
    const std::string theName = theCurrent.substr(theDirectory.size());
    char theCanonical[PATH_MAX];
    if (theName.empty() || theName == "." || theName == ".." ||
        ::realpath(theDirectory.empty() ? "." : theDirectory.c_str(), theCanonical) == nullptr) {
        outTarget = theCurrent;
        return 0;
    }
    theDirectory = theCanonical;
    outTarget = (theDirectory.back() == '/' ? theDirectory : theDirectory + "/") + theName;
    return 0;
}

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
        outIdentity.setDigest(theDigest.final());
        outText = std::move(theText);
        return true;
    }
    return false;
}

int replaceFileIfUnchanged(const std::string& inNewPath, const std::string& inTarget,
                           const qvFileIdentity& inExpected, const std::string& inBackup,
                           const std::string& inNamedAs) {
    // The new content must be complete on disk before it can take the target's place.
    if (!syncPath(inNewPath, O_RDONLY)) return errno ? errno : EIO;
    if (!inExpected.exists()) {
        if (leadsElsewhere(inNamedAs, inTarget)) return ESTALE;
        if (::renameat2(AT_FDCWD, inNewPath.c_str(), AT_FDCWD, inTarget.c_str(), RENAME_NOREPLACE) != 0)
            return errno == EEXIST ? ESTALE : errno;
        syncDirectoryOf(inTarget);
        return 0;
    }
    // A file changed already is refused without waiting for its writer.
    if (!inExpected.sameStatusApartFromChange(qvFileIdentity::ofPath(inTarget))) return ESTALE;
    // A program that keeps the target open for writing past the wait may be about to write: the
    // replacement is refused, and said to be held up, not to have met a change.
    WriterWatch theWatch;
    switch (theWatch.start(inTarget, inExpected)) {
        case WriterWatch::Start::watching:
        case WriterWatch::Start::unwatched: break;
        case WriterWatch::Start::busy:
            logPrintf(5, "\"%s\" is held open for writing by another program.", inTarget);
            // What it wrote while it was waited for is a change all the same.
            return inExpected.matches(inTarget) ? EBUSY : ESTALE;
        case WriterWatch::Start::other: return ESTALE;
    }
    // The exchange moves the status change time of both files, so that time is checked here,
    // and where it alone moved (a chmod, say) the content tells; otherwise the content, where it
    // counts, is compared only once, on the file taken out.
    const qvFileIdentity theNow = qvFileIdentity::ofPath(inTarget);
    if (!inExpected.sameStatusApartFromChange(theNow)) return ESTALE;
    if (!inExpected.sameStatus(theNow) && !inExpected.matches(inTarget)) return ESTALE;
    if (!exchange(inNewPath, inTarget)) {
        const int theError = errno;
        if (theError == ENOENT) return ESTALE;
        // No exchange on this file system (an overlay can refuse it as a cross-device move).
        if (theError != EINVAL && theError != ENOSYS && theError != EOPNOTSUPP && theError != EXDEV) return theError;
        if (!inExpected.matches(inTarget) || theWatch.broken() || leadsElsewhere(inNamedAs, inTarget))
            return ESTALE;
        return replaceAfterCheck(inNewPath, inTarget, inBackup);
    }
    // The new file's name now holds what the target was a moment ago: no one else writes it there.
    const auto undo = [&] {
        if (!exchange(inNewPath, inTarget))
            logPrintf(1, "Unable to put \"%s\" back in place of \"%s\".", inTarget, inNewPath);
    };
    // The lease is looked at last: a writer whose open came after the compare is caught there.
    // A link pointed elsewhere meanwhile would leave this write where no one reads it.
    if (!inExpected.matchesApartFromChange(inNewPath) || leadsElsewhere(inNamedAs, inTarget) || theWatch.broken()) {
        undo();
        return ESTALE;
    }
    theWatch.release();
    if (inBackup.empty() ? ::unlink(inNewPath.c_str()) != 0 : ::rename(inNewPath.c_str(), inBackup.c_str()) != 0) {
        const int theError = errno;
        undo();
        return theError;
    }
    syncDirectoryOf(inTarget);
    return 0;
}

}  // namespace qvStream
