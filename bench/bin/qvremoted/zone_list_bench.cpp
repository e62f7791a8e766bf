// The zone map of a large server: a configuration read of 50,000 zones merged into the map when
// 1 % of them changed (the read every 900000 ms), the listing of all of them, and the zone-error
// pass that asks named for the SOA of 10,000 zones in turn. The pass needs named on
// 127.0.0.1:53: bench/zone_check_vs_dig.sh runs it in a private network namespace beside dig.

#include "support/qvTestSupport.h"
#include "support/tyTestDelegate.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kZones = 50000;

// The zone files the listing stamps: real, empty files.
const qvtest::TempDir& zoneDirectory() {
    static const qvtest::TempDir theDir;
    static const bool theMade = [] {
        for (int i = 0; i < kZones; ++i) qvtest::writeFile(theDir.file("db.z" + std::to_string(i)), "");
        return true;
    }();
    (void)theMade;
    return theDir;
}

std::vector<tyZone> zoneList(int inRound) {
    const std::string theDir = zoneDirectory().str();
    std::vector<tyZone> theZones;
    theZones.reserve(kZones);
    for (int i = 0; i < kZones; ++i) {
        tyZone theZone;
        theZone.setZoneID(qvZoneIdentifier(i % 2 ? "inside" : "", "z" + std::to_string(i) + ".bench.test", "", ""));
        theZone.setZoneType(0);
        theZone.setUpdateMode(1);
        theZone.setZoneFile(theDir + "/db.z" + std::to_string(i));
        // Every hundredth zone changes its file from one read to the next.
        if (i % 100 == 0 && inRound % 2) theZone.setZoneFile(theDir + "/./db.z" + std::to_string(i));
        theZones.push_back(std::move(theZone));
    }
    return theZones;
}

std::unique_ptr<qvtest::TestDelegate> delegate() {
    return std::make_unique<qvtest::TestDelegate>(qvtest::localServer(), std::make_shared<qvtest::DelegateJournal>(),
                                                  std::make_shared<qvtest::DelegateBehaviour>());
}

void BM_MergeWithOnePercentChanged(benchmark::State& ioState) {
    const std::vector<tyZone> theLists[2] = {zoneList(0), zoneList(1)};
    const auto theDelegate = delegate();
    theDelegate->mergeNewZoneList(theLists[0], true);
    int theRound = 1;
    for (auto _ : ioState) {
        theDelegate->mergeNewZoneList(theLists[theRound % 2], true);
        ++theRound;
    }
    ioState.counters["zones"] = kZones;
}
BENCHMARK(BM_MergeWithOnePercentChanged)->Unit(benchmark::kMillisecond);

void BM_ListWithStamps(benchmark::State& ioState) {
    const auto theDelegate = delegate();
    theDelegate->mergeNewZoneList(zoneList(0), true);
    for (auto _ : ioState) {
        // Static zones of the local server: each stamp is one file status call.
        std::vector<tyZone> theZones;
        theDelegate->getZones(theZones, false, true, true);
        benchmark::DoNotOptimize(theZones.data());
    }
    ioState.counters["zones"] = kZones;
}
BENCHMARK(BM_ListWithStamps)->Unit(benchmark::kMillisecond);

// The zones named serves, one name a line, from the file QV_BENCH_CHECK_ZONES names.
void BM_ZoneErrorCheckAgainstNamed(benchmark::State& ioState) {
    const char* theList = std::getenv("QV_BENCH_CHECK_ZONES");
    if (theList == nullptr) {
        ioState.SkipWithError("needs named on 127.0.0.1:53: run bench/zone_check_vs_dig.sh");
        return;
    }
    auto theBehaviour = std::make_shared<qvtest::DelegateBehaviour>();
    theBehaviour->baseZoneCheck = true;
    qvtest::TestDelegate theDelegate(qvtest::localServer(), std::make_shared<qvtest::DelegateJournal>(), theBehaviour);
    std::vector<tyZone> theZones;
    std::ifstream theFile(theList);
    for (std::string theName; std::getline(theFile, theName);) {
        tyZone theZone;
        theZone.setZoneID(qvZoneIdentifier("", theName, "", ""));
        theZone.setZoneType(0);
        theZone.setUpdateMode(3);
        theZones.push_back(std::move(theZone));
    }
    theDelegate.mergeNewZoneList(theZones, true);
    for (auto _ : ioState) {
        theDelegate.checkForZoneErrors();
        std::vector<tyZoneError> theErrors;
        theDelegate.getZoneErrors(theErrors);
        if (!theErrors.empty() || theDelegate.getZoneErrorCheckError().getErrorValue() != 0) {
            ioState.SkipWithError("named did not answer every zone");
            return;
        }
    }
    ioState.counters["zones"] = static_cast<double>(theZones.size());
}
BENCHMARK(BM_ZoneErrorCheckAgainstNamed)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
