#include "support/qvNamedFixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace qvtest {

// ---- Background processes -----------------------------------------------------------------

BackgroundProcess::~BackgroundProcess() { stop(); }

bool BackgroundProcess::start(const std::vector<std::string>& inArguments, const std::string& inOutputPath) {
    stop();
    if (inArguments.empty()) return false;
    std::vector<char*> theArgv;
    for (const std::string& theArgument : inArguments) theArgv.push_back(const_cast<char*>(theArgument.c_str()));
    theArgv.push_back(nullptr);
    const pid_t thePid = ::fork();
    if (thePid < 0) return false;
    if (thePid == 0) {
        const int theOutput = ::open(inOutputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (theOutput >= 0) {
            ::dup2(theOutput, 1);
            ::dup2(theOutput, 2);
            ::close(theOutput);
        }
        const int theNull = ::open("/dev/null", O_RDONLY);
        if (theNull >= 0) ::dup2(theNull, 0);
        // Its own process group, so that a stop reaches nothing but it.
        ::setpgid(0, 0);
        ::execv(theArgv[0], theArgv.data());
        ::_exit(127);
    }
    itsPid = thePid;
    return true;
}

bool BackgroundProcess::waitUntil(const std::function<bool()>& inReady) {
    const auto theDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < theDeadline) {
        if (inReady()) return true;
        if (!isRunning()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool BackgroundProcess::isRunning() {
    if (itsPid <= 0) return false;
    int theStatus = 0;
    const pid_t theDone = ::waitpid(itsPid, &theStatus, WNOHANG);
    if (theDone == itsPid) {
        itsPid = -1;
        return false;
    }
    return true;
}

void BackgroundProcess::stop() {
    if (itsPid <= 0) return;
    ::kill(itsPid, SIGTERM);
    for (int i = 0; i < 40; ++i) {
        int theStatus = 0;
        if (::waitpid(itsPid, &theStatus, WNOHANG) == itsPid) {
            itsPid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(itsPid, SIGKILL);
    int theStatus = 0;
    ::waitpid(itsPid, &theStatus, 0);
    itsPid = -1;
}

std::uint16_t findFreePort() {
    for (int theTry = 0; theTry < 50; ++theTry) {
        const int theTCP = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in theAddress{};
        theAddress.sin_family = AF_INET;
        theAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t theLength = sizeof theAddress;
        if (theTCP < 0) continue;
        if (::bind(theTCP, reinterpret_cast<sockaddr*>(&theAddress), sizeof theAddress) != 0 ||
            ::getsockname(theTCP, reinterpret_cast<sockaddr*>(&theAddress), &theLength) != 0) {
            ::close(theTCP);
            continue;
        }
        const int theUDP = ::socket(AF_INET, SOCK_DGRAM, 0);
        const bool theFree = theUDP >= 0 && ::bind(theUDP, reinterpret_cast<sockaddr*>(&theAddress), sizeof theAddress) == 0;
        if (theUDP >= 0) ::close(theUDP);
        ::close(theTCP);
        if (theFree) return ntohs(theAddress.sin_port);
    }
    throw std::runtime_error("no free port on 127.0.0.1");
}

// ---- named ------------------------------------------------------------------------------------

namespace {

std::string quoteShell(const std::string& inText) {
    std::string theResult = "'";
    for (const char c : inText) {
        if (c == '\'')
            theResult += "'\\''";
        else
            theResult += c;
    }
    return theResult + "'";
}

// named listens with SO_REUSEPORT, so a second named that another test handed the same port binds
// it too and takes every other connection. A port that any other process listens on at this
// address (or at every address) is given up; two nameds on port 53 of one namespace at different
// addresses are no conflict.
bool listensAlone(pid_t inPid, const std::string& inAddress, std::uint16_t inPort) {
    int theStatus = 0;
    const std::string theLines =
        runCommand("ss -Hlntup 'sport = :" + std::to_string(inPort) + "' 2>&1", &theStatus);
    if (theStatus != 0) return false;
    const std::string thePort = ":" + std::to_string(inPort);
    const std::set<std::string> theShared = {inAddress + thePort, "0.0.0.0" + thePort, "*" + thePort,
                                             "[::]" + thePort};
    const std::string theOwn = "pid=" + std::to_string(inPid) + ",";
    std::istringstream theStream(theLines);
    for (std::string theLine; std::getline(theStream, theLine);) {
        // Netid, state, the two queues, then the local address.
        std::istringstream theFields(theLine);
        std::string theSkipped, theLocal;
        theFields >> theSkipped >> theSkipped >> theSkipped >> theSkipped >> theLocal;
        if (theShared.count(theLocal) && theLine.find(theOwn) == std::string::npos) return false;
    }
    return true;
}

}  // namespace

std::string NamedServer::Key::secretBytes() const {
    // Decoded through the openssl command would be a process per key; base64 is short.
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string theBytes;
    std::uint32_t theBuffer = 0;
    int theBits = 0;
    for (const char c : itsSecret) {
        const std::size_t theValue = kAlphabet.find(c);
        if (theValue == std::string::npos) continue;
        theBuffer = (theBuffer << 6) | static_cast<std::uint32_t>(theValue);
        theBits += 6;
        if (theBits >= 8) {
            theBits -= 8;
            theBytes += static_cast<char>((theBuffer >> theBits) & 0xFF);
        }
    }
    return theBytes;
}

NamedServer::NamedServer() = default;

NamedServer::~NamedServer() { stop(); }

NamedServer::Key NamedServer::addKey(const std::string& inName, const std::string& inAlgorithm) {
    int theStatus = 0;
    const std::string theOutput =
        runCommand("/usr/sbin/tsig-keygen -a " + quoteShell(inAlgorithm) + " " + quoteShell(inName), &theStatus);
    std::smatch theMatch;
    const std::regex theSecret("secret \"([^\"]+)\"");
    if (theStatus != 0 || !std::regex_search(theOutput, theMatch, theSecret))
        throw std::runtime_error("tsig-keygen failed: " + theOutput);
    Key theKey{inName, inAlgorithm, theMatch[1].str()};
    itsKeys.push_back(theKey);
    return theKey;
}

void NamedServer::addZone(const Zone& inZone) { itsZones.push_back(inZone); }

void NamedServer::enableControls(const Key& inKey) {
    itsControlKey = inKey.itsName;
    writeFile(rndcConfPath(), "key \"" + inKey.itsName + "\" { algorithm " + inKey.itsAlgorithm + "; secret \"" +
                                  inKey.itsSecret + "\"; };\noptions { default-key \"" + inKey.itsName +
                                  "\"; default-server 127.0.0.1; };\n");
}

std::string NamedServer::rndc(const std::string& inArguments, int* outStatus) const {
    return runCommand("/usr/sbin/rndc -c " + quoteShell(rndcConfPath()) + " -s 127.0.0.1 -p " +
                          std::to_string(itsControlPort) + " " + inArguments + " 2>&1",
                      outStatus);
}

bool NamedServer::start(std::string* outError) {
    const auto theFail = [&](const std::string& inWhy) {
        if (outError) *outError = inWhy;
        stop();
        return false;
    };
    for (int theTry = 0; theTry < 3; ++theTry) {
        itsPort = itsFixedPort ? itsFixedPort : findFreePort();
        do {
            itsControlPort = findFreePort();
        } while (itsControlPort == itsPort);
        std::ostringstream theConf;
        const std::string theDir = itsDir.str();
        theConf << "options {\n"
                << "  directory \"" << theDir << "\";\n"
                << (itsPidFile ? "  pid-file \"" + theDir + "/named.pid\";\n" : std::string("  pid-file none;\n"))
                << "  session-keyfile \"" << theDir << "/session.key\";\n"
                << "  managed-keys-directory \"" << theDir << "\";\n"
                << "  listen-on port " << itsPort << " { " << itsAddress << "; };\n"
                << "  listen-on-v6 { none; };\n"
                << "  recursion no;\n"
                << "  dnssec-validation no;\n"
                << "  notify no;\n"
                << "  minimal-responses yes;\n"
                // Test zones hold names with escapes; nothing under /etc/bind is read.
                << "  check-names primary ignore;\n"
                << "  bindkeys-file \"" << theDir << "/bind.keys\";\n"
                << "};\n"
                << (itsControlKey.empty() ? std::string("controls { };\n")
                                          : "controls { inet 127.0.0.1 port " + std::to_string(itsControlPort) +
                                                " allow { 127.0.0.1; } keys { \"" + itsControlKey + "\"; }; };\n");
        for (const Key& theKey : itsKeys)
            theConf << "key \"" << theKey.itsName << "\" { algorithm " << theKey.itsAlgorithm << "; secret \""
                    << theKey.itsSecret << "\"; };\n";
        for (const Zone& theZone : itsZones) {
            const std::string theFile = itsDir.file("db." + theZone.itsName + "zone");
            if (theTry == 0) writeFile(theFile, theZone.itsText);
            theConf << "zone \"" << theZone.itsName << "\" {\n  type primary;\n  file \"" << theFile << "\";\n"
                    << "  allow-transfer { " << (theZone.itsTransfer.empty() ? "any;" : theZone.itsTransfer)
                    << " };\n";
            if (!theZone.itsUpdate.empty()) theConf << "  allow-update { " << theZone.itsUpdate << " };\n";
            if (theZone.itsUpdateLocal) theConf << "  update-policy local;\n";
            theConf << "};\n";
        }
        theConf << itsExtraConfig;
        writeFile(itsDir.file("bind.keys"), "");
        const std::string theConfPath = itsDir.file("named.conf");
        writeFile(theConfPath, theConf.str());
        if (!itsProcess.start({"/usr/sbin/named", "-g", "-n", "2", "-c", theConfPath}, itsDir.file("named.log")))
            return theFail("fork failed");

        // Ready when every zone answers its SOA over UDP and the process still runs.
        bool theReady = false;
        for (int i = 0; i < 100 && itsProcess.isRunning(); ++i) {
            bool theAll = true;
            for (const Zone& theZone : itsZones) {
                if (serial(theZone.itsName) == 0) {
                    theAll = false;
                    break;
                }
            }
            if (theAll) {
                theReady = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // The control channel opens after the zones are loaded.
        for (int i = 0; theReady && !itsControlKey.empty() && i < 100; ++i) {
            if (acceptsTCP(itsControlPort)) break;
            if (i == 99 || !itsProcess.isRunning()) theReady = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (theReady && listensAlone(itsProcess.pid(), itsAddress, itsPort) &&
            (itsControlKey.empty() || listensAlone(itsProcess.pid(), "127.0.0.1", itsControlPort)))
            return true;
        itsProcess.stop();
    }
    const std::string theLog = readFileOrEmpty(itsDir.file("named.log"));
    return theFail("named did not start: " + theLog.substr(theLog.size() > 4000 ? theLog.size() - 4000 : 0));
}

void NamedServer::stop() { itsProcess.stop(); }

std::string NamedServer::dig(const std::string& inArguments, int* outStatus) const {
    return runCommand("/usr/bin/dig @" + itsAddress + " -p " + std::to_string(itsPort) + " +time=5 +tries=1 " + inArguments +
                          " 2>&1",
                      outStatus);
}

bool NamedServer::nsupdate(const std::string& inScript, const Key& inKey, std::string* outOutput) const {
    const std::string theScriptPath = itsDir.file("update.txt");
    writeFile(theScriptPath, "server " + itsAddress + " " + std::to_string(itsPort) + "\n" + inScript + "\nsend\n");
    int theStatus = 0;
    const std::string theOutput =
        runCommand("/usr/bin/nsupdate -y " + quoteShell(inKey.itsAlgorithm + ":" + inKey.itsName + ":" + inKey.itsSecret) +
                       " " + quoteShell(theScriptPath) + " 2>&1",
                   &theStatus);
    if (outOutput) *outOutput = theOutput;
    return theStatus == 0;
}

std::uint32_t NamedServer::serial(const std::string& inZone) const {
    int theStatus = 0;
    const std::string theOutput = dig("+short SOA " + quoteShell(inZone), &theStatus);
    std::istringstream theStream(theOutput);
    std::string theMName, theRName;
    std::uint32_t theSerial = 0;
    if (theStatus != 0 || !(theStream >> theMName >> theRName >> theSerial)) return 0;
    return theSerial;
}

}  // namespace qvtest
