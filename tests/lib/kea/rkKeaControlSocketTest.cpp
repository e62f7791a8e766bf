// The control-socket exchange against a running Kea and a peer of the test's own, socket
// discovery and hook lookup in a private mount namespace, paths and the JSON stream helpers.
#include "kea/rkKeaUtils.h"

#include "foundation/qvException.h"
#include "kea/rkKeaConfig.h"
#include "kea/rkKeaTables.h"
#include "keaTestSupport.h"
#include "runtime/qvPreferences.h"
#include "support/qvLogCapture.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <thread>

namespace {

using keatest::json;

constexpr const char* kPeerScript = QV_SOURCE_DIR "/tests/lib/kea/kea_socket_peer.py";

// The peer script on a socket in the directory, as root or, with inAsNobody, as nobody.
class SocketPeer {
public:
    SocketPeer(const qvtest::TempDir& inDir, const char* inMode, bool inAsNobody = false)
        : itsPath(inDir.file("peer.sock")) {
        std::vector<std::string> theArguments;
        std::string theScript = kPeerScript;
        if (inAsNobody) {
            theArguments = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
            // The checkout may lie below a directory nobody cannot pass: the peer runs a copy
            // kept where it listens, which the caller made reachable.
            theScript = inDir.file("kea_socket_peer.py");
            std::filesystem::copy_file(kPeerScript, theScript, std::filesystem::copy_options::overwrite_existing);
            std::filesystem::permissions(theScript, std::filesystem::perms(0644));
        }
        theArguments.insert(theArguments.end(), {qvtest::systemPython(), theScript, itsPath, inMode});
        EXPECT_TRUE(itsProcess.start(theArguments, inDir.file("peer.out")));
        // The socket file appears at bind, before the peer listens: a connection in between is
        // refused. "ready" comes after listen.
        const std::string theOutput = inDir.file("peer.out");
        const auto theDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto theReady = [&] {
            return std::filesystem::exists(theOutput) && qvtest::readFile(theOutput).find("ready") != std::string::npos;
        };
        while (!theReady() && std::chrono::steady_clock::now() < theDeadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(theReady()) << (std::filesystem::exists(theOutput) ? qvtest::readFile(theOutput) : "");
        EXPECT_TRUE(rkKeaUtils::isSocket(itsPath));
    }
    const std::string& path() const { return itsPath; }
    // The peer records what it read, also the nothing it reads when the client closes unasked.
    bool requestArrived() const {
        const std::string theFile = itsPath + ".request";
        return std::filesystem::exists(theFile) && std::filesystem::file_size(theFile) > 0;
    }

private:
    std::string itsPath;
    qvtest::BackgroundProcess itsProcess;
};

// A platform without Unix-domain sockets.
class NoLocalSocket : public kea::Socket {
public:
    NoLocalSocket() : kea::Socket(nullptr, 1000) {}
    std::uint16_t connectLocal(const char*) override { return kResultNotSupported; }
};

TEST(rkKeaControlSocket, LongReplyOfRunningKea) {
    qvtest::KeaServer theKea(4);
    json theSubnets = json::array();
    for (int i = 1; i <= 400; ++i)
        theSubnets.push_back({{"id", i}, {"subnet", "10." + std::to_string(i / 200) + "." + std::to_string(i % 200) + ".0/24"}});
    theKea.service()["subnet4"] = theSubnets;
    std::string theError;
    ASSERT_TRUE(theKea.start(&theError)) << theError;
    kea::Socket theSocket(nullptr, 1000);
    const std::string theReply =
        rkKeaUtils::exchangeOverControlSocket(theSocket, theKea.socketPath(), R"({"command": "config-get"})");
    EXPECT_GT(theReply.size(), 4u * 8192u);
    EXPECT_FALSE(theSocket.isOpen());
    const json theDocument = json::parse(theReply);
    EXPECT_EQ(theDocument.at("arguments").at("Dhcp4").at("subnet4").size(), 400u);
}

// A whole reply that fills its last piece exactly is taken at the deadline when the peer keeps
// the connection; a peer that says nothing, or never stops sending, ends the exchange at its
// deadline with 258.
TEST(rkKeaControlSocket, PeerReplies) {
    const struct {
        const char* mode;
        std::size_t size;
        int code;
    } kCases[] = {{"exact-close", 8192, -1}, {"exact", 8192, -1}, {"long", 20000, -1},
                  {"silent", 0, 258},        {"close", 0, -1},        {"flood", 0, 258}};
    for (const auto& theCase : kCases) {
        SCOPED_TRACE(theCase.mode);
        qvtest::TempDir theDir;
        SocketPeer thePeer(theDir, theCase.mode);
        kea::Socket theSocket(nullptr, -1);
        const auto theStart = std::chrono::steady_clock::now();
        std::string theReply;
        int theCode = -1;
        std::string theText;
        try {
            theReply = rkKeaUtils::exchangeOverControlSocket(theSocket, thePeer.path(), R"({"command": "status-get"})", 1000);
        } catch (const qvException& theError) {
            theCode = theError.getCode();
            theText = theError.what();
        }
        EXPECT_EQ(theCode, theCase.code) << theText;
        if (theCode == 258)
            EXPECT_EQ(theText, "No answer from the Kea control socket \"" + thePeer.path() + "\" within 1000 ms.");
        EXPECT_EQ(theReply.size(), theCase.size);
        EXPECT_FALSE(theSocket.isOpen());
        // No peer holds the exchange much longer than its deadline.
        EXPECT_LT(std::chrono::steady_clock::now() - theStart, std::chrono::seconds(5));
        EXPECT_EQ(qvtest::readFile(thePeer.path() + ".request"), R"({"command": "status-get"})");
    }
}

// Each wait of the endpoint is bounded by the exchange's limit too, and may end by it a moment
// before the deadline's event is set: a step that ends so is the deadline's end as well.
class OwnTimeoutSocket : public kea::Socket {
public:
    explicit OwnTimeoutSocket(const char* inStep) : kea::Socket(nullptr, -1), itsStep(inStep) {}
    std::uint16_t connectLocal(const char* inPath) override {
        return itsStep == "connect" ? kResultTimedOut : kea::Socket::connectLocal(inPath);
    }
    std::uint16_t readExact(void* outBuffer, std::uint32_t inCount) override {
        return itsStep == "read" ? kResultTimedOut : kea::Socket::readExact(outBuffer, inCount);
    }

private:
    std::string_view itsStep;
};

TEST(rkKeaControlSocket, StepEndedByItsOwnTimeoutIsNoAnswer) {
    for (const char* theStep : {"connect", "read"}) {
        SCOPED_TRACE(theStep);
        qvtest::TempDir theDir;
        SocketPeer thePeer(theDir, "silent");
        OwnTimeoutSocket theSocket(theStep);
        try {
            const std::string theReply =
                rkKeaUtils::exchangeOverControlSocket(theSocket, thePeer.path(), R"({"command": "status-get"})", 1000);
            ADD_FAILURE() << "reply \"" << theReply << "\"";
        } catch (const qvException& theError) {
            EXPECT_EQ(theError.getCode(), 258u) << theError.what();
        }
        EXPECT_FALSE(theSocket.isOpen());
    }
}

TEST(rkKeaControlSocket, RefusedConnections) {
    qvtest::TempDir theDir;
    kea::Socket theSocket(nullptr, 1000);
    const std::string theMissing = theDir.file("missing.sock");
    try {
        rkKeaUtils::exchangeOverControlSocket(theSocket, theMissing, "{}");
        ADD_FAILURE();
    } catch (const qvException& theError) {
        EXPECT_EQ(theError.getCode(), 515u);
        EXPECT_EQ(std::string(theError.what()), "Failed to establish connection to \"" + theMissing + "\".");
    }
    NoLocalSocket theUnsupported;
    try {
        rkKeaUtils::exchangeOverControlSocket(theUnsupported, theMissing, "{}");
        ADD_FAILURE();
    } catch (const qvException& theError) {
        EXPECT_EQ(theError.getCode(), 517u);
        EXPECT_STREQ(theError.what(), "Socket communication is not supported on this platform. Please check the status "
                                      "of the Kea Control Agent Host.");
    }
    if (::geteuid() != 0) GTEST_SKIP() << "a peer of another user needs root";
    // A listener of an ordinary user is never sent a request.
    qvtest::TempDir theOpenDir(65534, 65534);
    ASSERT_EQ(::chown(theOpenDir.str().c_str(), 65534, 65534), 0);
    SocketPeer thePlanted(theOpenDir, "silent", true);
    try {
        rkKeaUtils::exchangeOverControlSocket(theSocket, thePlanted.path(), R"({"command": "config-get"})");
        ADD_FAILURE();
    } catch (const qvException& theError) {
        EXPECT_EQ(theError.getCode(), 515u);
    }
    EXPECT_FALSE(thePlanted.requestArrived());
    EXPECT_FALSE(theSocket.isOpen());
    EXPECT_EQ(rkKeaUtils::findControlSocket(thePlanted.path(), 4), "");
}

TEST(rkKeaControlSocket, PathsAndJsonStreams) {
    EXPECT_EQ(rkKeaUtils::joinPath("\\opt\\hooks", "libdhcp_ha.so"), "/opt/hooks/libdhcp_ha.so");
    EXPECT_EQ(rkKeaUtils::joinPath("/opt/hooks/", "libdhcp_ha.so"), "/opt/hooks/libdhcp_ha.so");
    EXPECT_EQ(rkKeaUtils::joinPath("", "libdhcp_ha.so"), "libdhcp_ha.so");

    json theValue = 5;
    std::istringstream theGood(R"({"a": [1, 2]})");
    EXPECT_TRUE(rkKeaUtils::parseJson(theGood, theValue));
    EXPECT_EQ(theValue, json::parse(R"({"a": [1, 2]})"));
    std::istringstream theBad(R"({"a": )");
    EXPECT_FALSE(rkKeaUtils::parseJson(theBad, theValue));
    EXPECT_EQ(theValue, json::parse(R"({"a": [1, 2]})"));

    std::ostringstream theOutput;
    std::string theError;
    EXPECT_TRUE(rkKeaUtils::writeJsonToStream(theOutput, theValue, theError));
    EXPECT_EQ(theOutput.str(), R"({"a":[1,2]})");
    std::ostringstream theFailed;
    theFailed.setstate(std::ios::badbit);
    EXPECT_FALSE(rkKeaUtils::writeJsonToStream(theFailed, theValue, theError));
    EXPECT_EQ(theError, "General failure when writing json to stream.");
    try {
        rkKeaUtils::findHookLibrary(2, std::nullopt, nullptr);
        ADD_FAILURE();
    } catch (const std::out_of_range& theError) {
        EXPECT_STREQ(theError.what(), "map::at");
    }
}

// ---- In a private mount namespace --------------------------------------------------------

bool isolated() { return std::getenv("QV_KEA_ISOLATED") != nullptr; }

TEST(rkKeaIsolated, DiscoveryAndHooks) {
    if (::geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
    char theSelf[4096] = {};
    const ssize_t theLength = ::readlink("/proc/self/exe", theSelf, sizeof theSelf - 1);
    ASSERT_GT(theLength, 0);
    int theStatus = -1;
    const std::string theOutput = qvtest::runCommand(
        "timeout 120 unshare -m --propagation private env QV_KEA_ISOLATED=1 " + std::string(theSelf) +
            " --gtest_filter='rkKeaIsolatedChild.*' 2>&1",
        &theStatus);
    EXPECT_EQ(theStatus, 0) << theOutput;
    EXPECT_EQ(theOutput.find("[  SKIPPED ]"), std::string::npos) << theOutput;
    EXPECT_NE(theOutput.find("[  PASSED  ] 2 tests"), std::string::npos) << theOutput;
}

void mountTmpfs(const char* inPath) {
    ASSERT_EQ(::mount("tmpfs", inPath, "tmpfs", 0, "mode=0755"), 0) << inPath << ": " << std::strerror(errno);
}

// A listening socket at the path, closed with the object; the file stays.
class Listener {
public:
    explicit Listener(const std::string& inPath) {
        itsSocket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un theAddress{};
        theAddress.sun_family = AF_UNIX;
        std::strncpy(theAddress.sun_path, inPath.c_str(), sizeof theAddress.sun_path - 1);
        EXPECT_EQ(::bind(itsSocket, reinterpret_cast<sockaddr*>(&theAddress), sizeof theAddress), 0) << inPath;
        EXPECT_EQ(::listen(itsSocket, 4), 0);
    }
    ~Listener() { ::close(itsSocket); }

private:
    int itsSocket = -1;
};

TEST(rkKeaIsolatedChild, SocketCandidates) {
    if (!isolated()) GTEST_FAIL() << "runs only inside rkKeaIsolated.DiscoveryAndHooks, which starts it";
    for (const char* thePath : {"/tmp", "/run", "/opt"}) mountTmpfs(thePath);
    std::filesystem::create_directories("/run/kea");
    std::filesystem::create_directories("/opt/kea/var/run");
    EXPECT_EQ(rkKeaUtils::findControlSocket("", 6), "");

    qvtest::writeFile("/tmp/kea6-ctrl-socket", "a regular file\n");
    Listener theFourth("/run/kea/kea-dhcp6-ctrl.sock");
    EXPECT_EQ(rkKeaUtils::findControlSocket("", 6), "/run/kea/kea-dhcp6-ctrl.sock");
    EXPECT_EQ(rkKeaUtils::findControlSocket("/tmp/kea6-ctrl-socket", 6), "/run/kea/kea-dhcp6-ctrl.sock");
    EXPECT_EQ(rkKeaUtils::findControlSocket("", 4), "");

    // A socket that an ordinary user planted in /tmp is passed over; Kea's own account counts.
    Listener theThird("/tmp/kea-dhcp6-ctrl.sock");
    ASSERT_EQ(::chown("/tmp/kea-dhcp6-ctrl.sock", 65534, 65534), 0);
    EXPECT_EQ(rkKeaUtils::findControlSocket("", 6), "/run/kea/kea-dhcp6-ctrl.sock");
    struct passwd* theKea = ::getpwnam("_kea");
    if (theKea) {
        ASSERT_EQ(::chown("/tmp/kea-dhcp6-ctrl.sock", theKea->pw_uid, theKea->pw_gid), 0);
        EXPECT_EQ(rkKeaUtils::findControlSocket("", 6), "/tmp/kea-dhcp6-ctrl.sock");
    }
    Listener theConfigured("/tmp/configured.sock");
    EXPECT_EQ(rkKeaUtils::findControlSocket("/tmp/configured.sock", 6), "/tmp/configured.sock");
    Listener theLast("/opt/kea/var/run/kea-dhcp4-ctrl.sock");
    EXPECT_EQ(rkKeaUtils::findControlSocket("", 4), "/opt/kea/var/run/kea-dhcp4-ctrl.sock");
}

TEST(rkKeaIsolatedChild, HookLibraries) {
    if (!isolated()) GTEST_FAIL() << "runs only inside rkKeaIsolated.DiscoveryAndHooks, which starts it";
    qvtest::TempDir theDir;
    qvPreferences thePreferences(false, true);
    thePreferences.setFileName(theDir.file("preferences.cfg"));
    ASSERT_TRUE(thePreferences.setPreference("keaHooksLocation", "\\opt\\hooks"));
    EXPECT_EQ(rkKeaUtils::findHookLibrary(kKeaHookLeaseCommands, std::nullopt, &thePreferences),
              "/opt/hooks/libdhcp_lease_cmds.so");
    ASSERT_TRUE(thePreferences.setPreference("keaHooksLocation", ""));
    EXPECT_EQ(rkKeaUtils::findHookLibrary(kKeaHookHA, std::string("/srv/known"), &thePreferences),
              "/srv/known/libdhcp_ha.so");

    // Nothing is started from here on: the program's own libraries are loaded already.
    mountTmpfs(qvtest::kKeaHooksDirectory);
    mountTmpfs("/usr/lib64");
    std::filesystem::create_directories("/usr/lib64/kea/hooks");
    qvtest::writeFile("/usr/lib64/kea/hooks/libdhcp_ha.so", "");
    EXPECT_EQ(rkKeaUtils::findHookLibrary(kKeaHookHA, std::nullopt, &thePreferences), "/usr/lib64/kea/hooks/libdhcp_ha.so");

    qvtest::LogCapture theLog;
    EXPECT_EQ(rkKeaUtils::findHookLibrary(kKeaHookLeaseCommands, std::nullopt, nullptr),
              "/usr/lib/x86_64-linux-gnu/kea/hooks/libdhcp_lease_cmds.so");
    EXPECT_TRUE(theLog->contains("Unable to find Kea hook \"libdhcp_lease_cmds.so\" at /usr/local/lib/kea/hooks or "
                                 "/usr/lib/kea/hooks or /usr/lib64/kea/hooks or /usr/lib/x86_64-linux-gnu/kea/hooks."))
        << theLog->all();
}

}  // namespace
