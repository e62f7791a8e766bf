#include "tyZoneFileIO.h"

#include "foundation/qvException.h"
#include "foundation/qvStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <streambuf>

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 16;

bool sameStatus(const struct stat& inA, const struct stat& inB) {
    return inA.st_dev == inB.st_dev && inA.st_ino == inB.st_ino && inA.st_size == inB.st_size &&
           inA.st_mtim.tv_sec == inB.st_mtim.tv_sec && inA.st_mtim.tv_nsec == inB.st_mtim.tv_nsec &&
           inA.st_ctim.tv_sec == inB.st_ctim.tv_sec && inA.st_ctim.tv_nsec == inB.st_ctim.tv_nsec;
}

qvException writeError(const std::string& inPath) {
    return qvException(1541, "Error writing to file \"$f\".", 'f', inPath);
}

}  // namespace

// ---- reading -----------------------------------------------------------------------------------

tyZoneFileInput::tyZoneFileInput(const std::string& inPath) {
    itsStart = qvFileIdentity::now();
    itsFd = ::open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (itsFd < 0) return;
    if (::fstat(itsFd, &itsBefore) != 0 || S_ISDIR(itsBefore.st_mode)) {
        ::close(itsFd);
        itsFd = -1;
        return;
    }
    // The digest is kept however old the file: a chmod or chown later moves its status change
    // time alone, and only the content then tells that the parsed zone still holds.
    itsDigesting = qvFileIdentity::ofStatus(itsBefore, itsStart).wantsContent();
    itsBlock.reset(new char[kBlock]);
}

tyZoneFileInput::~tyZoneFileInput() {
    if (itsFd >= 0) ::close(itsFd);
}

tyZoneFileInput::int_type tyZoneFileInput::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (itsFd < 0 || itsFailed) return traits_type::eof();
    if (itsSeekPending) {
        if (::lseek(itsFd, static_cast<off_t>(itsOffset), SEEK_SET) != static_cast<off_t>(itsOffset)) {
            itsFailed = true;
            return traits_type::eof();
        }
        itsSeekPending = false;
    }
    for (;;) {
        const ssize_t theCount = ::read(itsFd, itsBlock.get(), kBlock);
        if (theCount < 0 && errno == EINTR) continue;
        if (theCount < 0) itsFailed = true;
        if (theCount == 0) itsEndSeen = itsOffset;
        if (theCount <= 0) return traits_type::eof();
        const auto theRead = static_cast<std::size_t>(theCount);
        if (itsDigesting) digest(itsOffset, theRead);
        itsOffset += theCount;
        setg(itsBlock.get(), itsBlock.get(), itsBlock.get() + theRead);
        return traits_type::to_int_type(*gptr());
    }
}

tyZoneFileInput::pos_type tyZoneFileInput::seekoff(off_type inOffset, std::ios_base::seekdir inWay,
                                                   std::ios_base::openmode inWhich) {
    std::int64_t theBase = 0;
    if (inWay == std::ios_base::cur)
        theBase = position();
    else if (inWay == std::ios_base::end)
        theBase = S_ISREG(itsBefore.st_mode) ? static_cast<std::int64_t>(itsBefore.st_size) : -1;
    if (theBase < 0) return pos_type(off_type(-1));
    return seekpos(pos_type(theBase + inOffset), inWhich);
}

tyZoneFileInput::pos_type tyZoneFileInput::seekpos(pos_type inPosition, std::ios_base::openmode inWhich) {
    const auto theTarget = static_cast<std::int64_t>(off_type(inPosition));
    if (itsFd < 0 || !(inWhich & std::ios_base::in) || theTarget < 0) return pos_type(off_type(-1));
    const std::int64_t theBlockStart = itsOffset - (egptr() - eback());
    if (theTarget >= theBlockStart && theTarget <= itsOffset) {
        setg(eback(), eback() + (theTarget - theBlockStart), egptr());
    } else {
        setg(itsBlock.get(), itsBlock.get(), itsBlock.get());
        itsOffset = theTarget;
        itsSeekPending = true;
    }
    return inPosition;
}

void tyZoneFileInput::digest(std::int64_t inOffset, std::size_t inCount) {
    if (itsDigestGap) return;
    if (inOffset > itsDigestedTo) {
        itsDigestGap = true;
        return;
    }
    const std::int64_t theEnd = inOffset + static_cast<std::int64_t>(inCount);
    if (theEnd <= itsDigestedTo) return;
    const std::size_t theSkip = static_cast<std::size_t>(itsDigestedTo - inOffset);
    itsDigest.update(std::string_view(itsBlock.get() + theSkip, inCount - theSkip));
    itsDigestedTo = theEnd;
}

bool tyZoneFileInput::digestAgain(std::vector<std::uint8_t>& outDigest) {
    qvFileIdentity::ContentDigest theDigest;
    std::int64_t theOffset = 0;
    for (;;) {
        const ssize_t theCount = ::pread(itsFd, itsBlock.get(), kBlock, static_cast<off_t>(theOffset));
        if (theCount < 0 && errno == EINTR) continue;
        if (theCount < 0) return false;
        if (theCount == 0) break;
        theDigest.update(std::string_view(itsBlock.get(), static_cast<std::size_t>(theCount)));
        theOffset += theCount;
    }
    struct stat theAfter {};
    if (::fstat(itsFd, &theAfter) != 0 || !sameStatus(itsBefore, theAfter)) return false;
    outDigest = theDigest.final();
    return true;
}

bool tyZoneFileInput::finish(qvFileIdentity& outIdentity) {
    if (itsFd < 0 || itsFailed) return false;
    // The parser may stop before the end (an error it throws aside): what was not read is read
    // here, so that the end of the file is seen and the identity covers all of it.
    while (underflow() != traits_type::eof()) setg(eback(), egptr(), egptr());
    if (itsFailed) return false;
    struct stat theAfter {};
    if (::fstat(itsFd, &theAfter) != 0 || !sameStatus(itsBefore, theAfter)) return false;
    if (S_ISREG(itsBefore.st_mode) && itsEndSeen != static_cast<std::int64_t>(itsBefore.st_size)) return false;
    outIdentity = qvFileIdentity::ofStatus(itsBefore, itsStart);
    if (itsDigesting) {
        std::vector<std::uint8_t> theDigest;
        if (!itsDigestGap && itsDigestedTo == itsEndSeen)
            theDigest = itsDigest.final();
        else if (!digestAgain(theDigest))
            return false;
        outIdentity.setDigest(std::move(theDigest));
    }
    return true;
}

// ---- writing -----------------------------------------------------------------------------------

// The stream's bytes go to the descriptor in blocks, and into the digest of what was written.
class tyZoneFileOutput::Sink : public std::streambuf {
public:
    explicit Sink(int inFd) : itsFd(inFd), itsBuffer(new char[kBlock]) {
        setp(itsBuffer.get(), itsBuffer.get() + kBlock);
    }
    int error() const { return itsError; }
    std::vector<std::uint8_t> digest() { return itsDigest.final(); }

protected:
    int_type overflow(int_type inChar) override {
        if (!flushBuffer()) return traits_type::eof();
        if (traits_type::eq_int_type(inChar, traits_type::eof())) return traits_type::not_eof(inChar);
        *pptr() = traits_type::to_char_type(inChar);
        pbump(1);
        return inChar;
    }
    std::streamsize xsputn(const char* inText, std::streamsize inCount) override {
        const auto theCount = static_cast<std::size_t>(inCount);
        if (theCount <= static_cast<std::size_t>(epptr() - pptr())) {
            std::memcpy(pptr(), inText, theCount);
            pbump(static_cast<int>(theCount));
            return inCount;
        }
        // The zone writer hands over whole blocks: they go out as they are.
        if (!flushBuffer() || !writeOut(inText, theCount)) return 0;
        return inCount;
    }
    int sync() override { return flushBuffer() ? 0 : -1; }

private:
    bool flushBuffer() {
        const std::size_t theHeld = static_cast<std::size_t>(pptr() - pbase());
        setp(itsBuffer.get(), itsBuffer.get() + kBlock);
        return writeOut(itsBuffer.get(), theHeld);
    }
    bool writeOut(const char* inText, std::size_t inCount) {
        if (itsError) return false;
        itsDigest.update(std::string_view(inText, inCount));
        for (std::size_t theDone = 0; theDone < inCount;) {
            const ssize_t theWritten = ::write(itsFd, inText + theDone, inCount - theDone);
            if (theWritten < 0 && errno == EINTR) continue;
            if (theWritten <= 0) {
                itsError = theWritten < 0 ? errno : EIO;
                return false;
            }
            theDone += static_cast<std::size_t>(theWritten);
        }
        return true;
    }

    int itsFd;
    int itsError = 0;
    std::unique_ptr<char[]> itsBuffer;
    qvFileIdentity::ContentDigest itsDigest;
};

tyZoneFileOutput::tyZoneFileOutput(const std::string& inZoneFile) : itsStream(nullptr) {
    try {
        itsPath = qvStream::createTemporaryBeside(inZoneFile);
    } catch (const qvException&) {
        throw writeError(inZoneFile + qvStream::kTemporarySuffix);
    }
    itsStart = qvFileIdentity::now();
    // Made by this process a moment ago: a name put in its place meanwhile is not followed.
    itsFd = ::open(itsPath.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (itsFd < 0) {
        ::unlink(itsPath.c_str());
        throw writeError(itsPath);
    }
    struct stat theZone {};
    if (::stat(inZoneFile.c_str(), &theZone) == 0) {
        (void)::fchmod(itsFd, theZone.st_mode & 07777);
        (void)::fchown(itsFd, theZone.st_uid, theZone.st_gid);
    } else {
        (void)::fchmod(itsFd, 0644);
    }
    itsSink = std::make_unique<Sink>(itsFd);
    itsStream.rdbuf(itsSink.get());
}

tyZoneFileOutput::~tyZoneFileOutput() {
    itsStream.rdbuf(nullptr);
    if (itsFd >= 0) ::close(itsFd);
    if (!itsKept) ::unlink(itsPath.c_str());
}

void tyZoneFileOutput::sync() {
    if (!itsStream.flush() || itsSink->error() != 0 || ::fsync(itsFd) != 0 || ::fstat(itsFd, &itsStatus) != 0)
        throw writeError(itsPath);
    itsDigest = itsSink->digest();
}

bool tyZoneFileOutput::setModified(const timespec& inTime) {
    const timespec theTimes[2] = {inTime, inTime};
    return ::futimens(itsFd, theTimes) == 0 && ::fstat(itsFd, &itsStatus) == 0;
}

qvFileIdentity tyZoneFileOutput::identity() const {
    // Taken from the descriptor still open: once the file is in place, its status change time
    // is the one the rename or exchange gave it.
    qvFileIdentity theIdentity = qvFileIdentity::ofReplaced(itsFd, itsStatus, itsStart);
    theIdentity.setDigest(itsDigest);
    return theIdentity;
}

// ---- one write at a time -------------------------------------------------------------------------

namespace {

std::mutex gWritesMutex;
std::condition_variable gWritesDone;
std::set<std::string> gWriting;

}  // namespace

tyZoneFileWriteGuard::tyZoneFileWriteGuard(const std::string& inZoneFile, std::chrono::milliseconds inLimit)
    : itsFile(inZoneFile) {
    std::unique_lock<std::mutex> theLock(gWritesMutex);
    itsHeld = gWritesDone.wait_for(theLock, inLimit, [&] { return gWriting.count(itsFile) == 0; });
    if (itsHeld) gWriting.insert(itsFile);
}

tyZoneFileWriteGuard::~tyZoneFileWriteGuard() {
    if (!itsHeld) return;
    {
        std::lock_guard<std::mutex> theLock(gWritesMutex);
        gWriting.erase(itsFile);
    }
    gWritesDone.notify_all();
}
