// Parses a 1M-entry zone file the way the DNS delegate loads a zone. The zone is the file named by
// QV_BENCH_ZONE, or one made with make_zone.py next to this file. Reports entries per second and
// the heap the loaded collection holds per entry.

#include "dns/qvRecordCollection.h"
#include "parser/qvMasterFileParser.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

// A zone made for this run is removed when the run ends.
struct MadeZone {
    std::string itsPath;
    ~MadeZone() {
        if (!itsPath.empty()) std::filesystem::remove(itsPath);
    }
};

const std::string& zonePath() {
    static MadeZone theMade;
    static const std::string thePath = [] {
        if (const char* theGiven = std::getenv("QV_BENCH_ZONE")) return std::string(theGiven);
        const std::string theMadePath =
            (std::filesystem::temp_directory_path() / ("qv-bench-zone-" + std::to_string(::getpid()) + ".db")).string();
        const std::string theCommand = std::string("/usr/bin/python3 ") + QV_SOURCE_DIR +
                                       "/bench/lib/parser/make_zone.py " + theMadePath + " 1000000";
        theMade.itsPath = theMadePath;
        if (std::system(theCommand.c_str()) != 0) throw std::runtime_error("cannot make the zone file");
        return theMadePath;
    }();
    return thePath;
}

std::size_t heapInUse() {
    const struct mallinfo2 theInfo = mallinfo2();
    return theInfo.uordblks + theInfo.hblkhd;
}

void BM_ParseZone(benchmark::State& ioState) {
    const std::string& thePath = zonePath();
    std::size_t theEntries = 0;
    double theBytes = 0;
    for (auto _ : ioState) {
        ioState.PauseTiming();
        auto theZone = std::make_unique<qvRecordCollection>();
        malloc_trim(0);
        const std::size_t theBefore = heapInUse();
        ioState.ResumeTiming();

        std::ifstream theStream(thePath, std::ios::binary);
        qvMasterFileParser theParser(&theStream, thePath, "bench.test.", false, false);
        theParser.itsKeepEmptyLines = true;
        theParser.parse(*theZone, true);

        ioState.PauseTiming();
        theEntries = theZone->recordCount();
        theBytes = static_cast<double>(heapInUse() - theBefore);
        theZone.reset();
        ioState.ResumeTiming();
    }
    ioState.counters["entries"] = static_cast<double>(theEntries);
    ioState.counters["bytes_per_entry"] = theEntries ? theBytes / static_cast<double>(theEntries) : 0;
    ioState.counters["entries_per_s"] =
        benchmark::Counter(static_cast<double>(theEntries), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ParseZone)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
