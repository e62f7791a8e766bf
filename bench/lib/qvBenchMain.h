#pragma once
// The main of a benchmark program that prints through a reporter of its own: what the benchmarks
// share is made first, so that no benchmark's figure holds it.

#include <benchmark/benchmark.h>

#include <utility>

namespace qvbench {

template <typename Reporter, typename Prepare>
int runBenchmarks(int inArgc, char** inArgv, Prepare&& inPrepare) {
    benchmark::Initialize(&inArgc, inArgv);
    std::forward<Prepare>(inPrepare)();
    Reporter theReporter;
    benchmark::RunSpecifiedBenchmarks(&theReporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace qvbench
