// getNetworkClients of 50,000 clients in 100 pages of 500 from the Dashboard stand-in, beside
// curl fetching the same 100 addresses with the same headers in the same run: once over one kept
// connection and once with "Connection: close" (our client opens one connection per request).

#include "meraki/MerakiAPI.h"

#include "MerakiBenchSupport.h"
#include "support/qvMerakiStandin.h"
#include "support/qvTestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;
using namespace merakibench;

constexpr int kClients = 50000;
constexpr int kPerPage = 500;

json account() {
    json theClients = json::array();
    for (int i = 0; i < kClients; ++i) {
        const std::string theId = "k" + std::to_string(i);
        char theMac[32];
        std::snprintf(theMac, sizeof theMac, "02:00:00:%02x:%02x:%02x", (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
        theClients.push_back({{"id", theId}, {"mac", theMac}, {"description", "host-" + std::to_string(i)},
                              {"ip", "10." + std::to_string((i >> 16) & 0xFF) + "." + std::to_string((i >> 8) & 0xFF) + "." +
                                         std::to_string(i & 0xFF)},
                              {"ip6", nullptr}, {"user", nullptr}, {"manufacturer", "Velmora"}, {"os", nullptr},
                              {"recentDeviceName", "MX"}, {"ssid", nullptr}, {"status", "Online"},
                              {"firstSeen", "2024-03-01T00:00:00Z"}, {"lastSeen", "2024-03-07T00:00:00Z"}, {"vlan", "12"}});
    }
    json theData;
    theData["keys"] = {kKey};
    theData["now"] = "2024-03-08T00:00:00Z";
    theData["organizations"] = json::array({{{"id", "1"}, {"name", "O"}}});
    theData["networks"] = json::array({{{"id", "N_1"}, {"name", "HQ"}, {"organizationId", "1"}, {"productTypes", {"appliance"}}}});
    theData["clients"]["N_1"] = std::move(theClients);
    return theData;
}

void BM_NetworkClients(benchmark::State& ioState) {
    qvtest::MerakiStandin theStandin;
    theStandin.load(account());
    const meraki::MerakiAPI theAPI("25.2.0", makeHTTPClient(theStandin), theStandin.baseURL());
    const meraki::QueryParameters theParameters{{"timespan", "604800"}, {"perPage", std::to_string(kPerPage)}};

    // A first fetch fills the stand-in's page cache and gives the addresses curl fetches.
    if (theAPI.getNetworkClients("N_1", theParameters).size() != static_cast<std::size_t>(kClients))
        throw std::runtime_error("unexpected client count");
    const std::vector<std::string> theURLs = loggedURLs(theStandin);
    if (theURLs.size() != kClients / kPerPage) throw std::runtime_error("unexpected page count");
    const std::string theKept = curlConfig(theStandin, theURLs, "bench_kept", false);
    const std::string theClose = curlConfig(theStandin, theURLs, "bench_close", true);

    double theOurs = 0, theCurlKept = 0, theCurlClose = 0;
    for (auto _ : ioState) {
        std::size_t theCount = 0;
        const double theSeconds = secondsOf([&] { theCount = theAPI.getNetworkClients("N_1", theParameters).size(); });
        if (theCount != static_cast<std::size_t>(kClients)) throw std::runtime_error("unexpected client count");
        ioState.SetIterationTime(theSeconds);
        theOurs += theSeconds;
        theCurlKept += secondsOf([&] { runCurl(theKept); });
        theCurlClose += secondsOf([&] { runCurl(theClose); });
    }
    const double theRuns = static_cast<double>(ioState.iterations());
    ioState.counters["ours_clients_per_s"] = kClients * theRuns / theOurs;
    ioState.counters["curl_kept_clients_per_s"] = kClients * theRuns / theCurlKept;
    ioState.counters["curl_close_clients_per_s"] = kClients * theRuns / theCurlClose;
    // Above 1: ours is faster.
    ioState.counters["ratio_vs_curl_kept"] = theCurlKept / theOurs;
    ioState.counters["ratio_vs_curl_close"] = theCurlClose / theOurs;
    std::remove(theKept.c_str());
    std::remove(theClose.c_str());
}

BENCHMARK(BM_NetworkClients)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
