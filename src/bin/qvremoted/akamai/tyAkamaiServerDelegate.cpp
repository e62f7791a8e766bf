#include "akamai/tyAkamaiServerDelegate.h"

#include "tyCloudZoneLock.h"
#include "tyZoneUpdater.h"
#include "ws/tyWSListing.h"

#include "clouddns/tyAkamaiParameters.h"
#include "clouddns/tyRecordSetMap.h"
#include "dns/qvRecordTypes.h"
#include "foundation/qvException.h"
#include "foundation/qvJson.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringCompare.h"
#include "foundation/qvStringSplit.h"
#include "settings/orvoDNSServiceCapabilities.h"

#include <fmt/format.h>

#include <set>

namespace {

constexpr std::int32_t kSOA = 6;
constexpr std::int32_t kNS = 2;

std::string textOf(const Json::Value& inObject, const char* inKey) {
    const Json::Value& theValue = inObject[inKey];
    return theValue.isString() ? theValue.asString() : std::string();
}

std::string withoutDot(const std::string& inName) { return qvStringUtils::removeTrailingDot(inName); }

}  // namespace

tyAkamaiServerDelegate::tyAkamaiServerDelegate(const tyServerInfo& inInfo) : tyWSServerDelegate(inInfo) {
    itsServerInfo.productName = "Akamai";
    itsServerInfo.serverType = 10;
    itsServerInfo.serviceCode = 160;
}

tyAkamaiServerDelegate::~tyAkamaiServerDelegate() = default;

void tyAkamaiServerDelegate::readConnection(const Json::Value& inProperties) {
    const Json::Value theProperties = inProperties.isObject() ? inProperties : Json::Value(Json::objectValue);
    std::string theHost = textOf(theProperties, "host");
    while (!theHost.empty() && theHost.back() == '/') theHost.pop_back();
    if (theHost.size() >= 8 && qvStringUtils::compareString(theHost.substr(0, 8).c_str(), "https://", false) == 0)
        theHost.erase(0, 8);
    itsCredentials = {theHost, textOf(theProperties, "clientToken"), textOf(theProperties, "accessToken"),
                      textOf(theProperties, "clientSecret")};
    if (itsCredentials.host.empty() || itsCredentials.accessToken.empty() || itsCredentials.clientToken.empty() ||
        itsCredentials.clientSecret.empty())
        throw qvException(2308, "Missing connection information");
}

std::string tyAkamaiServerDelegate::makeUrl(const std::string& inPath) const {
    return "https://" + itsCredentials.host + "/config-dns/" + kAPIVersion + "/" + inPath;
}

std::string tyAkamaiServerDelegate::signedPathAndQuery(const std::string& inURL, const Parameters& inParameters) {
    const std::string thePrefix = std::string("/config-dns/") + kAPIVersion + "/";
    const std::size_t theAt = inURL.find(thePrefix);
    std::string theResult =
        thePrefix + (theAt == std::string::npos ? std::string() : inURL.substr(theAt + thePrefix.size()));
    if (!inParameters.empty()) theResult += "?" + qvHTTP::buildQueryString(inParameters);
    return theResult;
}

std::string tyAkamaiServerDelegate::makeEdgeGridAuthorization(int inMethod, const std::string& inBody,
                                                              const std::string& inURL,
                                                              const Parameters& inParameters) const {
    const char* const theMethod = httpMethodName(static_cast<unsigned>(inMethod));
    return ty::edgegrid::authorization(itsCredentials, theMethod ? theMethod : "", signedPathAndQuery(inURL, inParameters),
                                       inBody, ty::edgegrid::timestampNow(), ty::edgegrid::newNonce(), kMaxSignedBody);
}

qvHTTPHeaderMap tyAkamaiServerDelegate::getRequestHeaders(int inMethod, const std::string& inURL,
                                                          const std::string& inBody, const Parameters& inParameters) {
    qvHTTPHeaderMap theHeaders{{"Authorization", makeEdgeGridAuthorization(inMethod, inBody, inURL, inParameters)}};
    if (inMethod == qvHTTPMethod::kPost || inMethod == qvHTTPMethod::kPut)
        theHeaders["Content-Type"] = "application/json; charset=utf-8";
    return theHeaders;
}

void tyAkamaiServerDelegate::checkResponse(std::uint16_t inStatus, const std::string& inBody) {
    if (inStatus >= 200 && inStatus <= 206) return;
    if (inStatus == 429) throw qv::ex::http::RetryableException("Rate limit exceeded", 0);
    if (inStatus == 503) throw qv::ex::http::RetryableException("Service is temporarily unavailable", 0);
    logPrintf(5, "HTTP request resulted in an error (%i) - %s", static_cast<int>(inStatus), inBody);
    std::string theText = fmt::format("HTTP error: {}", httpStatusText(inStatus));
    Json::Value theProblem;
    bool theParsed = false;
    try {
        qv::json::parse(inBody, theProblem);
        theParsed = theProblem.isObject();
    } catch (const qvException&) {
    }
    if (theParsed) {
        theText = fmt::format("{} ({})", textOf(theProblem, "title"), inStatus);
        if (theProblem["detail"].isString()) {
            const std::string theDetail = theProblem["detail"].asString();
            if (theDetail == "Invalid timestamp")
                theText =
                    "Authorization failed: The timestamp on the DNS agent host does not match the timestamp on Akamai "
                    "Edge, please verify that the time on the DNS agent host is correct";
            else
                theText += ": " + theDetail;
        }
    }
    throw qv::ex::http::RequestFailed(theText);
}

Json::Value tyAkamaiServerDelegate::request(int inMethod, const std::string& inPath, const Parameters& inParameters,
                                            const std::string& inBody) {
    const qvHTTPResponse theReply = sendRequest(inMethod, makeUrl(inPath), inBody, inParameters);
    if (!theReply.itsData || theReply.itsLength == 0) return Json::Value();
    return qv::json::fromText(std::string(theReply.itsData, theReply.itsLength));
}

Json::Value tyAkamaiServerDelegate::listPaged(const std::string& inPath, const Parameters& inParameters,
                                              const char* inMember) {
    Json::Value theItems(Json::arrayValue);
    forEachPage(inPath, inParameters, inMember, [&](const Json::Value& inItem) { theItems.append(inItem); });
    return theItems;
}

Json::Value tyAkamaiServerDelegate::requestPage(const std::string& inPath, const Parameters& inParameters,
                                                const char* inMember,
                                                const std::function<void(const Json::Value&)>& inItem) {
    const qvHTTPResponse theReply = sendRequest(qvHTTPMethod::kGet, makeUrl(inPath), std::string(), inParameters);
    Json::Value thePage;
    if (!theReply.itsData || theReply.itsLength == 0) return thePage;
    ty::ws::parseListing(
        theReply.itsData, theReply.itsLength, inMember,
        [&](Json::Value& ioRoot) {
            thePage = std::move(ioRoot);
            const Json::Value& theRoot = thePage;
            if (theRoot.isObject() && theRoot[inMember].isArray())
                for (const Json::Value& theItem : theRoot[inMember]) inItem(theItem);
        },
        inItem);
    return thePage;
}

void tyAkamaiServerDelegate::forEachPage(const std::string& inPath, const Parameters& inParameters,
                                         const char* inMember, const std::function<void(const Json::Value&)>& inItem) {
    const Json::Value theFirst = requestPage(inPath, inParameters, inMember, inItem);
    const Json::Value& theMeta = theFirst.isObject() ? theFirst["metadata"] : Json::Value::nullSingleton();
    if (!theMeta.isObject() || !theMeta["lastPage"].isIntegral()) return;
    const Json::Int64 theLast = theMeta["lastPage"].asInt64();
    const Json::Int64 thePage = theMeta["page"].isIntegral() ? theMeta["page"].asInt64() : 1;
    if (theLast <= 1) return;
    if (theLast < thePage + 1) {
        QV_ASSERT_TEXT("false");
        return;
    }
    for (Json::Int64 theNext = thePage + 1; theNext <= theLast; ++theNext) {
        Parameters theParameters = inParameters;
        theParameters["page"] = std::to_string(theNext);
        requestPage(inPath, theParameters, inMember, inItem);
    }
}

tyZone tyAkamaiServerDelegate::zoneFromJson(const Json::Value& inZone, bool& outKept) {
    const std::string theType = textOf(inZone, "type");
    outKept = true;
    std::uint8_t theZoneType = 0;
    if (qvStringUtils::compareString(theType.c_str(), "primary", false) == 0)
        theZoneType = 0;
    else if (qvStringUtils::compareString(theType.c_str(), "secondary", false) == 0)
        theZoneType = 1;
    else
        outKept = false;
    std::string theName = textOf(inZone, "zone");
    if (theName.empty() || theName.back() != '.') theName += '.';
    return tyZone(std::string(), theName, std::string(), theZoneType, 1, std::string(), 0, std::string(),
                  std::string(), std::string(), 0, 0, 0, 1, 0);
}

void tyAkamaiServerDelegate::getZones(std::vector<tyZone>& ioZones, bool, bool, bool) {
    for (const Json::Value& theItem : listPaged("zones", kAkamaiZoneListParameters, "zones")) {
        bool theKept = false;
        tyZone theZone = zoneFromJson(theItem, theKept);
        if (theKept) ioZones.push_back(std::move(theZone));
    }
}

Json::Value tyAkamaiServerDelegate::findZone(const std::string& inName) {
    Parameters theParameters = kAkamaiZoneListParameters;
    theParameters["search"] = withoutDot(inName);
    std::vector<Json::Value> theMatches;
    for (const Json::Value& theItem : listPaged("zones", theParameters, "zones"))
        if (textOf(theItem, "zone") == withoutDot(inName)) theMatches.push_back(theItem);
    if (theMatches.size() > 1)
        throw qvException(288,
                          "Found more than one matching zone with name: $n Note that Akamai accounts with multiple "
                          "contracts are not currently supported.",
                          'n', inName);
    if (theMatches.empty()) throw qvException(288, "Could not find a zone in Akamai with the name: $n", 'n', inName);
    return theMatches.front();
}

std::string tyAkamaiServerDelegate::getSOASerial(const Json::Value& inZone) {
    const std::string theZone = textOf(inZone, "zone");
    const Json::Value theSets = listPaged("zones/" + theZone + "/recordsets", {{"types", "SOA"}}, "recordsets");
    if (theSets.empty() || !theSets[0]["rdata"].isArray() || theSets[0]["rdata"].empty())
        throw qvException(288,
                          "Could not find a SOA record for zone \"$z\" make sure that the Zone is Active in the Akamai "
                          "Luna Control center",
                          'z', theZone);
    const std::vector<std::string> theParts = qvStringUtils::splitString(theSets[0]["rdata"][0].asString(), ' ');
    if (theParts.size() < 5)
        throw qvException(2049,
                          "Akamai record with datafield $d could not be parsed as it did not have enough datafields",
                          'd', qvStringUtils::strVectorToStr(theParts, '\t'));
    return theParts[2];
}

bool tyAkamaiServerDelegate::getZoneInfo(const qvZoneIdentifier& inZone, tyZone& outZone, bool) {
    const Json::Value theItem = findZone(inZone.name());
    bool theKept = false;
    outZone = zoneFromJson(theItem, theKept);
    outZone.setTimestamp(qvDateTime());
    outZone.setSerial(getSOASerial(theItem));
    return true;
}

void tyAkamaiServerDelegate::deleteZone(const qvZoneIdentifier& inZone) {
    Json::Value theBody(Json::objectValue);
    theBody["zones"].append(inZone.name());
    request(qvHTTPMethod::kPost, "zones/delete-requests", {}, qv::json::toText(theBody, false));
}

void tyAkamaiServerDelegate::createRemoteZone(const tyZone& inZone, const qvResourceRecord& inSOA) {
    const std::string& theName = inZone.getZoneID().name();
    const Json::Value theContracts = request(qvHTTPMethod::kGet, "/data/contracts", {});
    const Json::Value& theList = theContracts.isObject() ? theContracts["contracts"] : Json::Value::nullSingleton();
    if (!theList.isArray() || theList.size() != 1)
        throw qvException(4612,
                          "Unable to create zone \"$z\" because there is ambiguity about which contract to use.\n\n"
                          "Please create the zone through the Akamai Luna Control Center",
                          'z', theName);
    if (qvStringUtils::toLower(theName) != theName)
        throw qvException(4612, "Unable to create zone \"$z\" as Akamai zones must have lowercase names", 'z',
                          theName);
    const std::string theContract = textOf(theList[0], "contractId");

    Json::Value theZone(Json::objectValue);
    theZone["zone"] = theName;
    theZone["type"] = "primary";
    theZone["comment"] = "Zone " + theName + " created through the Tollenby Suite";
    request(qvHTTPMethod::kPost, "zones/", {{"contractId", theContract}}, qv::json::toText(theZone, false));

    const Json::Value theAuthorities = request(qvHTTPMethod::kGet, "/data/authorities", {{"contractIds", theContract}});
    qvRecordChangeList theChanges;
    theChanges.addCreate(inSOA, -1, -1, -1);
    if (theAuthorities.isObject() && theAuthorities["contracts"].isArray() && !theAuthorities["contracts"].empty())
        for (const Json::Value& theServer : theAuthorities["contracts"][0]["authorities"])
            if (theServer.isString())
                theChanges.addCreate(qvResourceRecord(nullptr, theName, "86400", kNS, theServer.asString()), -1, -1, -1);
    ty::RecordSetMap theSets(absoluteZoneName(theName));
    theSets.applyChanges(theChanges);
    request(qvHTTPMethod::kPost, "zones/" + withoutDot(theName) + "/recordsets", {},
            qv::json::toText(std::move(theSets).toJson(), false));
}

void tyAkamaiServerDelegate::readZoneRecords(const std::string& inZoneName, tyWSZoneRecords& ioRecords) {
    qvRecordCollection& theCollection = ioRecords.collection;
    const auto theRecords = [&](const Json::Value& inSet) {
        const std::int32_t theType = recordTypeFromName(textOf(inSet, "type"));
        if (theType == 0 || !dnsServiceHasCapability(theType, ioRecords.serverType, false)) return;
        const std::string theOwner = absoluteZoneName(textOf(inSet, "name"));
        const std::string theTTL =
            inSet["ttl"].isIntegral() ? std::to_string(inSet["ttl"].asInt64()) : textOf(inSet, "ttl");
        for (const Json::Value& theRdata : inSet["rdata"]) {
            if (!theRdata.isString()) continue;
            // Edge DNS knows a set by its owner and type alone.
            ioRecords.addListedRecord(qvResourceRecord(&theCollection, theOwner, theTTL, theType,
                                                       ty::rdataToRecordData(theRdata.asString(), theType)),
                                      std::nullopt);
        }
    };
    const std::string thePath = "zones/" + inZoneName + "/recordsets";
    const Parameters theParameters = {{"pageSize", kAkamaiRecordSetPageSize}};
    theCollection.setDomainName(absoluteZoneName(inZoneName), false);
    if (!ioRecords.itsForChanges) {
        // Each set becomes records before the next is parsed, and each page before the next is
        // asked for.
        forEachPage(thePath, theParameters, "recordsets", theRecords);
        return;
    }
    ioRecords.document = listPaged(thePath, theParameters, "recordsets");
    for (const Json::Value& theSet : ioRecords.document) theRecords(theSet);
}

void tyAkamaiServerDelegate::applyRecordChanges(const qvZoneIdentifier&, tyWSZoneRecords&, const tyWSZoneRecords::Key&,
                                                tyWSRecordSet&, std::vector<tyFailedRecordChange>&) {
    QV_ASSERT_TEXT("false");
}

void tyAkamaiServerDelegate::writeChanges(const qvZoneIdentifier& inZone, const qvRecordChangeList& inChanges,
                                          std::vector<tyFailedRecordChange>& ioFailures) {
    for (int theAttempt = 1; !replaceRecordSets(inZone, inChanges, theAttempt == kCloudUpdateAttempts, ioFailures);
         ++theAttempt)
        waitBeforeCloudReplay(theAttempt);
}

bool tyAkamaiServerDelegate::replaceRecordSets(const qvZoneIdentifier& inZone, const qvRecordChangeList& inChanges,
                                               bool inLast, std::vector<tyFailedRecordChange>& ioFailures) {
    const std::string theZone = absoluteZoneName(inZone.name());
    tyZoneUpdater theUpdater;
    theUpdater.collection().setDomainName(theZone, false);
    tyWSZoneRecords theState(theUpdater.collection(), inZone, itsServerInfo.serviceCode);
    readZoneRecords(theZone, theState);
    const qvResourceRecord* const theSOA = theUpdater.collection().getRecord(0, kSOA, 0);
    const std::string theSerial = theSOA ? theSOA->getDataField(2, false) : std::string();

    const qvRecordChangeList theChanges = numberedChanges(inChanges);
    const std::vector<tyFailedRecordChange> theRefused =
        theUpdater.applyChanges(theChanges, itsServerInfo.serviceCode, false);
    std::set<std::uint32_t> theRefusedIndexes;
    for (const tyFailedRecordChange& theFailure : theRefused) theRefusedIndexes.insert(theFailure.itsChangeIndex);
    // Only what the updater accepted goes out: a refused change must not reach the zone behind
    // the failure that reports it.
    qvRecordChangeList theAccepted;
    for (const qvRecordChangeList::Entry& theEntry : theChanges)
        if (theRefusedIndexes.count(static_cast<std::uint32_t>(theEntry.changeIndex)) == 0) theAccepted.add(theEntry);

    ty::RecordSetMap theSets(std::move(theState.document));
    theSets.applyChanges(theAccepted);
    try {
        request(qvHTTPMethod::kPut, "zones/" + withoutDot(theZone) + "/recordsets", {},
                qv::json::toText(std::move(theSets).toJson(), false));
    } catch (const qvException& e) {
        if (inLast || theSerial.empty()) throw;
        // Only a serial that moved tells of another writer; a zone that cannot be read now
        // leaves the refusal as it was.
        std::string theNow = theSerial;
        try {
            Json::Value theElement(Json::objectValue);
            theElement["zone"] = withoutDot(theZone);
            theNow = getSOASerial(theElement);
        } catch (const qvException&) {
        }
        if (theNow == theSerial) throw;
        logPrintf(
            1,
            "Akamai refused the record sets of zone \"%s\" (%s) while its serial moved from %s to %s; reading the zone again",
            theZone, e.what(), theSerial, theNow);
        return false;
    }
    ioFailures.insert(ioFailures.end(), theRefused.begin(), theRefused.end());
    return true;
}
