#include "support/qvAwsWorld.h"


#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

namespace awstest {

namespace {

std::string trimmed(std::string inText) {
    while (!inText.empty() && (inText.back() == '\n' || inText.back() == '\r')) inText.pop_back();
    return inText;
}

// Waits for the file's text to match; the program must keep running meanwhile.
std::string waitFor(qvtest::BackgroundProcess& ioProcess, const std::string& inFile, const std::regex& inPattern,
                    const std::string& inWhat) {
    const auto theDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    for (;;) {
        std::ifstream theStream(inFile);
        const std::string theText((std::istreambuf_iterator<char>(theStream)), std::istreambuf_iterator<char>());
        std::smatch theMatch;
        if (std::regex_search(theText, theMatch, inPattern)) return theMatch[1];
        if (!ioProcess.isRunning()) throw std::runtime_error(inWhat + " ended: " + theText);
        if (std::chrono::steady_clock::now() > theDeadline) throw std::runtime_error(inWhat + " did not start: " + theText);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

World::World(int inMembers) {
    const std::string thePython = trimmed(qvtest::runCommand("command -v python3"));
    const std::string theMoto = trimmed(qvtest::runCommand("command -v moto_server"));
    if (theMoto.empty()) throw std::runtime_error("moto_server is not on this machine");
    if (!itsMoto.start({theMoto, "-H", "127.0.0.1", "-p", "0"}, itsDir.file("moto.log")))
        throw std::runtime_error("moto_server could not be started");
    itsMotoPort = std::stoi(waitFor(itsMoto, itsDir.file("moto.log"), std::regex("Running on http://127\\.0\\.0\\.1:([0-9]+)"),
                                    "moto_server"));
    int theStatus = -1;
    const std::string theSeed = qvtest::runCommand(thePython + " " + QV_SOURCE_DIR + "/tests/support/aws_seed.py " +
                                                       motoURL() + " " + std::to_string(inMembers) + " 2>&1",
                                                   &theStatus);
    if (theStatus != 0) throw std::runtime_error("seeding moto failed: " + theSeed);
    seed = nlohmann::json::parse(theSeed);
    configure(nlohmann::json::object());
    const std::string theFront = std::string(QV_SOURCE_DIR) + "/tests/support/aws_front.py";
    if (!itsFront.start({thePython, theFront, "--moto-port", std::to_string(itsMotoPort), "--config", itsDir.file("front.json"),
                         "--record", itsDir.file("requests.jsonl"), "--cert", itsPKI.path("localhost.pem"), "--key",
                         itsPKI.path("localhost.key"), "--port-file", itsDir.file("front.port")},
                        itsDir.file("front.log")))
        throw std::runtime_error("the front could not be started");
    itsFrontPort = std::stoi(waitFor(itsFront, itsDir.file("front.port"), std::regex("^([0-9]+)$"), "the front"));
    if (!itsMetadata.start({thePython, theFront, "--imds", "--config", itsDir.file("front.json"), "--record",
                            itsDir.file("requests.jsonl"), "--port-file", itsDir.file("imds.port")},
                           itsDir.file("imds.log")))
        throw std::runtime_error("the metadata service could not be started");
    itsMetadataPort = std::stoi(waitFor(itsMetadata, itsDir.file("imds.port"), std::regex("^([0-9]+)$"), "the metadata service"));
    ::setenv("AWS_ENDPOINT_URL", frontURL().c_str(), 1);
    ::setenv("AWS_EC2_METADATA_SERVICE_ENDPOINT", ("http://127.0.0.1:" + std::to_string(itsMetadataPort)).c_str(), 1);
}

World::~World() {
    ::unsetenv("AWS_ENDPOINT_URL");
    itsFront.stop();
    itsMetadata.stop();
    itsMoto.stop();
}

void World::configure(nlohmann::json inConfig) {
    inConfig["secrets"] = {{seed["userKey"].get<std::string>(), seed["userSecret"].get<std::string>()},
                           {seed["managementKey"].get<std::string>(), seed["managementSecret"].get<std::string>()}};
    if (!inConfig.contains("roles")) {
        inConfig["roles"] = nlohmann::json::array();
        for (const auto& [theAccount, theRole] : seed["roles"].items()) inConfig["roles"].push_back(theRole);
    }
    // Written beside and renamed, so the front never reads half a file.
    qvtest::writeFile(itsDir.file("front.json.tmp"), inConfig.dump());
    std::rename(itsDir.file("front.json.tmp").c_str(), itsDir.file("front.json").c_str());
    // The front notices a change by the file's time stamp.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void World::setPolicies(const nlohmann::json& inPolicies) {
    int theStatus = -1;
    const std::string theOutput = qvtest::runCommand(
        trimmed(qvtest::runCommand("command -v python3")) + " " + QV_SOURCE_DIR + "/tests/support/aws_set_policies.py " +
            motoURL() + " '" + inPolicies.dump() + "' 2>&1",
        &theStatus);
    if (theStatus != 0) throw std::runtime_error("setting the policies failed: " + theOutput);
}

std::vector<nlohmann::json> World::requests() const {
    std::vector<nlohmann::json> theRequests;
    std::ifstream theStream(itsDir.file("requests.jsonl"));
    std::string theLine;
    while (std::getline(theStream, theLine))
        if (!theLine.empty()) theRequests.push_back(nlohmann::json::parse(theLine));
    return theRequests;
}

void World::clearRequests() { std::remove(itsDir.file("requests.jsonl").c_str()); }

}  // namespace awstest
