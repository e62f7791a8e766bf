// The comparisons and strict number readers run on every field of large zones and lease
// files. Each benchmark also reports "allocs" per call, which must stay 0.

#include "foundation/qvStringUtils.h"

#include "lib/qvBenchAllocations.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using qvbench::gAllocations;

namespace su = qvStringUtils;

// Names of the shape a zone holds: a shared suffix, differences late and in letter case.
// Exactly 64, so that the benchmarks pick pairs with a mask rather than a division.
std::vector<std::string> makeNames() {
    std::vector<std::string> theNames;
    for (int i = 0; i < 64; ++i) {
        // 7919 shares no factor with 1000, so the 64 host numbers all differ: i = 1 gives
        // host-919.Subnet-1.example.COM, i = 2 gives host-838.Subnet-2.example.COM.
        theNames.push_back("host-" + std::to_string(i * 7919 % 1000) + ".Subnet-" + std::to_string(i % 8) +
                           ".example.COM");
    }
    return theNames;
}

// Callers fetch the list before runCounted reads the counter, so building the names does not show
// up as allocations.
const std::vector<std::string>& names() {
    static const std::vector<std::string> theNames = makeNames();
    return theNames;
}

// Runs the body once per iteration and reports the growth of the allocation counter divided by the
// iterations: one allocation in each call shows as 1. Strings a benchmark makes before calling
// this are not counted, but anything allocated inside the body is.
template <typename Body>
void runCounted(benchmark::State& ioState, Body inBody) {
    const std::size_t theBefore = gAllocations.load();
    for (auto _ : ioState) inBody();
    ioState.counters["allocs"] =
        benchmark::Counter(static_cast<double>(gAllocations.load() - theBefore), benchmark::Counter::kAvgIterations);
}

void BM_CompareStringNoCase(benchmark::State& ioState) {
    const auto& theNames = names();
    std::size_t i = 0;
    runCounted(ioState, [&] {
        const std::string& a = theNames[i & 63];
        // The neighbour in the list, wrapping at the end: index 63 is paired with 0.
        const std::string& b = theNames[(i + 1) & 63];
        benchmark::DoNotOptimize(su::compareString(a.c_str(), b.c_str()));
        ++i;
    });
}
BENCHMARK(BM_CompareStringNoCase);

// The two names differ in letter case alone, so a comparison that ignores case finds no early
// difference and has to go through all 24 characters.
void BM_CompareStringNoCaseEqual(benchmark::State& ioState) {
    const std::string a = "www.Subnet-3.example.COM";
    const std::string b = "WWW.subnet-3.EXAMPLE.com";
    runCounted(ioState, [&] { benchmark::DoNotOptimize(su::compareString(a.c_str(), b.c_str())); });
}
BENCHMARK(BM_CompareStringNoCaseEqual);

// The same pair as above through the call that takes whole strings, whose lengths are known at the
// start.
void BM_EqualStringNoCase(benchmark::State& ioState) {
    const std::string a = "www.Subnet-3.example.COM";
    const std::string b = "WWW.subnet-3.EXAMPLE.com";
    runCounted(ioState, [&] { benchmark::DoNotOptimize(su::equalString(a, b, false)); });
}
BENCHMARK(BM_EqualStringNoCase);

void BM_EqualStringCase(benchmark::State& ioState) {
    const std::string a = "www.Subnet-3.example.COM";
    // A second string with its own storage, so the contents have to be compared although they are
    // equal.
    const std::string b = "www.Subnet-3.example.COM";
    runCounted(ioState, [&] { benchmark::DoNotOptimize(su::equalString(a, b, true)); });
}
BENCHMARK(BM_EqualStringCase);

void BM_StrToUInt32(benchmark::State& ioState) {
    // The third text is the largest value 32 bits hold. There must be four texts, because the
    // index is cut with & 3.
    const char* const theTexts[] = {"86400", "3600", "4294967295", "1234567"};
    std::size_t i = 0;
    runCounted(ioState, [&] {
        std::uint32_t theValue = 0;
        benchmark::DoNotOptimize(su::strToUInt32(theTexts[i++ & 3], theValue));
        benchmark::DoNotOptimize(theValue);
    });
}
BENCHMARK(BM_StrToUInt32);

void BM_StrToInt64Junk(benchmark::State& ioState) {
    // None is a plain number within range: trailing letters, one below the smallest 64-bit value,
    // a leading space, a comma. This measures the refusing paths.
    const char* const theTexts[] = {"12ab", "-9223372036854775809", " 5", "1,000"};
    std::size_t i = 0;
    runCounted(ioState, [&] {
        std::int64_t theValue = 0;
        benchmark::DoNotOptimize(su::strToInt64(theTexts[i++ & 3], theValue));
    });
}
BENCHMARK(BM_StrToInt64Junk);

void BM_StrToUInt16String(benchmark::State& ioState) {
    // The largest value that 16 bits hold, so the range check is met at its edge.
    const std::string theText = "65535";
    runCounted(ioState, [&] {
        std::uint16_t theValue = 0;
        benchmark::DoNotOptimize(su::strToUInt16(theText, theValue));
    });
}
BENCHMARK(BM_StrToUInt16String);

void BM_StrToTTL(benchmark::State& ioState) {
    // Plain seconds beside a text with units, 1w2d3h4m5s, which is 788,645 seconds. The last is
    // one more than the signed 32-bit result can hold.
    const std::string theTexts[] = {"3600", "1w2d3h4m5s", "86400", "2147483648"};
    std::size_t i = 0;
    runCounted(ioState, [&] {
        std::int32_t theSeconds = 0;
        const std::string& theText = theTexts[i++ & 3];
        benchmark::DoNotOptimize(su::strToTTL(theText.data(), theText.size(), theSeconds));
    });
}
BENCHMARK(BM_StrToTTL);

}  // namespace
