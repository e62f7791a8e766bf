/*
 * Carries a daemon from its arguments to its exit code. run() parses the options, sets up signal
 * handling, calls initialize() and starts the network library; only then does it change the root,
 * drop privileges and serve. Refused options and a version request still pass through
 * initialization and network start but skip the serving. SIGINT and SIGTERM reach the registered
 * process object, which sets the main thread's stop event. run() returns itsExitCode, or 1 when a
 * signal handler or the network library cannot be set up.
 */
#include "server/qvProcess.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvPlatform.h"
#include "foundation/qvStream.h"
#include "foundation/qvStringUtils.h"
#include "foundation/qvVersionData.h"
#include "net/qvIPEndpoint.h"
#include "net/qvReplyMemory.h"
#include "runtime/qvEvent.h"
#include "runtime/qvLogger.h"
#include "runtime/qvThread.h"

#include <cxxabi.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

#include <fmt/format.h>

namespace {

// The signal handler is a static function without an object and finds the process here. The object
// constructed last holds the place; null means there is none.
qvProcess* gProcess = nullptr;

constexpr const char* kMakerName = "Tollenby";
constexpr const char* kProductFormat = "Velmora {}";
constexpr const char* kCopyrightLine = "Copyright (c) Tollenby. All rights reserved.";

}  // namespace

qvProcess::qvProcess(const char* const* inDescription) {
    if (inDescription) {
        // The array needs three entries in this order; a null entry becomes an empty text.
        itsDisplayName = inDescription[0] ? inDescription[0] : "";
        itsDescription = inDescription[1] ? inDescription[1] : "";
        itsServiceName = inDescription[2] ? inDescription[2] : "";
    }
    itsVersion = getVersionString();
    itsFullVersion = fmt::format("{} x64 [{}]", itsVersion, getShortCommitId());
    // Until "-u" or "-g" says otherwise, these are the ids the process already has.
    itsUserId = ::getuid();
    itsGroupId = ::getgid();
    itsUserGroupId = itsGroupId;
    gProcess = this;
    itsStopEvent = qvThread::getMainThread()->getStopEvent();
}

qvProcess::~qvProcess() {
    // Destroying an older object must not unregister a newer one.
    if (gProcess == this) gProcess = nullptr;
}

qvProcess* qvProcess::instance() {
    return gProcess;
}

std::string qvProcess::showDisplayName() const {
    const std::string theMaker(kMakerName);
    // Something must follow the maker's name and one separator. The maker's name has 8 characters,
    // so the rest starts at index 9, and a display name of 9 characters or fewer is returned
    // unchanged.
    if (itsDisplayName.size() > theMaker.size() + 1 && itsDisplayName.compare(0, theMaker.size(), theMaker) == 0)
        return fmt::format(fmt::runtime(kProductFormat), itsDisplayName.substr(theMaker.size() + 1));
    return itsDisplayName;
}

void qvProcess::printVersion() {
    std::cout << '\n';
    std::cout << showDisplayName() << ", version " << itsFullVersion;
    if (!itsDescription.empty()) std::cout << " -- " << itsDescription;
    std::cout << "." << std::endl;
    std::cout << kCopyrightLine << std::endl;
    std::cout << "Build date: " << getBuildDate() << std::endl;
    std::cout << "Platform: " << getPlatformText() << std::endl;
    std::cout << std::endl;
}

bool qvProcess::isStopRequested() {
    return itsStopEvent && itsStopEvent->isSet();
}

void qvProcess::requestStop() {
    if (itsStopEvent) itsStopEvent->set();
}

void qvProcess::handleException(const std::exception& inException) {
    logWriteMessage(0, qvErrorMessage::fromException(inException));
}

void qvProcess::processSignalHandler(int inSignal) {
    logPrintf(7, "Got signal %i for process %i", inSignal, static_cast<int>(::getpid()));
    // The signal ends nothing by itself: it sets the event, and the serving code stops when it
    // looks at it.
    if (qvProcess* theProcess = instance()) theProcess->requestStop();
}

int qvProcess::run(int inArgc, const char* const* inArgv) {
    // Before any other thread allocates, which fixes the allocator's arenas.
    qvReplyAccount::tuneAllocator();
    // Done before the options are read, so that their errors are logged under the display name;
    // "-lf" can still change the destination afterwards.
    setLogDestination(itsDisplayName, getLogDestination());
    itsExitCode = 0;

    bool theStatusQuery = false;
    for (int i = 1; i < inArgc; ++i) {
        const std::string theArgument = inArgv[i] ? inArgv[i] : "";
        // Dropped before parsing because the parsers select by letter: the server level would read
        // "-debug" as the data path "ebug".
        if (theArgument.empty() || qvStringUtils::equalString(theArgument, "-f") ||
            qvStringUtils::equalString(theArgument, "-debug"))
            continue;
        if (qvStringUtils::equalString(theArgument, "-status")) {
            theStatusQuery = true;
            continue;
        }
        itsOptions.push_back(qvCommandOption{theArgument, false});
    }

    bool theAccepted = false;
    try {
        // An exception counts as a refusal, since theAccepted then stays false.
        theAccepted = parseOptions(itsOptions);
    } catch (const std::exception& e) {
        handleException(e);
    }

    // Before any other thread, so that every later thread inherits the blocked signals.
    qvThread::startSignalThread();
    if (theAccepted) logText(5, "Preparing to start.");

    if (!qvThread::setSignalHandler(SIGINT, &qvProcess::processSignalHandler)) {
        logText(0, "error: setting SIGINT handler");
        return 1;
    }
    if (!qvThread::setSignalHandler(SIGTERM, &qvProcess::processSignalHandler)) {
        logText(0, "error: setting SIGTERM handler");
        return 1;
    }
    if (inArgc > 0 && inArgv[0]) qvStream::setProgramPath(inArgv[0]);

    if (!runInitialize()) return itsExitCode;
    if (!startNetworkLibrary()) {
        logText(0, "Unable to start network library.");
        return 1;
    }

    if (theAccepted) {
        // Unknown options are looked for before the status query, so one of them prevents that as
        // well.
        if (const qvCommandOption* theUnknown = qvOptions::firstUnused(itsOptions)) {
            logWriteMessage(0, qvMessage("Unknown option \"$a\".", 'a', theUnknown->text));
            itsExitCode = 1;
        } else if (theStatusQuery) {
            // The status query runs with the caller's own root directory and ids, as neither is
            // changed on this path.
            itsExitCode = status();
        } else if (enterChroot() && dropPrivileges()) {
            runMain();
        }
    }

    stopNetworkLibrary();
    return itsExitCode;
}

bool qvProcess::runInitialize() {
    try {
        return initialize();
    } catch (abi::__forced_unwind&) {
        // glibc unwinds a canceled thread with this exception and aborts the process if it is
        // swallowed. It has to be caught ahead of catch (...) and thrown on.
        logText(6, "This thread is being canceled.");
        throw;
    } catch (const std::exception& e) {
        handleException(e);
        return false;
    } catch (...) {
        QV_ASSERT_TEXT("false");
        handleException(qv::ex::InternalErrorNotify());
        return false;
    }
}

// shutDown() runs even when startUp() or serve() threw, so it must cope with a start that got only
// part of the way. Only a cancellation leaves before it.
void qvProcess::runMain() {
    // A stop request that came in before this point (a signal during the start) is kept: the
    // serve loop looks at it first and ends at once.
    try {
        startUp();
        serve();
    } catch (abi::__forced_unwind&) {
        logText(6, "This thread is being canceled.");
        throw;
    } catch (const std::exception& e) {
        handleException(e);
        itsExitCode = kExitStartFailed;
    } catch (...) {
        QV_ASSERT_TEXT("false");
        handleException(qv::ex::InternalErrorNotify());
        itsExitCode = kExitUnexpected;
    }

    try {
        shutDown();
    } catch (abi::__forced_unwind&) {
        logText(6, "This thread is being canceled.");
        throw;
    } catch (const std::exception& e) {
        // An ordinary exception here leaves the exit code alone, so a failure from the start or
        // from serving stays visible.
        logPrintf(7, "%s", e.what());
    } catch (...) {
        QV_ASSERT_TEXT("false");
        itsExitCode = kExitShutdownUnexpected;
    }
}

// Called before dropPrivileges(), because chroot needs a privilege that an ordinary account lacks.
// An empty directory means no change and counts as success.
bool qvProcess::enterChroot() {
    if (itsRootDirectory.empty()) return true;
    // Without chdir("/") the working directory would stay outside the new root, and relative paths
    // would still lead there.
    if (::chroot(itsRootDirectory.c_str()) != 0 || ::chdir("/") != 0) {
        itsExitCode = errno;
        logPrintf(0, "error: chroot(%s) : %s.", itsRootDirectory, errorNumberText(itsExitCode));
        return false;
    }
    return true;
}

// On false some ids may already have changed; run() then goes on to its end without serving.
bool qvProcess::dropPrivileges() {
    const bool theAsRoot = ::getuid() == 0;
    auto theFailure = [this](const std::string& inCall) {
        itsExitCode = errno;
        logPrintf(0, "error: %s : %s.", inCall, errorNumberText(itsExitCode));
        return false;
    };

    if (itsGroupName.empty()) itsGroupId = ::getgid();
    if (itsUserName.empty()) {
        if (!itsGroupName.empty()) {
            // As root the supplementary groups are root's own until they are replaced.
            if (theAsRoot && ::setgroups(1, &itsGroupId) != 0)
                return theFailure(fmt::format("setgroups({})", itsGroupId));
            if (::setgid(itsGroupId) != 0) return theFailure(fmt::format("setgid({})", itsGroupId));
        }
        itsUserId = ::getuid();
        return true;
    }

    // A group given with "-g" wins over the account's own. With account group 1000 and "-g 50" the
    // process group becomes 50, while initgroups still puts 1000 among the supplementary groups.
    const gid_t theGroup = itsGroupName.empty() ? itsUserGroupId : itsGroupId;
    // The supplementary groups become the user's before the ids change, so that none of root's
    // groups is kept.
    if (theAsRoot && ::initgroups(itsAccountName.c_str(), itsUserGroupId) != 0)
        return theFailure(fmt::format("initgroups({})", itsUserName));
    // Must come before setuid(): once root is given up, the kernel refuses a change to a group the
    // process does not already hold.
    if (::setgid(theGroup) != 0) return theFailure(fmt::format("setgid({})", theGroup));
    itsGroupId = theGroup;
    ::endgrent();
    ::endpwent();
    if (::setuid(itsUserId) != 0) return theFailure(fmt::format("setuid({})", itsUserName));
    // A drop that could be undone is no drop: regaining root must fail now.
    if (itsUserId != 0 && (::setuid(0) == 0 || ::seteuid(0) == 0)) {
        // Set by hand, because a call that succeeds leaves no usable error in errno.
        itsExitCode = EPERM;
        logPrintf(0, "error: setuid(%s) : %s.", itsUserName, "root privileges could be regained");
        return false;
    }
    return true;
}
