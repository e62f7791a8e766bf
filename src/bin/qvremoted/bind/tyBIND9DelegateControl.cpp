// What the BIND 9 delegate does to the running named: its control script, rndc commands and the
// SIGHUP fall-back of the reloads.
#include "bind/tyBIND9Delegate.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStream.h"
#include "foundation/qvTimer.h"
#include "net/qvNetEndpoint.h"
#include "runtime/qvServiceControl.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>

namespace {

// The pid file is written by named's user and its path can come from the central server: only a
// process that is named now gets the signal (-1 would reach every process, 1 is init, a stale
// pid belongs to whoever has it now).
bool isNamedProcess(long inPid) {
    // The comm entry holds the process's short name. A pid with no process has no such file, so it
    // gives false just as another program does.
    std::string theName;
    if (!qvStream::readFirstLine("/proc/" + std::to_string(inPid) + "/comm", theName)) return false;
    return theName == "named";
}

// The deadline of the operation that runs on this thread, while one is open.
thread_local std::optional<std::chrono::steady_clock::time_point> tlRndcDeadline;

}  // namespace

namespace ty {

// Only the outermost guard on a thread sets the deadline. One opened while another is alive leaves
// itsOwner unset and shares the time already running, so nested operations cannot extend it.
BIND9Delegate::RndcDeadline::RndcDeadline(const BIND9Delegate& inDelegate) {
    if (tlRndcDeadline) return;
    tlRndcDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(inDelegate.rndcTimeout());
    itsOwner = true;
}

// Only the guard that set the deadline clears it. If a nested one did, the rest of the outer
// operation would get the full timeout again for each command.
BIND9Delegate::RndcDeadline::~RndcDeadline() {
    if (itsOwner) tlRndcDeadline.reset();
}

// Gives the milliseconds a command may still take: all of inWhole when no operation is open on
// this thread, otherwise the smaller of inWhole and the time left. With 3000 ms left and inWhole
// 10000 the result is 3000. Zero means the time is up.
std::uint32_t BIND9Delegate::RndcDeadline::left(std::uint32_t inWhole) {
    if (!tlRndcDeadline) return inWhole;
    // Rounded up, so that a remainder of 0.4 ms counts as 1 and not as the 0 that stands for an
    // expired deadline.
    const auto theLeft = std::chrono::ceil<std::chrono::milliseconds>(*tlRndcDeadline - std::chrono::steady_clock::now());
    return theLeft.count() <= 0 ? 0 : static_cast<std::uint32_t>(std::min<std::int64_t>(theLeft.count(), inWhole));
}

// The first script that exists wins, so bind9 goes before named where both are installed. An empty
// result means that neither was found under itsRootDirectory.
std::string BIND9Delegate::getControlScript() {
    for (const char* theScript : {"/etc/init.d/bind9", "/etc/init.d/named"}) {
        const std::string thePath = qvStream::addRootDirectory(itsRootDirectory, theScript);
        if (qvStream::fileExist(thePath)) return thePath;
    }
    return std::string();
}

// Status 1 starts the service and any other value stops it, which fits the 1 and 2 that
// getServiceStatus returns.
void BIND9Delegate::setServiceStatus(std::int32_t inStatus) {
    if (itsControlScript.empty()) throw qvException(12289, "Could not find a control script");
    ::setServiceStatus(itsControlScript, std::string(), inStatus == 1 ? serviceStatus::running : serviceStatus::stopped);
}

// Opens a new client for one command. Any failure is an exception, and the callers that have a
// fall-back rely on this: a missing configuration, an expired deadline and a refused connection
// all reach the same catch block.
std::unique_ptr<qvRNDC> BIND9Delegate::makeRNDC() {
    if (!itsConfig) throw qv::ex::Exception<261>("The configuration model is not initialised");
    {
        qvStMutex theLock(&itsMutex);
        // Parsed before the key and port are read, so that they come from the configuration as it
        // is now.
        itsConfig->parse(false);
    }
    qvTSigKey theKey;
    // 953 is rndc's standard control port and applies when readRndcConfiguration leaves the port
    // as it is.
    std::uint16_t thePort = 953;
    bool theHasKey = false;
    {
        qvStMutex theLock(&itsMutex);
        theHasKey = itsConfig->readRndcConfiguration(theKey, thePort);
    }
    const std::uint32_t theTimeout = RndcDeadline::left(rndcTimeout());
    // Refused here, before a client exists: a zero must not reach open() as if it were a timeout.
    if (theTimeout == 0)
        throw qvException(qvNetEndpoint::kResultTimedOut, "The time for rndc commands of this operation is up.");
    auto theClient = std::make_unique<qvRNDC>(theHasKey ? std::optional<qvTSigKey>(theKey) : std::nullopt);
    theClient->open(itsServerInfo.queryAddress, thePort, theTimeout);
    return theClient;
}

// Returns false, with a log line, on every failure and does not throw, so the reload methods can
// call it inside a catch block and still report their own error.
bool BIND9Delegate::signalNamed(const std::string& inPidFile) {
    std::ifstream theFile(inPidFile);
    if (!theFile) {
        logPrintf(0, "signalNamed: Unable to open pid file \"%s\".", inPidFile);
        return false;
    }
    long thePid = 0;
    // The tests run from left to right: the number must parse and fit a positive 32-bit pid before
    // /proc is asked. Without the upper bound, 4294967297 in the file would narrow to 1 in the
    // cast to pid_t.
    if (!(theFile >> thePid) || thePid <= 1 || thePid > 0x7FFFFFFFL || !isNamedProcess(thePid)) {
        logPrintf(0, "signalNamed: pid file \"%s\" contains an illegal pid.", inPidFile);
        return false;
    }
    if (::kill(static_cast<pid_t>(thePid), SIGHUP) != 0) {
        logPrintf(0, "signalNamed: kill failed, signal %i.", 1);
        return false;
    }
    return true;
}

// With inFlushCache the rndc command only flushes the cache; otherwise it reloads the server. Both
// cases share the fall-back, and SIGHUP makes named reload its configuration and zones. An
// exception leaves here only when rndc and the signal have both failed.
void BIND9Delegate::reloadServer(bool inFlushCache) {
    try {
        const auto theClient = makeRNDC();
        if (inFlushCache) {
            theClient->flush(std::string(), std::string(), false);
        } else {
            qvTimer theTimer;
            theClient->reload(std::string());
            logText(5, fmt::format("ServerReload successful in {} ms", theTimer.elapsed()));
        }
    } catch (const std::exception& theError) {
        logText(1, "serverReload: RNDC unsuccessful, signaling SIGHUP to server");
        if (signalNamed(getNamedServerInfo()->itsPidFile)) return;
        throw qvException(4692, "Failed to signal SIGHUP to BIND after rndc failed. $e", 'e', std::string(theError.what()));
    }
}

// The signal is tried before inReportFailure is looked at, so a caller that passes false still
// gets the fall-back and merely is not told when that fails too.
void BIND9Delegate::reconfig(bool inReportFailure) {
    try {
        makeRNDC()->reconfig();
    } catch (const std::exception& theError) {
        logPrintf(1, "reconfig: rndc unsuccessful: %s", theError.what());
        if (signalNamed(getNamedServerInfo()->itsPidFile) || !inReportFailure) return;
        throw qvException(4692, "Unable to reconfigure the DNS Server. $e", 'e', std::string(theError.what()));
    }
}

void BIND9Delegate::reloadZone(const std::string& inView, const std::string& inZone) {
    // Looked up outside the try block, so a failed lookup goes to the caller and does not end in a
    // SIGHUP.
    const tyZonePtr theZone = getExistingZone(inView, inZone);
    // Forward and static-stub zones have no zone data of their own to load, so there is nothing to
    // reload.
    if (theZone->getZoneType() == zt_forward || theZone->getZoneType() == zt_static_stub) return;
    std::string theTarget = theZone->getZoneID().name();
    // rndc takes the zone, then the class, then the view, so a view cannot be given without the
    // class: "example.com IN internal".
    if (!theZone->getZoneID().view().empty()) theTarget += " IN " + theZone->getZoneID().view();
    try {
        makeRNDC()->reload(theTarget);
    } catch (const std::exception& theError) {
        logPrintf(1, "reloadZone: rndc unsuccessful: %s", theError.what());
        // The signal makes named reload everything and not just this zone, which still covers it.
        // The rndc error itself goes only to the log above.
        if (signalNamed(getNamedServerInfo()->itsPidFile)) return;
        throw qvException(4613, "Unable to reload zone \"$z\". $e", 'z', theTarget, 'e',
                          std::string("Failed to signal SIGHUP to BIND after rndc reload"));
    }
}

void BIND9Delegate::updateZone(const qvZoneIdentifier& inZone, const qvRecordChangeList& inChanges, bool inReplaceZone,
                               tyZoneModInfo& outModInfo, bool& outReloadFailed,
                               std::vector<tyFailedRecordChange>& ioFailures) {
    // Opened before the base class runs, so all rndc commands its update causes on this thread
    // draw on one timeout and not on one each.
    const RndcDeadline theDeadline(*this);
    tyServerDelegate::updateZone(inZone, inChanges, inReplaceZone, outModInfo, outReloadFailed, ioFailures);
}

// A failed flush is only logged: there is no signal to fall back on, and the old entry still
// leaves the cache when its TTL runs out.
void BIND9Delegate::flushEntryFromCache(const std::string& inName, const std::string&, bool inWholeTree) {
    try {
        makeRNDC()->flush(inName, std::string(), inWholeTree);
    } catch (const std::exception& theError) {
        logPrintf(1, "flushEntryFromCache: RNDC unsuccessful, unable to flush entry from cache: %s", theError.what());
    }
}

void BIND9Delegate::freezeZone(const std::string& inZone, const std::string& inView) {
    try {
        makeRNDC()->freeze(inZone, inView);
    } catch (const std::exception& theError) {
        logPrintf(1, "freezeZone: RNDC unsuccessful, unable to freeze the zone: %s", theError.what());
        // Unlike thawZone, this one throws: a caller that went on after a failed freeze would edit
        // a zone file that named may still write to.
        throw qvException(4693, "Unable to freeze the zone \"$z\". $e", 'z',
                          inView.empty() ? inZone : inView + ":" + inZone, 'e', std::string(theError.what()));
    }
}

// Failure is logged and not thrown, so a caller that has finished its work on the zone does not
// see that work reported as failed.
void BIND9Delegate::thawZone(const std::string& inZone, const std::string& inView) {
    try {
        makeRNDC()->thaw(inZone, inView);
    } catch (const std::exception& theError) {
        logPrintf(1, "freezeZone: RNDC unsuccessful, unable to thaw the zone: %s", theError.what());
    }
}

std::int32_t BIND9Delegate::getServiceStatus() {
    try {
        qvProperties theStatus;
        return makeRNDC()->status(theStatus) ? 1 : 2;
    } catch (const std::exception&) {
        // Whatever keeps rndc from answering counts as not running, including a missing
        // configuration or an expired deadline. The result 2 therefore does not prove that the
        // process is gone.
        return 2;
    }
}

void BIND9Delegate::getServerStatus(qvProperties& outStatus) { makeRNDC()->status(outStatus); }

qvVersionNumber BIND9Delegate::getServerVersion() {
    qvProperties theStatus;
    getServerStatus(theStatus);
    const std::string& theVersion = theStatus.getValue("version");
    if (theVersion.empty()) return qvVersionNumber();
    // "BIND 9.18.28-1~deb12u2-Debian (Extended Support Version) <id:...>": the first word that
    // begins with a digit.
    std::size_t theStart = 0;
    while (theStart < theVersion.size()) {
        const std::size_t theEnd = theVersion.find(' ', theStart);
        const std::string theWord = theVersion.substr(theStart, theEnd == std::string::npos ? std::string::npos : theEnd - theStart);
        // Two spaces in a row give an empty word, and front() must not be called on one.
        if (!theWord.empty() && theWord.front() >= '0' && theWord.front() <= '9') return qvVersionNumber(theWord);
        if (theEnd == std::string::npos) break;
        theStart = theEnd + 1;
    }
    // No word begins with a digit, so the whole text is left to qvVersionNumber.
    return qvVersionNumber(theVersion);
}

std::set<std::string> BIND9Delegate::getViews() {
    if (!itsConfig) throw qv::ex::Exception<261>("The configuration model is not initialised");
    {
        qvStMutex theLock(&itsMutex);
        itsConfig->parse(false);
    }
    qvStMutex theLock(&itsMutex);
    const auto theNames = itsConfig->getViewNames();
    return std::set<std::string>(theNames.begin(), theNames.end());
}

std::string BIND9Delegate::getConfigDirectory() { return qvStream::joinPath(getNamedServerInfo()->itsDirectory, "conf"); }

// The time is the zone file's modification time, since named writes the file of a slave zone after
// a transfer. outTime is set only when the result is true.
bool BIND9Delegate::getLastZoneTransferTime(const tyZone& inZone, qvDateTime& outTime) {
    if (inZone.getZoneType() != zt_slave) return false;
    const std::string& theFile = inZone.getZoneFile();
    if (theFile.empty() || !qvStream::fileExist(theFile)) {
        logPrintf(1, "No zone file found for \"%s\".", inZone.getZoneID().name());
        return false;
    }
    qvDate theDate;
    qvTime theTime;
    if (!qvStream::getFileTime(theFile, theDate, theTime)) {
        logPrintf(0, "Unable to determine last zone transfer for zone \"%s\".", inZone.getZoneID().name());
        return false;
    }
    outTime = qvDateTime(theDate, theTime);
    logPrintf(5, "Zone file modification time for \"%s\" is \"%s\".", inZone.getZoneID().name(), outTime.toString());
    return true;
}

}  // namespace ty
