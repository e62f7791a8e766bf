// One-record changes to a large static zone through the delegate base's UpdateZone, beside the
// same change made with the libraries alone: the master-file parser reads the file, one record is
// added, the collection is written to a file beside it, synced and renamed over it. That is what
// a change costs without anything kept between changes; the ratios are printed after the table.
//
// Changes in a row find the zone parsed; a change after an outside edit (a line appended by
// another program, as an editor or a script would) finds the file changed and reads it again.

#include "support/qvTestSupport.h"
#include "support/tyTestDelegate.h"
#include "tyBenchZones.h"

#include "dns/qvRecordTypes.h"
#include "foundation/qvException.h"
#include "foundation/qvFileIdentity.h"
#include "foundation/qvStream.h"
#include "parser/qvMasterFileParser.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

qvResourceRecord newRecord(const std::string& inPrefix, int inRound) {
    return qvResourceRecord(nullptr, inPrefix + std::to_string(inRound), "", kARecord,
                            "192.0.2." + std::to_string(inRound % 250 + 1), "", 0, true);
}

struct Zone {
    std::string itsName;
    std::string itsFile;
    std::string itsAnchorFile;
};

struct World {
    qvtest::TempDir itsDir;
    std::shared_ptr<qvtest::DelegateBehaviour> itsBehaviour = std::make_shared<qvtest::DelegateBehaviour>();
    std::unique_ptr<qvtest::TestDelegate> itsDelegate;
    std::map<int, Zone> itsZones;
    World() {
        itsBehaviour->baseZoneWork = true;
        itsDelegate = std::make_unique<qvtest::TestDelegate>(
            qvtest::localServer(), std::make_shared<qvtest::DelegateJournal>(), itsBehaviour);
    }
    const Zone& zone(int inRecords) {
        auto theFound = itsZones.find(inRecords);
        if (theFound != itsZones.end()) return theFound->second;
        Zone theZone;
        theZone.itsName = "z" + std::to_string(inRecords) + ".test";
        theZone.itsFile = itsDir.file("db." + theZone.itsName);
        theZone.itsAnchorFile = itsDir.file("anchor." + theZone.itsName);
        const std::string theText = benchZoneText(theZone.itsName + ".", inRecords);
        qvtest::writeFile(theZone.itsFile, theText);
        qvtest::writeFile(theZone.itsAnchorFile, theText);
        tyZone theDescriptor;
        theDescriptor.setZoneID(qvZoneIdentifier("", theZone.itsName, "", ""));
        theDescriptor.setZoneType(0);
        theDescriptor.setUpdateMode(1);
        theDescriptor.setEnabled(1);
        theDescriptor.setZoneFile(theZone.itsFile);
        itsDelegate->publishZone(theDescriptor);
        return itsZones.emplace(inRecords, theZone).first->second;
    }
    void update(const Zone& inZone, const qvResourceRecord& inRecord) {
        qvRecordChangeList theChanges;
        theChanges.addCreate(inRecord, -1, -1, 0);
        tyZoneModInfo theInfo;
        bool theFailed = false;
        std::vector<tyFailedRecordChange> theFailures;
        itsDelegate->updateZone(qvZoneIdentifier("", inZone.itsName, "", ""), theChanges, false, theInfo, theFailed,
                                theFailures);
        if (!theFailures.empty()) throw std::runtime_error("the change failed");
    }
};

World& world() {
    static World theWorld;
    return theWorld;
}

// Mean seconds per run, by figure name.
std::map<std::string, double> gSeconds;
// Seconds of every run of the changes in a row, for the first against the last.
std::map<std::string, std::vector<double>> gRuns;

double since(std::chrono::steady_clock::time_point inStart) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - inStart).count();
}

void note(benchmark::State& ioState, const std::string& inName, double inSeconds) {
    ioState.SetIterationTime(inSeconds);
    gSeconds[inName] += inSeconds / static_cast<double>(ioState.max_iterations);
    gRuns[inName].push_back(inSeconds);
}

// Another program appends a record to the zone file in place.
void editOutside(const std::string& inFile, int inRound) {
    std::ofstream theStream(inFile, std::ios::app | std::ios::binary);
    theStream << "outside" << inRound << "\tIN\tA\t192.0.2.9\n";
}

void BM_UpdateInARow(benchmark::State& ioState) {
    const int theRecords = static_cast<int>(ioState.range(0));
    World& theWorld = world();
    const Zone& theZone = theWorld.zone(theRecords);
    theWorld.update(theZone, newRecord("warm", 0));  // parses once
    int theRound = 0;
    for (auto _ : ioState) {
        const qvResourceRecord theRecord = newRecord("row", ++theRound);
        const auto theStart = std::chrono::steady_clock::now();
        theWorld.update(theZone, theRecord);
        note(ioState, "row" + std::to_string(theRecords), since(theStart));
    }
}
BENCHMARK(BM_UpdateInARow)->Arg(100000)->Arg(1000000)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_UpdateAfterOutsideEdit(benchmark::State& ioState) {
    const int theRecords = static_cast<int>(ioState.range(0));
    World& theWorld = world();
    const Zone& theZone = theWorld.zone(theRecords);
    int theRound = 0;
    for (auto _ : ioState) {
        editOutside(theZone.itsFile, ++theRound);
        const qvResourceRecord theRecord = newRecord("edit", theRound);
        const auto theStart = std::chrono::steady_clock::now();
        theWorld.update(theZone, theRecord);
        note(ioState, "edit" + std::to_string(theRecords), since(theStart));
    }
}
BENCHMARK(BM_UpdateAfterOutsideEdit)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The anchor: read, change and write the file with the libraries and nothing kept.
void BM_LibraryReadChangeWrite(benchmark::State& ioState) {
    const int theRecords = static_cast<int>(ioState.range(0));
    World& theWorld = world();
    const Zone& theZone = theWorld.zone(theRecords);
    const std::string theOrigin = theZone.itsName + ".";
    int theRound = 0;
    for (auto _ : ioState) {
        const qvResourceRecord theRecord = newRecord("lib", ++theRound);
        const auto theStart = std::chrono::steady_clock::now();
        qvRecordCollection theCollection;
        theCollection.setDomainName(theOrigin, false);
        {
            std::ifstream theIn(theZone.itsAnchorFile, std::ios::binary);
            qvMasterFileParser theParser(&theIn, theZone.itsAnchorFile, theOrigin, false, false);
            theParser.itsKeepDirectives = true;
            theParser.itsKeepEmptyLines = true;
            theParser.parse(theCollection, true);
        }
        theCollection.addRecord(theRecord, -1, kAnswerSection);
        theCollection.incrementSerial();
        const std::string theTemporary = qvStream::createTemporaryBeside(theZone.itsAnchorFile);
        {
            std::ofstream theOut(theTemporary, std::ios::binary | std::ios::trunc);
            theCollection.writeZoneFile(theOut, true);
            if (!theOut.flush()) throw std::runtime_error("the anchor's write failed");
        }
        const int theFd = ::open(theTemporary.c_str(), O_RDONLY | O_CLOEXEC);
        if (theFd < 0 || ::fsync(theFd) != 0) throw std::runtime_error("the anchor's sync failed");
        ::close(theFd);
        if (::rename(theTemporary.c_str(), theZone.itsAnchorFile.c_str()) != 0)
            throw std::runtime_error("the anchor's rename failed");
        note(ioState, "anchor" + std::to_string(theRecords), since(theStart));
    }
}
BENCHMARK(BM_LibraryReadChangeWrite)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

double meanOf(const std::vector<double>& inRuns, std::size_t inFrom, std::size_t inTo) {
    double theSum = 0;
    for (std::size_t i = inFrom; i < inTo; ++i) theSum += inRuns[i];
    return inTo > inFrom ? theSum / static_cast<double>(inTo - inFrom) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    for (const int theRecords : {100000, 1000000}) {
        const std::string theSize = std::to_string(theRecords);
        const double theAnchor = gSeconds["anchor" + theSize];
        if (theAnchor <= 0) continue;
        for (const auto& [theKey, theText] : {std::pair<std::string, const char*>{"row", "in a row"},
                                              std::pair<std::string, const char*>{"edit", "after an outside edit"}}) {
            const auto theFound = gSeconds.find(theKey + theSize);
            if (theFound == gSeconds.end()) continue;
            std::printf("%s records: one change %s %.1f ms, library read-change-write %.1f ms, ratio %.2f\n",
                        theSize.c_str(), theText, theFound->second * 1000, theAnchor * 1000,
                        theFound->second / theAnchor);
        }
        const std::vector<double>& theRow = gRuns["row" + theSize];
        if (theRow.size() >= 10)
            std::printf("%s records: changes in a row, first five %.1f ms, last five %.1f ms each\n", theSize.c_str(),
                        meanOf(theRow, 0, 5) * 1000, meanOf(theRow, theRow.size() - 5, theRow.size()) * 1000);
    }
    return 0;
}
