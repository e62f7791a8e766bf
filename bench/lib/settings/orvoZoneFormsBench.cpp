// Zone descriptors on the wire at the scale of GetZoneList and CreateZones (50,000 zones, each
// with two masters, a link, two dependent zones and provider properties), measured beside the
// net library's 1M-record zone reply in the same run, and reported as a ratio to it.
#include "settings/orvoDNSNetForms.h"

#include "lib/net/qvBenchZoneReply.h"

#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kZones = 50000;

const std::vector<tyZone>& zones() {
    static const std::vector<tyZone> theZones = [] {
        std::vector<tyZone> z;
        z.reserve(kZones);
        for (int i = 0; i < kZones; ++i) {
            const std::string theName = "zone-" + std::to_string(i) + ".example.com";
            tyZone theZone("internal", theName, "", zt_slave, 1, "Z" + std::to_string(i), 0, "db." + theName, "", "",
                           0, 0, 0, 1, 0);
            theZone.setMasters({qvIPv6("192.0.2." + std::to_string(i & 255)), qvIPv6("2001:db8::53")});
            theZone.setNetworks({{"vnet-" + std::to_string(i % 97), nlohmann::json{{"registrationEnabled", true}}}});
            theZone.setDependentZones({qvZoneIdentifier("internal", "a." + theName + "."),
                                       qvZoneIdentifier("internal", "b." + theName + ".")});
            theZone.setSerial(std::to_string(2024022900 + i % 100));
            theZone.setProviderProperties(ProviderProperties(nlohmann::json{{"VPC", "vpc-" + std::to_string(i % 13)}}));
            z.push_back(std::move(theZone));
        }
        return z;
    }();
    return theZones;
}

void writeZones(qvNetWriter& ioWriter) {
    ioWriter.writeUInt32(kZones);
    for (const tyZone& z : zones()) ioWriter << z;
}

void BM_WriteZoneList(benchmark::State& state) {
    zones();
    std::size_t theBytes = 0;
    for (auto _ : state) {
        qvDynamicNetWriter w;
        writeZones(w);
        theBytes = w.length();
        benchmark::DoNotOptimize(w.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(theBytes) * state.iterations());
    state.counters["reply_MB"] = static_cast<double>(theBytes) / 1e6;
}
BENCHMARK(BM_WriteZoneList)->Unit(benchmark::kMillisecond);

void BM_ReadZoneList(benchmark::State& state) {
    qvDynamicNetWriter w;
    writeZones(w);
    for (auto _ : state) {
        // As CreateZones takes them: each zone into a fresh descriptor, handled, then the next.
        qvNetReader r(w.data(), w.length());
        for (std::uint32_t n = r.readCount(1); n > 0; --n) {
            tyZone z;
            r >> z;
            benchmark::DoNotOptimize(z.getZoneType());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(w.length()) * state.iterations());
}
BENCHMARK(BM_ReadZoneList)->Unit(benchmark::kMillisecond);

// The net library's reference: its 1M-record zone reply, encoded and decoded by the same loops
// as its own encoding benchmark.
void BM_ReferenceEncodeZoneReply(benchmark::State& state) { qvbench::runZoneReplyEncoding(state); }
BENCHMARK(BM_ReferenceEncodeZoneReply)->Unit(benchmark::kMillisecond);

void BM_ReferenceDecodeZoneReply(benchmark::State& state) { qvbench::runZoneReplyDecoding(state); }
BENCHMARK(BM_ReferenceDecodeZoneReply)->Unit(benchmark::kMillisecond);

// Prints the usual table, then each zone-list direction as a ratio to the reference.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& inRuns) override {
        ConsoleReporter::ReportRuns(inRuns);
        // The median of repetitions where there is one, else the last run.
        for (const Run& theRun : inRuns) {
            const bool theMedian = theRun.run_type == Run::RT_Aggregate && theRun.aggregate_name == "median";
            if (theRun.run_type == Run::RT_Aggregate && !theMedian) continue;
            const auto theRate = theRun.counters.find("bytes_per_second");
            if (theRate == theRun.counters.end()) continue;
            const std::string theName = theRun.run_name.function_name;
            if (!theMedian && itsMedians.count(theName)) continue;
            if (theMedian) itsMedians.insert(theName);
            itsRates[theName] = theRate->second.value / 1e6;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto ratio = [&](const char* inOurs, const char* inReference) {
            if (!itsRates.count(inOurs) || !itsRates.count(inReference)) return;
            std::printf("%s: %.1f MB/s, %s: %.1f MB/s, ratio %.2f\n", inOurs, itsRates[inOurs], inReference,
                        itsRates[inReference], itsRates[inOurs] / itsRates[inReference]);
        };
        ratio("BM_WriteZoneList", "BM_ReferenceEncodeZoneReply");
        ratio("BM_ReadZoneList", "BM_ReferenceDecodeZoneReply");
    }

private:
    std::map<std::string, double> itsRates;
    std::set<std::string> itsMedians;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter theReporter;
    benchmark::RunSpecifiedBenchmarks(&theReporter);
    benchmark::Shutdown();
    return 0;
}
