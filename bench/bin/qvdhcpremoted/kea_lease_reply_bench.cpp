// "lease4-get-all" of a Kea service holding 100,000 leases (a reply of some 20 MB), through the
// delegate over the real Control Agent (getAllLeases: the request, the reply and its conversion
// into lease records), beside curl posting the same command to the same agent in the same run.
// The delegate gives an agent 10 s per request: this shows how much of that a large reply takes.

#include "kea/rkKeaServerDelegate.h"

#include "rkKeaBenchSite.h"
#include "support/qvTestSupport.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <ctime>
#include <memory>
#include <string>

namespace {

constexpr int kLeases = 100000;

struct Site : rkkeabench::KeaSite {
    Site() {
        itsKea.service()["subnet4"] = {{{"id", 1}, {"subnet", "10.0.0.0/8"}}};
        // The memfile as Kea writes it, loaded when the service starts.
        std::string theFile = "address,hwaddr,client_id,valid_lifetime,expire,subnet_id,fqdn_fwd,fqdn_rev,hostname,"
                              "state,user_context\n";
        const long theExpiry = static_cast<long>(std::time(nullptr)) + 86400 * 30;
        for (int i = 0; i < kLeases; ++i)
            theFile += fmt::format("10.{}.{}.{},0a:00:00:{:02x}:{:02x}:{:02x},,7200,{},1,0,0,host-{}.example,0,\n",
                                   1 + i / 65536, i / 256 % 256, i % 256, i >> 16 & 255, i >> 8 & 255, i & 255,
                                   theExpiry, i);
        qvtest::writeFile(itsKea.dir().file("leases4.csv"), theFile);
        start(true);
        itsDelegate = std::make_unique<rkKeaServerDelegate>(serverInfo(true), &itsPreferences);
    }
    std::unique_ptr<rkKeaServerDelegate> itsDelegate;
};

Site& site() { return rkkeabench::theSite<Site>(); }

void BM_DelegateGetAllLeases(benchmark::State& ioState) {
    Site& theSite = site();
    for (auto _ : ioState) {
        std::vector<rkLease> theLeases;
        try {
            theSite.itsDelegate->getAllLeases(theLeases, 4);
        } catch (const std::exception& theError) {
            ioState.SkipWithError(theError.what());
            break;
        }
        if (theLeases.size() != static_cast<std::size_t>(kLeases)) {
            ioState.SkipWithError(fmt::format("{} leases", theLeases.size()).c_str());
            break;
        }
    }
    ioState.SetItemsProcessed(ioState.iterations() * kLeases);
}
BENCHMARK(BM_DelegateGetAllLeases)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CurlLeaseGetAll(benchmark::State& ioState) {
    Site& theSite = site();
    const std::string theCommand = "curl -s -o " + theSite.itsDir.file("reply.json") + " -w '%{size_download}' -X POST "
                                   "-H 'Content-Type: application/json' -d "
                                   "'{\"command\":\"lease4-get-all\",\"service\":[\"dhcp4\"]}' http://127.0.0.1:" +
                                   std::to_string(theSite.itsAgent.port()) + "/";
    std::size_t theBytes = 0;
    for (auto _ : ioState) {
        int theStatus = -1;
        const std::string theSize = qvtest::runCommand(theCommand, &theStatus);
        if (theStatus != 0) {
            ioState.SkipWithError("curl failed");
            break;
        }
        theBytes = std::stoul(theSize);
    }
    ioState.counters["reply_MB"] = static_cast<double>(theBytes) / 1e6;
    ioState.SetItemsProcessed(ioState.iterations() * kLeases);
}
BENCHMARK(BM_CurlLeaseGetAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
