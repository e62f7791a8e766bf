#include "support/qvSshdFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace qvtest {

namespace {

std::string trimmed(std::string inText) {
    while (!inText.empty() && (inText.back() == '\n' || inText.back() == '\r')) inText.pop_back();
    return inText;
}

}  // namespace

SshdServer::SshdServer(std::string inUser, std::string inPassword)
    : itsUser(std::move(inUser)), itsPassword(std::move(inPassword)) {
    setState(nlohmann::json{{"hostname", "R1"},
                            {"domain", nlohmann::json::array({nlohmann::json::array({"ip domain name", "example.com"})})},
                            {"pools", nlohmann::json::array()},
                            {"excluded", nlohmann::json::array()},
                            {"bindings", nlohmann::json::array()},
                            {"knobs", nlohmann::json::object()}});
    writeFile(itsDir.file("record.jsonl"), "");
}

SshdServer::~SshdServer() { stop(); }

void SshdServer::setState(const nlohmann::json& inState) { writeFile(itsDir.file("state.json"), inState.dump()); }

nlohmann::json SshdServer::state() const { return nlohmann::json::parse(readFile(itsDir.file("state.json"))); }

nlohmann::json SshdServer::recordedLines() const {
    nlohmann::json theLines = nlohmann::json::array();
    std::istringstream theStream(readFile(itsDir.file("record.jsonl")));
    std::string theLine;
    while (std::getline(theStream, theLine))
        if (!theLine.empty()) theLines.push_back(nlohmann::json::parse(theLine));
    return theLines;
}

void SshdServer::clearRecord() { writeFile(itsDir.file("record.jsonl"), ""); }

std::string SshdServer::hostPublicKey() const {
    std::istringstream theStream(readFile(itsDir.file("host_ed25519.pub")));
    std::string theType, theKey;
    theStream >> theType >> theKey;
    return theType + " " + theKey;
}

std::string SshdServer::knownHostsLine() const {
    const std::string theEnd = "]:" + std::to_string(itsPort) + " " + hostPublicKey() + "\n";
    return "[127.0.0.1" + theEnd + "[127.0.0.2" + theEnd;
}

std::string SshdServer::writeKnownHosts(const std::string& inLines) const {
    const std::string thePath = itsDir.file("known_hosts");
    writeFile(thePath, inLines);
    return thePath;
}

std::string SshdServer::logText() const { return readFile(itsDir.file("sshd.log")); }

bool SshdServer::start(std::string* outError) {
    const auto fail = [&](const std::string& inReason) {
        if (outError) *outError = inReason;
        return false;
    };
    const std::string theDir = itsDir.str();
    int theStatus = 0;
    runCommand("ssh-keygen -q -t ed25519 -N '' -f '" + itsDir.file("host_ed25519") + "' </dev/null", &theStatus);
    if (theStatus != 0) return fail("ssh-keygen failed");
    const std::string theHash =
        trimmed(runCommand("openssl passwd -6 -salt velmora '" + itsPassword + "'", &theStatus));
    if (theStatus != 0 || theHash.empty()) return fail("openssl passwd failed");
    // The test user is root inside the stand-in's own world: it reaches the build tree and the
    // sources wherever they are, and sshd lets it do nothing but run the stand-in.
    writeFile(itsDir.file("passwd"), readFile("/etc/passwd") + itsUser + ":x:0:0:router:" + theDir + ":/bin/sh\n");
    writeFile(itsDir.file("shadow"), readFile("/etc/shadow") + itsUser + ":" + theHash + ":19000:0:99999:7:::\n");
    writeFile(itsDir.file("group"), readFile("/etc/group"));
    ::chmod(itsDir.file("shadow").c_str(), 0600);
    itsPort = freePort();
    const std::string theStandIn = std::string(QV_SOURCE_DIR) + "/tests/support/ios_standin.py";
    writeFile(itsDir.file("sshd_config"),
              "Port " + std::to_string(itsPort) + "\nListenAddress 127.0.0.1\nListenAddress 127.0.0.2\nHostKey " + itsDir.file("host_ed25519") +
                  "\nUsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\nPubkeyAuthentication "
                  "no\nPermitRootLogin yes\nAllowUsers " + itsUser +
                  "\nPermitEmptyPasswords no\nStrictModes no\nAuthorizedKeysFile none\nPidFile " +
                  itsDir.file("sshd.pid") + "\nLogLevel VERBOSE\nMaxStartups 50\nMaxAuthTries 3\nForceCommand " +
                  systemPython() + " " + theStandIn + " " + itsDir.file("state.json") + " " +
                  itsDir.file("record.jsonl") + "\n");
    writeFile(itsDir.file("run.sh"),
              "set -e\nmount --make-rprivate /\nmount --bind '" + itsDir.file("passwd") + "' /etc/passwd\nmount --bind '" +
                  itsDir.file("shadow") + "' /etc/shadow\nmount --bind '" + itsDir.file("group") +
                  "' /etc/group\nmount -t tmpfs -o mode=755 tmpfs /run\nmkdir -m 755 /run/sshd\nexec /usr/sbin/sshd "
                  "-D -e -f '" + itsDir.file("sshd_config") + "'\n");
    if (!itsProcess.start({"/usr/bin/unshare", "-m", "/bin/sh", itsDir.file("run.sh")}, itsDir.file("sshd.log")))
        return fail("unshare could not be started");
    for (int i = 0; i < 200; ++i) {
        if (acceptsTCP(itsPort)) return true;
        if (!itsProcess.isRunning()) return fail("sshd ended: " + logText());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fail("sshd did not listen: " + logText());
}

void SshdServer::stop() {
    const pid_t thePid = itsProcess.pid();
    // The sessions' own sshd processes and stand-ins are in the fixture's process group.
    if (thePid > 0) ::kill(-thePid, SIGTERM);
    itsProcess.stop();
}

}  // namespace qvtest
