// The periodic configuration read of the BIND 9 delegate on 10,000 master zones (pairs sharing a
// file, some pulling a file in with $INCLUDE, one zone of a million records), against
// named-checkconf -z on the same files in the same run. A watcher thread takes the model mutex
// over and over while the read runs: its longest wait is the longest hold of one model call.

#include "tyBIND9BenchDelegate.h"

#include "foundation/qvTimer.h"

#include <sys/time.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr int kZones = 10000;
constexpr int kBigZoneRecords = 1000000;
constexpr const char* kSOA = "$TTL 300\n@ IN SOA ns hostmaster 1 3600 600 86400 300\n@ IN NS ns\nns IN A 127.0.0.1\n";

class BenchTree {
public:
    BenchTree() {
        char theTemplate[] = "/tmp/qv_read_configuration_bench_XXXXXX";
        itsDir = ::mkdtemp(theTemplate);
        std::ofstream theMain(itsDir + "/named.conf", std::ios::binary);
        theMain << "options {\n\tdirectory \"" << itsDir << "\";\n\trecursion no;\n};\n";
        std::ofstream(itsDir + "/common.inc", std::ios::binary) << "www IN A 192.0.2.80\n";
        for (int i = 0; i < kZones; ++i) {
            // Every tenth pair shares one file; every hundredth zone includes a common file.
            const bool theShared = (i / 2) % 10 == 0;
            const std::string theFile = theShared ? "db.shared" + std::to_string(i / 2) : "db.zone" + std::to_string(i);
            theMain << "zone \"zone" << i << ".example.com\" {\n\ttype master;\n\tfile \"" << theFile << "\";\n};\n";
            if (theShared && i % 2 == 1) continue;
            std::ofstream theZone(itsDir + "/" + theFile, std::ios::binary);
            theZone << kSOA;
            if (i % 100 == 3) theZone << "$INCLUDE common.inc\n";
            if (i == 1) {
                for (int r = 0; r < kBigZoneRecords; ++r) theZone << "h" << r << " IN A 10." << (r >> 16 & 255) << '.' << (r >> 8 & 255) << '.' << (r & 255) << '\n';
            } else {
                theZone << "www IN A 192.0.2.1\n";
            }
        }
    }
    ~BenchTree() { std::filesystem::remove_all(itsDir); }
    std::string main() const { return itsDir + "/named.conf"; }

private:
    std::string itsDir;
};

BenchTree& tree() {
    static BenchTree theTree;
    return theTree;
}

void BM_ReadConfiguration(benchmark::State& ioState) {
    tyBIND9BenchDelegate theDelegate(tree().main());
    if (!theDelegate.initialize()) {
        ioState.SkipWithError("the first read failed");
        return;
    }
    std::atomic<bool> theRunning{true};
    std::atomic<std::uint32_t> theLongestWait{0};
    std::thread theWatcher([&] {
        while (theRunning) {
            const auto theStart = std::chrono::steady_clock::now();
            {
                qvStMutex theLock(&theDelegate.getModelMutex());
            }
            const auto theWait = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - theStart).count();
            if (static_cast<std::uint32_t>(theWait) > theLongestWait) theLongestWait = static_cast<std::uint32_t>(theWait);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    long theSecond = 2000000000;
    for (auto _ : ioState) {
        // A changed file, so every read parses named.conf again as well.
        const timeval theTimes[2] = {{++theSecond, 0}, {theSecond, 0}};
        ::utimes(tree().main().c_str(), theTimes);
        if (!theDelegate.readConfiguration(nullptr)) ioState.SkipWithError("a read failed");
    }
    theRunning = false;
    theWatcher.join();
    ioState.counters["longest_model_hold_ms"] = theLongestWait / 1000.0;
    ioState.counters["zones"] = static_cast<double>(kZones);
}
BENCHMARK(BM_ReadConfiguration)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_NamedCheckconfZones(benchmark::State& ioState) {
    const std::string theCommand = "/usr/bin/named-checkconf -z '" + tree().main() + "' > /dev/null 2>&1";
    for (auto _ : ioState)
        if (std::system(theCommand.c_str()) != 0) ioState.SkipWithError("named-checkconf -z failed");
}
BENCHMARK(BM_NamedCheckconfZones)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
