// Zone files as the delegate base reads and changes them, beside Debian's tools doing the same
// to named: GetZone of a cached zone of 1,000,000 records beside "dig axfr" of it, and an update
// of 10,000 record creations on a zone of 100,000 records (written to a new zone file) beside
// nsupdate sending them to a dynamic zone. The ratios are printed after the table.

#include "support/qvNamedFixture.h"
#include "support/tyTestDelegate.h"
#include "tyBenchZones.h"

#include "dns/qvRecordTypes.h"
#include "settings/orvoDNSServiceCapabilities.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

struct World {
    qvtest::NamedServer itsNamed;
    qvtest::NamedServer::Key itsKey;
    std::shared_ptr<qvtest::DelegateBehaviour> itsBehaviour = std::make_shared<qvtest::DelegateBehaviour>();
    std::unique_ptr<qvtest::TestDelegate> itsDelegate;
    World() {
        itsKey = itsNamed.addKey("bench-key", "hmac-sha256");
        itsNamed.addZone({"big.test.", benchZoneText("big.test.", 1000000), "any;", ""});
        itsNamed.addZone({"dyn.test.", benchZoneText("dyn.test.", 100000), "any;", "key bench-key;"});
        std::string theError;
        if (!itsNamed.start(&theError)) throw std::runtime_error(theError);
        itsBehaviour->baseZoneWork = true;
        itsDelegate = std::make_unique<qvtest::TestDelegate>(
            qvtest::localServer(), std::make_shared<qvtest::DelegateJournal>(), itsBehaviour);
        for (const char* theName : {"big.test", "upd.test"}) {
            tyZone theZone;
            theZone.setZoneID(qvZoneIdentifier("", theName, "", ""));
            theZone.setZoneType(0);
            theZone.setUpdateMode(1);
            theZone.setEnabled(1);
            theZone.setZoneFile(std::string(theName) == "big.test" ? itsNamed.dir().file("db.big.test.zone")
                                                                     : itsNamed.dir().file("upd.db"));
            itsDelegate->publishZone(theZone);
        }
        qvtest::writeFile(itsNamed.dir().file("upd.db"), benchZoneText("upd.test.", 100000));
    }
};

World& world() {
    static World theWorld;
    return theWorld;
}

std::map<std::string, double> gSeconds;

void note(benchmark::State& ioState, const std::string& inName, double inSeconds) {
    ioState.SetIterationTime(inSeconds);
    gSeconds[inName] += inSeconds / static_cast<double>(ioState.max_iterations);
}

void BM_GetZoneCached1M(benchmark::State& ioState) {
    World& theWorld = world();
    const qvZoneIdentifier theID("", "big.test", "", "");
    {
        qvRecordCollection theWarm;
        tyZoneModInfo theInfo;
        theWorld.itsDelegate->getZone(theID, theWarm, false, theInfo, true);  // parses once
    }
    for (auto _ : ioState) {
        const auto theStart = std::chrono::steady_clock::now();
        qvRecordCollection theRecords;
        tyZoneModInfo theInfo;
        theWorld.itsDelegate->getZone(theID, theRecords, false, theInfo, true);
        benchmark::DoNotOptimize(theRecords.recordCount());
        note(ioState, "getzone", std::chrono::duration<double>(std::chrono::steady_clock::now() - theStart).count());
    }
}
BENCHMARK(BM_GetZoneCached1M)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_DigAXFR1M(benchmark::State& ioState) {
    World& theWorld = world();
    for (auto _ : ioState) {
        const auto theStart = std::chrono::steady_clock::now();
        const std::string theOutput = theWorld.itsNamed.dig("+noall +answer axfr big.test. > /dev/null");
        benchmark::DoNotOptimize(theOutput.size());
        note(ioState, "axfr", std::chrono::duration<double>(std::chrono::steady_clock::now() - theStart).count());
    }
}
BENCHMARK(BM_DigAXFR1M)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_UpdateZone10kOn100k(benchmark::State& ioState) {
    World& theWorld = world();
    const qvZoneIdentifier theID("", "upd.test", "", "");
    int theRound = 0;
    for (auto _ : ioState) {
        qvRecordChangeList theChanges;
        for (int i = 0; i < 10000; ++i)
            theChanges.addCreate(qvResourceRecord(nullptr, "n" + std::to_string(theRound) + "-" + std::to_string(i), "",
                                                  kARecord, "192.0.2." + std::to_string(i % 250 + 1), "", 0, true),
                                 -1, -1, i);
        ++theRound;
        const auto theStart = std::chrono::steady_clock::now();
        tyZoneModInfo theInfo;
        bool theFailed = false;
        std::vector<tyFailedRecordChange> theFailures;
        theWorld.itsDelegate->updateZone(theID, theChanges, false, theInfo, theFailed, theFailures);
        note(ioState, "update", std::chrono::duration<double>(std::chrono::steady_clock::now() - theStart).count());
        if (!theFailures.empty()) ioState.SkipWithError("changes failed");
    }
}
BENCHMARK(BM_UpdateZone10kOn100k)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Nsupdate10kOn100k(benchmark::State& ioState) {
    World& theWorld = world();
    int theRound = 0;
    for (auto _ : ioState) {
        // One nsupdate run; an update message holds at most 64 KiB, so the additions go in 1,000s.
        std::string theScript;
        for (int i = 0; i < 10000; ++i) {
            if (i % 1000 == 0) theScript += "zone dyn.test.\n";
            theScript += "update add n" + std::to_string(theRound) + "-" + std::to_string(i) + ".dyn.test. 3600 IN A 192.0.2." +
                         std::to_string(i % 250 + 1) + "\n";
            if (i % 1000 == 999) theScript += "send\n";
        }
        ++theRound;
        // The fixture's nsupdate puts the server line in front and a last "send" behind.
        const auto theStart = std::chrono::steady_clock::now();
        std::string theOutput;
        const bool theOk = theWorld.itsNamed.nsupdate(theScript, theWorld.itsKey, &theOutput);
        note(ioState, "nsupdate", std::chrono::duration<double>(std::chrono::steady_clock::now() - theStart).count());
        if (!theOk) ioState.SkipWithError(theOutput.c_str());
    }
}
BENCHMARK(BM_Nsupdate10kOn100k)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gSeconds.count("getzone") && gSeconds.count("axfr"))
        std::printf("GetZone (cached, 1M records) / dig axfr: %.3f of the time\n", gSeconds["getzone"] / gSeconds["axfr"]);
    if (gSeconds.count("update") && gSeconds.count("nsupdate"))
        std::printf("UpdateZone (10,000 creations, 100,000 records) / nsupdate: %.3f of the time\n",
                    gSeconds["update"] / gSeconds["nsupdate"]);
    return 0;
}
