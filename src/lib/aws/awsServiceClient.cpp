#include "aws/awsServiceClient.h"

#include "aws/awsLayer.h"
#include "foundation/qvException.h"
#include "foundation/qvRandom.h"
#include "foundation/qvTimer.h"
#include "foundation/qvXMLParse.h"
#include "http/qvCurlTransfer.h"
#include "runtime/qvEvent.h"
#include "runtime/qvThread.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <tinyxml.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <random>

using Aws::Client::AWSError;
using Aws::Utils::Logging::LogLevel;
using Aws::Utils::Outcome;

namespace Aws::Client {

namespace {

// Codes AWS documents as throttling or transient; matched exactly.
const char* const kRetryableCodes[] = {
    "Throttling", "ThrottlingException", "ThrottledException", "RequestThrottledException",
    "TooManyRequestsException", "ProvisionedThroughputExceededException", "TransactionInProgressException",
    "RequestLimitExceeded", "BandwidthLimitExceeded", "LimitExceededException", "RequestThrottled", "SlowDown",
    "PriorRequestNotComplete", "EC2ThrottledException", "RequestTimeout", "RequestTimeoutException",
};

constexpr long kMaxBackoffMs = 20000;

}  // namespace

bool StandardRetryStrategy::isRetryableError(const AWSError& inError) {
    if (inError.network) return true;
    switch (inError.status) {
        case 429:
        case 500:
        case 502:
        case 503:
        case 504: return true;
        default: break;
    }
    return std::find(std::begin(kRetryableCodes), std::end(kRetryableCodes), inError.code) != std::end(kRetryableCodes);
}

bool StandardRetryStrategy::ShouldRetry(const AWSError& inError, long inAttempted) const {
    return inAttempted < itsMaxAttempts && isRetryableError(inError);
}

long StandardRetryStrategy::CalculateDelayBeforeNextRetry(const AWSError&, long inAttempted) const {
    // A random share of 2^(n-1) seconds: spreads the callers that were refused together.
    thread_local std::mt19937 theRandom{std::random_device{}()};
    const long theCeiling = std::min<long>(kMaxBackoffMs, 1000L << std::min<long>(std::max<long>(inAttempted - 1, 0), 14));
    return std::uniform_int_distribution<long>(0, theCeiling)(theRandom);
}

ClientConfiguration::ClientConfiguration() : region(defaultRegion()) {}

std::string defaultRegion() {
    for (const char* theName : {"AWS_REGION", "AWS_DEFAULT_REGION"}) {
        const char* theValue = std::getenv(theName);
        if (theValue && *theValue) return theValue;
    }
    const char* theDisabled = std::getenv("AWS_EC2_METADATA_DISABLED");
    if (!theDisabled || std::string(theDisabled) != "true") {
        const char* theBase = std::getenv("AWS_EC2_METADATA_SERVICE_ENDPOINT");
        std::string theURL = theBase && *theBase ? theBase : "http://169.254.169.254";
        while (!theURL.empty() && theURL.back() == '/') theURL.pop_back();
        qv::http::TransferOptions theToken;
        theToken.method = "PUT";
        theToken.url = theURL + "/latest/api/token";
        theToken.headers = {{"X-aws-ec2-metadata-token-ttl-seconds", "21600"}};
        theToken.sendBody = true;
        theToken.connectTimeoutMs = 1000;
        theToken.timeoutMs = 1000;
        const qv::http::TransferResult theTokenReply = qv::http::performTransfer(theToken);
        if (theTokenReply.code == 0 && theTokenReply.status == 200) {
            qv::http::TransferOptions theAsk = theToken;
            theAsk.method = "GET";
            theAsk.sendBody = false;
            theAsk.url = theURL + "/latest/meta-data/placement/region";
            theAsk.headers = {{"X-aws-ec2-metadata-token", theTokenReply.body}};
            const qv::http::TransferResult theRegion = qv::http::performTransfer(theAsk);
            if (theRegion.code == 0 && theRegion.status == 200 && !theRegion.body.empty()) return theRegion.body;
        }
    }
    return "us-east-1";
}

}  // namespace Aws::Client

namespace aws {

namespace {

std::string envText(const std::string& inName) {
    const char* theValue = std::getenv(inName.c_str());
    return theValue ? theValue : "";
}

std::string withoutSlash(std::string inURL) {
    while (!inURL.empty() && inURL.back() == '/') inURL.pop_back();
    return inURL;
}

// "https://host:port/base" into the Host header text and the path in front of the request's.
void splitBase(const std::string& inURL, std::string& outHost, std::string& outBasePath) {
    const std::size_t theScheme = inURL.find("://");
    const std::size_t theStart = theScheme == std::string::npos ? 0 : theScheme + 3;
    const std::size_t theSlash = inURL.find('/', theStart);
    outHost = inURL.substr(theStart, theSlash == std::string::npos ? std::string::npos : theSlash - theStart);
    outBasePath = theSlash == std::string::npos ? "" : inURL.substr(theSlash);
    // The scheme's own port is not part of the Host header a client sends.
    const bool theTLS = inURL.compare(0, 8, "https://") == 0;
    const std::string theDefault = theTLS ? ":443" : ":80";
    if (outHost.size() > theDefault.size() && outHost.compare(outHost.size() - theDefault.size(), theDefault.size(), theDefault) == 0)
        outHost.erase(outHost.size() - theDefault.size());
}

std::string formOf(const sigv4::Pairs& inPairs) {
    std::string theOut;
    for (const auto& [k, v] : inPairs) {
        if (!theOut.empty()) theOut += '&';
        theOut += sigv4::uriEncode(k, false) + "=" + sigv4::uriEncode(v, false);
    }
    return theOut;
}

// Waits the delay unless the stop event is set; true when it was.
bool stoppedDuring(qvEvent* inStopEvent, long inDelay) {
    const qvTimer theTimer;
    for (;;) {
        if (inStopEvent && inStopEvent->isSet()) return true;
        const long theLeft = inDelay - static_cast<long>(theTimer.elapsed());
        if (theLeft <= 0) return false;
        qvThread::waitForEvent(static_cast<int>(std::min<long>(theLeft, INT_MAX)), inStopEvent);
    }
}

}  // namespace

ServiceClient::ServiceClient(const ServiceInfo& inService,
                             std::shared_ptr<Aws::Auth::AWSCredentialsProvider> inCredentials,
                             const Aws::Client::ClientConfiguration& inConfiguration)
    : itsService(inService), itsCredentials(std::move(inCredentials)), itsConfiguration(inConfiguration) {}

std::string ServiceClient::endpoint() const {
    if (!itsConfiguration.endpointOverride.empty()) return withoutSlash(itsConfiguration.endpointOverride);
    const std::string theService = envText(std::string("AWS_ENDPOINT_URL_") + itsService.envId);
    if (!theService.empty()) return withoutSlash(theService);
    const std::string theGlobal = envText("AWS_ENDPOINT_URL");
    if (!theGlobal.empty()) return withoutSlash(theGlobal);
    if (itsService.global) return fmt::format("https://{}.amazonaws.com", itsService.hostPrefix);
    return fmt::format("https://{}.{}.amazonaws.com", itsService.hostPrefix, itsConfiguration.region);
}

std::string ServiceClient::signingRegion() const {
    return itsService.global || itsConfiguration.region.empty() ? "us-east-1" : itsConfiguration.region;
}

Outcome<HttpReply> ServiceClient::send(const std::string& inMethod, const std::string& inPath,
                                       const sigv4::Pairs& inQuery, const std::string& inBody,
                                       const sigv4::Pairs& inHeaders) const {
    qvThread* const theThread = qvThread::getCurrentThread();
    qvEvent* const theStop = theThread ? theThread->getStopEvent() : nullptr;
    const std::shared_ptr<Aws::Client::RetryStrategy> theStrategy = itsConfiguration.retryStrategy;
    for (long theAttempt = 1;; ++theAttempt) {
        Outcome<HttpReply> theOutcome = attempt(inMethod, inPath, inQuery, inBody, inHeaders);
        if (theStop && theStop->isSet()) throw qv::ex::Exception<257>();
        if (theOutcome.IsSuccess()) return theOutcome;
        const AWSError& theError = theOutcome.GetError();
        if (!theStrategy || !theStrategy->ShouldRetry(theError, theAttempt)) return theOutcome;
        const long theDelay = theStrategy->CalculateDelayBeforeNextRetry(theError, theAttempt);
        logStatement(LogLevel::Warn, "AWSClient",
                     fmt::format("Request to {} failed with {} (HTTP {}); attempt {} follows in {} ms",
                                 itsService.signingName, theError.code, theError.status, theAttempt + 1, theDelay));
        if (stoppedDuring(theStop, theDelay)) throw qv::ex::Exception<257>();
    }
}

Outcome<HttpReply> ServiceClient::attempt(const std::string& inMethod, const std::string& inPath,
                                          const sigv4::Pairs& inQuery, const std::string& inBody,
                                          const sigv4::Pairs& inHeaders) const {
    const std::string theBase = endpoint();
    std::string theHost;
    std::string theBasePath;
    splitBase(theBase, theHost, theBasePath);

    sigv4::SignableRequest theRequest;
    theRequest.method = inMethod;
    theRequest.path = theBasePath + inPath;
    theRequest.query = inQuery;
    theRequest.body = inBody;
    theRequest.headers.emplace_back("Host", theHost);
    for (const auto& theHeader : inHeaders) theRequest.headers.push_back(theHeader);
    // Without keys (an instance without a role) the request goes unsigned and AWS refuses it.
    const Aws::Auth::AWSCredentials theCredentials =
        itsCredentials ? itsCredentials->GetAWSCredentials() : Aws::Auth::AWSCredentials();
    if (!theCredentials.GetAWSAccessKeyId().empty())
        sigv4::sign(theRequest, theCredentials, signingRegion(), itsService.signingName, std::time(nullptr));

    qv::http::TransferOptions theOptions;
    theOptions.method = inMethod;
    theOptions.url = theBase.substr(0, theBase.size() - theBasePath.size()) +
                     sigv4::uriEncode(sigv4::normalizePath(theRequest.path), true);
    if (!inQuery.empty()) theOptions.url += "?" + formOf(inQuery);
    // Host goes as libcurl would write it; the rest as signed.
    for (const auto& theHeader : theRequest.headers) theOptions.headers.push_back(theHeader);
    theOptions.headers.emplace_back("Expect", "");
    theOptions.body = inBody;
    // A DELETE without a body sends none: a form content type on it makes the service read a form.
    theOptions.sendBody = (inMethod != "GET" && inMethod != "DELETE") || !inBody.empty();
    theOptions.caFile = itsConfiguration.caFile;
    theOptions.caPath = itsConfiguration.caPath;
    if (!itsConfiguration.proxyHost.empty()) {
        theOptions.proxy = fmt::format("{}://{}:{}",
                                       itsConfiguration.proxyScheme == Aws::Client::Scheme::HTTPS ? "https" : "http",
                                       itsConfiguration.proxyHost, itsConfiguration.proxyPort);
        theOptions.proxyUsername = itsConfiguration.proxyUserName;
        theOptions.proxyPassword = itsConfiguration.proxyPassword;
    }
    theOptions.connectTimeoutMs = itsConfiguration.connectTimeoutMs;
    theOptions.timeoutMs = itsConfiguration.requestTimeoutMs;
    theOptions.maxRedirects = 0;
    qvThread* const theThread = qvThread::getCurrentThread();
    theOptions.stopEvent = theThread ? theThread->getStopEvent() : nullptr;

    logStatement(LogLevel::Debug, "AWSClient", fmt::format("{} {} to {}", inMethod, theRequest.path, theBase));
    qv::http::TransferResult theResult = qv::http::performTransfer(theOptions);
    if (theResult.code != 0) {
        AWSError theError;
        theError.code = "NetworkError";
        theError.message = fmt::format("Encountered network error when sending http request: {}", theResult.error);
        theError.network = true;
        logStatement(LogLevel::Error, "AWSClient", theError.message);
        return theError;
    }
    HttpReply theReply;
    theReply.status = theResult.status;
    theReply.body = std::move(theResult.body);
    theReply.headers = std::move(theResult.headers);
    logStatement(LogLevel::Debug, "AWSClient", fmt::format("HTTP {} from {}", theReply.status, itsService.signingName));
    if (theReply.status >= 200 && theReply.status < 300) return theReply;
    AWSError theError = errorOf(theReply);
    logStatement(theError.status >= 500 ? LogLevel::Error : LogLevel::Warn, "AWSClient",
                 fmt::format("Request to {} refused with HTTP {}: {}: {}", itsService.signingName, theError.status,
                             theError.code, theError.message));
    return theError;
}

Outcome<XmlReply> ServiceClient::query(const std::string& inAction, const std::string& inVersion,
                                       const sigv4::Pairs& inParameters) const {
    sigv4::Pairs theForm = {{"Action", inAction}, {"Version", inVersion}};
    theForm.insert(theForm.end(), inParameters.begin(), inParameters.end());
    Outcome<HttpReply> theReply =
        send("POST", "/", {}, formOf(theForm), {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}});
    if (!theReply.IsSuccess()) return theReply.GetError();
    auto theDocument = std::make_shared<TiXmlDocument>();
    if (!qvXMLUtil::parseDocument(theReply.GetResult().body, *theDocument, TIXML_ENCODING_UTF8) ||
        !theDocument->RootElement())
        return unreadable(inAction);
    return XmlReply(theDocument);
}

AWSError ServiceClient::errorOf(const HttpReply& inReply) {
    AWSError theError;
    theError.status = inReply.status;
    const std::string& theBody = inReply.body;
    const std::size_t theFirst = theBody.find_first_not_of(" \t\r\n");
    if (theFirst != std::string::npos && theBody[theFirst] == '<') {
        TiXmlDocument theDocument;
        if (qvXMLUtil::parseDocument(theBody, theDocument, TIXML_ENCODING_UTF8) && theDocument.RootElement()) {
            theError.code = elementText(theDocument.RootElement(), "Code");
            theError.message = elementText(theDocument.RootElement(), "Message");
        }
    } else if (theFirst != std::string::npos && theBody[theFirst] == '{') {
        const nlohmann::json theJson = nlohmann::json::parse(theBody, nullptr, false);
        if (theJson.is_object()) {
            for (const char* theKey : {"__type", "code", "Code"})
                if (theJson.contains(theKey) && theJson[theKey].is_string()) {
                    theError.code = theJson[theKey].get<std::string>();
                    break;
                }
            for (const char* theKey : {"message", "Message"})
                if (theJson.contains(theKey) && theJson[theKey].is_string()) {
                    theError.message = theJson[theKey].get<std::string>();
                    break;
                }
        }
    }
    if (theError.code.empty()) {
        const auto theType = inReply.headers.find("x-amzn-ErrorType");
        if (theType != inReply.headers.end()) theError.code = theType->second.substr(0, theType->second.find(':'));
    }
    // "com.amazonaws...#AccessDeniedException" names the code after the "#".
    const std::size_t theHash = theError.code.rfind('#');
    if (theHash != std::string::npos) theError.code.erase(0, theHash + 1);
    if (theError.message.empty()) theError.message = fmt::format("HTTP status {}", inReply.status);
    return theError;
}

AWSError ServiceClient::unreadable(const std::string& inWhat) {
    AWSError theError;
    theError.code = "MalformedReply";
    theError.message = fmt::format("The reply to {} could not be read or lacks a needed element", inWhat);
    theError.status = 200;
    return theError;
}

const TiXmlElement* findElement(const TiXmlElement* inRoot, const char* inName) {
    if (!inRoot) return nullptr;
    if (inRoot->ValueStr() == inName) return inRoot;
    for (const TiXmlElement* theChild = inRoot->FirstChildElement(); theChild; theChild = theChild->NextSiblingElement())
        if (const TiXmlElement* theFound = findElement(theChild, inName)) return theFound;
    return nullptr;
}

std::string elementText(const TiXmlElement* inRoot, const char* inName, bool* outFound) {
    const TiXmlElement* theElement = findElement(inRoot, inName);
    if (outFound) *outFound = theElement != nullptr;
    if (!theElement || !theElement->GetText()) return std::string();
    return theElement->GetText();
}

}  // namespace aws
