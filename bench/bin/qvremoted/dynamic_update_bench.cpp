// Dynamic records through the BIND 9 delegate beside nsupdate doing the same to the same named:
// 10,000 signed adds, then 10,000 modifies, each change its own update (nsupdate -v sends one
// message per "send" over TCP). Updates go to port 53, so run it in a private network
// namespace:
//   unshare -n sh -c 'ip link set lo up && build/bench/bin/qvremoted/dynamic_update_bench'
// The ratios (delegate time over nsupdate time) are the counters add_ratio and modify_ratio.

#include "support/qvNamedFixture.h"

#include "bind/tyBIND9Delegate.h"

#include "dns/qvRecordTypes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace {

constexpr int kChanges = 10000;

constexpr const char* kZone = "$TTL 3600\n@\tIN\tSOA\tns1 hostmaster 1 3600 600 86400 300\n@\tIN\tNS\tns1\n"
                              "ns1\tIN\tA\t192.0.2.1\n";

class BenchBIND9 : public ty::BIND9Delegate {
public:
    BenchBIND9(tyServerInfo inInfo, DaemonOptions inOptions) : BIND9Delegate(inInfo), itsOptions(std::move(inOptions)) {}

protected:
    DaemonOptions daemonOptions() const override { return itsOptions; }

private:
    DaemonOptions itsOptions;
};

std::string address(int i, int inBase) {
    return std::to_string(inBase) + "." + std::to_string((i >> 8) & 255) + "." + std::to_string(i & 255) + ".1";
}

double seconds(const std::chrono::steady_clock::time_point& inStart) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - inStart).count();
}

double runNsupdate(const qvtest::NamedServer& inNamed, const qvtest::NamedServer::Key& inKey,
                   const std::string& inScript) {
    const std::string thePath = inNamed.dir().file("nsupdate.txt");
    qvtest::writeFile(thePath, "server 127.0.0.1 53\nkey " + inKey.itsAlgorithm + ":" + inKey.itsName + " " +
                                   inKey.itsSecret + "\n" + inScript);
    const auto theStart = std::chrono::steady_clock::now();
    int theStatus = -1;
    const std::string theOutput = qvtest::runCommand("nsupdate -v " + thePath + " 2>&1", &theStatus);
    const double theTime = seconds(theStart);
    if (theStatus != 0) throw std::runtime_error("nsupdate failed: " + theOutput);
    return theTime;
}

void BM_DynamicUpdates(benchmark::State& ioState) {
    qvtest::NamedServer theNamed;
    theNamed.usePort(53);
    const qvtest::NamedServer::Key theKey = theNamed.addKey("upd-key", "hmac-sha256");
    theNamed.addZone({"dyn.test.", kZone, "any;", "key upd-key;"});
    theNamed.addZone({"twin.test.", kZone, "any;", "key upd-key;"});
    std::string theWhy;
    if (!theNamed.start(&theWhy)) {
        ioState.SkipWithError(("named on port 53 (run in a private network namespace): " + theWhy).c_str());
        return;
    }
    tyServerInfo theInfo;
    theInfo.serverType = 2;
    theInfo.name = "local";
    theInfo.isLocal = 1;
    theInfo.serverID = 1;
    theInfo.queryAddress = qvIPv6("127.0.0.1");
    qvtest::TempDir theData;
    BenchBIND9 theDelegate(theInfo, {theNamed.configPath(), std::string(), theData.str()});
    if (!theDelegate.initialize()) {
        ioState.SkipWithError("the delegate did not read named.conf");
        return;
    }
    const tyZonePtr theZone = theDelegate.findZone(qvZoneID("", "dyn.test."));
    for (auto _ : ioState) {
        std::ostringstream theAdds, theModifies;
        for (int i = 0; i < kChanges; ++i) {
            const std::string theName = "h" + std::to_string(i) + ".twin.test.";
            theAdds << "update add " << theName << " 300 A " << address(i, 10) << "\nsend\n";
            theModifies << "update delete " << theName << " A " << address(i, 10) << "\nupdate add " << theName
                        << " 300 A " << address(i, 11) << "\nsend\n";
        }
        auto theStart = std::chrono::steady_clock::now();
        for (int i = 0; i < kChanges; ++i)
            theDelegate.addDynamicRecord(theZone, qvResourceRecord(nullptr, "h" + std::to_string(i), "300", kARecord,
                                                                   address(i, 10)));
        const double theOurAdds = seconds(theStart);
        const double theTheirAdds = runNsupdate(theNamed, theKey, theAdds.str());
        theStart = std::chrono::steady_clock::now();
        for (int i = 0; i < kChanges; ++i) {
            const std::string theOwner = "h" + std::to_string(i);
            theDelegate.modifyDynamicRecord(theZone, qvResourceRecord(nullptr, theOwner, "300", kARecord, address(i, 10)),
                                            qvResourceRecord(nullptr, theOwner, "300", kARecord, address(i, 11)));
        }
        const double theOurModifies = seconds(theStart);
        const double theTheirModifies = runNsupdate(theNamed, theKey, theModifies.str());
        ioState.counters["delegate_add_s"] = theOurAdds;
        ioState.counters["nsupdate_add_s"] = theTheirAdds;
        ioState.counters["add_ratio"] = theOurAdds / theTheirAdds;
        ioState.counters["delegate_modify_s"] = theOurModifies;
        ioState.counters["nsupdate_modify_s"] = theTheirModifies;
        ioState.counters["modify_ratio"] = theOurModifies / theTheirModifies;
    }
    if (theNamed.dig("+short h9999.dyn.test. A").find(address(kChanges - 1, 11)) == std::string::npos ||
        theNamed.dig("+short h9999.twin.test. A").find(address(kChanges - 1, 11)) == std::string::npos)
        ioState.SkipWithError("the last modify is not served");
}
BENCHMARK(BM_DynamicUpdates)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
