#pragma once
// The test build of qvremoted (recording delegates under types 2, 6 and 7) in a temporary
// directory, driven only through the protocol client's "dns" scenario, whose request and reply
// forms are the client's own.

#include "lib/server/qvDaemonTestSupport.h"
#include "support/qvClientRunner.h"
#include "support/qvTestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qvtest {

// An address the client leaves unset: 16 zero bytes in its hex form.
inline const std::string kNoAddress(32, '0');

// AddDNSServer's server fields for a server that is not the local one.
inline nlohmann::json serverInfo(int inType, const std::string& inName) {
    return {{"guid", "{00000000-0000-0000-0000-000000000000}"}, {"serverID", 0}, {"name", inName},
            {"address", kNoAddress}, {"isLocal", 0}, {"serverType", inType}, {"serviceCode", 0},
            {"queryAddress", kNoAddress}, {"auxAddress", kNoAddress}, {"productName", ""}, {"auxText1", ""},
            {"auxText2", ""}, {"providerProperties", ""}, {"expandControlStatements", 0}, {"useTTLDirective", 0}};
}

// One [name, {fields}] step of the "dns" scenario.
inline nlohmann::json step(const std::string& inName, const nlohmann::json& inFields) {
    return nlohmann::json::array({inName, inFields});
}

class TestDaemonRun {
public:
    // inSettings becomes "test-delegate.json" in the data directory.
    // inEnvironment adds to the daemon's environment.
    explicit TestDaemonRun(const nlohmann::json& inSettings = nlohmann::json::object(),
                           std::vector<std::string> inExtraArguments = {},
                           std::map<std::string, std::string> inEnvironment = {}) {
        std::filesystem::create_directories(data());
        std::filesystem::create_directories(itsDir.file("root"));
        writeFile(data() + "/test-delegate.json", inSettings.dump());
        itsPort = freePort();
        std::vector<std::string> theArgs = {"-f", "-4", "-d", data(), "-p", std::to_string(itsPort), "-ll", "5"};
        theArgs.insert(theArgs.end(), inExtraArguments.begin(), inExtraArguments.end());
        inEnvironment["VELMORA_DATA_ROOT"] = itsDir.file("root");
        itsDaemon = std::make_unique<ChildProcess>(
            std::string(QV_BINARY_DIR) + "/tests/bin/qvremoted_testd/qvremoted_testd", theArgs, itsDir.str(),
            std::move(inEnvironment), "qvremoted");
    }
    ~TestDaemonRun() { stop(); }

    bool waitListening() {
        return itsDaemon->waitForErr("Listening started on port [" + std::to_string(itsPort) + "].");
    }
    std::string data() const { return itsDir.file("data"); }
    std::uint16_t port() const { return itsPort; }
    const TempDir& dir() const { return itsDir; }
    ChildProcess& process() { return *itsDaemon; }
    std::string log() const { return itsDaemon->err(); }

    // Runs [name, {fields}] steps; returns the scenario's output.
    nlohmann::json dns(const nlohmann::json& inSteps) {
        const std::string theFile = itsDir.file("steps-" + std::to_string(++itsRuns) + ".json");
        writeFile(theFile, inSteps.dump());
        return runProtocolClient("dns", itsPort, "--steps @" + shellQuote(theFile));
    }
    // One command; the step summary (error, message, reply).
    nlohmann::json call(const std::string& inName, const nlohmann::json& inFields) {
        const nlohmann::json theResult = dns(nlohmann::json::array({nlohmann::json::array({inName, inFields})}));
        if (!theResult.contains("steps") || theResult["steps"].size() != 1) return theResult;
        return theResult["steps"][0];
    }

    int stop() {
        if (itsStopped) return itsExit;
        itsStopped = true;
        itsDaemon->signal(SIGTERM);
        itsExit = itsDaemon->waitExit(30000);
        return itsExit;
    }
    std::vector<std::string> calls() const {
        std::vector<std::string> theLines;
        std::istringstream theStream(readIfExists(data() + "/delegate-calls.log"));
        for (std::string theLine; std::getline(theStream, theLine);) theLines.push_back(theLine);
        return theLines;
    }

private:
    TempDir itsDir;
    std::uint16_t itsPort = 0;
    std::unique_ptr<ChildProcess> itsDaemon;
    int itsRuns = 0;
    bool itsStopped = false;
    int itsExit = -1;
};

inline nlohmann::json zoneID(const std::string& inName, const std::string& inView = "") {
    return {{"name", inName}, {"view", inView}, {"second", ""}, {"provider", ""}};
}

}  // namespace qvtest
