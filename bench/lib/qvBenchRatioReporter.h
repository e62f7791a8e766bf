#pragma once
// The console table, then one line per thread count that sets the rate of the benchmarks under
// measure beside the rate of their reference in the same run: what the round-trip and controller
// benchmarks share. A rate is items per second, of the median where a run has repetitions.

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qvbench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    using Line = std::function<void(int inThreads, double inRate, double inReferenceRate)>;

    // inMeasured: a part of the names of the benchmarks under measure; every other run with a rate
    // is the reference. inLine prints a pair whose reference rate is not 0.
    RatioReporter(std::string inMeasured, Line inLine) : itsMeasured(std::move(inMeasured)), itsLine(std::move(inLine)) {}

    void ReportRuns(const std::vector<Run>& inRuns) override {
        ConsoleReporter::ReportRuns(inRuns);
        for (const Run& theRun : inRuns) {
            if (theRun.run_type == Run::RT_Aggregate && theRun.aggregate_name != "median") continue;
            const auto theRate = theRun.counters.find("items_per_second");
            if (theRate == theRun.counters.end()) continue;
            const bool theMeasured = theRun.benchmark_name().find(itsMeasured) != std::string::npos;
            (theMeasured ? itsRates : itsReferenceRates)[theRun.threads] = theRate->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [theThreads, theRate] : itsRates) {
            const auto theReference = itsReferenceRates.find(theThreads);
            if (theReference == itsReferenceRates.end() || theReference->second == 0) continue;
            itsLine(theThreads, theRate, theReference->second);
        }
    }

private:
    std::string itsMeasured;
    Line itsLine;
    std::map<int, double> itsRates;
    std::map<int, double> itsReferenceRates;
};

}  // namespace qvbench
