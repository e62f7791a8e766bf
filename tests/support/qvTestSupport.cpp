#include "support/qvTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <grp.h>
#include <pwd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvtest {

TempDir::TempDir() {
    std::filesystem::path base = std::filesystem::path(QV_BINARY_DIR) / "test-tmp";
    std::filesystem::create_directories(base);
    std::string pattern = (base / "t-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    itsPath = pattern;
}

namespace {

std::filesystem::path makeTempDirIn(const std::filesystem::path& inBase) {
    std::filesystem::create_directories(inBase);
    std::string thePattern = (inBase / "t-XXXXXX").string();
    if (::mkdtemp(thePattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed in " + inBase.string());
    return thePattern;
}

std::vector<gid_t> groupsOf(uid_t inUser, gid_t inGroup) {
    std::vector<gid_t> theGroups{inGroup};
    const passwd* theEntry = ::getpwuid(inUser);
    if (!theEntry) return theGroups;
    int theCount = 64;
    std::vector<gid_t> theList(static_cast<std::size_t>(theCount));
    if (::getgrouplist(theEntry->pw_name, inGroup, theList.data(), &theCount) < 0) {
        theList.resize(static_cast<std::size_t>(theCount));
        if (::getgrouplist(theEntry->pw_name, inGroup, theList.data(), &theCount) < 0) return theGroups;
    }
    theList.resize(static_cast<std::size_t>(theCount));
    return theList;
}

}  // namespace

TempDir::TempDir(uid_t inUser, gid_t inGroup) {
    const std::filesystem::path theBuildBase = std::filesystem::path(QV_BINARY_DIR) / "test-tmp";
    std::error_code theError;
    std::filesystem::create_directories(theBuildBase, theError);
    std::filesystem::path theSystemBase = std::filesystem::temp_directory_path(theError);
    const std::filesystem::path theBase =
        firstReachable({theBuildBase, theSystemBase, "/tmp", "/var/tmp"}, inUser, inGroup);
    if (theBase.empty()) throw std::runtime_error("no temporary directory the user can reach");
    itsPath = makeTempDirIn(theBase);
    ::chmod(itsPath.c_str(), 0755);
}

bool isReachableBy(const std::filesystem::path& inPath, uid_t inUser, gid_t inGroup) {
    if (inPath.empty()) return false;
    std::error_code theError;
    const std::filesystem::path theAbsolute = std::filesystem::absolute(inPath, theError);
    if (theError) return false;
    const std::vector<gid_t> theGroups = groupsOf(inUser, inGroup);
    std::filesystem::path theStep;
    for (const std::filesystem::path& thePart : theAbsolute) {
        theStep /= thePart;
        struct stat theStatus {};
        if (::stat(theStep.c_str(), &theStatus) != 0 || !S_ISDIR(theStatus.st_mode)) return false;
        if (inUser == 0) continue;
        mode_t theBit = S_IXOTH;
        if (theStatus.st_uid == inUser)
            theBit = S_IXUSR;
        else if (std::find(theGroups.begin(), theGroups.end(), theStatus.st_gid) != theGroups.end())
            theBit = S_IXGRP;
        if ((theStatus.st_mode & theBit) == 0) return false;
    }
    return true;
}

std::filesystem::path firstReachable(const std::vector<std::filesystem::path>& inCandidates, uid_t inUser,
                                     gid_t inGroup) {
    for (const std::filesystem::path& theCandidate : inCandidates)
        if (isReachableBy(theCandidate, inUser, inGroup)) return theCandidate;
    return std::filesystem::path();
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(itsPath, ec);
}

void writeFile(const std::string& inPath, const std::string& inContents) {
    std::ofstream out(inPath, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + inPath);
    out << inContents;
    if (!out.flush()) throw std::runtime_error("cannot write " + inPath);
}

std::string readFile(const std::string& inPath) {
    std::ifstream in(inPath, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + inPath);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string readFileOrEmpty(const std::string& inPath) {
    try {
        return readFile(inPath);
    } catch (const std::exception&) {
        return std::string();
    }
}

bool acceptsTCP(std::uint16_t inPort) {
    const int theSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (theSocket < 0) return false;
    sockaddr_in theAddress{};
    theAddress.sin_family = AF_INET;
    theAddress.sin_port = htons(inPort);
    theAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool theConnected = ::connect(theSocket, reinterpret_cast<sockaddr*>(&theAddress), sizeof theAddress) == 0;
    ::close(theSocket);
    return theConnected;
}

std::vector<std::string> presentationWords(const std::string& inLine) {
    std::vector<std::string> theWords;
    std::size_t i = 0;
    while (i < inLine.size()) {
        if (inLine[i] == ' ' || inLine[i] == '\t') {
            ++i;
            continue;
        }
        const std::size_t theStart = i;
        bool theQuoted = false;
        for (; i < inLine.size(); ++i) {
            if (inLine[i] == '\\') {
                ++i;
            } else if (inLine[i] == '"') {
                theQuoted = !theQuoted;
            } else if (!theQuoted && (inLine[i] == ' ' || inLine[i] == '\t')) {
                break;
            }
        }
        theWords.push_back(inLine.substr(theStart, std::min(i, inLine.size()) - theStart));
    }
    return theWords;
}

std::string runCommand(const std::string& inCommand, int* outStatus) {
    std::string result;
    FILE* p = ::popen(inCommand.c_str(), "r");
    if (p == nullptr) throw std::runtime_error("popen failed: " + inCommand);
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) result.append(buf.data(), n);
    int status = ::pclose(p);
    if (outStatus) *outStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

namespace {

// Test servers listen below the kernel's range of ports for outgoing connections: a port the
// kernel picked from that range can be given to some other test's outgoing connection before the
// server that was to listen on it binds ("Port might be in use").
constexpr std::uint32_t kFirstTestPort = 20000;
constexpr std::uint32_t kTestPorts = 12000;

// The first port of the kernel's range for outgoing connections, or 0 when it cannot be read.
std::uint32_t firstOutgoingPort() {
    std::ifstream theRange("/proc/sys/net/ipv4/ip_local_port_range");
    std::uint32_t theFirst = 0;
    theRange >> theFirst;
    return theRange ? theFirst : 0;
}

// Binds a socket to the port on every IPv4 address and lets it go: true when nobody holds the port.
bool bindsNow(std::uint16_t inPort) {
    const int theSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (theSocket < 0) return false;
    sockaddr_in theAddress{};
    theAddress.sin_family = AF_INET;
    theAddress.sin_addr.s_addr = htonl(INADDR_ANY);
    theAddress.sin_port = htons(inPort);
    const bool theBound = ::bind(theSocket, reinterpret_cast<sockaddr*>(&theAddress), sizeof theAddress) == 0;
    ::close(theSocket);
    return theBound;
}

// A port the kernel picks from its own range.
std::uint16_t kernelPort() {
    const int theSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (theSocket < 0) return 0;
    sockaddr_in theAddress{};
    theAddress.sin_family = AF_INET;
    theAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t theLength = sizeof theAddress;
    const bool theBound = ::bind(theSocket, reinterpret_cast<sockaddr*>(&theAddress), sizeof theAddress) == 0 &&
                          ::getsockname(theSocket, reinterpret_cast<sockaddr*>(&theAddress), &theLength) == 0;
    ::close(theSocket);
    return theBound ? ntohs(theAddress.sin_port) : 0;
}

}  // namespace

std::uint16_t freePort() {
    static const bool theBelowOutgoing = firstOutgoingPort() >= kFirstTestPort + kTestPorts;
    if (!theBelowOutgoing) return kernelPort();
    // Each test process starts at a place of its own, so that processes running at once seldom
    // try the same ports.
    static std::atomic<std::uint32_t> theNext{static_cast<std::uint32_t>(::getpid()) * 131u};
    for (std::uint32_t i = 0; i < kTestPorts; ++i) {
        const auto thePort = static_cast<std::uint16_t>(kFirstTestPort + theNext++ % kTestPorts);
        if (bindsNow(thePort)) return thePort;
    }
    return 0;
}

SilentListener::SilentListener(const char* inAddress, std::uint16_t inPort) : itsAddress(inAddress) {
    const std::uint16_t thePort = inPort != 0 ? inPort : freePort();
    itsSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in theAddress{};
    theAddress.sin_family = AF_INET;
    theAddress.sin_port = htons(thePort);
    const int theOn = 1;
    if (itsSocket >= 0 && thePort != 0 && ::inet_pton(AF_INET, inAddress, &theAddress.sin_addr) == 1 &&
        ::setsockopt(itsSocket, SOL_SOCKET, SO_REUSEADDR, &theOn, sizeof theOn) == 0 &&
        ::bind(itsSocket, reinterpret_cast<sockaddr*>(&theAddress), sizeof theAddress) == 0 &&
        ::listen(itsSocket, kBacklog) == 0)
        itsPort = thePort;
}

SilentListener::~SilentListener() {
    for (const int theFiller : itsFillers) ::close(theFiller);
    if (itsSocket >= 0) ::close(itsSocket);
}

bool SilentListener::fillBacklog() {
    sockaddr_in theAddress{};
    theAddress.sin_family = AF_INET;
    theAddress.sin_port = htons(itsPort);
    ::inet_pton(AF_INET, itsAddress.c_str(), &theAddress.sin_addr);
    for (int i = 0; i < 4 * kBacklog; ++i) {
        const int theFiller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (theFiller < 0) return false;
        itsFillers.push_back(theFiller);
        if (::connect(theFiller, reinterpret_cast<sockaddr*>(&theAddress), sizeof theAddress) == 0) continue;
        if (errno != EINPROGRESS) return false;
        pollfd theWait{theFiller, POLLOUT, 0};
        if (::poll(&theWait, 1, 300) == 0) return true;
    }
    return false;
}

bool waitForOwnNetwork(pid_t inProcess) {
    std::error_code theError;
    const std::filesystem::path theOwn = std::filesystem::read_symlink("/proc/self/ns/net", theError);
    const std::string theTheirs = "/proc/" + std::to_string(inProcess) + "/ns/net";
    for (int i = 0; i < 200; ++i) {
        const std::filesystem::path theLink = std::filesystem::read_symlink(theTheirs, theError);
        if (!theError && theLink != theOwn) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

ForgedLines forgedLogLines(const std::string& inLog, const std::string& inMarker, const std::string& inForged) {
    ForgedLines theResult;
    std::istringstream theLines(inLog);
    for (std::string theLine; std::getline(theLines, theLine);) {
        if (theLine.find(inMarker) == std::string::npos) continue;
        ++theResult.mentions;
        if (theLine.rfind(inForged, 0) == 0 || theLine.find('\r') != std::string::npos) theResult.forged.push_back(theLine);
    }
    return theResult;
}

}  // namespace qvtest
