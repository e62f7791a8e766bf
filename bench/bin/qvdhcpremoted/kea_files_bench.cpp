// The whole configuration of a Kea server holding 100,000 reservations (10,000 subnets of ten)
// as the central server reads it: GetAdvancedServerOptions through the delegate over the real
// Control Agent (a fresh config-get, the cache loaded, the secrets masked, the document as
// indented text and the reply written), beside curl posting config-get to the same agent in the
// same run; the ratio is printed after the table. Option reads at any of the 10,000 subnets, and
// the document written back whole through config-test, config-set and config-write, come with it.

#include "kea/rkKeaServerDelegate.h"

#include "rkKeaBenchSite.h"
#include "lib/kea/rkKeaBenchSupport.h"
#include "lib/qvBenchMain.h"
#include "net/qvCommandFields.h"
#include "net/qvNetWriter.h"
#include "support/qvTestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

using json = nlohmann::json;

constexpr int kSubnets = 10000;
constexpr int kReservationsPerSubnet = 10;

struct Site : rkkeabench::KeaSite {
    Site() : KeaSite(kSubnets, kReservationsPerSubnet) {
        // A secret the file view masks on the way out and restores on the way back.
        itsKea.service()["user-context"] = {{"store", {{"password", "s3cret"}}}};
        start(true);
        // On the agent only, where curl asks too.
        itsDelegate = std::make_unique<rkKeaServerDelegate>(serverInfo(true), &itsPreferences);
        if (!itsDelegate->initialize()) throw std::runtime_error("initialize failed");
    }
    std::unique_ptr<rkKeaServerDelegate> itsDelegate;
};

Site& site() { return rkkeabench::theSite<Site>(); }

void BM_GetAdvancedServerOptions(benchmark::State& ioState) {
    Site& theSite = site();
    std::size_t theBytes = 0;
    for (auto _ : ioState) {
        // Fetched afresh each time, as after a change at Kea.
        theSite.itsDelegate->invalidateConfigCache(4);
        std::vector<orvoFileRecord> theFiles;
        theSite.itsDelegate->getAdvancedServerOptions(theFiles);
        qvDynamicNetWriter theReply;
        qvWriteList(theReply, theFiles);
        if (theFiles.size() != 1 || theFiles[0].value.find("s3cret") != std::string::npos) {
            ioState.SkipWithError("unexpected file view");
            break;
        }
        theBytes = theReply.length();
    }
    ioState.counters["reply_bytes"] = static_cast<double>(theBytes);
}
BENCHMARK(BM_GetAdvancedServerOptions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CurlConfigGet(benchmark::State& ioState) {
    Site& theSite = site();
    const std::string theCommand = theSite.curlConfigGetCommand();
    for (auto _ : ioState) {
        if (std::system(theCommand.c_str()) != 0) {
            ioState.SkipWithError("curl failed");
            break;
        }
    }
}
BENCHMARK(BM_CurlConfigGet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Options of one scope after another among the 10,000, from the cache.
void BM_GetOptionsAtAnyScope(benchmark::State& ioState) {
    Site& theSite = site();
    int theNext = 0;
    for (auto _ : ioState) {
        rkOptionLocation theLocation;
        theLocation.itsScopeRef.itsAddress = qvIPv6(rkkeabench::address(theNext, 0));
        theNext = (theNext + 7919) % kSubnets;
        benchmark::DoNotOptimize(theSite.itsDelegate->getOptions(theLocation));
    }
    ioState.SetItemsProcessed(ioState.iterations());
}
BENCHMARK(BM_GetOptionsAtAnyScope)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2);

// The file view written back with one global changed: the checks, the secrets restored, and
// config-test, config-set and config-write of the whole document at Kea.
void BM_SetAdvancedServerOptions(benchmark::State& ioState) {
    Site& theSite = site();
    int theLifetime = 4000;
    for (auto _ : ioState) {
        std::vector<orvoFileRecord> theFiles;
        theSite.itsDelegate->getAdvancedServerOptions(theFiles);
        json theDocument = json::parse(theFiles.at(0).value);
        theDocument["Dhcp4"]["valid-lifetime"] = ++theLifetime;
        theFiles[0].value = theDocument.dump(1);
        theFiles[0].itsFlag = true;
        try {
            theSite.itsDelegate->setAdvancedServerOptions(theFiles);
        } catch (const std::exception& theError) {
            ioState.SkipWithError(theError.what());
            break;
        }
    }
}
BENCHMARK(BM_SetAdvancedServerOptions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Kea's own check of the file it wrote, for scale beside the write.
void BM_KeaDhcp4CheckOfTheFile(benchmark::State& ioState) {
    Site& theSite = site();
    rkkeabench::checkWithKeaDhcp4(ioState, qvtest::readFile(theSite.itsKea.configPath()), "/tmp/kea-files-bench-XXXXXX");
}
BENCHMARK(BM_KeaDhcp4CheckOfTheFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Keeps the real time per iteration and prints GetAdvancedServerOptions / curl config-get.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& inRuns) override {
        ConsoleReporter::ReportRuns(inRuns);
        for (const Run& theRun : inRuns) {
            if (theRun.run_type == Run::RT_Aggregate || theRun.iterations == 0) continue;
            itsTimes[theRun.benchmark_name()] = theRun.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto theOurs = itsTimes.find("BM_GetAdvancedServerOptions/iterations:3/real_time");
        const auto theCurl = itsTimes.find("BM_CurlConfigGet/iterations:3/real_time");
        if (theOurs == itsTimes.end() || theCurl == itsTimes.end() || theCurl->second == 0) return;
        std::printf("GetAdvancedServerOptions %.1f ms, curl config-get %.1f ms, ratio %.2f\n", theOurs->second,
                    theCurl->second, theOurs->second / theCurl->second);
    }

private:
    std::map<std::string, double> itsTimes;
};

}  // namespace

int main(int argc, char** argv) {
    return qvbench::runBenchmarks<RatioReporter>(argc, argv, [] { site(); });
}
