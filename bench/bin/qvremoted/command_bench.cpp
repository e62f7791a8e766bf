// ServerStat round trips through the secure endpoint, the connection handler, a response thread,
// the server controller and a delegate, beside TestConnection over the same path without the
// controller: one client connection, and 200 at once (one benchmark thread per connection). The
// ratios are printed after the table.

#include "commands/tyNResServerCommands.h"
#include "tyBenchDelegate.h"
#include "tyServerController.h"

#include "lib/net/qvBenchLoopback.h"
#include "lib/qvBenchRatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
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
    qvbench::runRoundTrips(ioState, [&] { return serverStat(theClient, theID); });
}

void BM_TestConnectionRoundTrip(benchmark::State& ioState) {
    BenchClient theClient(server().port());
    qvbench::runRoundTrips(ioState, [&] { return theClient.echo(); });
}

BENCHMARK(BM_ServerStatRoundTrip)->UseRealTime()->Threads(1)->Threads(200)->MinTime(2.0);
BENCHMARK(BM_TestConnectionRoundTrip)->UseRealTime()->Threads(1)->Threads(200)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    statusServer();
    qvbench::RatioReporter theReporter("ServerStat", [](int inThreads, double inRate, double inReference) {
        std::printf("threads %3d: ServerStat %.4g round trips/s, TestConnection %.4g round trips/s, ratio %.2f\n",
                    inThreads, inRate, inReference, inRate / inReference);
    });
    benchmark::RunSpecifiedBenchmarks(&theReporter);
    benchmark::Shutdown();
    return 0;
}
