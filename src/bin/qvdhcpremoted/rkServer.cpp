#include "rkServer.h"

#include "commands/rkNResCommands.h"
#include "isc/qvISCServerRestartThread.h"
#include "rkServerController.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStream.h"
#include "runtime/qvPreferences.h"
#include "server/qvOptions.h"

#include <array>
#include <cctype>
#include <iostream>
#include <limits>

namespace {

// Display name, description, service name.
constexpr const char* kDescription[] = {"Tollenby DHCP Server Controller", "Tollenby DHCP Server Controller",
                                        "dhcp_server_controller"};

std::uint32_t readInterval(qvPreferences& inPreferences, const char* inKey, std::uint32_t inDefault,
                           std::uint32_t inMinimum) {
    qvStMutex theLock(inPreferences.getMutex());
    if (!inPreferences.readPreferences()) return inDefault;
    return inPreferences.getProperties().getUIntClamped(inKey, inDefault, inMinimum,
                                                        std::numeric_limits<std::uint32_t>::max());
}

}  // namespace

rkServer::rkServer() : qvServer(kDescription, kDefaultPort, kDefaultMaxConnections) {}

rkServer::~rkServer() = default;

rkServer* rkServer::dhcpInstance() { return dynamic_cast<rkServer*>(qvProcess::instance()); }

bool rkServer::parseOptions(qvCommandOptions& ioOptions) {
    for (auto theIt = ioOptions.begin(); theIt != ioOptions.end(); ++theIt) {
        if (!qvOptions::isCandidate(*theIt)) continue;
        const char theLetter = static_cast<char>(std::toupper(static_cast<unsigned char>(theIt->text[1])));
        std::string* theMember = theLetter == 'C'   ? &itsConfigFile
                                 : theLetter == 'E' ? &itsLeaseFile
                                 : theLetter == 'R' ? &itsRestartScript
                                                    : nullptr;
        if (!theMember) continue;
        std::string theValue;
        if (!getOptionArgument(2, ioOptions, theIt, theValue)) {
            qvOptions::logMissingArgument(std::string(1, static_cast<char>(std::tolower(theLetter))));
            return false;
        }
        *theMember = theValue;
    }
    return qvServer::parseOptions(ioOptions);
}

void rkServer::printVersion() {
    qvProcess::printVersion();
    const std::string theProgram = qvStream::getProgramName();
    const std::array<std::string, 21> theLines = {
        "usage: " + theProgram +
            " [-ll <level>][-p <port>][-4|-6][-u <user>][-g <group>][-t <dir>][-c <file>][-e <file>][-r <file>]"
            "[-d <path>][-f][-v][-h]",
        "where:  ll <level> Sets log level. Possible levels from 0 - 5 (default 3).",
        "                   Log level 0 logs only errors, level 5 logs everything.",
        "        p <port>   Set port number to listen to (default " + std::to_string(kDefaultPort) + ")",
        "        4         IPv4 only.",
        "        6         IPv6 only.",
        "        u <user>   Specifies the user name or user id that the program should",
        "                   run as.",
        "        g <group>  Specifies the group name or group id that the program",
        "                   should run as.",
        "        t <dir>    Specifies the directory for the program to chroot() to.",
        "        c <file>   Server configuration file (default \"/etc/dhcpd.conf\")",
        "        e <file>   Lease database file (default \"/var/lib/dhcpd/dhcpd.leases\")",
        "        r <file>   Restart script file (default \"<datapath>/scripts/restartdhcp.sh\")",
        "        d <path>   Set the path where data files should be located.",
        "        f          Runs the program in the foreground.",
        "        v          Prints out version information.",
        "        h          Prints this help screen.",
        "",
        "example: " + theProgram + " -p 9876 -ll 5",
        "",
    };
    for (const std::string& theLine : theLines) std::cout << theLine << '\n';
    std::cout.flush();
}

void rkServer::registerCommands(qvResponseFactory& ioFactory) {
    std::size_t theCount = 0;
    const rkCommandRow* theRows = rkCommandRows(theCount);
    for (std::size_t theIndex = 0; theIndex < theCount; ++theIndex) {
        const rkCommandRow& theRow = theRows[theIndex];
        if (!logLevelFiltered(6) && ioFactory.find(theRow.type) != ioFactory.end()) {
            const std::string theClass = theRow.className;
            const std::string theCondition =
                "itsResponseFactory.find(" + theClass + "::" + theClass + "_type) == itsResponseFactory.end()";
            qvReportAssertion(__FILE__, __LINE__, theCondition.c_str());
        }
        ioFactory[theRow.type] = theRow.creator;
    }
}

std::uint32_t rkServer::readLazyRestartInterval(qvPreferences& inPreferences) {
    return readInterval(inPreferences, "LazyRestartInterval", 60, 10);
}

std::uint32_t rkServer::readMaxLazyRestartInterval(qvPreferences& inPreferences) {
    return readInterval(inPreferences, "MaxLazyRestartInterval", 300, 30);
}

void rkServer::startControllerThreads(rkServerController& ioController) {
    if (!ioController.startScopeErrorCheck()) throw qvException(5376, "Unable to read configuration.");
    const std::uint32_t theLazy = readLazyRestartInterval(itsPreferences);
    const std::uint32_t theMaxLazy = readMaxLazyRestartInterval(itsPreferences);
    rkServerController* theController = &ioController;
    // The one restart thread of the process: the ISC delegates hand it their script and the
    // configuration mutex, and its status checks and lazy restarts wait while no ISC server is
    // registered.
    startWorkerThread(new qvISCServerRestartThread(
                          [theController] { return theController->hasServerOfType(DHCPServerType::iscDHCP); }, theLazy,
                          theMaxLazy),
                      "ISCRestart");
    // "ReverseConnection" is the frame's: it starts after listening when the preference key
    // "ReverseConnections" exists.
}

void rkServer::startUp() {
    qvServer::startUp();
    registerCommands(itsResponseFactory);
    startControllerThreads(rkServerController::instance());
}

void rkServer::shutDown() {
    rkServerController::instance().stopScopeErrorCheck();
    qvServer::shutDown();
}
