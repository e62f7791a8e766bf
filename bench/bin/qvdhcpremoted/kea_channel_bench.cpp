// "config-get" of a large Kea server (10,000 subnets, each with a pool and ten reservations)
// through the delegate's control channel: over the Control Agent and over the control socket,
// beside curl posting the same command to the same agent in the same run.

#include "kea/rkKeaServerDelegate.h"

#include "rkKeaBenchSite.h"
#include "lib/kea/rkKeaBenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using json = nlohmann::json;

constexpr int kSubnets = 10000;
constexpr int kReservationsPerSubnet = 10;

struct Site : rkkeabench::KeaSite {
    Site() : KeaSite(kSubnets, kReservationsPerSubnet) {
        start(true);
        itsAgentDelegate = std::make_unique<rkKeaServerDelegate>(serverInfo(true), &itsPreferences);
        itsSocketDelegate = std::make_unique<rkKeaServerDelegate>(serverInfo(false), &itsPreferences);
        // The second also found the socket and recorded its path, which the socket case uses.
    }
    std::unique_ptr<rkKeaServerDelegate> itsAgentDelegate;
    std::unique_ptr<rkKeaServerDelegate> itsSocketDelegate;
};

Site& site() { return rkkeabench::theSite<Site>(); }

void BM_AgentConfigGet(benchmark::State& ioState) {
    Site& theSite = site();
    std::size_t theBytes = 0;
    for (auto _ : ioState) {
        const json theReply = theSite.itsAgentDelegate->sendCommandViaControlAgent(1, 4, json());
        if (!theReply.contains("Dhcp4")) ioState.SkipWithError("no configuration");
        theBytes = theReply.dump().size();
    }
    ioState.SetBytesProcessed(static_cast<std::int64_t>(ioState.iterations() * theBytes));
}
BENCHMARK(BM_AgentConfigGet)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_SocketConfigGet(benchmark::State& ioState) {
    Site& theSite = site();
    std::size_t theBytes = 0;
    for (auto _ : ioState) {
        const json theReply = theSite.itsSocketDelegate->sendCommandViaControlSocket(1, 4, json());
        if (!theReply.contains("Dhcp4")) ioState.SkipWithError("no configuration");
        theBytes = theReply.dump().size();
    }
    ioState.SetBytesProcessed(static_cast<std::int64_t>(ioState.iterations() * theBytes));
}
BENCHMARK(BM_SocketConfigGet)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_CurlConfigGet(benchmark::State& ioState) {
    Site& theSite = site();
    const std::string theCommand = theSite.curlConfigGetCommand();
    // The same reply as the agent case, measured once for the rate.
    const std::size_t theBytes = theSite.itsAgentDelegate->sendCommandViaControlAgent(1, 4, json()).dump().size();
    for (auto _ : ioState) {
        if (std::system(theCommand.c_str()) != 0) ioState.SkipWithError("curl failed");
    }
    ioState.SetBytesProcessed(static_cast<std::int64_t>(ioState.iterations() * theBytes));
}
BENCHMARK(BM_CurlConfigGet)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

