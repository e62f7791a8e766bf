// A whole zone by AXFR from a local named into a record collection, as the delegates fetch it.
// bench/axfr_vs_dig.sh sets up named with the zone and runs this beside dig; on its own the
// benchmark needs QV_AXFR_PORT and QV_AXFR_ZONE (and QV_AXFR_KEY "algorithm:name:base64" for the
// signed run).

#include "dns/qvRecordCollection.h"
#include "dns/qvZoneTransferrer.h"
#include "foundation/qvEncoding.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

void BM_AxfrFromNamed(benchmark::State& ioState) {
    const char* thePort = std::getenv("QV_AXFR_PORT");
    const char* theZone = std::getenv("QV_AXFR_ZONE");
    const char* theKeyText = std::getenv("QV_AXFR_KEY");
    const bool theSigned = ioState.range(0) != 0;
    if (!thePort || !theZone || (theSigned && !theKeyText)) {
        ioState.SkipWithError("needs QV_AXFR_PORT, QV_AXFR_ZONE and QV_AXFR_KEY (see bench/axfr_vs_dig.sh)");
        return;
    }
    std::unique_ptr<qvTSigKey> theKey;
    if (theSigned) {
        const std::string theText(theKeyText);
        const std::size_t theFirst = theText.find(':');
        const std::size_t theSecond = theText.find(':', theFirst + 1);
        theKey = std::make_unique<qvTSigKey>(theText.substr(theFirst + 1, theSecond - theFirst - 1),
                                             theText.substr(0, theFirst),
                                             qv::crypto::base64Decode(theText.substr(theSecond + 1)));
    }
    std::uint32_t theRecords = 0;
    for (auto _ : ioState) {
        auto theCollection = std::make_unique<qvRecordCollection>();
        qvZoneTransferrer theTransferrer(qvIPv6("127.0.0.1"), static_cast<std::uint16_t>(std::atoi(thePort)), 600000);
        theTransferrer.setOption(1);
        if (theKey) theTransferrer.setTSIGKey(*theKey);
        qvEDNSInfo theEDNS;
        if (!theTransferrer.transferZone(theZone, *theCollection, theEDNS)) {
            ioState.SkipWithError(theTransferrer.getLastError().text().c_str());
            break;
        }
        theRecords = theCollection->recordCount();
        // Releasing the zone is the caller's business, not the transfer's.
        ioState.PauseTiming();
        theCollection.reset();
        ioState.ResumeTiming();
    }
    ioState.counters["records"] = theRecords;
    ioState.counters["records_per_second"] =
        benchmark::Counter(static_cast<double>(theRecords), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AxfrFromNamed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
