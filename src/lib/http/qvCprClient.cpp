#include "http/qvCprClient.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "http/qvCurlTransfer.h"
#include "http/qvHTTP.h"
#include "http/qvHTTPDeadline.h"
#include "net/qvOpenSSL.h"
#include "runtime/qvThread.h"

#include <fmt/format.h>

namespace qv::http {

namespace {

constexpr const char* kMethodTexts[] = {"GET", "POST", "PUT", "PATCH", "DELETE"};

std::string schemeOf(const std::string& inURL) {
    const std::size_t theEnd = inURL.find("://");
    return theEnd == std::string::npos ? std::string() : qvStringUtils::toLower(inURL.substr(0, theEnd));
}

}  // namespace

CprClient::CprClient(const std::string& inInitialToken) : itsBearerToken(inInitialToken) {}

void CprClient::setBearerToken(const std::string& inToken) {
    auto theLock = writeLock();
    itsBearerToken = inToken;
}

void CprClient::setVerifyFlags(const VerifyFlags& inFlags) {
    auto theLock = writeLock();
    itsVerifyFlags = inFlags;
}

void CprClient::setCAFileOverride(const std::string& inPath) {
    auto theLock = writeLock();
    itsCAFileOverride = inPath;
}

void CprClient::setProxy(const ProxySettings& inProxy) {
    auto theLock = writeLock();
    Proxies theProxies;
    ProxyAuthentication theAuthentication;
    if (!inProxy.server.empty()) {
        const std::string theURL = fmt::format("http://{}:{}", inProxy.server, inProxy.port.empty() ? "80" : inProxy.port);
        theProxies["http"] = theURL;
        theProxies["https"] = theURL;
        if (!inProxy.username.empty() && !inProxy.password.empty()) {
            theAuthentication["http"] = {inProxy.username, inProxy.password};
            theAuthentication["https"] = {inProxy.username, inProxy.password};
            logText(6, fmt::format("Using http proxy {} and authenticating as {}", theURL, inProxy.username));
        } else {
            logText(6, fmt::format("Using http proxy {} without authentication", theURL));
        }
    }
    itsProxies = std::move(theProxies);
    itsProxyAuthentication = std::move(theAuthentication);
}

Response CprClient::request(Method inMethod, const Request& inRequest) {
    const int theMethod = static_cast<int>(inMethod);
    if (theMethod < 0 || theMethod >= static_cast<int>(std::size(kMethodTexts))) return Response();

    TransferOptions theOptions;
    HeaderMap theDefaults;
    std::string theCAFile;
    const std::string theScheme = schemeOf(inRequest.url);
    {
        auto theLock = readLock();
        theDefaults = itsDefaultHeaders;
        theOptions.bearerToken = itsBearerToken;
        theOptions.verifyPeer = itsVerifyFlags.verifyPeer;
        theOptions.noRevoke = !itsVerifyFlags.checkRevocation;
        if (const auto theProxy = itsProxies.find(theScheme); theProxy != itsProxies.end())
            theOptions.proxy = theProxy->second;
        if (const auto theCredentials = itsProxyAuthentication.find(theScheme);
            theCredentials != itsProxyAuthentication.end()) {
            theOptions.proxyUsername = theCredentials->second.first;
            theOptions.proxyPassword = theCredentials->second.second;
        }
        theCAFile = itsCAFileOverride;
    }
    if (theCAFile.empty()) theCAFile = qvOpenSSL::findCABundle().value_or(std::string());
    theOptions.caFile = theCAFile;
    // Host names are checked whatever the flags say.
    theOptions.verifyHost = true;

    theOptions.url = inRequest.url;
    if (!inRequest.params.empty())
        theOptions.url += (inRequest.url.find('?') == std::string::npos ? "?" : "&") + qvHTTP::buildQueryString(inRequest.params);

    // A request's own header beats a default of the same name in any letter case.
    ResponseHeaderMap theHeaders(inRequest.headers.begin(), inRequest.headers.end());
    for (const auto& theDefault : theDefaults) theHeaders.insert(theDefault);
    theOptions.headers.assign(theHeaders.begin(), theHeaders.end());

    theOptions.method = kMethodTexts[theMethod];
    theOptions.body = inRequest.body;
    theOptions.sendBody = inMethod != Method::GET || !inRequest.body.empty();
    theOptions.useBearer = true;
    theOptions.timeoutMs = requestTimeout();
    qvThread* const theThread = qvThread::getCurrentThread();
    theOptions.stopEvent = theThread ? theThread->getStopEvent() : nullptr;

    TransferResult theResult = performTransfer(theOptions);
    logText(6, fmt::format("Received response ({}) from {}", theResult.status, theResult.effectiveURL));
    if (theResult.code != 0)
        throw qv::ex::http::RetryableException(fmt::format("Request to \"{}\" failed: {}", inRequest.url, theResult.error),
                                               kRetryDelay);
    Response theResponse;
    theResponse.body = std::move(theResult.body);
    theResponse.statusCode = theResult.status;
    theResponse.headers = std::move(theResult.headers);
    return theResponse;
}

}  // namespace qv::http
