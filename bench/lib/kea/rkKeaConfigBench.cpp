// A large server's configuration as config-get returns it: 10,000 subnets, each with a pool and
// ten reservations (100,000 in all). Loading it, listing every scope with its contents, adding
// 1,000 reservations and rendering it, beside kea-dhcp4 -t judging the rendered document in the
// same run.

#include "rkKeaBenchSupport.h"

#include "kea/rkKeaConfig.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include <fmt/format.h>

namespace {

using json = nlohmann::json;

constexpr int kSubnets = 10000;
constexpr int kReservationsPerSubnet = 10;
// Added reservation n goes to subnet n * 7. The last, 999, lands in 6993, so this count must stay
// low enough for the product to remain below kSubnets.
constexpr int kAdded = 1000;

using rkkeabench::address;
using rkkeabench::mac;

// Built once and shared by all the benchmarks here, so each starts from the same document.
const json& fetched() {
    static const json theDocument = [] {
        json theSubnets = rkkeabench::reservedSubnets(kSubnets, kReservationsPerSubnet);
        // Gives every subnet fields beyond those of the shared helper, mostly empty lists, so that
        // the code also has to carry these.
        for (json& theSubnet : theSubnets) {
            theSubnet["valid-lifetime"] = 4000;
            theSubnet["option-data"] = json::array();
            theSubnet["relay"] = {{"ip-addresses", json::array()}};
        }
        return json{{"Dhcp4", {{"interfaces-config", {{"interfaces", json::array()}}},
                               {"lease-database", {{"type", "memfile"}, {"persist", false}}},
                               {"subnet4", std::move(theSubnets)}}},
                    {"hash", "0123"}};
    }();
    return theDocument;
}

qvDHCPReservation added(int inNumber) {
    qvDHCPReservation theReservation;
    theReservation.itsClientIdentifier = qvReservationIdentifier(mac(inNumber * 7, 200), qvReservationIdentifier::kMAC, false);
    theReservation.itsAddresses = {qvIPv6(address(inNumber * 7, 200))};
    theReservation.itsDdnsHostName = fmt::format("added-{}", inNumber);
    return theReservation;
}

void BM_SetConfig(benchmark::State& ioState) {
    for (auto _ : ioState) {
        rkKeaConfig theConfig(4);
        theConfig.setConfig(fetched());
        // Uses the loaded configuration, so that the load cannot be dropped as unused work.
        benchmark::DoNotOptimize(theConfig.activeSubnets());
    }
    ioState.SetItemsProcessed(ioState.iterations() * kSubnets);
}
BENCHMARK(BM_SetConfig)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetScopesWithContents(benchmark::State& ioState) {
    rkKeaConfig theConfig(4);
    theConfig.setConfig(fetched());
    for (auto _ : ioState) {
        const auto theScopes = theConfig.getScopesWithContents();
        // A wrong number of scopes marks the run as failed, so a listing that skips work cannot
        // pass as a fast one.
        if (theScopes.size() != kSubnets) ioState.SkipWithError("scopes were lost");
    }
    ioState.SetItemsProcessed(ioState.iterations() * kSubnets);
}
BENCHMARK(BM_GetScopesWithContents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AddReservations(benchmark::State& ioState) {
    for (auto _ : ioState) {
        // Adding changes the configuration, so each iteration needs a fresh one; otherwise the
        // second would add the same reservations again. The load is kept out of the timing, being
        // far more work than one reservation.
        ioState.PauseTiming();
        rkKeaConfig theConfig(4);
        theConfig.setConfig(fetched());
        ioState.ResumeTiming();
        for (int n = 0; n < kAdded; ++n)
            theConfig.addReservation(added(n), qvIPv6(address(n * 7, 0)));
    }
    ioState.SetItemsProcessed(ioState.iterations() * kAdded);
}
BENCHMARK(BM_AddReservations)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ToJson(benchmark::State& ioState) {
    rkKeaConfig theConfig(4);
    theConfig.setConfig(fetched());
    // Times both building the document and turning it into text; taking the size is enough to keep
    // the text in use.
    for (auto _ : ioState) benchmark::DoNotOptimize(theConfig.toJson().dump().size());
    ioState.SetItemsProcessed(ioState.iterations() * kSubnets);
}
BENCHMARK(BM_ToJson)->Unit(benchmark::kMillisecond)->UseRealTime();

// Kea's own judgement of the rendered document with the added reservations.
void BM_KeaDhcp4Check(benchmark::State& ioState) {
    // The load, the additions and the rendering all happen before the helper's loop, so only the
    // kea-dhcp4 runs are timed.
    rkKeaConfig theConfig(4);
    theConfig.setConfig(fetched());
    for (int n = 0; n < kAdded; ++n) theConfig.addReservation(added(n), qvIPv6(address(n * 7, 0)));
    rkkeabench::checkWithKeaDhcp4(ioState, theConfig.toJson().dump(), "/tmp/kea_bench_configXXXXXX");
    ioState.SetItemsProcessed(ioState.iterations() * kSubnets);
}
// The work is done in a child process, which this process's CPU time would not show, hence the
// wall time.
BENCHMARK(BM_KeaDhcp4Check)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
