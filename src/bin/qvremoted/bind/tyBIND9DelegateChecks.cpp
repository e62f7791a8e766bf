// BIND's own check programs judge the delegate's work: named-checkconf every committed
// configuration change, named-checkzone one zone file during the zone-error check.
#include "bind/tyBIND9Delegate.h"

#include "tyPreferenceAccess.h"
#include "tyServerController.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStream.h"
#include "foundation/qvStringUtils.h"
#include "foundation/qvTimer.h"
#include "runtime/qvExec.h"
#include "runtime/qvThread.h"
#include "server/qvServer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

namespace {

constexpr const char* kSearchDirectories[] = {"/usr/local/bin",        "/usr/bin",       "/usr/sbin",
                                              "/usr/local/sbin",       "/etc/local/sbin", "/etc/opt/isc/isc-bind",
                                              "/etc/opt/isc/scls/isc-bind"};
constexpr int kCheckzoneTimeout = 30000;

// Any kind of file counts, as long as its status can be read.
bool pathExists(const std::string& inPath, std::string& outError) {
    std::error_code theError;
    const auto theStatus = std::filesystem::status(inPath, theError);
    if (!theError && theStatus.type() != std::filesystem::file_type::not_found) return true;
    outError = theError ? theError.message() : std::string(std::strerror(ENOENT));
    return false;
}

qvEvent* currentStopEvent() {
    qvThread* theThread = qvThread::getCurrentThread();
    return theThread ? theThread->getStopEvent() : nullptr;
}

std::string preferenceFileName() {
    qvServer* theServer = qvServer::serverInstance();
    return theServer ? theServer->getPreferences().getFileName() : std::string();
}

}  // namespace

namespace ty {

std::optional<tyCheckTool> BIND9Delegate::findCheckTool(const std::string& inProgram) {
    std::string theValue;
    readDaemonPreferences([&](const qvProperties& inPreferences) { theValue = inPreferences.getValue(inProgram); });
    std::string theError;
    if (!theValue.empty()) {
        // A path and the rest of the line as the administrator's own arguments.
        const std::size_t theStart = theValue.find_first_not_of(" \t");
        const std::size_t theEnd = theValue.find_first_of(" \t", theStart);
        if (theStart != std::string::npos && theEnd != std::string::npos) {
            const std::string thePath = theValue.substr(theStart, theEnd - theStart);
            const std::size_t theRest = theValue.find_first_not_of(" \t", theEnd);
            const std::string theArguments = theRest == std::string::npos ? std::string() : theValue.substr(theRest);
            if (!theArguments.empty()) {
                if (pathExists(thePath, theError)) return tyCheckTool{thePath, theArguments};
                logText(0, fmt::format("Unable to find explicitly set `{}` at {}. {}", inProgram, thePath, theError));
            }
        }
        if (pathExists(theValue, theError)) return tyCheckTool{theValue, std::string()};
        logText(0, fmt::format("Unable to find explicitly set `{}` at {}. {}", inProgram, theValue, theError));
    }
    for (const char* theDirectory : kSearchDirectories) {
        const std::string thePath = qvStream::joinPath(theDirectory, inProgram);
        if (pathExists(thePath, theError)) return tyCheckTool{thePath, std::string()};
        logText(6, fmt::format("Unable to find `{}` at {}. {}", inProgram, thePath, theError));
    }
    return std::nullopt;
}

void BIND9Delegate::findCheckconf() {
    itsCheckconf = findCheckTool("named-checkconf");
    if (itsCheckconf) {
        logText(4, fmt::format("Found named-checkconf: {} {}", itsCheckconf->itsPath, itsCheckconf->itsArguments));
        return;
    }
    logText(0, fmt::format("Failed to find `named-checkconf` which is used to validate configuration changes. Set the "
                           "path explicitly by appending `<named-checkconf value=\"/path/to/named-checkconf\" />` to "
                           "`{}` and restarting the agent, or make sure it has been installed to a default location.",
                           preferenceFileName()));
}

void BIND9Delegate::findCheckzone() {
    itsCheckzone = findCheckTool("named-checkzone");
    if (itsCheckzone) {
        logText(4, fmt::format("Found named-checkzone: {}", itsCheckzone->itsPath));
        return;
    }
    logText(0, fmt::format("Failed to find `named-checkzone` which is used to validate the syntax and integrity of a "
                           "zone file. Set the path explicitly by appending `<named-checkzone "
                           "value=\"/path/to/named-checkzone\" />` to `{}` and restarting the agent, or make sure it "
                           "has been installed to a default location.",
                           preferenceFileName()));
}

std::string BIND9Delegate::filterCheckOutput(std::istream& inOutput) {
    std::vector<std::string> theKept;
    std::set<std::string> theSeen;
    for (std::string theLine; std::getline(inOutput, theLine);) {
        if (theLine.find("loaded serial") != std::string::npos) continue;
        if (!theSeen.insert(theLine).second) continue;
        theKept.push_back(theLine);
    }
    std::string theText;
    for (std::size_t i = 0; i < theKept.size(); ++i) theText += (i ? "\n" : "") + theKept[i];
    const auto isBlank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    const auto theFirst = std::find_if_not(theText.begin(), theText.end(), isBlank);
    const auto theLast = std::find_if_not(theText.rbegin(), theText.rend(), isBlank).base();
    return theFirst < theLast ? std::string(theFirst, theLast) : std::string();
}

void BIND9Delegate::runCheckconf(bool inCheckZones) {
    if (!itsCheckconf) return;
    const tyCheckTool theTool = *itsCheckconf;
    // The administrator's own arguments are a command line of theirs and go through the shell;
    // the generated ones (root, main file) are an argument vector that no shell interprets.
    std::vector<std::string> theArgv{theTool.itsPath};
    std::string theShown = theTool.itsArguments;
    if (theTool.itsArguments.empty()) {
        std::string theText;
        if (!itsRootDirectory.empty()) {
            theArgv.insert(theArgv.end(), {"-t", itsRootDirectory});
            theText += "-t " + qvStringUtils::quoteString(itsRootDirectory) + " ";
        }
        if (inCheckZones) {
            theArgv.push_back("-z");
            theText += "-z ";
        }
        const std::string theFile = qvStream::removeRootDirectory(itsRootDirectory, getConfigFileName());
        theArgv.push_back(theFile);
        theShown = theText + qvStringUtils::quoteString(theFile);
    }
    logText(5, fmt::format("Running named-checkconf: \"{} {}\".", theTool.itsPath, theShown));
    qvTimer theTimer;

    const auto theSettings = tyServerController::instance().getSystemSettings();
    const std::string theLimitText = theSettings ? theSettings->getValue("named-CheckconfTimeout") : std::string();
    const int theLimit =
        theLimitText.empty() ? -1 : static_cast<int>(std::min<std::uint64_t>(qvStringUtils::strToUInt32(theLimitText) * 1000ull, 2147483647ull));

    qvExec theExec;
    const auto [theRan, theOutput] = theTool.itsArguments.empty()
                                         ? theExec.run(theArgv, theLimit, currentStopEvent())
                                         : theExec.run(qvExec::quoteArgument(theTool.itsPath), theTool.itsArguments,
                                                       theLimit, currentStopEvent());
    if (!theRan)
        throw qv::ex::Exception<772>(fmt::format("Failed to start {} (exit code {}).", theTool.itsPath, theExec.getExitCode()));
    std::istringstream theStream(theOutput);
    const std::string theFiltered = filterCheckOutput(theStream);
    if (theExec.getExitCode() != 0) {
        logPrintf(4, "named-checkconf finished in %u ms and detected errors:\n%s", theTimer.elapsed(), theFiltered);
        throw qv::ex::Exception<772>(fmt::format("Errors detected by named-checkconf:\n{}", theFiltered));
    }
    logPrintf(5, "named-checkconf finished in %u ms and detected no errors", theTimer.elapsed());
}

void BIND9Delegate::commitAndCheck(qvBIND9Config& ioConfig, bool inCheckZones) {
    if (!ioConfig.hasPendingChanges()) return;
    ioConfig.commitChanges();
    if (itsCheckconf) runCheckconf(inCheckZones);
    ioConfig.parseIfDirty();
}

void BIND9Delegate::checkZoneConfig(const std::string& inView, const std::string& inZone, bool inThrow,
                                    std::vector<tyZoneError>& ioErrors) {
    const tyZonePtr theZone = lookupZone(qvZoneID(inView, inZone));
    if (!theZone) throw qv::ex::Exception<288>("Item not found.");
    const std::string& theName = theZone->getZoneID().name();
    const std::string& theFile = theZone->getZoneFile();
    logPrintf(5, "Running checkZoneConfig for zone: \"%s\" in file \"%s\"", theName, theFile);
    if (!itsCheckzone || !qvStream::fileExist(theFile)) return;

    // Zone and file names reach the program as they are: no shell sees them.
    std::vector<std::string> theArgv{itsCheckzone->itsPath};
    if (!inThrow) theArgv.insert(theArgv.end(), {"-i", "none", "-q"});
    theArgv.insert(theArgv.end(), {theName, theFile});
    qvExec theExec;
    const auto [theRan, theOutput] = theExec.run(theArgv, kCheckzoneTimeout, currentStopEvent());
    if (!theRan) {
        logText(0, "Failed to run named-checkzone while checking for zone errors.");
        if (inThrow)
            throw qv::ex::Exception<772>(
                fmt::format("Failed to start {} (exit code {}).", itsCheckzone->itsPath, theExec.getExitCode()));
        return;
    }
    if (theExec.getExitCode() == 0) return;
    if (inThrow) {
        std::istringstream theStream(theOutput);
        const std::string theFiltered = filterCheckOutput(theStream);
        logPrintf(4, "named-checkzone detected errors:\n%s", theFiltered);
        throw qv::ex::Exception<772>(fmt::format("Errors detected by named-checkzone:\n{}", theFiltered));
    }
    const std::string theQuoted = theZone->getZoneID().view().empty() ? theName : theZone->getZoneID().view() + ":" + theName;
    ioErrors.emplace_back(theZone->getZoneID().view(), theName, 4613,
                          "Unable to load the zone \"" + theQuoted + "\" on server \"[servername]\".");
}

}  // namespace ty
