// Forwarded calls through the server controller against the plainest registry there could be:
// a std::map under a std::shared_mutex. 50 servers; while both run, a thread replaces the
// system settings every millisecond (each replacement visits every delegate under the map's read
// lock). The ratios are printed after the table.

#include "tyBenchDelegate.h"
#include "tyServerController.h"

#include "runtime/qvThread.h"

#include "lib/qvBenchRatioReporter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <thread>

namespace {

constexpr std::uint32_t kServers = 50;

tyServerController& controller() {
    static tyServerController* theController = [] {
        auto* theNew = new tyServerController();
        theNew->setDelegateCreator(6, [](const tyServerInfo& inInfo) -> std::unique_ptr<tyServerDelegate> {
            return std::make_unique<tyBenchDelegate>(inInfo);
        });
        for (std::uint32_t i = 0; i < kServers; ++i) {
            tyServerInfo theInfo;
            theInfo.serverType = 6;
            theInfo.name = "account-" + std::to_string(i);
            theNew->addServer(theInfo);
        }
        return theNew;
    }();
    return *theController;
}

struct PlainRegistry {
    std::shared_mutex itsLock;
    std::map<std::uint32_t, std::shared_ptr<tyServerDelegate>> itsMap;
};

PlainRegistry& plainRegistry() {
    static PlainRegistry* theRegistry = [] {
        auto* theNew = new PlainRegistry();
        for (const auto& [theID, theDelegate] : controller().getDelegates()) theNew->itsMap[theID] = theDelegate;
        return theNew;
    }();
    return *theRegistry;
}

void BM_ControllerForwardedCall(benchmark::State& ioState) {
    tyServerController& theController = controller();
    std::uint32_t theID = static_cast<std::uint32_t>(ioState.thread_index()) % kServers;
    for (auto _ : ioState) {
        benchmark::DoNotOptimize(theController.getServiceStatus(theID + 1));
        theID = (theID + 1) % kServers;
    }
    ioState.SetItemsProcessed(ioState.iterations());
}

void BM_PlainMapForwardedCall(benchmark::State& ioState) {
    PlainRegistry& theRegistry = plainRegistry();
    std::uint32_t theID = static_cast<std::uint32_t>(ioState.thread_index()) % kServers;
    for (auto _ : ioState) {
        std::shared_ptr<tyServerDelegate> theDelegate;
        {
            std::shared_lock<std::shared_mutex> theLock(theRegistry.itsLock);
            const auto theFound = theRegistry.itsMap.find(theID + 1);
            if (theFound != theRegistry.itsMap.end()) theDelegate = theFound->second;
        }
        benchmark::DoNotOptimize(theDelegate->getServiceStatus());
        theID = (theID + 1) % kServers;
    }
    ioState.SetItemsProcessed(ioState.iterations());
}

BENCHMARK(BM_ControllerForwardedCall)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_PlainMapForwardedCall)->Threads(1)->Threads(16)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qvThread::registerMainThread();
    benchmark::Initialize(&argc, argv);
    controller();
    plainRegistry();
    std::atomic<bool> theDone{false};
    std::thread theReplacer([&] {
        uloSystemSettings theSettings;
        while (!theDone.load()) {
            controller().setSystemSettings(theSettings);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    qvbench::RatioReporter theReporter("Controller", [](int inThreads, double inRate, double inReference) {
        std::printf("threads %2d: controller %.3g calls/s, plain map %.3g calls/s, ratio %.2f\n", inThreads, inRate,
                    inReference, inRate / inReference);
    });
    benchmark::RunSpecifiedBenchmarks(&theReporter);
    theDone = true;
    theReplacer.join();
    benchmark::Shutdown();
    return 0;
}
