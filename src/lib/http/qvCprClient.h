#pragma once
// The REST client of the cloud delegates: each request is one libcurl transfer (over a kept
// connection where one fits) with the client's bearer token, proxy, certificate options, the
// daemon's overall limit of a request ("HTTPRequestTimeout") and cancellation by the calling
// thread's stop event. Created as a shared object and used by every thread of the delegate that
// owns it; the settings are copied at the start of each request.

#include "http/qvHTTPClient.h"

#include <map>
#include <string>
#include <utility>

namespace qv::http {

// Proxy URL by scheme ("http", "https").
using Proxies = std::map<std::string, std::string>;
// Proxy user name and password by scheme.
using ProxyAuthentication = std::map<std::string, std::pair<std::string, std::string>>;

class CprClient : public CommonHTTPClient {
public:
    static constexpr std::int32_t kRetryDelay = 1000;

    explicit CprClient(const std::string& inInitialToken);

    Response request(Method inMethod, const Request& inRequest) override;
    void setProxy(const ProxySettings& inProxy) override;
    void setBearerToken(const std::string& inToken) override;
    void setVerifyFlags(const VerifyFlags& inFlags) override;

    // A CA file used in place of the host's bundle; empty goes back to the search. For tests
    // against servers with certificates of their own CA.
    void setCAFileOverride(const std::string& inPath);

private:
    std::string itsBearerToken;
    Proxies itsProxies;
    ProxyAuthentication itsProxyAuthentication;
    VerifyFlags itsVerifyFlags;
    std::string itsCAFileOverride;
};

}  // namespace qv::http
