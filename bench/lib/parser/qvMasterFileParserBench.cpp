// Parses a 1M-entry zone file the way the DNS delegate loads a zone, and in one piece on one
// thread. The zone is the file named by QV_BENCH_ZONE, or one made with make_zone.py next to this
// file. Reports entries and bytes per second and the heap the loaded collection holds per entry;
// then writes the loaded zone back, and times the
// whole read-change-write cycle of a one-record change (written beside the file and renamed over
// a copy of it, as a zone change is committed).

#include "dns/qvRecordCollection.h"
#include "dns/qvRecordTypes.h"
#include "parser/qvMasterFileParser.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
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

// Segment size 0 reads the zone in one piece, on the calling thread alone.
void parseZone(benchmark::State& ioState, std::size_t inSegmentBytes) {
    const std::string& thePath = zonePath();
    std::size_t theEntries = 0;
    // DNS records among the entries: comments and empty lines are entries too.
    std::size_t theRecords = 0;
    double theBytes = 0;
    // Segments read on worker threads: 0 when the zone was read in one piece.
    std::uint32_t theSegments = 0;
    for (auto _ : ioState) {
        ioState.PauseTiming();
        auto theZone = std::make_unique<qvRecordCollection>();
        malloc_trim(0);
        const std::size_t theBefore = heapInUse();
        ioState.ResumeTiming();

        std::ifstream theStream(thePath, std::ios::binary);
        qvMasterFileParser theParser(&theStream, thePath, "bench.test.", false, false);
        theParser.itsKeepEmptyLines = true;
        theParser.itsSegmentBytes = inSegmentBytes;
        theParser.parse(*theZone, true);

        ioState.PauseTiming();
        theSegments = theParser.segmentsFromWorkers();
        theEntries = theZone->recordCount();
        theRecords = 0;
        for (std::uint32_t i = 0; i < theEntries; ++i)
            if (isRecord(theZone->getRecord(i, kAnyRecordType, 0)->type())) ++theRecords;
        theBytes = static_cast<double>(heapInUse() - theBefore);
        theZone.reset();
        ioState.ResumeTiming();
    }
    ioState.counters["entries"] = static_cast<double>(theEntries);
    ioState.counters["bytes_per_entry"] = theEntries ? theBytes / static_cast<double>(theEntries) : 0;
    ioState.counters["records"] = static_cast<double>(theRecords);
    ioState.counters["segments"] = static_cast<double>(theSegments);
    ioState.counters["bytes_per_record"] = theRecords ? theBytes / static_cast<double>(theRecords) : 0;
    ioState.counters["entries_per_s"] =
        benchmark::Counter(static_cast<double>(theEntries), benchmark::Counter::kIsIterationInvariantRate);
    ioState.counters["bytes_per_s"] = benchmark::Counter(static_cast<double>(std::filesystem::file_size(thePath)),
                                                         benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ParseZone(benchmark::State& ioState) { parseZone(ioState, qvMasterFileParser::kSegmentBytes); }
BENCHMARK(BM_ParseZone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// What one thread reads.
void BM_ParseZoneInOnePiece(benchmark::State& ioState) { parseZone(ioState, 0); }
BENCHMARK(BM_ParseZoneInOnePiece)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

std::unique_ptr<qvRecordCollection> loadZone(const std::string& inPath) {
    auto theZone = std::make_unique<qvRecordCollection>();
    std::ifstream theStream(inPath, std::ios::binary);
    qvMasterFileParser theParser(&theStream, inPath, "bench.test.", false, false);
    theParser.itsKeepEmptyLines = true;
    theParser.parse(*theZone, true);
    return theZone;
}

// Writes the zone to the path through a temporary file beside it and a rename.
void writeZone(qvRecordCollection& ioZone, const std::string& inPath) {
    const std::string theTemporary = inPath + ".tmp";
    {
        std::ofstream theOut(theTemporary, std::ios::binary | std::ios::trunc);
        ioZone.writeZoneFile(theOut, true);
        theOut.flush();
        if (!theOut) throw std::runtime_error("cannot write the zone file");
    }
    if (std::rename(theTemporary.c_str(), inPath.c_str()) != 0) throw std::runtime_error("cannot rename");
}

std::string scratchPath() {
    return (std::filesystem::temp_directory_path() / ("qv-bench-out-" + std::to_string(::getpid()) + ".db")).string();
}

void BM_WriteLoadedZone(benchmark::State& ioState) {
    const auto theZone = loadZone(zonePath());
    const std::string theOut = scratchPath();
    for (auto _ : ioState) writeZone(*theZone, theOut);
    ioState.counters["bytes"] = static_cast<double>(std::filesystem::file_size(theOut));
    std::filesystem::remove(theOut);
    ioState.counters["entries"] = static_cast<double>(theZone->recordCount());
}
BENCHMARK(BM_WriteLoadedZone)->Unit(benchmark::kMillisecond)->Iterations(3);

// Load, change one A record's address, write: the cost of one change to a large static zone.
void BM_ReadChangeWrite(benchmark::State& ioState) {
    const std::string theFile = scratchPath();
    std::filesystem::copy_file(zonePath(), theFile, std::filesystem::copy_options::overwrite_existing);
    std::uint32_t theRound = 0;
    for (auto _ : ioState) {
        auto theZone = loadZone(theFile);
        for (std::uint32_t i = theZone->recordCount() / 2; i < theZone->recordCount(); ++i) {
            const qvResourceRecord* theRecord = theZone->getRecord(i, kAnyRecordType, 0);
            if (theRecord == nullptr || theRecord->type() != kARecord) continue;
            qvResourceRecord theChanged(*theRecord);
            theChanged.setData("10.255.255." + std::to_string(++theRound % 250));
            theZone->replaceRecord(i, theChanged);
            break;
        }
        writeZone(*theZone, theFile);
        ioState.PauseTiming();
        theZone.reset();
        ioState.ResumeTiming();
    }
    std::filesystem::remove(theFile);
}
BENCHMARK(BM_ReadChangeWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
