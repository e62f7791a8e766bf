#include "server/qvDaemon.h"

#include "foundation/qvLog.h"
#include "foundation/qvMessage.h"
#include "foundation/qvPlatform.h"
#include "foundation/qvStream.h"
#include "foundation/qvStringUtils.h"
#include "runtime/qvLogger.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include <fmt/format.h>

namespace {

constexpr int kDestinationSyslog = 1;
constexpr int kDestinationConsole = 2;
constexpr char kStartedByte = 'S';

bool isForegroundArgument(const char* inArgument) {
    return inArgument &&
           (qvStringUtils::equalString(inArgument, "-debug") || qvStringUtils::equalString(inArgument, "-status") ||
            qvStringUtils::equalString(inArgument, "-f"));
}

// Writes the decimal process id and a line feed; false when the file cannot be created.
bool writePidFile(const std::string& inPath) {
    const int theFile = ::open(inPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (theFile < 0) return false;
    const std::string theText = fmt::format("{}\n", static_cast<long>(::getpid()));
    const bool theWritten = ::write(theFile, theText.data(), theText.size()) == static_cast<ssize_t>(theText.size());
    ::close(theFile);
    return theWritten;
}

std::int64_t monotonicMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int exitCodeOfStatus(int inStatus) {
    if (WIFEXITED(inStatus)) return WEXITSTATUS(inStatus);
    if (WIFSIGNALED(inStatus)) return 128 + WTERMSIG(inStatus);
    return 1;
}

}  // namespace

qvDaemon::qvDaemon(const char* const* inDescription) : qvProcess(inDescription) {}

qvDaemon::~qvDaemon() {
    closeStartReport();
}

std::string qvDaemon::pidDirectory(const std::string& inProgram) {
    return qvStream::joinPath(kRunDirectory, inProgram);
}

std::string qvDaemon::pidFile(const std::string& inProgram) {
    return qvStream::joinPath(pidDirectory(inProgram), inProgram + ".pid");
}

std::string qvDaemon::fallbackPidFile(const std::string& inProgram) {
    return qvStream::joinPath(kRunDirectory, inProgram + ".pid");
}

int qvDaemon::run(int inArgc, const char* const* inArgv) {
    if (inArgc > 0 && inArgv[0]) qvStream::setProgramPath(inArgv[0]);
    // The logger is built now, so that what the option check reports reaches the console.
    setLogDestination(itsDisplayName, getLogDestination());
    for (int i = 1; i < inArgc; ++i) {
        if (isForegroundArgument(inArgv[i])) {
            itsForeground = true;
            return qvProcess::run(inArgc, inArgv);
        }
    }
    return runInBackground(inArgc, inArgv);
}

int qvDaemon::runInBackground(int inArgc, const char* const* inArgv) {
    itsExitCode = 0;
    itsOptions = qvOptions::fromArguments(inArgc, inArgv);
    bool theAccepted = false;
    try {
        theAccepted = parseOptions(itsOptions);
    } catch (const std::exception& e) {
        handleException(e);
    }
    // Reported even when a parser stopped early: the caller learns of every mistake.
    if (const qvCommandOption* theUnknown = qvOptions::firstUnused(itsOptions)) {
        logWriteMessage(0, qvMessage("Unknown option \"$a\".", 'a', theUnknown->text));
        return 1;
    }
    if (!theAccepted) return itsExitCode;

    if (getLogDestination() == kDestinationConsole) setLogDestination(itsDisplayName, kDestinationSyslog);

    // Opened before the change of root, which may leave no /dev behind.
    const int theNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);

    if (!enterChroot()) {
        if (theNull >= 0) ::close(theNull);
        return itsExitCode;
    }

    const std::string theProgram = qvStream::getProgramName();
    const std::string thePidDirectory = pidDirectory(theProgram);
    qvStream::makeDirectory(thePidDirectory, 0755);
    if (!itsUserName.empty() || !itsGroupName.empty()) {
        const uid_t theUser = itsUserName.empty() ? static_cast<uid_t>(-1) : itsUserId;
        const gid_t theGroup = itsGroupName.empty() ? static_cast<gid_t>(-1) : itsGroupId;
        if (::chown(thePidDirectory.c_str(), theUser, theGroup) != 0) {
            const int theError = errno;
            logPrintf(0, "error: chown(%s, %d, %d) : %s.", thePidDirectory, static_cast<int>(theUser),
                      static_cast<int>(theGroup), errorNumberText(theError));
        }
    }

    if (!dropPrivileges()) {
        if (theNull >= 0) ::close(theNull);
        return itsExitCode;
    }
    // The child's life cycle must not apply them a second time.
    itsUserName.clear();
    itsGroupName.clear();
    itsRootDirectory.clear();

    int theReport[2] = {-1, -1};
    if (::pipe2(theReport, O_CLOEXEC) != 0) theReport[0] = theReport[1] = -1;

    const pid_t theChild = ::fork();
    if (theChild < 0) {
        const int theError = errno;
        logPrintf(0, "error: forking \"%s\"", errorNumberText(theError));
        for (int theEnd : theReport)
            if (theEnd >= 0) ::close(theEnd);
        if (theNull >= 0) ::close(theNull);
        return kExitForkFailed;
    }
    if (theChild > 0) {
        if (theNull >= 0) ::close(theNull);
        if (theReport[1] >= 0) ::close(theReport[1]);
        if (theReport[0] < 0) return 0;
        const int theCode = awaitStartReport(theReport[0], theChild);
        ::close(theReport[0]);
        return theCode;
    }

    // The child.
    if (theReport[0] >= 0) ::close(theReport[0]);
    itsStartReportFd = theReport[1];
    ::setsid();
    setConsoleMirror(false);
    if (theNull >= 0) {
        for (int theStandard = 0; theStandard <= 2; ++theStandard) ::dup2(theNull, theStandard);
        if (theNull > 2) ::close(theNull);
    }

    struct sigaction theIgnore {};
    theIgnore.sa_handler = SIG_IGN;
    sigemptyset(&theIgnore.sa_mask);
    theIgnore.sa_flags = SA_RESTART;
    if (::sigaction(SIGHUP, &theIgnore, nullptr) != 0) logText(0, "error: setting SIGHUP handler");

    std::string thePidFile = pidFile(theProgram);
    if (!writePidFile(thePidFile)) {
        thePidFile = fallbackPidFile(theProgram);
        writePidFile(thePidFile);
    }

    const int theCode = qvProcess::run(1, inArgv);
    closeStartReport();
    qvStream::deleteFile(thePidFile);
    return theCode;
}

int qvDaemon::awaitStartReport(int inReadEnd, pid_t inChild) {
    const std::int64_t theDeadline = monotonicMilliseconds() + kStartReportLimit;
    for (;;) {
        const std::int64_t theLeft = theDeadline - monotonicMilliseconds();
        if (theLeft <= 0) return 0;
        pollfd thePoll{inReadEnd, POLLIN, 0};
        const int theReady = ::poll(&thePoll, 1, static_cast<int>(theLeft));
        if (theReady < 0 && errno == EINTR) continue;
        if (theReady <= 0) return 0;
        char theByte = 0;
        const ssize_t theRead = ::read(inReadEnd, &theByte, 1);
        if (theRead < 0 && errno == EINTR) continue;
        if (theRead == 1 && theByte == kStartedByte) return 0;
        break;
    }
    // The child closed its end without the report: it is ending; its status is the verdict.
    for (;;) {
        int theStatus = 0;
        const pid_t theDone = ::waitpid(inChild, &theStatus, WNOHANG);
        if (theDone == inChild) return exitCodeOfStatus(theStatus);
        if (theDone < 0 && errno != EINTR) return 1;
        if (monotonicMilliseconds() >= theDeadline) return 0;
        const timespec theNap{0, 20 * 1000 * 1000};
        ::nanosleep(&theNap, nullptr);
    }
}

void qvDaemon::reportStarted() {
    if (itsStartReportFd < 0) return;
    const char theByte = kStartedByte;
    while (::write(itsStartReportFd, &theByte, 1) < 0 && errno == EINTR) {
    }
    closeStartReport();
}

void qvDaemon::closeStartReport() {
    if (itsStartReportFd < 0) return;
    ::close(itsStartReportFd);
    itsStartReportFd = -1;
}
