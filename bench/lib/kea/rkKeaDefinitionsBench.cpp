// A user-defined option used in every one of 10,000 subnets (and in a pool of each, beside ten
// reservations per subnet): changing its code and deleting it, each a walk over the whole
// document, beside kea-dhcp4 -t judging the changed document in the same run.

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

std::string address(int inIndex, int inHost) { return fmt::format("10.{}.{}.{}", inIndex / 256, inIndex % 256, inHost); }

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

char gDocumentPath[] = "/tmp/kea_bench_definitionsXXXXXX";
void removeDocument() { std::remove(gDocumentPath); }

// Kea's own judgement of the document after the code change.
void BM_KeaDhcp4CheckAfterCodeChange(benchmark::State& ioState) {
    rkKeaConfig theConfig(4);
    theConfig.setConfig(fetched());
    theConfig.updateOptionDefinition(foo(201));
    const int theFile = ::mkstemp(gDocumentPath);
    std::atexit(removeDocument);
    ::close(theFile);
    std::ofstream(gDocumentPath) << theConfig.toJson().dump();
    const std::string theCommand = fmt::format("kea-dhcp4 -t {} > /dev/null 2>&1", gDocumentPath);
    for (auto _ : ioState) {
        if (std::system(theCommand.c_str()) != 0) ioState.SkipWithError("kea-dhcp4 -t refused the document");
    }
    ioState.SetItemsProcessed(ioState.iterations() * kSubnets);
}
BENCHMARK(BM_KeaDhcp4CheckAfterCodeChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
