#include "ns1/tyNS1ServerDelegate.h"

#include "tyPreferenceAccess.h"

#include "foundation/qvException.h"
#include "foundation/qvJson.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringCompare.h"
#include "foundation/qvStringSplit.h"

#include <fmt/format.h>

namespace {

std::string textOf(const Json::Value& inValue) {
    if (inValue.isString()) return inValue.asString();
    if (inValue.isIntegral()) return std::to_string(inValue.asLargestInt());
    if (inValue.isDouble()) return fmt::format("{}", inValue.asDouble());
    return std::string();
}

}  // namespace

tyNS1ServerDelegate::tyNS1ServerDelegate(const tyServerInfo& inInfo) : tyWSServerDelegate(inInfo) {
    itsServerInfo.productName = "NS1";
    itsServerInfo.serverType = 8;
    itsServerInfo.serviceCode = 128;
    itsServerInfo.useTTLDirective = 0;
    itsServerInfo.keepRecordsAsGiven = 0;
    // The key is the account's password: never in a logged request.
    itsHTTP->addHeaders({"X-NSONE-Key"});
    // Where the API and its name servers are: preferences, for accounts on a private deployment.
    readDaemonPreferences([this](const qvProperties& inPreferences) {
        std::string theValue;
        if (inPreferences.getValue("NS1APIHost", theValue) && !theValue.empty()) itsHost = theValue;
        if (inPreferences.getValue("NS1NameServerDomain", theValue) && !theValue.empty())
            itsNameServerDomain = theValue;
    });
}

tyNS1ServerDelegate::~tyNS1ServerDelegate() = default;

void tyNS1ServerDelegate::readConnection(const Json::Value& inProperties) {
    itsApiKey = inProperties.isObject() && inProperties["apiKey"].isString() ? inProperties["apiKey"].asString()
                                                                              : std::string();
    if (itsApiKey.empty()) throw qvException(2308, "Missing API Key in connection information");
}

std::string tyNS1ServerDelegate::makeUrl(const std::string& inPath) const { return "https://" + itsHost + "/v1/" + inPath; }

qvHTTPHeaderMap tyNS1ServerDelegate::getRequestHeaders(int inMethod, const std::string&, const std::string&,
                                                       const Parameters&) {
    qvHTTPHeaderMap theHeaders{{"X-NSONE-Key", itsApiKey}};
    if (inMethod == qvHTTPMethod::kPost || inMethod == qvHTTPMethod::kPut)
        theHeaders["Content-Type"] = "application/json; charset=utf-8";
    return theHeaders;
}

void tyNS1ServerDelegate::checkResponse(std::uint16_t inStatus, const std::string& inBody) {
    if (inStatus >= 200 && inStatus <= 206) return;
    const char* const theReason = httpStatusText(inStatus);
    std::string theText = fmt::format("HTTP error: {}", theReason);
    Json::Value theDocument;
    bool theParsed = false;
    try {
        qv::json::parse(inBody, theDocument);
        theParsed = true;
    } catch (const qvException&) {
    }
    if (theParsed && theDocument.isObject() && theDocument["message"].isString()) {
        const std::string theMessage = theDocument["message"].asString();
        theText = fmt::format("{} ({}): {}", theReason, inStatus, theMessage);
        if (qvStringUtils::containsNoCase(theMessage, "Input validation failed")) throw ty::ex::ns1::InvalidInput(theText);
    }
    if (inStatus == 429) throw qv::ex::http::RetryableException("Rate limit exceeded", 0);
    logPrintf(5, "HTTP request resulted in an error (%i) - %s", static_cast<int>(inStatus), inBody);
    if (inStatus == 404) throw ty::ex::ns1::NotFound(theText);
    throw qv::ex::http::RequestFailed(theText);
}

std::uint32_t tyNS1ServerDelegate::recordLimit(std::uint32_t inDefault) const {
    std::uint32_t theLimit = inDefault;
    readDaemonPreferences([&theLimit](const qvProperties& inPreferences) {
        std::uint32_t theValue = 0;
        if (inPreferences.getUInt32("NS1RecordLimit", theValue)) theLimit = theValue;
    });
    return theLimit;
}

Json::Value tyNS1ServerDelegate::getDocument(const std::string& inURL, const Parameters& inParameters,
                                             qvHTTPResponse* outReply) {
    qvHTTPResponse theReply = sendRequest(qvHTTPMethod::kGet, inURL, std::string(), inParameters);
    const std::string theBody = theReply.itsData ? std::string(theReply.itsData, theReply.itsLength) : std::string();
    Json::Value theDocument = qv::json::fromText(theBody);
    if (outReply) *outReply = std::move(theReply);
    return theDocument;
}

std::string tyNS1ServerDelegate::nextPage(const qvHTTPResponse& inReply) const {
    std::string theLink;
    if (!qvHTTP::getHeader(inReply, "Link", theLink) || theLink.empty()) return std::string();
    const auto malformed = [&]() {
        QV_ASSERT_TEXT("false");
        return ty::ex::ns1::InvalidInput(fmt::format("Incorrect format of HTTP header link argument \"{}\"", theLink));
    };
    if (theLink.front() != '<') throw malformed();
    const std::string theFirst = theLink.substr(0, theLink.find(';'));
    if (theFirst.size() < 2 || theFirst.back() != '>') throw malformed();
    std::string theURL = theFirst.substr(1, theFirst.size() - 2);
    // The key goes with every request, so a page is fetched only from the API it belongs to.
    std::string theRest;
    if (theURL.rfind("https://", 0) == 0)
        theRest = theURL.substr(8);
    else if (theURL.rfind("http://", 0) == 0)
        theRest = theURL.substr(7);
    else
        throw malformed();
    const std::string theExpected = itsHost + "/v1/";
    if (theRest.size() < theExpected.size() ||
        qvStringUtils::compareString(theRest.substr(0, itsHost.size()).c_str(), itsHost.c_str(), false) != 0 ||
        theRest.compare(itsHost.size(), 4, "/v1/") != 0)
        throw ty::ex::ns1::InvalidInput(
            fmt::format("Incorrect format of HTTP header link argument \"{}\": not a page of the configured API", theLink));
    return "https://" + theRest;
}

tyZone tyNS1ServerDelegate::zoneFromJson(const Json::Value& inZone) {
    const std::string theName = qvStringUtils::absoluteName(textOf(inZone["zone"]), "");
    const Json::Value& theSecondary = inZone.isObject() ? inZone["secondary"] : Json::Value::nullSingleton();
    const bool isSecondary = theSecondary.isObject() && theSecondary["enabled"].isConvertibleTo(Json::booleanValue) &&
                             theSecondary["enabled"].asBool();
    tyZone theZone(std::string(), theName, std::string(), isSecondary ? 1 : 0, 1, std::string(), 0, std::string(),
                   std::string(), std::string(), 0, 0, 0, 1, 0);
    if (isSecondary) {
        theZone.getMasters().push_back(qvIPv6(textOf(theSecondary["primary_ip"])));
        for (const Json::Value& theAddress : theSecondary["other_ips"])
            theZone.getMasters().push_back(qvIPv6(textOf(theAddress)));
    }
    return theZone;
}

void tyNS1ServerDelegate::getZones(std::vector<tyZone>& ioZones, bool, bool, bool) {
    std::string theURL = makeUrl("zones/");
    while (!theURL.empty()) {
        qvHTTPResponse theReply;
        const Json::Value theList = getDocument(theURL, {}, &theReply);
        for (const Json::Value& theZone : theList) ioZones.push_back(zoneFromJson(theZone));
        theURL = nextPage(theReply);
    }
}

bool tyNS1ServerDelegate::getZoneInfo(const qvZoneIdentifier& inZone, tyZone& outZone, bool) {
    const Json::Value theDocument = getDocument(makeUrl("zones/" + qvStringUtils::removeTrailingDot(inZone.name())),
                                                {{"limit", std::to_string(recordLimit(1))}});
    outZone = zoneFromJson(theDocument);
    return true;
}

void tyNS1ServerDelegate::createRemoteZone(const tyZone& inZone, const qvResourceRecord&) {
    const std::string theZone = qvStringUtils::removeTrailingDot(inZone.getZoneID().name());
    Json::Value theBody(Json::objectValue);
    theBody["zone"] = theZone;
    try {
        sendRequest(qvHTTPMethod::kPut, makeUrl("zones/" + theZone), qv::json::toText(theBody, false), {});
    } catch (const ty::ex::ns1::InvalidInput&) {
        throw createZoneRefusal(theZone + ".", "Illegal zone name.");
    }
}

void tyNS1ServerDelegate::deleteZone(const qvZoneIdentifier& inZone) {
    sendRequest(qvHTTPMethod::kDelete, makeUrl("zones/" + qvStringUtils::removeTrailingDot(inZone.name())),
                std::string(), {});
}
