#include "support/rkKeaHAPair.h"

#include "support/qvClientRunner.h"
#include "support/qvKeaFixture.h"


#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace qvtest {

namespace {

using json = nlohmann::json;

// A Kea program run in a side's network and mount namespaces (held by inHolder), its pid and
// lock files in the side's shared directory.
std::vector<std::string> inSideNamespaces(pid_t inHolder, const std::string& inShared, const std::string& inProgram,
                                          const std::string& inConfig) {
    const std::string thePid = std::to_string(inHolder);
    return {"/usr/bin/nsenter",
            "--net=/proc/" + thePid + "/ns/net",
            "--mount=/proc/" + thePid + "/ns/mnt",
            "/usr/bin/env",
            "KEA_PIDFILE_DIR=" + inShared,
            "KEA_LOCKFILE_DIR=" + inShared,
            inProgram,
            "-c",
            inConfig};
}

}  // namespace

KeaHAPair::KeaHAPair(Mode inMode) : itsMode(inMode) {
    for (const char* theSide : {"side0", "side1"}) std::filesystem::create_directories(itsDir.file(theSide));
    std::filesystem::create_directories(sharedPath());
}

KeaHAPair::~KeaHAPair() { stop(); }

std::string KeaHAPair::name(int inSide) const {
    if (inSide == 0) return "kea-primary";
    return itsMode == Mode::hotStandby ? "kea-standby" : "kea-secondary";
}

std::string KeaHAPair::agentURL(int inSide) const {
    return "http://" + address(inSide) + ":" + std::to_string(kAgentPort) + "/";
}

std::string KeaHAPair::hostFile(int inSide, const std::string& inName) const {
    return itsDir.file("side" + std::to_string(inSide) + "/" + inName);
}

std::string KeaHAPair::enterNetwork(int inSide) const {
    return "nsenter --net=/proc/" + std::to_string(holder(inSide)) + "/ns/net";
}

std::string KeaHAPair::enter(int inSide) const {
    return enterNetwork(inSide) + " --mount=/proc/" + std::to_string(holder(inSide)) + "/ns/mnt";
}

json KeaHAPair::document(int inSide) const {
    json theService = itsService;
    if (!theService.contains("interfaces-config")) theService["interfaces-config"] = {{"interfaces", json::array()}};
    theService["control-socket"] = {{"socket-type", "unix"}, {"socket-name", socketPath()}};
    theService["lease-database"] = {{"type", "memfile"}, {"name", leasePath()}, {"lfc-interval", 0}};
    if (!theService.contains("expired-leases-processing"))
        theService["expired-leases-processing"] = {
            {"reclaim-timer-wait-time", 0}, {"flush-reclaimed-timer-wait-time", 0}, {"hold-reclaimed-time", 0}};
    // Short delays: a stopped partner is noticed within seconds, not the default minute.
    const json theRelationship = {
        {"this-server-name", name(inSide)},
        {"mode", itsMode == Mode::hotStandby ? "hot-standby" : "load-balancing"},
        {"heartbeat-delay", 1000},
        {"max-response-delay", 3000},
        {"max-ack-delay", 1000},
        {"max-unacked-clients", 0},
        {"sync-timeout", 10000},
        {"peers",
         {{{"name", name(0)}, {"url", agentURL(0)}, {"role", "primary"}, {"auto-failover", true}},
          {{"name", name(1)},
           {"url", agentURL(1)},
           {"role", itsMode == Mode::hotStandby ? "standby" : "secondary"},
           {"auto-failover", true}}}}};
    theService["hooks-libraries"] = {{{"library", std::string(kKeaHooksDirectory) + "/libdhcp_lease_cmds.so"}}};
    if (itsWithRelationship)
        theService["hooks-libraries"].push_back({{"library", std::string(kKeaHooksDirectory) + "/libdhcp_ha.so"},
                                                 {"parameters", {{"high-availability", json::array({theRelationship})}}}});
    if (!theService.contains("loggers"))
        theService["loggers"] = {{{"name", "kea-dhcp4"},
                                  {"output_options", {{{"output", sharedPath() + "/kea.log"}}}},
                                  {"severity", "INFO"}}};
    return {{"Dhcp4", theService}};
}

bool KeaHAPair::makeNamespaces(std::string* outError) {
    for (int theSide = 0; theSide < 2; ++theSide) {
        const std::string theSetup = "mount --bind " + shellQuote(itsDir.file("side" + std::to_string(theSide))) + " " +
                                     shellQuote(sharedPath()) + " && ip link set lo up && touch " +
                                     shellQuote(sharedPath() + "/.bound") + " && exec sleep 3600";
        if (!itsHolders[theSide].start({"/usr/bin/unshare", "--net", "--mount", "/bin/sh", "-c", theSetup},
                                       itsDir.file("holder" + std::to_string(theSide) + ".log"))) {
            if (outError) *outError = "unshare could not be started";
            return false;
        }
    }
    // A holder names its namespaces only once unshare has run and its mount is made.
    const auto theDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int theSide = 0; theSide < 2; ++theSide) {
        while (!std::filesystem::exists(hostFile(theSide, ".bound"))) {
            if (std::chrono::steady_clock::now() > theDeadline || !itsHolders[theSide].isRunning()) {
                if (outError)
                    *outError = "the namespaces of side " + std::to_string(theSide) + " were not made: " +
                                readFileOrEmpty(itsDir.file("holder" + std::to_string(theSide) + ".log"));
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (!waitForOwnNetwork(holder(0)) || !waitForOwnNetwork(holder(1))) {
        if (outError) *outError = "the network namespaces were not made";
        return false;
    }
    int theStatus = -1;
    std::string theOutput = runCommand(enterNetwork(0) + " sh -c 'ip link add qh0 type veth peer name qh1 netns " +
                                           std::to_string(holder(1)) + " && ip addr add " + address(0) +
                                           "/24 dev qh0 && ip link set qh0 up' 2>&1",
                                       &theStatus);
    if (theStatus == 0)
        theOutput = runCommand(enterNetwork(1) + " sh -c 'ip addr add " + address(1) +
                                   "/24 dev qh1 && ip link set qh1 up && for i in $(seq 100); do ip -o link show qh1 | "
                                   "grep -q \"state UP\" && exit 0; sleep 0.1; done; exit 1' 2>&1",
                               &theStatus);
    if (theStatus != 0) {
        if (outError) *outError = "the veth pair did not come up: " + theOutput;
        return false;
    }
    return true;
}

bool KeaHAPair::start(std::string* outError) {
    stop();
    if (!makeNamespaces(outError)) {
        stop();
        return false;
    }
    for (int theSide = 0; theSide < 2; ++theSide) {
        writeFile(hostFile(theSide, "kea.json"), document(theSide).dump(2));
        const json theAgent = {
            {"Control-agent",
             {{"http-host", "0.0.0.0"},
              {"http-port", kAgentPort},
              {"control-sockets", {{"dhcp4", {{"socket-type", "unix"}, {"socket-name", socketPath()}}}}},
              {"loggers",
               {{{"name", "kea-ctrl-agent"},
                 {"output_options", {{{"output", sharedPath() + "/agent.log"}}}},
                 {"severity", "INFO"}}}}}}};
        writeFile(hostFile(theSide, "agent.json"), theAgent.dump(2));
    }
    for (int theSide = 0; theSide < 2; ++theSide) {
        if (!startService(theSide, outError) || !startAgent(theSide, outError)) {
            stop();
            return false;
        }
    }
    return true;
}

void KeaHAPair::stop() {
    for (int theSide = 0; theSide < 2; ++theSide) {
        itsAgents[theSide].stop();
        itsServices[theSide].stop();
    }
    for (BackgroundProcess& theHolder : itsHolders) theHolder.stop();
}

bool KeaHAPair::startService(int inSide, std::string* outError) {
    itsServices[inSide].stop();
    const std::vector<std::string> theArguments =
        inSideNamespaces(holder(inSide), sharedPath(), "/usr/sbin/kea-dhcp4", configPath());
    if (!itsServices[inSide].start(theArguments, hostFile(inSide, "kea.out"))) {
        if (outError) *outError = "could not start kea-dhcp4";
        return false;
    }
    if (itsServices[inSide].waitUntil([&] { return acceptsUnixConnections(hostFile(inSide, "kea4.sock")); })) return true;
    if (outError)
        *outError = "kea-dhcp4 of " + name(inSide) + " did not open its control socket: " +
                    readFileOrEmpty(hostFile(inSide, "kea.out")) + readFileOrEmpty(hostFile(inSide, "kea.log"));
    itsServices[inSide].stop();
    return false;
}

void KeaHAPair::stopService(int inSide) { itsServices[inSide].stop(); }

bool KeaHAPair::startAgent(int inSide, std::string* outError) {
    itsAgents[inSide].stop();
    const std::vector<std::string> theArguments =
        inSideNamespaces(holder(inSide), sharedPath(), "/usr/sbin/kea-ctrl-agent", sharedPath() + "/agent.json");
    if (!itsAgents[inSide].start(theArguments, hostFile(inSide, "agent.out"))) {
        if (outError) *outError = "could not start kea-ctrl-agent";
        return false;
    }
    const auto theListens = [&] {
        int theStatus = -1;
        runCommand(enterNetwork(inSide) + " timeout 2 bash -c '</dev/tcp/" + address(inSide) + "/" +
                       std::to_string(kAgentPort) + "' 2>/dev/null",
                   &theStatus);
        return theStatus == 0;
    };
    if (itsAgents[inSide].waitUntil(theListens)) return true;
    if (outError)
        *outError = "kea-ctrl-agent of " + name(inSide) + " did not listen: " + readFileOrEmpty(hostFile(inSide, "agent.out")) +
                    readFileOrEmpty(hostFile(inSide, "agent.log"));
    itsAgents[inSide].stop();
    return false;
}

void KeaHAPair::stopAgent(int inSide) { itsAgents[inSide].stop(); }

json KeaHAPair::command(int inSide, const std::string& inCommand, const json& inArguments) const {
    static std::atomic<int> theCount{0};
    json theBody = {{"command", inCommand}, {"service", {"dhcp4"}}};
    if (!inArguments.is_null()) theBody["arguments"] = inArguments;
    const std::string theFile = itsDir.file("request-" + std::to_string(theCount++) + ".json");
    writeFile(theFile, theBody.dump());
    const std::string theOutput =
        runCommand(enterNetwork(inSide) + " curl -s -m 20 -X POST -H 'Content-Type: application/json' --data-binary @" +
                   shellQuote(theFile) + " " + agentURL(inSide));
    std::filesystem::remove(theFile);
    try {
        const json theAnswer = json::parse(theOutput);
        if (theAnswer.is_array() && !theAnswer.empty()) return theAnswer.at(0);
        return theAnswer;
    } catch (const std::exception&) {
        return json();
    }
}

std::string KeaHAPair::state(int inSide) const {
    const json theAnswer = command(inSide, "ha-heartbeat");
    if (!theAnswer.is_object() || !theAnswer.contains("arguments")) return std::string();
    return theAnswer.at("arguments").value("state", std::string());
}

bool KeaHAPair::waitUntilOperational(int inSeconds, std::string* outError) const {
    const std::string theWanted = itsMode == Mode::hotStandby ? "hot-standby" : "load-balancing";
    const auto theDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(inSeconds);
    std::string theStates;
    while (std::chrono::steady_clock::now() < theDeadline) {
        const std::string theFirst = state(0);
        const std::string theSecond = state(1);
        if (theFirst == theWanted && theSecond == theWanted) return true;
        theStates = theFirst + ", " + theSecond;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (outError) *outError = "the relationship did not reach " + theWanted + ": " + theStates;
    return false;
}

bool KeaHAPair::checkConfigFile(int inSide, std::string* outOutput) const {
    int theStatus = -1;
    const std::string theOutput = runCommand(enter(inSide) + " /usr/sbin/kea-dhcp4 -t " + shellQuote(configPath()) + " 2>&1",
                                             &theStatus);
    if (outOutput) *outOutput = theOutput;
    return theStatus == 0;
}

json memberRecord(const KeaHAPair& inPair, int inSide) {
    return {{"id", 0xFFFFFFFFu}, {"name", inPair.name(inSide)}, {"address", inPair.address(inSide)},
            {"local", false},    {"versionText", ""},           {"serverType", 4},
            {"serverSubType", 50}, {"cloudType", 0},            {"manageIPv6", false},
            {"value1", 0},       {"value2", 0},                 {"text1", ""},
            {"text2", ""},       {"text3", ""},                 {"text4", ""},
            {"running", false}};
}

}  // namespace qvtest
