// The full read of one organisation with 500 appliance networks (three VLANs and 200 clients
// each) from the Dashboard stand-in, beside curl replaying the same request list in the same
// run: once over one kept connection and once with "Connection: close". Then buildResult of
// that state, and the delegate's full synchronisation, first and second call.

#include "meraki/MerakiDelegate.h"
#include "meraki/MerakiState.h"

#include "MerakiBenchSupport.h"
#include "support/qvMerakiStandin.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;
using namespace merakibench;

constexpr int kNetworks = 500;
constexpr int kClientsPerNetwork = 200;

json vlan(int inNetwork, int inVlan) {
    return {{"id", inVlan}, {"name", "V" + std::to_string(inVlan)},
            {"subnet", "10." + std::to_string(inVlan) + "." + std::to_string(inNetwork % 250) + ".0/24"},
            {"networkId", "N_" + std::to_string(inNetwork)}, {"applianceIp", "10." + std::to_string(inVlan) + "." + std::to_string(inNetwork % 250) + ".1"},
            {"dhcpHandling", "Run a DHCP server"},
            {"fixedIpAssignments", {{"02:00:00:00:00:01", {{"ip", "10." + std::to_string(inVlan) + "." + std::to_string(inNetwork % 250) + ".9"}, {"name", "printer"}}}}},
            {"reservedIpRanges", json::array({{{"start", "10.0.0.200"}, {"end", "10.0.0.210"}, {"comment", "x"}}})},
            {"dnsNameservers", "upstream_dns"}};
}

json account() {
    json theData;
    theData["keys"] = {kKey};
    theData["now"] = "2024-03-08T00:00:00Z";
    theData["organizations"] = json::array({{{"id", "1"}, {"name", "O"}}});
    json theNetworks = json::array();
    json theDevices = json::array();
    for (int n = 0; n < kNetworks; ++n) {
        const std::string theId = "N_" + std::to_string(n);
        theNetworks.push_back({{"id", theId}, {"name", "Net " + std::to_string(n)}, {"organizationId", "1"}, {"productTypes", {"appliance"}}});
        theDevices.push_back({{"name", "mx" + std::to_string(n)}, {"mac", "02:01:00:00:00:01"}, {"serial", "Q2-" + std::to_string(n)},
                              {"networkId", theId}, {"productType", "appliance"}, {"lanIp", "198.51.100.1"}});
        theData["vlans"][theId] = {vlan(n, 10), vlan(n, 20), vlan(n, 30)};
        json theClients = json::array();
        for (int c = 0; c < kClientsPerNetwork; ++c) {
            char theMac[32];
            std::snprintf(theMac, sizeof theMac, "02:00:00:%02x:%02x:%02x", (n >> 8) & 0xFF, n & 0xFF, c);
            const int theVlan = 10 * (1 + c % 3);
            theClients.push_back({{"id", "k" + std::to_string(n) + "_" + std::to_string(c)}, {"mac", theMac},
                                  {"description", "host-" + std::to_string(c)},
                                  {"ip", "10." + std::to_string(theVlan) + "." + std::to_string(n % 250) + "." + std::to_string(c + 20)},
                                  {"status", "Online"}, {"firstSeen", "2024-03-01T00:00:00Z"}, {"lastSeen", "2024-03-07T00:00:00Z"},
                                  {"vlan", std::to_string(theVlan)}});
        }
        theData["clients"][theId] = std::move(theClients);
    }
    theData["networks"] = std::move(theNetworks);
    theData["devices"] = std::move(theDevices);
    theData["configurationChanges"]["1"] = json::array(
        {{{"ts", "2024-03-01T12:00:05.123456Z"}, {"networkId", "N_1"}, {"page", "p"}, {"label", "l"}, {"oldValue", ""}, {"newValue", ""}}});
    return theData;
}

void BM_FullRead(benchmark::State& ioState) {
    qvtest::MerakiStandin theStandin;
    theStandin.load(account());
    const meraki::MerakiAPI theAPI("25.2.0", makeHTTPClient(theStandin), theStandin.baseURL());
    const MerakiProviderProperties theProperties{kKey, {}};

    // A first read fills the stand-in's page cache and gives the request list curl replays.
    auto theState = std::make_unique<meraki::sync::MerakiState>(theAPI, theProperties);
    const std::vector<std::string> theURLs = loggedURLs(theStandin);
    if (theURLs.size() != 3 + 2 * kNetworks + 1) throw std::runtime_error("unexpected request count");
    const std::string theKept = curlConfig(theStandin, theURLs, "fullread_kept", false);
    const std::string theClose = curlConfig(theStandin, theURLs, "fullread_close", true);

    double theOurs = 0, theCurlKept = 0, theCurlClose = 0;
    for (auto _ : ioState) {
        const double theSeconds = secondsOf([&] { theState = std::make_unique<meraki::sync::MerakiState>(theAPI, theProperties); });
        ioState.SetIterationTime(theSeconds);
        theOurs += theSeconds;
        theCurlKept += secondsOf([&] { runCurl(theKept); });
        theCurlClose += secondsOf([&] { runCurl(theClose); });
    }
    const double theRuns = static_cast<double>(ioState.iterations());
    ioState.counters["requests"] = static_cast<double>(theURLs.size());
    ioState.counters["ours_s"] = theOurs / theRuns;
    ioState.counters["curl_kept_s"] = theCurlKept / theRuns;
    ioState.counters["curl_close_s"] = theCurlClose / theRuns;
    // Above 1: ours is faster.
    ioState.counters["ratio_vs_curl_kept"] = theCurlKept / theOurs;
    ioState.counters["ratio_vs_curl_close"] = theCurlClose / theOurs;

    rkCloudState theResult;
    constexpr int kBuilds = 5;
    double theBuild = 0;
    for (int i = 0; i < kBuilds; ++i) theBuild += secondsOf([&] { theState->buildResult(theResult); });
    if (theResult.itsClients.size() != kNetworks) throw std::runtime_error("unexpected result");
    ioState.counters["buildResult_ms"] = theBuild / kBuilds * 1000;
    std::remove(theKept.c_str());
    std::remove(theClose.c_str());
}

BENCHMARK(BM_FullRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The delegate's full synchronisation with incremental synchronisation on: the first call reads
// the whole account and starts the background pair, the second reads through it (organisations
// and change logs only). Each beside curl replaying that call's requests over one kept
// connection.
void BM_DelegateFullSync(benchmark::State& ioState) {
    qvtest::MerakiStandin theStandin;
    theStandin.load(account());
    ::setenv(meraki::MerakiAPI::kBaseURLVariable, theStandin.baseURL().c_str(), 1);
    rkServerInfo theInfo;
    theInfo.itsName = "bench-meraki";
    theInfo.itsServerType = DHCPServerType::meraki;
    theInfo.itsConnectionTexts[3] = R"({"apiKey":")" + kKey + R"("})";
    const auto theSettings = std::make_shared<const uloSystemSettings>();
    const meraki::SettingsSource theSource = [&] { return theSettings; };

    double theFirst = 0, theSecond = 0, theCurlFirst = 0, theCurlSecond = 0;
    std::size_t theFirstRequests = 0, theSecondRequests = 0;
    for (auto _ : ioState) {
        meraki::MerakiDelegate theDelegate(theInfo, theSource, theStandin.caFile());
        theStandin.clearLog();
        rkCloudState theState;
        const double theFull = secondsOf([&] { theState = theDelegate.getState(); });
        if (theState.itsClients.size() != kNetworks) throw std::runtime_error("unexpected first result");
        // The full read's own requests, before the background pair adds its own.
        std::vector<std::string> theFullURLs = loggedURLs(theStandin);
        if (theFullURLs.size() < 3 + 2 * kNetworks + 1) throw std::runtime_error("unexpected request count");
        theFullURLs.resize(3 + 2 * kNetworks + 1);
        theStandin.clearLog();
        const double theThrough = secondsOf([&] { theState = theDelegate.getState(); });
        if (theState.itsClients.size() != kNetworks) throw std::runtime_error("unexpected second result");
        std::vector<std::string> theThroughURLs;
        for (const std::string& theURL : loggedURLs(theStandin))
            if (theURL.find("/organizations") != std::string::npos) theThroughURLs.push_back(theURL);
        ioState.SetIterationTime(theFull + theThrough);
        theFirst += theFull;
        theSecond += theThrough;
        theFirstRequests = theFullURLs.size();
        theSecondRequests = theThroughURLs.size();
        const std::string theFullConfig = curlConfig(theStandin, theFullURLs, "fullread_sync_first", false);
        const std::string theThroughConfig = curlConfig(theStandin, theThroughURLs, "fullread_sync_second", false);
        theCurlFirst += secondsOf([&] { runCurl(theFullConfig); });
        theCurlSecond += secondsOf([&] { runCurl(theThroughConfig); });
        std::remove(theFullConfig.c_str());
        std::remove(theThroughConfig.c_str());
    }
    ::unsetenv(meraki::MerakiAPI::kBaseURLVariable);
    const double theRuns = static_cast<double>(ioState.iterations());
    ioState.counters["first_requests"] = static_cast<double>(theFirstRequests);
    ioState.counters["second_requests"] = static_cast<double>(theSecondRequests);
    ioState.counters["first_s"] = theFirst / theRuns;
    ioState.counters["second_s"] = theSecond / theRuns;
    ioState.counters["curl_first_s"] = theCurlFirst / theRuns;
    ioState.counters["curl_second_s"] = theCurlSecond / theRuns;
    // Above 1: ours is faster.
    ioState.counters["ratio_first_vs_curl"] = theCurlFirst / theFirst;
    ioState.counters["ratio_second_vs_curl"] = theCurlSecond / theSecond;
}

BENCHMARK(BM_DelegateFullSync)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
