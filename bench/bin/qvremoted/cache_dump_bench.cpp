// Reading a resolver's cache dump: readCacheDump over a generated dump of 1,000,000 entries in
// named's format, one suffix and no limit, against "grep -F -c" of that suffix on the same file.

#include "tyBIND9BenchDelegate.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kEntries = 1000000;
constexpr const char* kSuffix = "example.com.";

class BenchDelegate : public ty::BIND9Delegate {
public:
    BenchDelegate() : BIND9Delegate(tyBIND9BenchInfo()) {}
};

// One in ten owners under the suffix; views, continuation lines and negative entries between.
const std::string& dumpFile() {
    static const std::string thePath = [] {
        char theTemplate[] = "/tmp/cache_dump_benchXXXXXX";
        const std::string theDir = ::mkdtemp(theTemplate);
        const std::string theFile = theDir + "/named_dump.db";
        static const struct Cleanup {
            std::string itsDir;
            ~Cleanup() { std::filesystem::remove_all(itsDir); }
        } theCleanup{theDir};
        std::ofstream theOut(theFile, std::ios::binary);
        theOut << ";\n; Start view _default\n;\n$DATE 20261219120000\n; answer\n";
        for (int i = 0; i < kEntries; ++i) {
            if (i == kEntries / 2) theOut << ";\n; Start view internal\n;\n";
            const std::string theZone = i % 10 == 0 ? "example.com." : "host" + std::to_string(i % 977) + ".net.";
            switch (i % 4) {
            case 0: theOut << "www" << i << "." << theZone << "\t3600\tIN A\t192.0.2." << i % 250 << "\n"; break;
            case 1: theOut << "\t\t\t3600\tIN AAAA\t2001:db8::" << i % 9999 << "\n"; break;
            case 2: theOut << "mx" << i << "." << theZone << "\t600\tMX\t10 mail." << theZone << "\n"; break;
            default: theOut << "nx" << i << "." << theZone << "\t10\t\\-AAAA\t;-$NXRRSET\n"; break;
            }
        }
        return theFile;
    }();
    return thePath;
}

void BM_ReadCacheDump(benchmark::State& ioState) {
    BenchDelegate theDelegate;
    const std::string& theFile = dumpFile();
    std::size_t theFound = 0;
    for (auto _ : ioState) {
        std::set<tyCacheEntry> theEntries;
        theDelegate.readCacheDump(theFile, kSuffix, theEntries, 0);
        theFound = theEntries.size();
        benchmark::DoNotOptimize(theEntries);
    }
    ioState.counters["entries"] = static_cast<double>(theFound);
    ioState.counters["MB"] = static_cast<double>(std::filesystem::file_size(theFile)) / 1e6;
}
BENCHMARK(BM_ReadCacheDump)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_GrepFixedCount(benchmark::State& ioState) {
    const std::string theCommand = std::string("grep -F -c ") + kSuffix + " " + dumpFile() + " >/dev/null";
    for (auto _ : ioState) benchmark::DoNotOptimize(std::system(theCommand.c_str()));
}
BENCHMARK(BM_GrepFixedCount)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
