// A whole zone in one collection, and change lists of a zone's size: appending, reading one type
// in order, duplicate removal, zone-file writing, and the tidying of change lists.

#include "dns/qvRecordChangeList.h"
#include "dns/qvRecordCollection.h"

#include <benchmark/benchmark.h>

#include <ostream>
#include <streambuf>
#include <string>

namespace {

qvResourceRecord makeRecord(std::uint32_t i) {
    const std::string theName = "h" + std::to_string(i) + ".bench.test.";
    switch (i % 4) {
        case 0: return qvResourceRecord(nullptr, theName, "", kMXRecord, "10\tmail.bench.test.");
        case 1: return qvResourceRecord(nullptr, theName, "300", kTXTRecord, "v=" + std::to_string(i));
        default: return qvResourceRecord(nullptr, theName, "", kARecord, "10.0." + std::to_string(i % 250) + ".1");
    }
}

void fill(qvRecordCollection& ioZone, std::uint32_t inCount) {
    ioZone.addRecord(qvResourceRecord(nullptr, "bench.test.", "", kSOARecord,
                                      "ns1\thostmaster\t1\t3600\t600\t86400\t300"),
                     kAnswerSection);
    for (std::uint32_t i = 0; i < inCount; ++i) ioZone.addRecord(makeRecord(i), -1, kAnswerSection);
}

void BM_AppendRecords(benchmark::State& ioState) {
    const auto theCount = static_cast<std::uint32_t>(ioState.range(0));
    for (auto _ : ioState) {
        qvRecordCollection theZone("bench.test.");
        fill(theZone, theCount);
        benchmark::DoNotOptimize(theZone.recordCount());
    }
    ioState.SetItemsProcessed(static_cast<std::int64_t>(ioState.iterations()) * theCount);
    ioState.SetComplexityN(ioState.range(0));
}
BENCHMARK(BM_AppendRecords)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_ReadOneTypeInOrder(benchmark::State& ioState) {
    const auto theCount = static_cast<std::uint32_t>(ioState.range(0));
    qvRecordCollection theZone("bench.test.");
    fill(theZone, theCount);
    for (auto _ : ioState) {
        std::uint64_t theBytes = 0;
        for (std::uint32_t i = 0;; ++i) {
            const qvResourceRecord* theRecord = theZone.getRecord(i, kARecord, kAnswerSection);
            if (!theRecord) break;
            theBytes += theRecord->data().size();
        }
        benchmark::DoNotOptimize(theBytes);
    }
    ioState.SetItemsProcessed(static_cast<std::int64_t>(ioState.iterations()) * theCount / 2);
    ioState.SetComplexityN(ioState.range(0));
}
BENCHMARK(BM_ReadOneTypeInOrder)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_RemoveDuplicates(benchmark::State& ioState) {
    const auto theCount = static_cast<std::uint32_t>(ioState.range(0));
    for (auto _ : ioState) {
        ioState.PauseTiming();
        qvRecordCollection theZone("bench.test.");
        fill(theZone, theCount / 2);
        for (std::uint32_t i = 0; i < theCount / 2; ++i) theZone.addRecord(makeRecord(i), -1, kAnswerSection);
        ioState.ResumeTiming();
        theZone.removeDuplicates();
        benchmark::DoNotOptimize(theZone.recordCount());
    }
    ioState.SetItemsProcessed(static_cast<std::int64_t>(ioState.iterations()) * theCount);
}
BENCHMARK(BM_RemoveDuplicates)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Counts what is written and keeps nothing.
class CountingBuffer : public std::streambuf {
public:
    std::uint64_t itsBytes = 0;

protected:
    int overflow(int inChar) override {
        ++itsBytes;
        return inChar;
    }
    std::streamsize xsputn(const char*, std::streamsize inCount) override {
        itsBytes += static_cast<std::uint64_t>(inCount);
        return inCount;
    }
};

void BM_WriteZoneFile(benchmark::State& ioState) {
    const auto theCount = static_cast<std::uint32_t>(ioState.range(0));
    qvRecordCollection theZone("bench.test.");
    theZone.itsUseTabs = false;
    theZone.itsGroupOwners = true;
    theZone.itsKeepDisabledOwners = true;
    fill(theZone, theCount);
    for (auto _ : ioState) {
        CountingBuffer theBuffer;
        std::ostream theOut(&theBuffer);
        theZone.writeZoneFile(theOut, true);
        benchmark::DoNotOptimize(theBuffer.itsBytes);
    }
    ioState.SetItemsProcessed(static_cast<std::int64_t>(ioState.iterations()) * theCount);
    ioState.SetComplexityN(ioState.range(0));
}
BENCHMARK(BM_WriteZoneFile)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity();

// Creates of n records, then deletes of every other one, then creates of a quarter again.
qvRecordChangeList makeChanges(std::uint32_t inCount) {
    qvRecordChangeList theList;
    for (std::uint32_t i = 0; i < inCount / 2; ++i)
        theList.addCreate(makeRecord(i), static_cast<std::int32_t>(i), -1, static_cast<std::int32_t>(i));
    for (std::uint32_t i = 0; i < inCount / 2; i += 2) {
        qvResourceRecord theRecord = makeRecord(i);
        if (i % 4 == 0) theRecord.setTTL("60");
        theList.addDelete(theRecord, static_cast<std::int32_t>(i), -1);
    }
    for (std::uint32_t i = 0; i < inCount / 4; ++i) theList.addCreate(makeRecord(i), -1, -1, -1);
    return theList;
}

void BM_ChangeListTidy(benchmark::State& ioState) {
    const auto theCount = static_cast<std::uint32_t>(ioState.range(0));
    for (auto _ : ioState) {
        ioState.PauseTiming();
        qvRecordChangeList theList = makeChanges(theCount);
        ioState.ResumeTiming();
        theList.removeDuplicates();
        theList.mergeChanges();
        theList.eraseReversedChanges();
        theList.sortForApply();
        benchmark::DoNotOptimize(theList.size());
    }
    ioState.SetItemsProcessed(static_cast<std::int64_t>(ioState.iterations()) * theCount);
    ioState.SetComplexityN(ioState.range(0));
}
BENCHMARK(BM_ChangeListTidy)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
