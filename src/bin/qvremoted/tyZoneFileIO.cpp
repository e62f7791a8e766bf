#include "tyZoneFileIO.h"

#include "foundation/qvAllocationMeter.h"
#include "foundation/qvException.h"
#include "foundation/qvStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <streambuf>
#include <system_error>
#include <thread>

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

// The stream's bytes go to the descriptor in blocks, and into the digest of what was written. A
// file of more than one block is written by a thread of its own while the zone writer fills the
// next block: the copy into the file, its digest and the start of its way to the disk no longer
// wait for each other, and the sync at the end finds most of the file on the disk already. At
// most kHeldBlocks are held at once; without a thread, each block goes out on the writer's own.
class tyZoneFileOutput::Sink : public std::streambuf {
public:
    explicit Sink(int inFd) : itsFd(inFd) {
        itsCurrent = newBlock();
        itsBlocks = 1;
        setp(itsCurrent.get(), itsCurrent.get() + kOutBlock);
    }
    ~Sink() override { stopThread(); }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    // Every byte given is written, or a write failed: 0 or the error number. The thread, if any,
    // has ended.
    int finish() {
        handOver();
        stopThread();
        return itsError;
    }
    std::vector<std::uint8_t> digest() { return itsDigest.final(); }
    // The thread ends without writing what it still holds: for a file that is given up.
    void abandon() {
        {
            std::lock_guard<std::mutex> theLock(itsMutex);
            for (Block& theBlock : itsQueue) itsFree.push_back(std::move(theBlock.itsText));
            itsQueue.clear();
        }
        stopThread();
    }

protected:
    int_type overflow(int_type inChar) override {
        if (!handOver()) return traits_type::eof();
        if (traits_type::eq_int_type(inChar, traits_type::eof())) return traits_type::not_eof(inChar);
        *pptr() = traits_type::to_char_type(inChar);
        pbump(1);
        return inChar;
    }
    std::streamsize xsputn(const char* inText, std::streamsize inCount) override {
        std::size_t theLeft = static_cast<std::size_t>(inCount);
        while (theLeft > 0) {
            const std::size_t theRoom = static_cast<std::size_t>(epptr() - pptr());
            if (theRoom == 0) {
                if (!handOver()) return inCount - static_cast<std::streamsize>(theLeft);
                continue;
            }
            const std::size_t thePiece = std::min(theRoom, theLeft);
            std::memcpy(pptr(), inText, thePiece);
            pbump(static_cast<int>(thePiece));
            inText += thePiece;
            theLeft -= thePiece;
        }
        return inCount;
    }
    int sync() override {
        if (!handOver()) return -1;
        std::unique_lock<std::mutex> theLock(itsMutex);
        itsIdle.wait(theLock, [&] { return itsQueue.empty() && !itsBusy; });
        return itsError == 0 ? 0 : -1;
    }

private:
    static constexpr std::size_t kOutBlock = std::size_t{1} << 20;
    static constexpr std::size_t kHeldBlocks = 4;

    struct Block {
        std::unique_ptr<char[]> itsText;
        std::size_t itsSize = 0;
    };

    // Not value-initialised: a block is written before it is read.
    static std::unique_ptr<char[]> newBlock() { return std::unique_ptr<char[]>(new char[kOutBlock]); }

    // The bytes gathered go to the thread (started with the first full block) or out at once;
    // the writer gets an empty block back. False once a write failed.
    bool handOver() {
        const std::size_t theSize = static_cast<std::size_t>(pptr() - pbase());
        if (theSize == 0) return currentError() == 0;
        if (!itsThread.joinable() && !itsNoThread && theSize == kOutBlock) startThread();
        if (!itsThread.joinable()) {
            writeOut(itsCurrent.get(), theSize);
        } else {
            std::unique_lock<std::mutex> theLock(itsMutex);
            itsQueue.push_back({std::move(itsCurrent), theSize});
            itsWork.notify_one();
            if (itsFree.empty() && itsBlocks < kHeldBlocks) {
                ++itsBlocks;
                theLock.unlock();
                itsCurrent = newBlock();
            } else {
                itsIdle.wait(theLock, [&] { return !itsFree.empty(); });
                itsCurrent = std::move(itsFree.back());
                itsFree.pop_back();
            }
        }
        setp(itsCurrent.get(), itsCurrent.get() + kOutBlock);
        return currentError() == 0;
    }

    void startThread() {
        try {
            // What the thread holds is its maker's work.
            itsThread = std::thread([this, theMeter = qvAllocationMeter::ofThisThread()] {
                const qvAllocationMeter::Scope theMeasure(theMeter);
                run();
            });
        } catch (const std::system_error&) {
            itsNoThread = true;
        }
    }

    void stopThread() {
        if (!itsThread.joinable()) return;
        {
            std::lock_guard<std::mutex> theLock(itsMutex);
            itsStop = true;
        }
        itsWork.notify_one();
        itsThread.join();
        // Bytes given after this start another thread.
        itsStop = false;
    }

    void run() {
        std::unique_lock<std::mutex> theLock(itsMutex);
        for (;;) {
            itsWork.wait(theLock, [&] { return itsStop || !itsQueue.empty(); });
            if (itsQueue.empty()) return;
            Block theBlock = std::move(itsQueue.front());
            itsQueue.pop_front();
            itsBusy = true;
            theLock.unlock();
            writeOut(theBlock.itsText.get(), theBlock.itsSize);
            theLock.lock();
            itsBusy = false;
            itsFree.push_back(std::move(theBlock.itsText));
            itsIdle.notify_all();
        }
    }

    int currentError() {
        std::lock_guard<std::mutex> theLock(itsMutex);
        return itsError;
    }

    // On one thread at a time, in the order the blocks were filled.
    void writeOut(const char* inText, std::size_t inCount) {
        if (currentError() != 0) return;
        itsDigest.update(std::string_view(inText, inCount));
        for (std::size_t theDone = 0; theDone < inCount;) {
            const ssize_t theWritten = ::write(itsFd, inText + theDone, inCount - theDone);
            if (theWritten < 0 && errno == EINTR) continue;
            if (theWritten <= 0) {
                std::lock_guard<std::mutex> theLock(itsMutex);
                itsError = theWritten < 0 ? errno : EIO;
                return;
            }
            theDone += static_cast<std::size_t>(theWritten);
        }
        // The block starts on its way to the disk now; the sync at the end still waits for all
        // of it, and for the file's metadata.
        (void)::sync_file_range(itsFd, itsWrittenTo, static_cast<off_t>(inCount), SYNC_FILE_RANGE_WRITE);
        itsWrittenTo += static_cast<off_t>(inCount);
    }

    int itsFd;
    std::unique_ptr<char[]> itsCurrent;
    qvFileIdentity::ContentDigest itsDigest;
    off_t itsWrittenTo = 0;
    std::thread itsThread;
    bool itsNoThread = false;
    std::mutex itsMutex;
    std::condition_variable itsWork;
    std::condition_variable itsIdle;
    std::deque<Block> itsQueue;
    std::vector<std::unique_ptr<char[]>> itsFree;
    std::size_t itsBlocks = 0;
    bool itsBusy = false;
    bool itsStop = false;
    int itsError = 0;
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
    // The sink's thread writes to the descriptor: it ends before the descriptor is closed.
    if (itsSink) itsSink->abandon();
    if (itsFd >= 0) ::close(itsFd);
    if (!itsKept) ::unlink(itsPath.c_str());
}

void tyZoneFileOutput::sync() {
    if (!itsStream.flush() || itsSink->finish() != 0 || ::fsync(itsFd) != 0 || ::fstat(itsFd, &itsStatus) != 0)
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

std::future<void> tyFlushFileAhead(const std::string& inPath) {
    try {
        return std::async(std::launch::async, [inPath] {
            // Not blocking on a FIFO or a device put in the zone file's place.
            const int theFd = ::open(inPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
            if (theFd < 0) return;
            struct stat theStatus {};
            if (::fstat(theFd, &theStatus) == 0 && S_ISREG(theStatus.st_mode)) (void)::fdatasync(theFd);
            ::close(theFd);
        });
    } catch (const std::system_error&) {
        return {};
    }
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
