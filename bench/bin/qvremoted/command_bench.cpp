// ServerStat round trips through the secure endpoint, the connection handler, a response thread,
// the server controller and a delegate, beside TestConnection over the same path without the
// controller: one client connection, and 200 at once (one benchmark thread per connection). The
// ratios are printed after the table.

#include "commands/tyNResServerCommands.h"
#include "tyBenchDelegate.h"
#include "tyServerController.h"

#include "lib/net/qvBenchLoopback.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using qvbench::BenchClient;

qvbench::BenchServer& server() {
    static qvbench::BenchServer theServer(
        qvResponseFactory{{tyNResServerStat::tyNResServerStat_type, &tyNResServerStat::create}});
    return theServer;
}

bool serverStat(BenchClient& ioClient, std::uint32_t inServerID) {
    qvDynamicNetWriter theWriter;
    theWriter.writeUInt32(inServerID);
    return ioClient.request(tyNResServerStat::tyNResServerStat_type, qvbench::text(theWriter));
}

// A delegate that answers ServerStat with one status entry.
class StatusDelegate : public tyBenchDelegate {
public:
    using tyBenchDelegate::tyBenchDelegate;
    void getServerStatus(qvProperties& outStatus) override { outStatus.setValue("state", "running"); }
};

std::uint32_t statusServer() {
    static const std::uint32_t theID = [] {
        tyServerController& theController = tyServerController::instance();
        theController.setDelegateCreator(6, [](const tyServerInfo& inInfo) -> std::unique_ptr<tyServerDelegate> {
            return std::make_unique<StatusDelegate>(inInfo);
        });
        tyServerInfo theInfo;
        theInfo.serverType = 6;
        theInfo.name = "bench-account";
        theController.addServer(theInfo);
        return theInfo.serverID;
    }();
    return theID;
}

void BM_ServerStatRoundTrip(benchmark::State& ioState) {
    const std::uint32_t theID = statusServer();
    BenchClient theClient(server().port());
    for (auto _ : ioState) {
        if (!serverStat(theClient, theID)) {
            ioState.SkipWithError("round trip failed");
            break;
        }
    }
    ioState.SetItemsProcessed(ioState.iterations());
}

void BM_TestConnectionRoundTrip(benchmark::State& ioState) {
    BenchClient theClient(server().port());
    for (auto _ : ioState) {
        if (!theClient.echo()) {
            ioState.SkipWithError("round trip failed");
            break;
        }
    }
    ioState.SetItemsProcessed(ioState.iterations());
}

BENCHMARK(BM_ServerStatRoundTrip)->UseRealTime()->Threads(1)->Threads(200)->MinTime(2.0);
BENCHMARK(BM_TestConnectionRoundTrip)->UseRealTime()->Threads(1)->Threads(200)->MinTime(2.0);

// Keeps the rate of every run and prints ServerStat / TestConnection per thread count at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& inRuns) override {
        ConsoleReporter::ReportRuns(inRuns);
        for (const Run& theRun : inRuns) {
            if (theRun.run_type == Run::RT_Aggregate && theRun.aggregate_name != "median") continue;
            const auto theRate = theRun.counters.find("items_per_second");
            if (theRate == theRun.counters.end()) continue;
            const bool theCommand = theRun.benchmark_name().find("ServerStat") != std::string::npos;
            (theCommand ? itsCommand : itsEcho)[theRun.threads] = theRate->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [theThreads, theRate] : itsCommand) {
            const auto theEcho = itsEcho.find(theThreads);
            if (theEcho == itsEcho.end() || theEcho->second == 0) continue;
            std::printf("threads %3d: ServerStat %.4g round trips/s, TestConnection %.4g round trips/s, ratio %.2f\n",
                        theThreads, theRate, theEcho->second, theRate / theEcho->second);
        }
    }

private:
    std::map<int, double> itsCommand;
    std::map<int, double> itsEcho;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    statusServer();
    RatioReporter theReporter;
    benchmark::RunSpecifiedBenchmarks(&theReporter);
    benchmark::Shutdown();
    return 0;
}
