// A user-defined option used in every one of 10,000 subnets (and in a pool of each, beside ten
// reservations per subnet): changing its code and deleting it, each a walk over the whole
// document, beside kea-dhcp4 -t judging the changed document in the same run.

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

using rkkeabench::address;

const json& fetched() {
    static const json theDocument = [] {
        json theSubnets = json::array();
        for (int i = 0; i < kSubnets; ++i) {
            json theReservations = json::array();
            for (int h = 1; h <= kReservationsPerSubnet; ++h)
                theReservations.push_back(
                    {{"hw-address", fmt::format("0a:{:02x}:{:02x}:{:02x}:00:{:02x}", i >> 16 & 255, i >> 8 & 255, i & 255, h)},
                     {"ip-address", address(i, h)}});
            theSubnets.push_back(
                {{"id", i + 1}, {"subnet", fmt::format("10.{}.{}.0/24", i / 256, i % 256)},
                 {"pools", {{{"pool", address(i, 50) + "-" + address(i, 99)}, {"option-data", {{{"code", 200}, {"data", "7"}}}}}}},
                 {"reservations", std::move(theReservations)},
                 {"option-data", {{{"name", "foo"}, {"data", std::to_string(i % 65536)}},
                                  {{"name", "domain-name"}, {"data", "example.org"}}}}});
        }
        return json{{"Dhcp4",
                     {{"interfaces-config", {{"interfaces", json::array()}}},
                      {"lease-database", {{"type", "memfile"}, {"persist", false}}},
                      {"option-def", {{{"name", "foo"}, {"code", 200}, {"type", "uint16"}, {"array", false},
                                       {"record-types", ""}, {"space", "dhcp4"}, {"encapsulate", ""}}}},
                      {"subnet4", std::move(theSubnets)}}}};
    }();
    return theDocument;
}

qvFieldDef foo(int inCode) {
    qvFieldDef theDefinition;
    theDefinition.itsID = fmt::format("::{}", inCode);
    theDefinition.itsName = "foo";
    theDefinition.itsType = qvFieldDef::type_int;
    theDefinition.itsMaximum = 65535;
    return theDefinition;
}

void BM_UpdateDefinitionCode(benchmark::State& ioState) {
    for (auto _ : ioState) {
        ioState.PauseTiming();
        rkKeaConfig theConfig(4);
        theConfig.setConfig(fetched());
        ioState.ResumeTiming();
        theConfig.updateOptionDefinition(foo(201));
    }
    ioState.SetItemsProcessed(ioState.iterations() * kSubnets);
}
BENCHMARK(BM_UpdateDefinitionCode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeleteDefinition(benchmark::State& ioState) {
    for (auto _ : ioState) {
        ioState.PauseTiming();
        rkKeaConfig theConfig(4);
        theConfig.setConfig(fetched());
        ioState.ResumeTiming();
        theConfig.deleteOptionDefinition(foo(200));
    }
    ioState.SetItemsProcessed(ioState.iterations() * kSubnets);
}
BENCHMARK(BM_DeleteDefinition)->Unit(benchmark::kMillisecond)->UseRealTime();

// Kea's own judgement of the document after the code change.
void BM_KeaDhcp4CheckAfterCodeChange(benchmark::State& ioState) {
    rkKeaConfig theConfig(4);
    theConfig.setConfig(fetched());
    theConfig.updateOptionDefinition(foo(201));
    rkkeabench::checkWithKeaDhcp4(ioState, theConfig.toJson().dump(), "/tmp/kea_bench_definitionsXXXXXX");
    ioState.SetItemsProcessed(ioState.iterations() * kSubnets);
}
BENCHMARK(BM_KeaDhcp4CheckAfterCodeChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
