// Address reading and printing at zone and lease-file rates: every A, AAAA and PTR record of a
// zone and every lease of a lease file goes through setFromText once.

#include "foundation/qvIPAddress.h"
#include "foundation/qvIPv6.h"
#include "foundation/qvStateMachine.h"
#include "foundation/qvStringUtils.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Texts per form. The readers wrap their index with % kTexts, and a power of two lets the compiler
// do that with a mask instead of a division.
constexpr std::size_t kTexts = 4096;

// The order is the index into the lists that texts() fills: theAll[0] is dottedQuad, theAll[3] is
// ip6Arpa. A change here needs the same change there.
enum class Form { dottedQuad, ipv6, inAddrArpa, ip6Arpa };

// A fixed mix of realistic texts, so that branch prediction sees varied input.
const std::vector<std::string>& texts(Form inForm) {
    // Built on the first call and kept, so references to the lists stay valid. The benchmarks
    // fetch their list before the timed loop, which keeps this work out of the figures.
    static const auto kAll = [] {
        std::vector<std::vector<std::string>> theAll(4);
        // The fixed seed yields the same random sequence in every run, so results can be compared
        // from one run to the next.
        std::mt19937 theRandom(1234);
        for (std::size_t theIndex = 0; theIndex < kTexts; ++theIndex) {
            const qvIPv6 theIPv4(theRandom() % 256, theRandom() % 256, theRandom() % 256, theRandom() % 256);
            std::uint8_t theBytes[16] = {0x20, 0x01, 0x0d, 0xb8};
            // Bytes 4 to 7 are always random; each later byte is random about one time in three
            // and otherwise zero. That gives runs of zero bytes of varied length and place.
            for (int theByte = 4; theByte < 16; ++theByte)
                theBytes[theByte] = (theByte < 8 || theRandom() % 3 == 0) ? static_cast<std::uint8_t>(theRandom()) : 0;
            qvIPv6 theIPv6;
            theIPv6.setAddress(theBytes);
            theAll[0].push_back(theIPv4.toString(true));
            theAll[1].push_back(theIPv6.toString(true));
            theAll[2].push_back(theIPv4.getArpaFormat());
            theAll[3].push_back(theIPv6.getArpaFormat());
        }
        return theAll;
    }();
    return kAll[static_cast<int>(inForm)];
}

// One address object takes every text in turn, so the loop measures reading and not construction.
// Both the result and the address are kept alive, or the compiler could drop the work.
void BM_IPv4SetFromText(benchmark::State& ioState, Form inForm) {
    const auto& theTexts = texts(inForm);
    std::size_t theIndex = 0;
    qvIPAddress theAddress;
    for (auto _ : ioState) {
        const std::string& theText = theTexts[theIndex++ % kTexts];
        benchmark::DoNotOptimize(theAddress.setFromText(theText.data(), static_cast<unsigned>(theText.size())));
        benchmark::DoNotOptimize(theAddress);
    }
    ioState.SetItemsProcessed(static_cast<std::int64_t>(ioState.iterations()));
}

void BM_IPv6SetFromText(benchmark::State& ioState, Form inForm) {
    const auto& theTexts = texts(inForm);
    std::size_t theIndex = 0;
    qvIPv6 theAddress;
    for (auto _ : ioState) {
        // This reader gets a null-terminated text and must find the end itself, while the IPv4 one
        // above is given the length.
        benchmark::DoNotOptimize(theAddress.setFromText(theTexts[theIndex++ % kTexts].c_str()));
        benchmark::DoNotOptimize(theAddress);
    }
    ioState.SetItemsProcessed(static_cast<std::int64_t>(ioState.iterations()));
}

void BM_IPv6ToText(benchmark::State& ioState, Form inForm) {
    std::vector<qvIPv6> theAddresses;
    // All texts are read into addresses before the loop, so that only the printing is timed.
    for (const std::string& theText : texts(inForm)) theAddresses.emplace_back(theText);
    std::size_t theIndex = 0;
    // Room for the longest IPv6 text, eight groups of four digits with seven colons, 39
    // characters, and a terminating null.
    char theBuffer[40];
    for (auto _ : ioState) {
        benchmark::DoNotOptimize(theAddresses[theIndex++ % kTexts].toText(theBuffer, true));
        // Makes the compiler assume that memory is read here, so the characters written to
        // theBuffer count as used.
        benchmark::ClobberMemory();
    }
    ioState.SetItemsProcessed(static_cast<std::int64_t>(ioState.iterations()));
}

void BM_IsIPv4Address(benchmark::State& ioState) {
    const auto& theTexts = texts(Form::dottedQuad);
    std::size_t theIndex = 0;
    for (auto _ : ioState) benchmark::DoNotOptimize(qvStringUtils::isIPv4Address(theTexts[theIndex++ % kTexts]));
    ioState.SetItemsProcessed(static_cast<std::int64_t>(ioState.iterations()));
}

void BM_DNSName(benchmark::State& ioState) {
    const std::string theName = "host-17.dept.example-corp.com.";
    for (auto _ : ioState) {
        // Made anew for each name, so its construction is part of the measured cost.
        qvDNSStateMachine theMachine(false);
        benchmark::DoNotOptimize(theMachine.process(theName.data(), theName.size()));
    }
    ioState.SetItemsProcessed(static_cast<std::int64_t>(ioState.iterations()));
}

BENCHMARK_CAPTURE(BM_IPv4SetFromText, dottedQuad, Form::dottedQuad);
BENCHMARK_CAPTURE(BM_IPv4SetFromText, inAddrArpa, Form::inAddrArpa);
// The IPv6 reader gets all four forms, the IPv4 reader the two made from IPv4 addresses. Both see
// the same texts, so their figures for a shared form can be set side by side.
BENCHMARK_CAPTURE(BM_IPv6SetFromText, dottedQuad, Form::dottedQuad);
BENCHMARK_CAPTURE(BM_IPv6SetFromText, ipv6, Form::ipv6);
BENCHMARK_CAPTURE(BM_IPv6SetFromText, inAddrArpa, Form::inAddrArpa);
BENCHMARK_CAPTURE(BM_IPv6SetFromText, ip6Arpa, Form::ip6Arpa);
BENCHMARK_CAPTURE(BM_IPv6ToText, dottedQuad, Form::dottedQuad);
BENCHMARK_CAPTURE(BM_IPv6ToText, ipv6, Form::ipv6);
BENCHMARK(BM_IsIPv4Address);
BENCHMARK(BM_DNSName);

}  // namespace
