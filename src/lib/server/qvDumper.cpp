#include "server/qvDumper.h"

#include "foundation/qvLog.h"
#include "foundation/qvStream.h"
#include "runtime/qvLogger.h"
#include "runtime/qvSignalThread.h"
#include "server/qvServer.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

// Everything below that runs in the signal handler is async-signal-safe: no allocation, no
// locks, no stdio; only system calls on fixed buffers prepared when the handler was installed.

namespace {

constexpr std::size_t kAlternateStackSize = 64 * 1024;
constexpr int kMaxFrames = 128;
constexpr int kFileAttempts = 64;

struct CrashSignal {
    int number;
    const char* name;
};

constexpr std::array<CrashSignal, 6> kCrashSignals = {{
    {SIGSEGV, "SIGSEGV"},
    {SIGBUS, "SIGBUS"},
    {SIGFPE, "SIGFPE"},
    {SIGILL, "SIGILL"},
    {SIGABRT, "SIGABRT"},
    {SIGTRAP, "SIGTRAP"},
}};

#if defined(__x86_64__)
struct RegisterName {
    int index;
    const char* name;
};
constexpr std::array<RegisterName, 18> kRegisters = {{
    {REG_RIP, "rip"},
    {REG_RSP, "rsp"},
    {REG_RBP, "rbp"},
    {REG_RAX, "rax"},
    {REG_RBX, "rbx"},
    {REG_RCX, "rcx"},
    {REG_RDX, "rdx"},
    {REG_RSI, "rsi"},
    {REG_RDI, "rdi"},
    {REG_R8, "r8"},
    {REG_R9, "r9"},
    {REG_R10, "r10"},
    {REG_R11, "r11"},
    {REG_R12, "r12"},
    {REG_R13, "r13"},
    {REG_R14, "r14"},
    {REG_R15, "r15"},
    {REG_EFL, "eflags"},
}};
#endif

const char* signalName(int inSignal) {
    for (const CrashSignal& theSignal : kCrashSignals)
        if (theSignal.number == inSignal) return theSignal.name;
    return "signal";
}

// ---- async-signal-safe text ------------------------------------------------------------------

class SafeWriter {
public:
    explicit SafeWriter(int inFile) : itsFile(inFile) {}

    void text(const char* inText) {
        if (!inText) return;
        std::size_t theLength = 0;
        while (inText[theLength]) ++theLength;
        bytes(inText, theLength);
    }

    void bytes(const char* inData, std::size_t inLength) {
        while (inLength > 0) {
            const ssize_t theWritten = ::write(itsFile, inData, inLength);
            if (theWritten < 0 && errno == EINTR) continue;
            if (theWritten <= 0) {
                itsFailed = true;
                return;
            }
            inData += theWritten;
            inLength -= static_cast<std::size_t>(theWritten);
        }
    }

    void decimal(std::int64_t inValue) {
        char theBuffer[24];
        int thePos = sizeof theBuffer;
        const bool theNegative = inValue < 0;
        std::uint64_t theValue =
            theNegative ? 0 - static_cast<std::uint64_t>(inValue) : static_cast<std::uint64_t>(inValue);
        do {
            theBuffer[--thePos] = static_cast<char>('0' + theValue % 10);
            theValue /= 10;
        } while (theValue && thePos > 1);
        if (theNegative) theBuffer[--thePos] = '-';
        bytes(theBuffer + thePos, sizeof theBuffer - static_cast<std::size_t>(thePos));
    }

    void hex(std::uint64_t inValue) {
        static constexpr char kDigits[] = "0123456789abcdef";
        char theBuffer[18] = {'0', 'x'};
        for (int i = 0; i < 16; ++i) theBuffer[2 + i] = kDigits[(inValue >> (60 - 4 * i)) & 0xF];
        bytes(theBuffer, sizeof theBuffer);
    }

    bool failed() const { return itsFailed; }

private:
    int itsFile;
    bool itsFailed = false;
};

// Appends a decimal number to a fixed buffer; false when it does not fit.
bool appendDecimal(char* ioBuffer, std::size_t& ioLength, std::size_t inCapacity, std::uint64_t inValue) {
    char theDigits[24];
    int theCount = 0;
    do {
        theDigits[theCount++] = static_cast<char>('0' + inValue % 10);
        inValue /= 10;
    } while (inValue);
    if (ioLength + static_cast<std::size_t>(theCount) >= inCapacity) return false;
    while (theCount > 0) ioBuffer[ioLength++] = theDigits[--theCount];
    ioBuffer[ioLength] = 0;
    return true;
}

bool appendText(char* ioBuffer, std::size_t& ioLength, std::size_t inCapacity, const char* inText) {
    for (; *inText; ++inText) {
        if (ioLength + 1 >= inCapacity) return false;
        ioBuffer[ioLength++] = *inText;
    }
    ioBuffer[ioLength] = 0;
    return true;
}

}  // namespace

// The crash side of the dumper: signal handlers on an alternate stack that write the report and
// then let the signal end the process.
class qvCrashHandler {
public:
    static constexpr std::size_t kPathCapacity = PATH_MAX;

    qvCrashHandler(const std::string& inDirectory, bool inInstall);
    ~qvCrashHandler();

    // Writes one report; outPath receives the file's path. Async-signal-safe.
    bool writeReport(int inSignal, const siginfo_t* inInfo, const ucontext_t* inContext, bool inOnRequest,
                     char* outPath, std::size_t inPathCapacity);

private:
    static void handleSignal(int inSignal, siginfo_t* inInfo, void* inContext);
    int createReportFile(char* outPath, std::size_t inPathCapacity);

    char itsDirectory[kPathCapacity] = {};
    bool itsInstalled = false;
    std::array<struct sigaction, kCrashSignals.size()> itsPreviousActions{};
    void* itsAlternateStack = nullptr;
    stack_t itsPreviousStack{};
};

namespace {

std::atomic<qvCrashHandler*> gCrashHandler{nullptr};
std::atomic<bool> gCrashInProgress{false};
std::atomic<unsigned> gReportCounter{0};

}  // namespace

qvCrashHandler::qvCrashHandler(const std::string& inDirectory, bool inInstall) {
    const std::size_t theLength = std::min(inDirectory.size(), kPathCapacity - 1);
    std::memcpy(itsDirectory, inDirectory.data(), theLength);
    itsDirectory[theLength] = 0;
    if (!inInstall) return;

    // The first backtrace loads the unwinder, which allocates: done here, not in the handler.
    void* theFrames[4];
    ::backtrace(theFrames, 4);

    itsAlternateStack =
        ::mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (itsAlternateStack == MAP_FAILED) {
        itsAlternateStack = nullptr;
    } else {
        stack_t theStack{};
        theStack.ss_sp = itsAlternateStack;
        theStack.ss_size = kAlternateStackSize;
        if (::sigaltstack(&theStack, &itsPreviousStack) != 0) {
            ::munmap(itsAlternateStack, kAlternateStackSize);
            itsAlternateStack = nullptr;
        }
    }

    gCrashHandler.store(this);
    struct sigaction theAction {};
    theAction.sa_sigaction = &qvCrashHandler::handleSignal;
    sigemptyset(&theAction.sa_mask);
    theAction.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i)
        ::sigaction(kCrashSignals[i].number, &theAction, &itsPreviousActions[i]);
    itsInstalled = true;
}

qvCrashHandler::~qvCrashHandler() {
    if (itsInstalled) {
        for (std::size_t i = 0; i < kCrashSignals.size(); ++i)
            ::sigaction(kCrashSignals[i].number, &itsPreviousActions[i], nullptr);
        qvCrashHandler* theSelf = this;
        gCrashHandler.compare_exchange_strong(theSelf, nullptr);
    }
    if (itsAlternateStack) {
        ::sigaltstack(&itsPreviousStack, nullptr);
        ::munmap(itsAlternateStack, kAlternateStackSize);
    }
}

int qvCrashHandler::createReportFile(char* outPath, std::size_t inPathCapacity) {
    timespec theNow{};
    ::clock_gettime(CLOCK_REALTIME, &theNow);
    for (int theAttempt = 0; theAttempt < kFileAttempts; ++theAttempt) {
        std::size_t theLength = 0;
        outPath[0] = 0;
        const bool theFits =
            appendText(outPath, theLength, inPathCapacity, itsDirectory) &&
            (theLength == 0 || outPath[theLength - 1] == '/' || appendText(outPath, theLength, inPathCapacity, "/")) &&
            appendText(outPath, theLength, inPathCapacity, "crash-") &&
            appendDecimal(outPath, theLength, inPathCapacity, static_cast<std::uint64_t>(::getpid())) &&
            appendText(outPath, theLength, inPathCapacity, "-") &&
            appendDecimal(outPath, theLength, inPathCapacity, static_cast<std::uint64_t>(theNow.tv_sec)) &&
            appendText(outPath, theLength, inPathCapacity, "-") &&
            appendDecimal(outPath, theLength, inPathCapacity, gReportCounter.fetch_add(1)) &&
            appendText(outPath, theLength, inPathCapacity, ".dmp");
        if (!theFits) return -1;
        const int theFile = ::open(outPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (theFile >= 0) {
            ::fchmod(theFile, 0600);
            return theFile;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

bool qvCrashHandler::writeReport(int inSignal, const siginfo_t* inInfo, const ucontext_t* inContext, bool inOnRequest,
                                 char* outPath, std::size_t inPathCapacity) {
    const int theFile = createReportFile(outPath, inPathCapacity);
    if (theFile < 0) return false;
    SafeWriter theOut(theFile);
    theOut.text("Velmora crash report\nReason: ");
    theOut.text(inOnRequest ? "request" : "crash");
    theOut.text("\nProcess: ");
    theOut.decimal(::getpid());
    theOut.text("\nThread: ");
    theOut.decimal(static_cast<std::int64_t>(::syscall(SYS_gettid)));
    timespec theNow{};
    ::clock_gettime(CLOCK_REALTIME, &theNow);
    theOut.text("\nTime: ");
    theOut.decimal(theNow.tv_sec);
    if (!inOnRequest) {
        theOut.text("\nSignal: ");
        theOut.decimal(inSignal);
        theOut.text(" (");
        theOut.text(signalName(inSignal));
        theOut.text(")");
        if (inInfo) {
            theOut.text("\nCode: ");
            theOut.decimal(inInfo->si_code);
            theOut.text("\nAddress: ");
            theOut.hex(reinterpret_cast<std::uintptr_t>(inInfo->si_addr));
            theOut.text("\nSender: ");
            theOut.decimal(inInfo->si_pid);
        }
    }
    theOut.text("\nRegisters:\n");
#if defined(__x86_64__)
    if (inContext) {
        for (const RegisterName& theRegister : kRegisters) {
            theOut.text("  ");
            theOut.text(theRegister.name);
            theOut.text(" ");
            theOut.hex(static_cast<std::uint64_t>(inContext->uc_mcontext.gregs[theRegister.index]));
            theOut.text("\n");
        }
    }
#else
    (void)inContext;
#endif
    theOut.text("Backtrace:\n");
    void* theFrames[kMaxFrames];
    const int theCount = ::backtrace(theFrames, kMaxFrames);
    ::backtrace_symbols_fd(theFrames, theCount, theFile);
    theOut.text("Memory map:\n");
    const int theMaps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (theMaps >= 0) {
        char theBuffer[4096];
        for (;;) {
            const ssize_t theRead = ::read(theMaps, theBuffer, sizeof theBuffer);
            if (theRead < 0 && errno == EINTR) continue;
            if (theRead <= 0) break;
            theOut.bytes(theBuffer, static_cast<std::size_t>(theRead));
        }
        ::close(theMaps);
    } else {
        theOut.text("(not readable)\n");
    }
    theOut.text("End of report\n");
    const bool theSynced = ::fsync(theFile) == 0 || errno == EINVAL;
    ::close(theFile);
    return !theOut.failed() && theSynced;
}

void qvCrashHandler::handleSignal(int inSignal, siginfo_t* inInfo, void* inContext) {
    const int theSavedErrno = errno;
    // A second thread that crashes meanwhile waits for the first report to end the process.
    if (gCrashInProgress.exchange(true)) {
        for (;;) {
            const timespec theNap{1, 0};
            ::nanosleep(&theNap, nullptr);
        }
    }
    if (qvCrashHandler* theHandler = gCrashHandler.load()) {
        char thePath[kPathCapacity];
        theHandler->writeReport(inSignal, inInfo, static_cast<const ucontext_t*>(inContext), false, thePath,
                                sizeof thePath);
    }
    // The signal's own action ends the process: for a fault when the instruction runs again,
    // for a sent signal when the raised one is delivered after this handler returns.
    struct sigaction theDefault {};
    theDefault.sa_handler = SIG_DFL;
    sigemptyset(&theDefault.sa_mask);
    ::sigaction(inSignal, &theDefault, nullptr);
    errno = theSavedErrno;
    ::raise(inSignal);
}

// ---- the dumper ------------------------------------------------------------------------------

qvDumper::~qvDumper() = default;

void qvDumper::initialize() {
    itsInitialized = true;
}

bool qvDumper::writeDump() {
    return false;
}

bool qvDumper::dumpNow() {
    shutdownLogging();
    qvServer* theServer = qvServer::serverInstance();
    if (!theServer || !theServer->isCrashDumpEnabled()) return false;
    return writeDump();
}

bool qvDumper::getDumpFilePath(std::string& outPath) {
    outPath = itsDumpFilePath;
    return !itsDumpFilePath.empty();
}

qvDumperLinux::qvDumperLinux() = default;

qvDumperLinux::~qvDumperLinux() = default;

void qvDumperLinux::initialize() {
    qvServer* theServer = qvServer::serverInstance();
    const std::string theDirectory = theServer ? theServer->getCrashDumpDirectory() : qvStream::getTempDirectory();
    const bool theEnabled = theServer ? theServer->isCrashDumpEnabled() : true;
    initialize(theDirectory, theEnabled);
}

void qvDumperLinux::initialize(const std::string& inDirectory, bool inCatchCrashes) {
    itsDumpDirectory = inDirectory;
    if (!itsDumpDirectory.empty() && !qvStream::directoryExist(itsDumpDirectory))
        qvStream::makeDirectories(itsDumpDirectory, 0700);
    itsExceptionHandler.reset();
    itsExceptionHandler = std::make_unique<qvCrashHandler>(itsDumpDirectory, inCatchCrashes);
    itsInitialized = true;
}

bool qvDumperLinux::writeDump() {
    if (!itsExceptionHandler) return false;
    itsDumpFilePath.clear();
    ucontext_t theContext{};
    const bool theHaveContext = ::getcontext(&theContext) == 0;
    char thePath[qvCrashHandler::kPathCapacity];
    const bool theWritten = itsExceptionHandler->writeReport(0, nullptr, theHaveContext ? &theContext : nullptr, true,
                                                             thePath, sizeof thePath);
    if (theWritten) itsDumpFilePath = thePath;
    return theWritten;
}

qvDumperLinux gDumper;

namespace {

bool dumperInitialized() {
    return gDumper.isInitialized();
}

const bool kProbeRegistered = (qvSignalThread::setCrashDumperProbe(&dumperInitialized), true);

}  // namespace
