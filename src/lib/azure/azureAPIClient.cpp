#include "azure/azureAPIClient.h"

#include "settings/orvoCloudServiceCapabilities.h"
#include "datastruct/ProviderProperties.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"
#include "foundation/qvTimer.h"
#include "http/qvHTTP.h"
#include "runtime/qvThread.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <unordered_set>
#include <utility>

namespace azure {

namespace {

std::string encoded(std::string inText) { return qvHTTP::urlEncode(inText); }

bool isSuccess(std::int64_t inStatus) { return inStatus >= 200 && inStatus <= 299; }

// A header's value, or empty.
std::string headerValue(const qv::http::Response& inResponse, const char* inName) {
    const auto theHeader = inResponse.headers.find(inName);
    return theHeader == inResponse.headers.end() ? std::string() : theHeader->second;
}

struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool valid = false;
};

// Scheme, host and port of an absolute http(s) URL, both lower-cased and the port filled in.
Origin originOf(const std::string& inURL) {
    Origin theOrigin;
    const std::size_t theSchemeEnd = inURL.find("://");
    if (theSchemeEnd == std::string::npos) return theOrigin;
    theOrigin.scheme = qvStringUtils::toLower(inURL.substr(0, theSchemeEnd));
    if (theOrigin.scheme != "https" && theOrigin.scheme != "http") return theOrigin;
    const std::size_t theStart = theSchemeEnd + 3;
    const std::size_t theEnd = inURL.find_first_of("/?#\\", theStart);
    const std::string theAuthority = inURL.substr(theStart, theEnd == std::string::npos ? std::string::npos : theEnd - theStart);
    if (theAuthority.empty() || theAuthority.find('@') != std::string::npos) return theOrigin;
    std::size_t theColon = std::string::npos;
    if (theAuthority.front() == '[') {
        const std::size_t theClose = theAuthority.find(']');
        if (theClose == std::string::npos) return theOrigin;
        if (theClose + 1 < theAuthority.size()) {
            if (theAuthority[theClose + 1] != ':') return theOrigin;
            theColon = theClose + 1;
        }
    } else {
        theColon = theAuthority.find(':');
    }
    theOrigin.host = qvStringUtils::toLower(theAuthority.substr(0, theColon));
    theOrigin.port = theColon == std::string::npos ? std::string() : theAuthority.substr(theColon + 1);
    if (theOrigin.port.empty()) theOrigin.port = theOrigin.scheme == "https" ? "443" : "80";
    theOrigin.valid = !theOrigin.host.empty();
    return theOrigin;
}

// The next-page link; a missing or null member is the end of the list.
std::string nextLinkOf(const nlohmann::json& inPage) {
    const auto theLink = inPage.find("nextLink");
    if (theLink == inPage.end() || theLink->is_null()) return std::string();
    return theLink->get<std::string>();
}

nlohmann::json& pageValue(nlohmann::json& inPage) {
    if (!inPage.is_object())
        throw nlohmann::json::type_error::create(302, std::string("type must be object, but is ") + inPage.type_name(), &inPage);
    return inPage.at("value");
}

// Waits the delay out unless the calling thread is asked to stop (257).
void waitOrStop(qvEvent* inStopEvent, std::int64_t inDelayMs) {
    const qvTimer theTimer;
    for (;;) {
        if (inStopEvent && inStopEvent->isSet()) throw qv::ex::Exception<257>();
        const std::int64_t theLeft = inDelayMs - static_cast<std::int64_t>(theTimer.elapsed());
        if (theLeft <= 0) return;
        qvThread::waitForEvent(static_cast<int>(std::min<std::int64_t>(theLeft, INT_MAX)), inStopEvent);
    }
}

}  // namespace

Credentials::Credentials(const AzureProviderProperties& inProperties)
    : subscriptionId(inProperties.subscriptionID),
      tenantId(inProperties.tenantID),
      clientId(inProperties.clientID),
      clientSecret(inProperties.clientSecret),
      government(inProperties.isGovernment) {}

qv::http::RetryDecision AzureRetryStrategy::shouldRetry(const qv::http::Response& inResponse) {
    const std::int64_t theStatus = inResponse.statusCode;
    if (theStatus <= 299) return {};
    if (theStatus == 429) return {true, retryAfterSeconds(inResponse.headers)};
    if (theStatus == 408 || theStatus >= 500) return {true, 1};
    // Only a reply in the Resource Manager's error form can ask for a renewal; anything else
    // (a sign-in error, a body that is not JSON) is left to checkResponse.
    AzureError theError;
    try {
        const nlohmann::json theReply = nlohmann::json::parse(inResponse.body);
        if (theReply.is_object())
            if (const auto theMember = theReply.find("error"); theMember != theReply.end() && theMember->is_string()) return {};
        theError = parseAzureError(theReply);
    } catch (const nlohmann::json::exception&) {
        return {};
    }
    if (theStatus != 401 && theError.code != kExpiredTokenCode) return {};
    if (itsRenewToken) itsRenewToken();
    return {true, 1};
}

APIClient::APIClient(const Credentials& inCredentials, std::shared_ptr<qv::http::CommonHTTPClient> inHTTPClient,
                     const std::string& inPageSize)
    : itsHTTPClient(std::move(inHTTPClient)),
      itsSubscriptionId(inCredentials.subscriptionId),
      itsTenantId(inCredentials.tenantId),
      itsClientId(inCredentials.clientId),
      itsClientSecret(inCredentials.clientSecret),
      itsGovernment(inCredentials.government),
      itsBaseURL(fmt::format("{}/subscriptions/{}", azureManagementEndpoint(inCredentials.government),
                             inCredentials.subscriptionId)),
      itsPageSize(inPageSize) {
    const auto& httpClient = itsHTTPClient;
    QV_VERIFY(httpClient);
    // Both go into request paths, the tenant into the one that carries the client secret.
    checkPathName(itsTenantId, "tenant id");
    if (!itsSubscriptionId.empty()) checkPathName(itsSubscriptionId, "subscription id");
    acquireToken();
    itsHTTPClient->setDefaultHeaders(
        {{"Content-Type", "application/json; charset=utf-8"}, {"User-Agent", "Velmora by Brindlemark"}});
    itsHTTPClient->setRetryStrategy(std::make_shared<AzureRetryStrategy>([this] { acquireToken(); }));
}

APIClient::APIClient(std::shared_ptr<qv::http::CommonHTTPClient> inHTTPClient) : itsHTTPClient(std::move(inHTTPClient)) {}

void APIClient::acquireToken() {
    std::unique_lock<std::mutex> theLock(itsTokenLock, std::try_to_lock);
    if (!theLock.owns_lock()) {
        // The renewing thread itself asks again when its own token request meets a 401.
        if (itsTokenHolder.load() == std::this_thread::get_id()) return;
        const std::lock_guard<std::mutex> theWait(itsTokenLock);
        return;
    }
    itsTokenHolder.store(std::this_thread::get_id());
    struct Release {
        std::atomic<std::thread::id>& holder;
        ~Release() { holder.store(std::thread::id()); }
    } const theRelease{itsTokenHolder};

    qv::http::Request theRequest;
    theRequest.url = fmt::format("{}/{}/oauth2/token", azureLoginEndpoint(itsGovernment), itsTenantId);
    theRequest.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    theRequest.body = fmt::format("grant_type={}&client_id={}&client_secret={}&resource={}", encoded("client_credentials"),
                                  encoded(itsClientId), encoded(itsClientSecret),
                                  encoded(azureManagementResource(itsGovernment)));
    const qv::http::Response theResponse = itsHTTPClient->post(theRequest);
    checkResponse(theRequest.url, theResponse);
    const nlohmann::json theReply = parseJsonBody(theResponse);
    if (!theReply.is_object())
        throw nlohmann::json::type_error::create(302, std::string("type must be object, but is ") + theReply.type_name(), &theReply);
    const auto theType = theReply.find("token_type");
    if (theType == theReply.end() || !theType->is_string() || theType->get_ref<const std::string&>() != "Bearer")
        throw qvException(524, "Received unknown token type while attempting to authenticate with Azure");
    const auto theToken = theReply.find("access_token");
    itsHTTPClient->setBearerToken(theToken == theReply.end() ? std::string() : theToken->get<std::string>());
}

std::string APIClient::makeResourceId(const std::string& inPath) const {
    return fmt::format("/subscriptions/{}/{}", itsSubscriptionId, inPath);
}

void APIClient::checkFollowedURL(const std::string& inURL) const {
    const Origin theBase = originOf(itsBaseURL);
    const Origin theLink = originOf(inURL);
    if (theLink.valid && theBase.valid && theLink.scheme == theBase.scheme && theLink.host == theBase.host &&
        theLink.port == theBase.port)
        return;
    throw qvException(523, fmt::format("Refusing to follow \"{}\": it does not lead to the management endpoint", inURL));
}

nlohmann::json APIClient::getAllPages(const std::string& inPath, const qv::http::HeaderMap& inParams) {
    nlohmann::json theResult;
    bool theFirst = true;
    const bool theListed = forEachPage(inPath, inParams, [&](nlohmann::json& ioItems) {
        if (std::exchange(theFirst, false)) {
            theResult = std::move(ioItems);
            return;
        }
        auto& theItems = theResult.get_ref<nlohmann::json::array_t&>();
        auto& thePageItems = ioItems.get_ref<nlohmann::json::array_t&>();
        theItems.insert(theItems.end(), std::make_move_iterator(thePageItems.begin()), std::make_move_iterator(thePageItems.end()));
    });
    return theListed ? theResult : nullptr;
}

bool APIClient::forEachPage(const std::string& inPath, const qv::http::HeaderMap& inParams,
                            const std::function<void(nlohmann::json&)>& inPage) {
    qv::http::Request theRequest;
    theRequest.url = itsBaseURL + "/" + inPath;
    theRequest.params = inParams;
    qv::http::Response theResponse = itsHTTPClient->get(theRequest);
    checkResponse(inPath, theResponse);
    nlohmann::json thePage = parseJsonBody(theResponse);
    theResponse.body.clear();
    if (!pageValue(thePage).is_array()) return false;
    std::string theLink = nextLinkOf(thePage);
    inPage(pageValue(thePage));
    std::unordered_set<std::string> theLinksRead;
    while (!theLink.empty()) {
        if (!theLinksRead.insert(theLink).second) break;
        checkFollowedURL(theLink);
        qv::http::Request thePageRequest;
        thePageRequest.url = theLink;
        // The page before is given back before the next is read.
        thePage = nullptr;
        theResponse = itsHTTPClient->get(thePageRequest);
        checkResponse(inPath, theResponse);
        thePage = parseJsonBody(theResponse);
        theResponse.body.clear();
        auto& theValue = pageValue(thePage);
        if (!theValue.is_array())
            throw nlohmann::json::type_error::create(302, std::string("type must be array, but is ") + theValue.type_name(), &theValue);
        theLink = nextLinkOf(thePage);
        inPage(theValue);
    }
    return true;
}

nlohmann::json APIClient::getAllPagesWithTop(const std::string& inPath, const qv::http::HeaderMap& inParams) {
    qv::http::HeaderMap theParams = inParams;
    const bool theHasTop = std::any_of(theParams.begin(), theParams.end(),
                                       [](const auto& theEntry) { return qvStringUtils::equalStringNoCase(theEntry.first, "$top"); });
    if (!theHasTop) theParams["$top"] = itsPageSize;
    return getAllPages(inPath, theParams);
}

qv::http::Response APIClient::waitForAsyncOperation(const qv::http::Request& inRequest, qv::http::Method inMethod) {
    const auto send = [this](qv::http::Method inHow, const qv::http::Request& inWhat) {
        switch (inHow) {
            case qv::http::Method::PUT: return itsHTTPClient->put(inWhat);
            case qv::http::Method::DELETE: return itsHTTPClient->del(inWhat);
            case qv::http::Method::POST: return itsHTTPClient->post(inWhat);
            case qv::http::Method::PATCH: return itsHTTPClient->patch(inWhat);
            default: return itsHTTPClient->get(inWhat);
        }
    };
    const auto readAgain = [&]() {
        qv::http::Request theRead;
        theRead.url = inRequest.url;
        theRead.params = inRequest.params;
        return itsHTTPClient->get(theRead);
    };
    qv::http::Response theLatest = send(inMethod, inRequest);
    const std::string theAsyncURL = headerValue(theLatest, "Azure-AsyncOperation");
    std::string theLocation = headerValue(theLatest, "Location");
    // A 201 with an operation header is a PUT that is still running.
    const bool theRunning = theLatest.statusCode == 202 || (theLatest.statusCode == 201 && !theAsyncURL.empty());
    if (!theRunning || (theAsyncURL.empty() && theLocation.empty())) return theLatest;

    qvThread* const theThread = qvThread::getCurrentThread();
    qvEvent* const theStopEvent = theThread ? theThread->getStopEvent() : nullptr;
    const qvTimer theTimer;
    const auto pause = [&](const qv::http::Response& inAfter, const std::string& inURL) {
        const std::int64_t theDelay = std::max<std::uint32_t>(retryAfterSeconds(inAfter.headers), 1) * 1000LL;
        if (static_cast<std::int64_t>(theTimer.elapsed()) + theDelay > itsOperationTimeLimit.count())
            throw qvException(523, fmt::format("The operation at \"{}\" did not end within {} seconds", inURL,
                                               itsOperationTimeLimit.count() / 1000));
        waitOrStop(theStopEvent, theDelay);
    };

    if (!theAsyncURL.empty()) {
        checkFollowedURL(theAsyncURL);
        for (;;) {
            pause(theLatest, theAsyncURL);
            qv::http::Request thePoll;
            thePoll.url = theAsyncURL;
            theLatest = itsHTTPClient->get(thePoll);
            if (!isSuccess(theLatest.statusCode)) return theLatest;
            const nlohmann::json theStatus = parseJsonBody(theLatest);
            const std::string theState = theStatus.at("status").get<std::string>();
            if (theState == "Succeeded") return inMethod == qv::http::Method::DELETE ? theLatest : readAgain();
            if (theState == "Failed" || theState == "Canceled") {
                AzureError theError;
                if (const auto theMember = theStatus.find("error"); theMember != theStatus.end() && theMember->is_object())
                    theError = readAzureErrorObject(*theMember);
                if (theError.code.empty()) theError.code = theState;
                if (theError.message.empty()) theError.message = fmt::format("The operation ended as {}", theState);
                throw AzureException(theLatest.statusCode, std::move(theError));
            }
        }
    }
    for (;;) {
        checkFollowedURL(theLocation);
        pause(theLatest, theLocation);
        qv::http::Request thePoll;
        thePoll.url = theLocation;
        theLatest = itsHTTPClient->get(thePoll);
        if (theLatest.statusCode == 202) {
            if (const std::string theNext = headerValue(theLatest, "Location"); !theNext.empty()) theLocation = theNext;
            continue;
        }
        if (isSuccess(theLatest.statusCode) && inMethod != qv::http::Method::DELETE) return readAgain();
        return theLatest;
    }
}

}  // namespace azure
