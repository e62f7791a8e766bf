// A paged read of a zone from the Azure stand-in (5,000 record sets in 50 pages of 100, and
// 100,000 in 1,000 pages), beside curl fetching the same page URLs in one run over one
// connection.
#include "azure/azureAPIClient.h"
#include "http/qvCprClient.h"
#include "support/qvAzureStandin.h"
#include "support/qvTestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>

namespace {

constexpr int kPageSize = 100;
const std::string kZoneId = "/subscriptions/sub-1/resourceGroups/G/providers/Microsoft.Network/dnszones/big.example";

double secondsOf(const std::function<void()>& inWork) {
    const auto theStart = std::chrono::steady_clock::now();
    inWork();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - theStart).count();
}

void BM_PagedReadBesideCurl(benchmark::State& ioState) {
    const int theRecordSets = static_cast<int>(ioState.range(0));
    qvtest::AzureStandin theStandin;
    theStandin.control("/seed", {{"kind", "dnszones"}, {"group", "G"}, {"zone", "big.example"}, {"count", theRecordSets}});
    auto theHTTP = std::make_shared<qv::http::CprClient>("");
    theHTTP->setCAFileOverride(theStandin.caFile());
    azure::Credentials theCredentials;
    theCredentials.subscriptionId = "sub-1";
    theCredentials.tenantId = "tenant-1";
    theCredentials.clientId = "client-1";
    theCredentials.clientSecret = "secret";
    azure::APIClient theClient(theCredentials, theHTTP, "250");
    theClient.listLocations();
    std::string theAuthorization;
    for (const auto& theRequest : theStandin.requests())
        if (theRequest["path"].get<std::string>().find("/locations") != std::string::npos)
            theAuthorization = theRequest["headers"]["Authorization"].get<std::string>();

    // The same page URLs the client walks through, for curl in one run.
    const qvtest::TempDir theDirectory;
    const std::string theConfig = theDirectory.file("pages.cfg");
    {
        std::ofstream theFile(theConfig);
        theFile << "header = \"Authorization: " << theAuthorization << "\"\n";
        const std::string theBase = "https://localhost:" + std::to_string(theStandin.port()) + kZoneId + "/recordsets?api-version=2018-05-01";
        for (int theSkip = 0; theSkip < theRecordSets; theSkip += kPageSize)
            theFile << "url = \"" << theBase << "&$skiptoken=" << theSkip << "\"\noutput = \"/dev/null\"\n";
    }
    const std::string theCurl = "curl -sS --fail --cacert '" + theStandin.caFile() + "' -K '" + theConfig + "'";

    double theOurs = 0, theTheirs = 0;
    for (auto _ : ioState) {
        std::size_t theCount = 0;
        const double theSeconds = secondsOf([&] { theCount = theClient.listRecordSets(kZoneId, 0).size(); });
        if (theCount != static_cast<std::size_t>(theRecordSets)) ioState.SkipWithError("wrong number of record sets");
        int theStatus = -1;
        const double theCurlSeconds = secondsOf([&] { qvtest::runCommand(theCurl, &theStatus); });
        if (theStatus != 0) ioState.SkipWithError("curl failed");
        ioState.SetIterationTime(theSeconds);
        theOurs += theSeconds;
        theTheirs += theCurlSeconds;
    }
    const double theIterations = static_cast<double>(ioState.iterations());
    ioState.counters["ours_s"] = theOurs / theIterations;
    ioState.counters["curl_s"] = theTheirs / theIterations;
    ioState.counters["ratio_ours_to_curl"] = theOurs / theTheirs;
    ioState.counters["pages"] = theRecordSets / kPageSize;
}

}  // namespace

BENCHMARK(BM_PagedReadBesideCurl)->Arg(5000)->Arg(100000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
