#pragma once
// What the BIND 9 suites share: the delegate of server 1 over a named configuration of the test's,
// the code a call throws, the local server as the protocol client adds it, and the real qvremoted
// over a named's configuration, driven by the independent protocol client.

#include "bind/tyBIND9Delegate.h"

#include "../tyControllerTestSupport.h"

#include "foundation/qvException.h"
#include "lib/server/qvDaemonTestSupport.h"
#include "runtime/qvExec.h"
#include "support/qvClientRunner.h"
#include "support/qvNamedFixture.h"
#include "support/qvTestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <shared_mutex>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace bind9test {

// The delegate reads the configuration the test gives it instead of the system's.
class LocalBIND9 : public ty::BIND9Delegate {
public:
    explicit LocalBIND9(DaemonOptions inOptions, bool inLocal = true)
        : LocalBIND9(std::move(inOptions), localInfo(inLocal)) {}
    LocalBIND9(DaemonOptions inOptions, const tyServerInfo& inInfo)
        : BIND9Delegate(inInfo), itsOptions(std::move(inOptions)) {}

    static tyServerInfo localInfo(bool inLocal = true) {
        tyServerInfo theInfo = qvtest::serverInfo(2, "local");
        theInfo.isLocal = inLocal ? 1 : 0;
        theInfo.serverID = 1;
        return theInfo;
    }

    std::map<qvZoneID, tyZonePtr> zones() const {
        std::shared_lock theLock(itsZonesLock);
        return itsZones;
    }
    tyZonePtr zone(const std::string& inName, const std::string& inView = "") const {
        return lookupZone(qvZoneID(inView, inName));
    }

protected:
    DaemonOptions daemonOptions() const override { return itsOptions; }

private:
    DaemonOptions itsOptions;
};

// The delegate with a short rndc deadline, so that a named that does not answer shows soon.
class ImpatientBIND9 : public LocalBIND9 {
public:
    static constexpr std::uint32_t kDeadline = 2000;
    using LocalBIND9::LocalBIND9;

protected:
    std::uint32_t rndcTimeout() const override { return kDeadline; }
};

// How often named's log holds the text, e.g. "command 'reconfig'": what named was asked.
inline std::size_t namedLogCount(const qvtest::NamedServer& inNamed, const std::string& inText) {
    const std::string theLog = qvtest::readFile(inNamed.dir().file("named.log"));
    std::size_t theCount = 0;
    for (std::size_t theAt = theLog.find(inText); theAt != std::string::npos; theAt = theLog.find(inText, theAt + 1))
        ++theCount;
    return theCount;
}

// 0 when inCall throws nothing; outText, when given, receives the message.
inline qvErrorCode codeOf(const std::function<void()>& inCall, std::string* outText = nullptr) {
    try {
        inCall();
    } catch (const qvException& theError) {
        if (outText) *outText = theError.what();
        return theError.getCode();
    }
    return 0;
}

inline constexpr const char* kZoneText =
    "$TTL 300\n@ IN SOA ns hostmaster 1 3600 600 86400 300\n@ IN NS ns\nns IN A 127.0.0.1\n";
inline const std::string kNoAddress(32, '0');

inline nlohmann::json localServerJson() {
    return {{"guid", "{00000000-0000-0000-0000-000000000000}"}, {"serverID", 0}, {"name", "local"},
            {"address", kNoAddress}, {"isLocal", 1}, {"serverType", 2}, {"serviceCode", 0},
            {"queryAddress", kNoAddress}, {"auxAddress", kNoAddress}, {"productName", ""}, {"auxText1", ""},
            {"auxText2", ""}, {"providerProperties", ""}, {"expandControlStatements", 0}, {"useTTLDirective", 0}};
}

inline nlohmann::json step(const std::string& inName, const nlohmann::json& inFields) {
    return nlohmann::json::array({inName, inFields});
}

// The port and directories stay the daemon's across restarts, so a restarted daemon finds what
// the one before it left. inRoot names the directory VELMORA_DATA_ROOT points at.
class NamedDaemon {
public:
    explicit NamedDaemon(const std::string& inConfigPath, const std::string& inRoot = "root")
        : itsConfigPath(inConfigPath), itsRoot(itsDir.file(inRoot)) {
        std::filesystem::create_directories(itsDir.file("data"));
        std::filesystem::create_directories(itsRoot);
        itsPort = qvtest::freePort();
    }

    // Variables the daemon gets besides VELMORA_DATA_ROOT (a preloaded clock, for one).
    std::map<std::string, std::string> itsEnvironment;
    // Written into the data directory's preference file at each start when not empty.
    std::vector<std::pair<std::string, std::string>> itsPreferences;

    // False when the daemon did not report its listening port.
    bool start() {
        if (!itsPreferences.empty())
            qvtest::writeFile(itsDir.file("data/preferences.cfg"), qvtest::preferenceFile(itsPreferences));
        std::map<std::string, std::string> theEnvironment = itsEnvironment;
        theEnvironment["VELMORA_DATA_ROOT"] = itsRoot;
        itsProcess = std::make_unique<qvtest::ChildProcess>(
            qvtest::daemonBinary("qvremoted"),
            std::vector<std::string>{"-f", "-4", "-d", itsDir.file("data"), "-p", std::to_string(itsPort), "-ll", "5",
                                     "-c", itsConfigPath},
            itsDir.str(), theEnvironment);
        return itsProcess->waitForErr("Listening started on port [" + std::to_string(itsPort) + "].");
    }
    void stop() { itsProcess.reset(); }

    std::string err() const { return itsProcess ? itsProcess->err() : std::string(); }

    nlohmann::json run(const nlohmann::json& inSteps) {
        const std::string theFile = itsDir.file("steps.json");
        qvtest::writeFile(theFile, inSteps.dump());
        const nlohmann::json theResult =
            qvtest::runProtocolClient("dns", itsPort, "--steps @" + qvtest::shellQuote(theFile));
        EXPECT_TRUE(theResult.contains("steps")) << theResult.dump();
        return theResult.value("steps", nlohmann::json::array());
    }

private:
    qvtest::TempDir itsDir;
    std::string itsConfigPath;
    std::string itsRoot;
    std::uint16_t itsPort = 0;
    std::unique_ptr<qvtest::ChildProcess> itsProcess;
};

// Whether this run is the one re-executed inside the private namespaces.
inline bool inPrivateNamespaces() { return std::getenv("QV_BIND9_PRIVATE") != nullptr; }

inline std::string selfPath() {
    char theSelf[4096] = {};
    const ssize_t theLength = ::readlink("/proc/self/exe", theSelf, sizeof theSelf - 1);
    return theLength > 0 ? std::string(theSelf, static_cast<std::size_t>(theLength)) : std::string();
}

// Re-executes this binary inside private mount, pid and network namespaces with only the
// suites inFilter names, after inSetup (a shell command bringing up lo there): every one of
// inTests must pass and none may skip.
inline void expectPrivateSuitesPass(const std::string& inSetup, const std::string& inFilter, int inTests) {
    const std::string theSelf = selfPath();
    ASSERT_FALSE(theSelf.empty());
    const std::string theScript = inSetup + " && exec env QV_BIND9_PRIVATE=1 " + theSelf + " --gtest_filter=" + inFilter;
    int theStatus = -1;
    const std::string theOutput = qvtest::runCommand(
        "timeout 400 unshare -m -n -p -f --mount-proc /bin/sh -c " + qvExec::quoteArgument(theScript) + " 2>&1",
        &theStatus);
    EXPECT_EQ(theStatus, 0) << theOutput;
    EXPECT_EQ(theOutput.find("[  SKIPPED ]"), std::string::npos) << theOutput;
    EXPECT_NE(theOutput.find("[  PASSED  ] " + std::to_string(inTests) + " tests"), std::string::npos) << theOutput;
}

}  // namespace bind9test
