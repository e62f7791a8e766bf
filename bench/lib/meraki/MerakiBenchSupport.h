#pragma once
// What the Dashboard benchmarks share: the stand-in's key and our client's user agent, our client
// on the stand-in, a stopwatch, and curl replaying the requests the stand-in received with our
// client's headers, the anchor every figure is set beside.

#include "meraki/MerakiRetryStrategy.h"

#include "http/qvCprClient.h"
#include "runtime/qvThread.h"
#include "support/qvMerakiStandin.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace merakibench {

inline const std::string kKey = "bench-key";
inline const std::string kUserAgent = "Velmora/25.2.0 Brindlemark";

inline const bool kMainRegistered = (qvThread::registerMainThread(), true);

inline double secondsOf(const std::function<void()>& inCall) {
    const auto theStart = std::chrono::steady_clock::now();
    inCall();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - theStart).count();
}

// The HTTP client of the Dashboard API, trusting the stand-in's CA.
inline std::shared_ptr<qv::http::CprClient> makeHTTPClient(const qvtest::MerakiStandin& inStandin) {
    auto theHTTP = std::make_shared<qv::http::CprClient>(kKey);
    theHTTP->setCAFileOverride(inStandin.caFile());
    theHTTP->setRetryStrategy(std::make_shared<meraki::MerakiRetryStrategy>(60, 5));
    return theHTTP;
}

inline void runCurl(const std::string& inConfig) {
    if (std::system(("curl -s -f -K '" + inConfig + "'").c_str()) != 0) throw std::runtime_error("curl failed");
}

// The addresses of the requests the stand-in received, in order.
inline std::vector<std::string> loggedURLs(const qvtest::MerakiStandin& inStandin) {
    std::vector<std::string> theURLs;
    for (const nlohmann::json& theRequest : inStandin.log()) {
        std::string theURL = "https://localhost:" + std::to_string(inStandin.port()) + theRequest["path"].get<std::string>();
        if (!theRequest["query"].get<std::string>().empty()) theURL += "?" + theRequest["query"].get<std::string>();
        theURLs.push_back(theURL);
    }
    return theURLs;
}

// A curl configuration "/tmp/meraki_<inName>_<pid>.curl" fetching the addresses with our
// client's headers, over one kept connection or with "Connection: close".
inline std::string curlConfig(const qvtest::MerakiStandin& inStandin, const std::vector<std::string>& inURLs,
                              const std::string& inName, bool inClose) {
    const std::string thePath = "/tmp/meraki_" + inName + "_" + std::to_string(::getpid()) + ".curl";
    std::ofstream theFile(thePath);
    theFile << "cacert = \"" << inStandin.caFile() << "\"\n";
    theFile << "header = \"User-Agent: " << kUserAgent << "\"\n";
    theFile << "header = \"Authorization: Bearer " << kKey << "\"\n";
    if (inClose) theFile << "header = \"Connection: close\"\n";
    for (const std::string& theURL : inURLs) theFile << "url = \"" << theURL << "\"\noutput = \"/dev/null\"\n";
    return thePath;
}

}  // namespace merakibench
