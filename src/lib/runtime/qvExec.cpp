#include "runtime/qvExec.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvTimer.h"
#include "runtime/qvMemMutex.h"
#include "runtime/qvThread.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <set>

extern char** environ;

namespace {

constexpr int kPollSlice = 250;
// Where SIGCHLD reaches us the slices are only insurance; without a signal thread they are how
// a child's end is noticed.
constexpr int kWaitSliceWithSignals = 1000;
constexpr int kWaitSliceWithoutSignals = 20;
// After the child has ended, output still arriving is read; once the pipe has been quiet this
// long, whatever still holds it open (a daemon the child started) is not waited for.
constexpr int kDrainQuietTime = 250;
constexpr int kReapAfterKill = 5000;
constexpr std::string_view kVariablePrefix = "VELMORA_";

// The children of this module: pid to the object that started it, and the pids of children whose
// object went away before they ended (reaped later, so that they do not linger as zombies).
struct ChildTable {
    qvMemMutex mutex{"qvExec"};
    std::map<int, qvExec*> children;
    std::set<int> orphans;
};

ChildTable& childTable() {
    // Never destroyed: the signal thread may still look at it while the process exits.
    static ChildTable* theTable = new ChildTable;
    return *theTable;
}

std::atomic<bool> gHandlerRegistered{false};

const std::pair<std::string, std::string> gShell = qvExec::chooseShell("/bin/bash");

// A write that never raises SIGPIPE in this process, whatever the signal dispositions are: the
// signal is blocked for the call and a SIGPIPE the call caused is taken back.
ssize_t writeWithoutSignal(int inDescriptor, const void* inData, std::size_t inLength) {
    sigset_t thePipeSet;
    sigset_t theOldSet;
    sigemptyset(&thePipeSet);
    sigaddset(&thePipeSet, SIGPIPE);
    sigset_t thePending;
    sigemptyset(&thePending);
    sigpending(&thePending);
    const bool theWasPending = sigismember(&thePending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &thePipeSet, &theOldSet);
    ssize_t theWritten;
    do {
        theWritten = ::write(inDescriptor, inData, inLength);
    } while (theWritten < 0 && errno == EINTR);
    const int theError = errno;
    if (theWritten < 0 && theError == EPIPE && !theWasPending) {
        const timespec theNoWait{0, 0};
        while (sigtimedwait(&thePipeSet, nullptr, &theNoWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &theOldSet, nullptr);
    errno = theError;
    return theWritten;
}

bool makePipe(int& outRead, int& outWrite) {
    int theEnds[2];
    // Close-on-exec, so that children other threads start at the same time do not inherit our
    // ends and keep the pipe open.
    if (::pipe2(theEnds, O_CLOEXEC) != 0) return false;
    outRead = theEnds[0];
    outWrite = theEnds[1];
    return true;
}

// The child's end if it has ended: its pid then (the status in outStatus), 0 while it runs, -1
// when it is not (or no longer) ours to wait for.
pid_t collectIfEnded(pid_t inPid, int& outStatus) {
    pid_t theResult;
    do {
        theResult = ::waitpid(inPid, &outStatus, WNOHANG);
    } while (theResult < 0 && errno == EINTR);
    return theResult;
}

// The program file of an argument vector: a name with a "/" as it is, otherwise found on PATH.
std::string findProgram(const std::string& inName) {
    if (inName.find('/') != std::string::npos) return inName;
    const char* thePath = std::getenv("PATH");
    std::string_view theDirs = thePath && *thePath ? thePath : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t theColon = theDirs.find(':');
        const std::string_view theDir = theDirs.substr(0, theColon);
        std::string theCandidate;
        theCandidate.append(theDir.empty() ? std::string_view(".") : theDir).append(1, '/').append(inName);
        if (::access(theCandidate.c_str(), X_OK) == 0) return theCandidate;
        if (theColon == std::string_view::npos) break;
        theDirs.remove_prefix(theColon + 1);
    }
    return inName;
}

// Line ends to LF: CR LF and LF CR become one LF, any other CR a LF.
std::uint32_t normaliseLineEnds(char* ioBuffer, std::uint32_t inSize) {
    std::uint32_t theOut = 0;
    for (std::uint32_t i = 0; i < inSize; ++i) {
        const char theChar = ioBuffer[i];
        if (theChar == '\r' || theChar == '\n') {
            const char thePartner = theChar == '\r' ? '\n' : '\r';
            if (i + 1 < inSize && ioBuffer[i + 1] == thePartner) ++i;
            ioBuffer[theOut++] = '\n';
        } else {
            ioBuffer[theOut++] = theChar;
        }
    }
    return theOut;
}

// Everything the child needs, prepared before it is started.
struct ChildPlan {
    std::string path;
    std::vector<std::string> argvStore;
    std::vector<std::string> envStore;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

// How the child starts, set up in it between the start and the exec: stdin from the input pipe,
// stdout and stderr to the output pipe (else /dev/null), no other descriptor, no signal blocked,
// SIGPIPE (which the daemon ignores for its sockets) as the programs expect it, and a process
// group of its own, so that a run that overstays its limit can be ended as a whole.
class ChildSetup {
public:
    ChildSetup(int inInputRead, int inOutputWrite) {
        itsHasActions = ::posix_spawn_file_actions_init(&itsActions) == 0;
        itsHasAttributes = ::posix_spawnattr_init(&itsAttributes) == 0;
        if (!itsHasActions || !itsHasAttributes) return;
        if (inInputRead >= 0) {
            itsOk = ::posix_spawn_file_actions_adddup2(&itsActions, inInputRead, 0) == 0;
        } else {
            itsOk = ::posix_spawn_file_actions_addopen(&itsActions, 0, "/dev/null", O_RDONLY, 0) == 0;
        }
        if (inOutputWrite >= 0) {
            itsOk = itsOk && ::posix_spawn_file_actions_adddup2(&itsActions, inOutputWrite, 1) == 0;
        } else {
            itsOk = itsOk && ::posix_spawn_file_actions_addopen(&itsActions, 1, "/dev/null", O_WRONLY, 0) == 0;
        }
        itsOk = itsOk && ::posix_spawn_file_actions_adddup2(&itsActions, 1, 2) == 0 &&
                ::posix_spawn_file_actions_addclosefrom_np(&itsActions, 3) == 0;
        sigset_t theNone;
        sigset_t thePipe;
        sigemptyset(&theNone);
        sigemptyset(&thePipe);
        sigaddset(&thePipe, SIGPIPE);
        itsOk = itsOk && ::posix_spawnattr_setsigmask(&itsAttributes, &theNone) == 0 &&
                ::posix_spawnattr_setsigdefault(&itsAttributes, &thePipe) == 0 &&
                ::posix_spawnattr_setpgroup(&itsAttributes, 0) == 0 &&
                ::posix_spawnattr_setflags(&itsAttributes,
                                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP) == 0;
    }
    ~ChildSetup() {
        if (itsHasActions) ::posix_spawn_file_actions_destroy(&itsActions);
        if (itsHasAttributes) ::posix_spawnattr_destroy(&itsAttributes);
    }
    ChildSetup(const ChildSetup&) = delete;
    ChildSetup& operator=(const ChildSetup&) = delete;

    // The error number of the start (0 when the child runs the program).
    int spawn(const ChildPlan& inPlan, pid_t& outPid) const {
        if (!itsOk) return ENOMEM;
        return ::posix_spawn(&outPid, inPlan.path.c_str(), &itsActions, &itsAttributes, inPlan.argv.data(),
                             inPlan.envp.data());
    }

private:
    posix_spawn_file_actions_t itsActions;
    posix_spawnattr_t itsAttributes;
    bool itsHasActions = false;
    bool itsHasAttributes = false;
    bool itsOk = false;
};

}  // namespace

qvExec::qvExec(const Environment& inEnvironment) : itsEnvironment(inEnvironment) { registerChildHandler(); }

qvExec::~qvExec() {
    closePipes();
    if (itsPid == -1) return;
    ChildTable& theTable = childTable();
    qvStMutex theLock(&theTable.mutex);
    const auto theEntry = theTable.children.find(itsPid);
    if (theEntry != theTable.children.end() && theEntry->second == this) theTable.children.erase(theEntry);
    if (!hasEnded()) theTable.orphans.insert(itsPid);
}

void qvExec::registerChildHandler() {
    if (gHandlerRegistered.load()) return;
    // Tried again by later objects until a signal thread exists to take it.
    if (qvThread::setSignalHandler(SIGCHLD, &qvExec::handleChildSignal)) gHandlerRegistered.store(true);
}

void qvExec::setEnvironment(const Environment& inEnvironment) {
    for (const Variable& theVariable : inEnvironment)
        if (!theVariable.first.starts_with(kVariablePrefix))
            qvThrowInternalError(__FILE__, __LINE__, "var.name.starts_with(\"VELMORA_\")");
    itsEnvironment = inEnvironment;
}

std::pair<std::string, std::string> qvExec::chooseShell(const std::string& inBashPath) {
    struct stat theInfo;
    if (::stat(inBashPath.c_str(), &theInfo) == 0) {
        const std::size_t theSlash = inBashPath.rfind('/');
        return {inBashPath, theSlash == std::string::npos ? inBashPath : inBashPath.substr(theSlash + 1)};
    }
    return {"/bin/sh", "sh"};
}

std::pair<std::string, std::string> qvExec::getShell() { return gShell; }

std::string qvExec::quoteArgument(std::string_view inText) {
    static constexpr std::string_view kLiteral =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+=:,./-";
    if (!inText.empty() && inText.find_first_not_of(kLiteral) == std::string_view::npos) return std::string(inText);
    std::string theQuoted = "'";
    for (const char theChar : inText) {
        if (theChar == '\'') {
            theQuoted += "'\\''";
        } else {
            theQuoted += theChar;
        }
    }
    theQuoted += '\'';
    return theQuoted;
}

// ---- descriptors ----------------------------------------------------------------------------

void qvExec::closeDescriptor(int& ioDescriptor) {
    if (ioDescriptor == -1) return;
    ::close(ioDescriptor);
    ioDescriptor = -1;
}

void qvExec::closeInput() {
    closeDescriptor(itsInputReadFd);
    closeDescriptor(itsInputWriteFd);
}

void qvExec::closePipes() {
    closeDescriptor(itsOutputWriteFd);
    closeDescriptor(itsInputReadFd);
    closeDescriptor(itsInputWriteFd);
    closeDescriptor(itsOutputReadFd);
}

bool qvExec::createOutputPipe() { return makePipe(itsOutputReadFd, itsOutputWriteFd); }

bool qvExec::createInputPipe() { return makePipe(itsInputReadFd, itsInputWriteFd); }

bool qvExec::writeInput(const void* inData, std::size_t inLength) {
    if (itsInputWriteFd == -1) return false;
    return writeWithoutSignal(itsInputWriteFd, inData, inLength) == static_cast<ssize_t>(inLength);
}

// ---- starting ---------------------------------------------------------------------------------

bool qvExec::startExec(const std::string& inCommand, const std::string& inArguments) {
    itsCommandLine = inArguments.empty() ? inCommand : inCommand + " " + inArguments;
    return launch(gShell.first, {gShell.second, "-c", itsCommandLine});
}

bool qvExec::startExec(const std::vector<std::string>& inArgv) {
    itsCommandLine.clear();
    for (const std::string& theArgument : inArgv) {
        if (!itsCommandLine.empty()) itsCommandLine += ' ';
        itsCommandLine += quoteArgument(theArgument);
    }
    if (inArgv.empty()) {
        itsExitCode.store(EINVAL);
        return false;
    }
    // Without a shell nobody would report a program that cannot run; it is a failed start.
    const std::string theProgram = findProgram(inArgv.front());
    if (::access(theProgram.c_str(), X_OK) != 0) {
        itsExitCode.store(errno);
        return false;
    }
    return launch(theProgram, inArgv);
}

bool qvExec::launch(const std::string& inPath, const std::vector<std::string>& inArgv) {
    itsExitCode.store(0);
    if (itsPid != -1) {
        // One child per object: its exit event is never reset.
        QV_ASSERT_TEXT("itsPid == -1");
        itsExitCode.store(EALREADY);
        return false;
    }
    if (itsInputWriteFd == -1) createInputPipe();

    ChildPlan thePlan;
    thePlan.path = inPath;
    thePlan.argvStore = inArgv;
    for (std::string& theArgument : thePlan.argvStore) thePlan.argv.push_back(theArgument.data());
    thePlan.argv.push_back(nullptr);
    for (char** theEntry = environ; theEntry && *theEntry; ++theEntry) {
        const std::string_view theText(*theEntry);
        const std::string_view theName = theText.substr(0, theText.find('='));
        const bool theReplaced = std::any_of(itsEnvironment.begin(), itsEnvironment.end(),
                                             [&](const Variable& inVariable) { return inVariable.first == theName; });
        if (!theReplaced) thePlan.envStore.emplace_back(theText);
    }
    for (const Variable& theVariable : itsEnvironment) {
        // A later entry of the same name replaces an earlier one, as repeated setenv calls would.
        const std::string thePrefix = theVariable.first + "=";
        std::erase_if(thePlan.envStore, [&](const std::string& inEntry) { return inEntry.starts_with(thePrefix); });
        thePlan.envStore.push_back(thePrefix + theVariable.second);
    }
    for (std::string& theEntry : thePlan.envStore) thePlan.envp.push_back(theEntry.data());
    thePlan.envp.push_back(nullptr);

    // Started without a copy of the daemon's memory: a fork copies the page tables of all of it
    // and, while it does, every other thread that touches a page it has not touched yet waits, for
    // hundreds of milliseconds once commands hold a few hundred megabytes.
    const ChildSetup theSetup(itsInputReadFd, itsOutputWriteFd);
    logText(7, "qvExec::startExec() - starting");
    pid_t thePid = -1;
    const int theError = theSetup.spawn(thePlan, thePid);
    if (theError != 0) {
        itsExitCode.store(theError);
        logPrintf(7, "qvExec::startExec() - start error %i", theError);
        return false;
    }
    logPrintf(7, "Child of %p has been started for pid %i", static_cast<void*>(this), static_cast<int>(thePid));
    itsPid = thePid;
    {
        ChildTable& theTable = childTable();
        qvStMutex theLock(&theTable.mutex);
        theTable.children[thePid] = this;
        theTable.orphans.erase(thePid);
        // The signal thread takes only the children in the table: the end of one quicker than
        // its entry is looked for here.
        int theStatus = 0;
        if (collectIfEnded(thePid, theStatus) == thePid) recordEnd(theStatus);
    }
    closeDescriptor(itsOutputWriteFd);
    closeDescriptor(itsInputReadFd);
    return true;
}

bool qvExec::startWithPipes(const std::string& inCommand, const std::string& inArguments) {
    if (!createOutputPipe() || !createInputPipe()) {
        closePipes();
        logText(7, "qvExec::run() - error creating pipes");
        return false;
    }
    return startExec(inCommand, inArguments);
}

bool qvExec::startWithPipes(const std::vector<std::string>& inArgv) {
    if (!createOutputPipe() || !createInputPipe()) {
        closePipes();
        logText(7, "qvExec::run() - error creating pipes");
        return false;
    }
    return startExec(inArgv);
}

// ---- the child's end --------------------------------------------------------------------------

void qvExec::recordEnd(int inStatus) {
    if (WIFEXITED(inStatus)) {
        itsExitCode.store(WEXITSTATUS(inStatus));
    } else if (WIFSIGNALED(inStatus)) {
        itsExitCode.store(128 + WTERMSIG(inStatus));
    }
    itsExitEvent.set();
}

bool qvExec::pollChild(int& outResult, int& outStatus) {
    outResult = 0;
    outStatus = 0;
    if (itsPid == -1 || hasEnded()) return false;
    ChildTable& theTable = childTable();
    qvStMutex theLock(&theTable.mutex);
    if (hasEnded()) return false;
    outResult = collectIfEnded(itsPid, outStatus);
    if (outResult == itsPid) {
        recordEnd(outStatus);
        return false;
    }
    if (outResult < 0) {
        // Somebody else collected it; its status is lost, and the run cannot count as a success.
        itsExitCode.store(-1);
        itsExitEvent.set();
        return false;
    }
    return true;
}

bool qvExec::isProcessActive() {
    if (itsPid == -1 || hasEnded()) return false;
    int theResult = 0;
    int theStatus = 0;
    const bool theRunning = pollChild(theResult, theStatus);
    if (theResult == itsPid) {
        logPrintf(7, "isProcessActive(%i) result(%i) status(%i) - DONE exit code %i", itsPid, theResult, theStatus,
                  getExitCode());
    } else {
        logPrintf(7, "isProcessActive(%i) result(%i) status(%i)", itsPid, theResult, theStatus);
    }
    return theRunning;
}

bool qvExec::waitForProcess(int inTimeout, qvEvent* inStop) {
    if (itsPid == -1 || hasEnded()) return true;
    if (!isProcessActive()) return true;
    qvMultiEvent theEvents(&itsExitEvent, inStop);
    const qvTimer theTimer;
    const int theSlice = gHandlerRegistered.load() ? kWaitSliceWithSignals : kWaitSliceWithoutSignals;
    int theResult = 0;
    int theStatus = 0;
    for (;;) {
        if (hasEnded() || (inStop && inStop->isSet())) return true;
        int theWait = theSlice;
        if (inTimeout >= 0) {
            const std::uint32_t theElapsed = theTimer.elapsed();
            if (theElapsed >= static_cast<std::uint32_t>(inTimeout)) return false;
            theWait = std::min<int>(theWait, inTimeout - static_cast<int>(theElapsed));
        }
        qvThread::waitForEvent(theWait, &theEvents);
        if (!pollChild(theResult, theStatus)) return true;
    }
}

bool qvExec::closeAndWait(int inTimeout, qvEvent* inStop) {
    closePipes();
    return waitForProcess(inTimeout, inStop);
}

void qvExec::terminateChild() {
    if (itsPid == -1 || hasEnded()) return;
    logPrintf(5, "qvExec: \"%s\" (pid %i) is terminated.", itsCommandLine, itsPid);
    if (::kill(-itsPid, SIGTERM) != 0) ::kill(itsPid, SIGTERM);
    if (waitForProcess(kTerminateGrace, nullptr) && hasEnded()) return;
    if (::kill(-itsPid, SIGKILL) != 0) ::kill(itsPid, SIGKILL);
    waitForProcess(kReapAfterKill, nullptr);
}

bool qvExec::finishRun(int inTimeout, qvEvent* inStop) {
    if (!waitForProcess(inTimeout, inStop)) {
        terminateChild();
        return false;
    }
    // Ended by the stop event: the child has not finished, so the run has not succeeded.
    return hasEnded();
}

void qvExec::handleChildSignal(int inSignal) {
    logPrintf(7, "Got signal %i for process %i", inSignal, static_cast<int>(::getpid()));
    ChildTable& theTable = childTable();
    qvStMutex theLock(&theTable.mutex);
    // Only our own children: a blanket wait would steal the status of children that other code
    // (popen, system) waits for itself.
    for (const auto& [thePid, theExec] : theTable.children) {
        if (theExec->hasEnded()) continue;
        int theStatus = 0;
        if (collectIfEnded(thePid, theStatus) == thePid) {
            theExec->recordEnd(theStatus);
            logPrintf(7, "signalCHLD(%i) - DONE exit code %i", thePid, theExec->getExitCode());
        }
    }
    for (auto theOrphan = theTable.orphans.begin(); theOrphan != theTable.orphans.end();) {
        int theStatus = 0;
        const int theResult = ::waitpid(*theOrphan, &theStatus, WNOHANG);
        theOrphan = theResult == 0 ? std::next(theOrphan) : theTable.orphans.erase(theOrphan);
    }
}

// ---- reading ------------------------------------------------------------------------------------

bool qvExec::readChunk(char* outBuffer, std::uint32_t& ioSize, char inDelimiter, bool inPollFirst) {
    if (!itsPendingBytes.empty()) {
        const std::uint32_t theCount = std::min<std::uint32_t>(ioSize, static_cast<std::uint32_t>(itsPendingBytes.size()));
        std::memcpy(outBuffer, itsPendingBytes.data(), theCount);
        itsPendingBytes.erase(itsPendingBytes.begin(), itsPendingBytes.begin() + theCount);
        ioSize = theCount;
    } else {
        if (inPollFirst) {
            std::vector<qvThread::SelectEntry> theList{
                {itsOutputReadFd, qvThread::kSelectRead | qvThread::kSelectException, 0}};
            const int theBits = qvThread::select(theList, 0);
            const int theFound = theList[0].revents;
            const bool theError = theBits == 1;
            const bool theReadable = (theFound & qvThread::kSelectRead) != 0;
            const bool theException = (theFound & qvThread::kSelectException) != 0;
            logPrintf(7, "qvThread::select(%i) error(%i) read(%i) write(%i) xcpt(%i)", theBits, theError ? 1 : 0,
                      theReadable ? 1 : 0, (theFound & qvThread::kSelectWrite) ? 1 : 0, theException ? 1 : 0);
            if (!theReadable) {
                ioSize = 0;
                if (!theError && !theException) return true;
                logText(7, "error: while checking for data");
                return false;
            }
        }
        errno = 0;
        ssize_t theRead;
        do {
            theRead = ::read(itsOutputReadFd, outBuffer, ioSize);
        } while (theRead < 0 && errno == EINTR);
        if (theRead <= 0) {
            ioSize = 0;
            if (theRead < 0 && errno != 0) logPrintf(7, "error: reading data - Error code: %i", errno);
            return false;
        }
        ioSize = static_cast<std::uint32_t>(theRead);
    }
    ioSize = normaliseLineEnds(outBuffer, ioSize);
    if (inDelimiter != 0) {
        const char* theFound = static_cast<const char*>(std::memchr(outBuffer, inDelimiter, ioSize));
        if (theFound != nullptr) {
            const auto theEnd = static_cast<std::uint32_t>(theFound - outBuffer) + 1;
            if (theEnd < ioSize) {
                itsPendingBytes.insert(itsPendingBytes.begin(), outBuffer + theEnd, outBuffer + ioSize);
                ioSize = theEnd;
            }
        }
    }
    return true;
}

qvExec::PumpEnd qvExec::pump(const Sink& inSink, char inDelimiter, int inInactivity, int inTotal, qvEvent* inStop,
                             std::string_view inInput, bool& outInputWritten) {
    outInputWritten = true;
    std::size_t theInputOffset = 0;
    if (!inInput.empty() && itsInputWriteFd != -1) {
        // Written piecewise between reads, so a child that answers before it has read all its
        // input cannot block us, nor we it.
        ::fcntl(itsInputWriteFd, F_SETFL, ::fcntl(itsInputWriteFd, F_GETFL) | O_NONBLOCK);
    } else if (!inInput.empty()) {
        outInputWritten = false;
        inInput = {};
    }
    std::size_t theCaptured = 0;
    const qvTimer theRunTimer;
    qvTimer theIdleTimer;
    qvTimer theQuietTimer;  // silence since the child ended
    bool theChildGone = false;
    std::vector<char> theBuffer(kChunkSize);
    qvMultiEvent theWake(inStop, &itsExitEvent);
    qvThread* theThread = qvThread::getCurrentThread();

    const auto theDeliver = [&](std::uint32_t inSize) {
        if (inSize == 0) return;
        theCaptured += inSize;
        if (theCaptured > kMaxCapturedOutput)
            throw qvException(qvErr_resFull, "The output of \"$c\" exceeds the limit of $n bytes.", 'c', itsCommandLine,
                              'n', std::to_string(kMaxCapturedOutput));
        inSink(theBuffer.data(), inSize);
        theIdleTimer.start();
        theQuietTimer.start();
    };

    for (;;) {
        if (inStop && inStop->isSet()) return PumpEnd::stopped;
        if (!itsPendingBytes.empty()) {
            std::uint32_t theSize = kChunkSize;
            readChunk(theBuffer.data(), theSize, inDelimiter, false);
            theDeliver(theSize);
            continue;
        }
        if (itsOutputReadFd == -1) return PumpEnd::endOfOutput;
        const std::uint32_t theIdle = theIdleTimer.elapsed();
        if (inInactivity >= 0 && theIdle >= static_cast<std::uint32_t>(inInactivity)) return PumpEnd::inactive;
        if (inTotal >= 0 && theRunTimer.elapsed() >= static_cast<std::uint32_t>(inTotal)) return PumpEnd::expired;
        if (theChildGone && theQuietTimer.elapsed() >= static_cast<std::uint32_t>(kDrainQuietTime))
            return PumpEnd::endOfOutput;

        int theWait = kPollSlice;
        if (inInactivity >= 0) theWait = std::min<int>(theWait, inInactivity - static_cast<int>(theIdle));
        if (inTotal >= 0) theWait = std::min<int>(theWait, inTotal - static_cast<int>(theRunTimer.elapsed()));
        theWait = std::max(theWait, 0);

        std::vector<qvThread::SelectEntry> theList{
            {itsOutputReadFd, qvThread::kSelectRead | qvThread::kSelectException, 0}};
        const bool theWriting = theInputOffset < inInput.size();
        if (theWriting) theList.push_back({itsInputWriteFd, qvThread::kSelectWrite, 0});
        // Once the child's end is known its exit event stays set; waking on it would spin.
        qvEvent* theWakeEvent = theChildGone ? inStop : &theWake;
        const bool theEventSet = theThread->prepareWait(theWakeEvent) != nullptr;
        if (!theEventSet) theList.push_back({theThread->getWaitDescriptor(), qvThread::kSelectRead, 0});
        qvThread::select(theList, theEventSet ? 0 : theWait);
        if (!theEventSet) theThread->endWait(theWakeEvent);

        if (theWriting && theList[1].revents != 0) {
            const std::size_t thePiece = std::min<std::size_t>(inInput.size() - theInputOffset, 65536);
            const ssize_t theWritten = writeWithoutSignal(itsInputWriteFd, inInput.data() + theInputOffset, thePiece);
            if (theWritten > 0) {
                theInputOffset += static_cast<std::size_t>(theWritten);
                theIdleTimer.start();
            } else if (theWritten < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                // The child closed its input before taking all of it.
                outInputWritten = false;
                inInput = {};
            }
            if (theInputOffset >= inInput.size()) closeInput();
        }
        if (theList[0].revents != 0) {
            std::uint32_t theSize = kChunkSize;
            if (!readChunk(theBuffer.data(), theSize, inDelimiter, false)) return PumpEnd::endOfOutput;
            theDeliver(theSize);
            continue;
        }
        if (!theChildGone) {
            int theResult = 0;
            int theStatus = 0;
            if (!pollChild(theResult, theStatus)) {
                theChildGone = true;
                theQuietTimer.start();
                if (theInputOffset < inInput.size()) {
                    outInputWritten = false;
                    inInput = {};
                    closeInput();
                }
            }
        }
    }
}

bool qvExec::readOutput(std::ostream& outStream, char inDelimiter, int inTimeout, qvEvent* inStop) {
    bool theInputWritten = true;
    const PumpEnd theEnd = pump([&](const char* inData, std::size_t inSize) { outStream.write(inData, inSize); },
                                inDelimiter, inTimeout, -1, inStop, {}, theInputWritten);
    if (theEnd != PumpEnd::endOfOutput) return false;
    return !(inStop && inStop->isSet());
}

// ---- the runs -----------------------------------------------------------------------------------

bool qvExec::execute(const std::string& inCommand, const std::string& inArguments, int inTimeout, qvEvent* inStop) {
    if (!startExec(inCommand, inArguments)) return false;
    // Nothing is fed to the child: its input ends at once instead of staying open and empty.
    closeInput();
    return finishRun(inTimeout, inStop);
}

bool qvExec::execute(const std::vector<std::string>& inArgv, int inTimeout, qvEvent* inStop) {
    if (!startExec(inArgv)) return false;
    closeInput();
    return finishRun(inTimeout, inStop);
}

namespace {

int openOutputFile(const std::string& inPath) {
    return ::open(inPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int remainingOf(const qvTimer& inTimer, int inTimeout) {
    if (inTimeout < 0) return -1;
    return static_cast<int>(inTimer.remaining(static_cast<std::uint32_t>(inTimeout)));
}

}  // namespace

bool qvExec::openOutputFileFor(const std::string& inPath) {
    errno = 0;
    itsOutputWriteFd = openOutputFile(inPath);
    if (itsOutputWriteFd != -1) return true;
    itsExitCode.store(errno);
    return false;
}

bool qvExec::runToFile(const std::string& inCommand, const std::string& inArguments, const std::string& inPath,
                       int inTimeout, qvEvent* inStop) {
    if (!openOutputFileFor(inPath)) return false;
    const bool theStarted = startExec(inCommand, inArguments);
    closeInput();
    const bool theResult = theStarted && finishRun(inTimeout, inStop);
    closePipes();
    return theResult;
}

bool qvExec::runToFile(const std::vector<std::string>& inArgv, const std::string& inPath, int inTimeout,
                       qvEvent* inStop) {
    if (!openOutputFileFor(inPath)) return false;
    const bool theStarted = startExec(inArgv);
    closeInput();
    const bool theResult = theStarted && finishRun(inTimeout, inStop);
    closePipes();
    return theResult;
}

std::pair<bool, std::string> qvExec::run(const std::string& inCommand, const std::string& inArguments, int inTimeout,
                                         qvEvent* inStop) {
    if (!createOutputPipe() || !startExec(inCommand, inArguments)) {
        closePipes();
        return {false, ""};
    }
    return collectOutput(inTimeout, inStop);
}

std::pair<bool, std::string> qvExec::run(const std::vector<std::string>& inArgv, int inTimeout, qvEvent* inStop) {
    if (!createOutputPipe() || !startExec(inArgv)) {
        closePipes();
        return {false, ""};
    }
    return collectOutput(inTimeout, inStop);
}

std::pair<bool, std::string> qvExec::collectOutput(int inTimeout, qvEvent* inStop) {
    const qvTimer theTimer;
    std::string theText;
    closeDescriptor(itsOutputWriteFd);
    closeInput();
    bool theInputWritten = true;
    PumpEnd theEnd;
    try {
        theEnd = pump([&](const char* inData, std::size_t inSize) { theText.append(inData, inSize); }, 0, -1,
                      inTimeout, inStop, {}, theInputWritten);
    } catch (...) {
        closePipes();
        terminateChild();
        throw;
    }
    closePipes();
    if (theEnd == PumpEnd::expired) {
        terminateChild();
        return {false, theText};
    }
    return {finishRun(remainingOf(theTimer, inTimeout), inStop), theText};
}

bool qvExec::runWithInput(const std::string& inCommand, const std::string& inArguments, const std::string& inInput,
                          std::ostream* outStream, int inTimeout, qvEvent* inStop) {
    if (!startWithPipes(inCommand, inArguments)) return false;
    return feedAndCollect(inInput, outStream, inTimeout, inStop);
}

bool qvExec::runWithInput(const std::vector<std::string>& inArgv, const std::string& inInput, std::ostream* outStream,
                          int inTimeout, qvEvent* inStop) {
    if (!startWithPipes(inArgv)) return false;
    return feedAndCollect(inInput, outStream, inTimeout, inStop);
}

bool qvExec::feedAndCollect(const std::string& inInput, std::ostream* outStream, int inTimeout, qvEvent* inStop) {
    // An empty input ends the child's input at once.
    if (inInput.empty()) closeInput();
    bool theInputWritten = true;
    PumpEnd theEnd;
    try {
        // Without a stream the output is still read, and dropped: a child must never block on a
        // full pipe that nobody empties.
        theEnd = pump(
            [&](const char* inData, std::size_t inSize) {
                if (outStream) outStream->write(inData, inSize);
            },
            0, inTimeout, -1, inStop, inInput, theInputWritten);
    } catch (...) {
        closePipes();
        terminateChild();
        throw;
    }
    closePipes();
    const bool theReadOk = theEnd == PumpEnd::endOfOutput && !(inStop && inStop->isSet());
    if (!finishRun(inTimeout, inStop)) return false;
    return theInputWritten && (outStream == nullptr || theReadOk);
}
