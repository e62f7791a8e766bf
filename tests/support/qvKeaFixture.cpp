#include "support/qvKeaFixture.h"

#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

namespace qvtest {

bool acceptsUnixConnections(const std::string& inPath) {
    const int theSocket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (theSocket < 0) return false;
    sockaddr_un theAddress{};
    theAddress.sun_family = AF_UNIX;
    std::strncpy(theAddress.sun_path, inPath.c_str(), sizeof theAddress.sun_path - 1);
    const bool theConnected = ::connect(theSocket, reinterpret_cast<sockaddr*>(&theAddress), sizeof theAddress) == 0;
    ::close(theSocket);
    return theConnected;
}

std::vector<std::string> recordedAgentCommands(const std::string& inRecordPath) {
    std::vector<std::string> theCommands;
    std::ifstream theInput(inRecordPath);
    for (std::string theLine; std::getline(theInput, theLine);) {
        const nlohmann::json theEntry = nlohmann::json::parse(theLine);
        theCommands.push_back(theEntry["command"].is_string() ? theEntry["command"].get<std::string>() : "");
    }
    return theCommands;
}

std::uint16_t standinPort(BackgroundProcess& inProcess, const std::string& inOutputPath) {
    const auto theDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < theDeadline && inProcess.isRunning()) {
        std::ifstream theOutput(inOutputPath);
        std::string theLine;
        if (std::getline(theOutput, theLine) && !theLine.empty() && theOutput.good())
            return static_cast<std::uint16_t>(std::stoi(theLine));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

namespace {

using json = nlohmann::json;

std::string program(int inFamily) { return inFamily == 6 ? "/usr/sbin/kea-dhcp6" : "/usr/sbin/kea-dhcp4"; }

}  // namespace

KeaServer::KeaServer(int inFamily) : itsFamily(inFamily) {}

KeaServer::~KeaServer() { stop(); }

std::string KeaServer::socketPath() const { return itsDir.file(itsFamily == 6 ? "kea6.sock" : "kea4.sock"); }

json KeaServer::document() const {
    json theService = itsService;
    const std::string theFamily = std::to_string(itsFamily);
    if (!theService.contains("interfaces-config")) theService["interfaces-config"] = {{"interfaces", json::array()}};
    if (!theService.contains("control-socket"))
        theService["control-socket"] = {{"socket-type", "unix"}, {"socket-name", socketPath()}};
    if (!theService.contains("lease-database"))
        theService["lease-database"] = {
            {"type", "memfile"}, {"name", itsDir.file("leases" + theFamily + ".csv")}, {"lfc-interval", 0}};
    if (!theService.contains("expired-leases-processing"))
        theService["expired-leases-processing"] = {
            {"reclaim-timer-wait-time", 0}, {"flush-reclaimed-timer-wait-time", 0}, {"hold-reclaimed-time", 0}};
    if (!theService.contains("hooks-libraries"))
        theService["hooks-libraries"] = {{{"library", std::string(kKeaHooksDirectory) + "/libdhcp_lease_cmds.so"}}};
    if (itsFamily == 6 && !theService.contains("data-directory")) theService["data-directory"] = itsDir.str();
    if (!theService.contains("loggers"))
        theService["loggers"] = {{{"name", itsFamily == 6 ? "kea-dhcp6" : "kea-dhcp4"},
                                  {"output_options", {{{"output", itsDir.file("kea.log")}}}},
                                  {"severity", "INFO"}}};
    return {{itsFamily == 6 ? "Dhcp6" : "Dhcp4", theService}};
}

bool KeaServer::start(std::string* outError) {
    stop();
    writeFile(configPath(), document().dump(2));
    const std::vector<std::string> theArguments = {"/usr/bin/env",
                                                   "KEA_PIDFILE_DIR=" + itsDir.str(),
                                                   "KEA_LOCKFILE_DIR=" + itsDir.str(),
                                                   program(itsFamily),
                                                   "-c",
                                                   configPath()};
    if (!itsProcess.start(theArguments, itsDir.file("kea.out"))) {
        if (outError) *outError = "could not start " + program(itsFamily);
        return false;
    }
    if (itsProcess.waitUntil([&] { return acceptsUnixConnections(socketPath()); })) return true;
    if (outError)
        *outError = program(itsFamily) + " did not open its control socket: " + readFileOrEmpty(itsDir.file("kea.out"));
    stop();
    return false;
}

void KeaServer::stop() { itsProcess.stop(); }

bool KeaServer::check(const json& inDocument, std::string* outOutput) const {
    const std::string thePath = itsDir.file("check.json");
    writeFile(thePath, inDocument.dump(2));
    int theStatus = -1;
    const std::string theOutput = runCommand(program(itsFamily) + " -t " + thePath + " 2>&1", &theStatus);
    if (outOutput) *outOutput = theOutput;
    return theStatus == 0;
}

KeaAgent::KeaAgent() : itsPort(freePort()) {
    itsAgent = {{"http-host", "127.0.0.1"},
                {"http-port", itsPort},
                {"control-sockets", json::object()},
                {"loggers",
                 {{{"name", "kea-ctrl-agent"},
                   {"output_options", {{{"output", itsDir.file("agent.log")}}}},
                   {"severity", "DEBUG"},
                   {"debuglevel", 40}}}}};
}

KeaAgent::~KeaAgent() { stop(); }

void KeaAgent::addService(int inFamily, const std::string& inSocketPath) {
    itsAgent["control-sockets"][inFamily == 6 ? "dhcp6" : "dhcp4"] = {{"socket-type", "unix"},
                                                                        {"socket-name", inSocketPath}};
}

void KeaAgent::addClient(const std::string& inUser, const std::string& inPassword) {
    json& theAuthentication = itsAgent["authentication"];
    if (theAuthentication.is_null())
        theAuthentication = {{"type", "basic"}, {"realm", "kea-test"}, {"clients", json::array()}};
    theAuthentication["clients"].push_back({{"user", inUser}, {"password", inPassword}});
}

void KeaAgent::useTLS(const std::string& inCertificate, const std::string& inKey, const std::string& inCAFile) {
    itsAgent["trust-anchor"] = inCAFile;
    itsAgent["cert-file"] = inCertificate;
    itsAgent["key-file"] = inKey;
    itsAgent["cert-required"] = false;
}

void KeaAgent::listenIn(const std::string& inNamespacePid, const std::string& inHost) {
    itsNamespacePid = inNamespacePid;
    itsAgent["http-host"] = inHost;
}

bool KeaAgent::start(std::string* outError) {
    stop();
    const std::string theConfig = itsDir.file("agent.json");
    writeFile(theConfig, json{{"Control-agent", itsAgent}}.dump(2));
    std::vector<std::string> theArguments = {"/usr/bin/env", "KEA_PIDFILE_DIR=" + itsDir.str(),
                                                   "KEA_LOCKFILE_DIR=" + itsDir.str(), "/usr/sbin/kea-ctrl-agent",
                                                   "-c", theConfig};
    const std::string theNetwork = "--net=/proc/" + itsNamespacePid + "/ns/net";
    if (!itsNamespacePid.empty()) theArguments.insert(theArguments.begin(), {"/usr/bin/nsenter", theNetwork});
    const auto theAccepts = [&] {
        if (itsNamespacePid.empty()) return acceptsTCP(itsPort);
        int theStatus = -1;
        runCommand("nsenter " + theNetwork + " timeout 2 bash -c '</dev/tcp/" + itsAgent["http-host"].get<std::string>() +
                       "/" + std::to_string(itsPort) + "' 2>/dev/null",
                   &theStatus);
        return theStatus == 0;
    };
    if (!itsProcess.start(theArguments, itsDir.file("agent.out"))) {
        if (outError) *outError = "could not start kea-ctrl-agent";
        return false;
    }
    if (itsProcess.waitUntil(theAccepts)) return true;
    if (outError) *outError = "kea-ctrl-agent did not listen on its port: " + readFileOrEmpty(itsDir.file("agent.out"));
    stop();
    return false;
}

void KeaAgent::stop() { itsProcess.stop(); }

}  // namespace qvtest
