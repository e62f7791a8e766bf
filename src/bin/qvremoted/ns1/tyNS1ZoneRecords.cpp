// Reading an NS1 zone document into records, and writing one record set back.
#include "ns1/tyNS1ServerDelegate.h"
#include "ws/tyWSListing.h"

#include "dns/qvRecordTypes.h"
#include "foundation/qvException.h"
#include "foundation/qvJson.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringCompare.h"
#include "foundation/qvStringNumbers.h"
#include "foundation/qvStringSplit.h"

#include <fmt/format.h>

#include <limits>
#include <utility>

namespace {

constexpr std::int32_t kSOA = 6;
constexpr std::int32_t kNS = 2;

std::string textOf(const Json::Value& inValue) {
    if (inValue.isString()) return inValue.asString();
    if (inValue.isIntegral()) return std::to_string(inValue.asLargestInt());
    if (inValue.isDouble()) return fmt::format("{}", inValue.asDouble());
    return std::string();
}

// A number the service or the central server gave as text; one that does not convert is an error
// of the system's own kind, so a set whose numbers are wrong fails alone.
std::int32_t toInt32(const std::string& inText) {
    std::int32_t theValue = 0;
    if (!qvStringUtils::strToInt32(inText.c_str(), theValue))
        throw qvException(2049, "Trying to convert string to integer: " + inText);
    return theValue;
}

std::uint16_t toUInt16(const std::string& inText) {
    std::uint16_t theValue = 0;
    if (!qvStringUtils::strToUInt16(inText.c_str(), theValue))
        throw qvException(2049, "Trying to convert string to integer: " + inText);
    return theValue;
}

std::string unquoted(const std::string& inText) {
    if (inText.size() >= 2 && inText.front() == '"' && inText.back() == '"') return inText.substr(1, inText.size() - 2);
    return inText;
}

std::string field(const qvResourceRecord& inRecord, std::uint32_t inIndex) {
    return std::string(getDataFieldText(inRecord.data(), inIndex));
}

std::string absoluteField(const qvResourceRecord& inRecord, std::uint32_t inIndex, const std::string& inOrigin) {
    return qvStringUtils::absoluteName(field(inRecord, inIndex), inOrigin);
}

}  // namespace

std::string tyNS1ServerDelegate::fromWSData(std::int32_t inType, const std::string& inAnswer) {
    if (inAnswer.empty()) return inAnswer;
    switch (inType) {
        case 13: case 15: case 17: case 18: case 33: case 35: case 46: {
            std::string theData = inAnswer;
            qvStringUtils::replaceChar(theData, ' ', '\t');
            return theData;
        }
        case 105: {
            std::vector<std::string> theFields;
            if (qvStringUtils::strToStrVector(inAnswer, theFields, ' ', false, 2) != 3) {
                QV_ASSERT_TEXT("qvStringUtils::strToStrVector(inData, dataFields, ' ', false, 2) == 3");
                throw qvException(261, "CAA answer \"" + inAnswer + "\" does not hold flags, tag and value");
            }
            return theFields[0] + '\t' + theFields[1] + '\t' + unquoted(theFields[2]);
        }
        default:
            logPrintf(1, "fromWSData, Unknown type %d - not handling data.", inType);
            return inAnswer;
    }
}

void tyNS1ServerDelegate::toWSData(const qvResourceRecord& inRecord, const std::string& inOrigin, Json::Value& ioAnswer) {
    Json::Value& theAnswer = ioAnswer["answer"];
    if (!theAnswer.isArray()) theAnswer = Json::Value(Json::arrayValue);
    switch (inRecord.type()) {
        case 1: case 12: case 28: theAnswer.append(inRecord.data()); break;
        case 2: case 5: case 39: theAnswer.append(qvStringUtils::absoluteName(inRecord.data(), inOrigin)); break;
        case 13:
            theAnswer.append(field(inRecord, 0));
            theAnswer.append(field(inRecord, 1));
            break;
        case 15: case 18:
            theAnswer.append(toInt32(field(inRecord, 0)));
            theAnswer.append(absoluteField(inRecord, 1, inOrigin));
            break;
        case 16: case 99:
            for (std::uint32_t i = 0, n = countDataFields(inRecord.data()); i < n; ++i) theAnswer.append(field(inRecord, i));
            break;
        case 17:
            theAnswer.append(absoluteField(inRecord, 0, inOrigin));
            theAnswer.append(absoluteField(inRecord, 1, inOrigin));
            break;
        case 33:
            for (std::uint32_t i = 0; i < 3; ++i) theAnswer.append(toInt32(field(inRecord, i)));
            theAnswer.append(absoluteField(inRecord, 3, inOrigin));
            break;
        case 35:
            theAnswer.append(toInt32(field(inRecord, 0)));
            theAnswer.append(toInt32(field(inRecord, 1)));
            for (std::uint32_t i = 2; i < 5; ++i) theAnswer.append(field(inRecord, i));
            theAnswer.append(absoluteField(inRecord, 5, inOrigin));
            break;
        case 105:
            theAnswer.append(static_cast<Json::UInt>(toUInt16(field(inRecord, 0))));
            theAnswer.append(field(inRecord, 1));
            theAnswer.append(unquoted(field(inRecord, 2)));
            break;
        default:
            if (inRecord.type() == kSOA) QV_ASSERT_TEXT("inRec.type() != kSOARecord");
            break;
    }
}

bool tyNS1ServerDelegate::findAnswer(const qvResourceRecord& inRecord, const std::string& inOrigin,
                                     const Json::Value& inSet, Json::ArrayIndex& outIndex) {
    Json::Value theWanted(Json::objectValue);
    toWSData(inRecord, inOrigin, theWanted);
    const Json::Value& theAnswers = inSet["answers"];
    if (!theAnswers.isArray()) return false;
    for (Json::ArrayIndex i = 0; i < theAnswers.size(); ++i)
        if (theAnswers[i].isObject() && theAnswers[i]["answer"] == theWanted["answer"]) {
            outIndex = i;
            return true;
        }
    return false;
}

void tyNS1ServerDelegate::readZoneRecords(const std::string& inZoneName, tyWSZoneRecords& ioRecords) {
    qvRecordCollection& theCollection = ioRecords.collection;
    const auto theSummaryRecords = [&](const Json::Value& inSummary) {
        const std::string theTTL = textOf(inSummary["ttl"]);
        const std::string theOwner = qvStringUtils::absoluteName(textOf(inSummary["domain"]), "");
        const std::string theTypeName = textOf(inSummary["type"]);
        const std::int32_t theType = recordTypeFromName(theTypeName);
        if (theType == 0) {
            logPrintf(1, "Unknown record type encountered: %s", theTypeName);
            QV_ASSERT_TEXT("false");
            return;
        }
        const std::string theKey = textOf(inSummary["id"]);
        for (const Json::Value& theAnswer : inSummary["short_answers"]) {
            qvResourceRecord theRecord(&theCollection, theOwner, theTTL, theType,
                                       fromWSData(theType, textOf(theAnswer)));
            if (theType == kNS && theRecord.name().empty() && theRecord.data().size() >= itsNameServerDomain.size() &&
                qvStringUtils::compareString(
                    theRecord.data().substr(theRecord.data().size() - itsNameServerDomain.size()).c_str(),
                    itsNameServerDomain.c_str(), false) == 0)
                theRecord.setData(theRecord.data() + ".");
            ioRecords.addListedRecord(std::move(theRecord), theKey);
        }
    };
    bool theFirst = true;
    const auto thePage = [&](Json::Value& ioDocument) {
        // The first page's document carries the zone's SOA values.
        if (std::exchange(theFirst, false)) {
            theCollection.setDomainName(qvStringUtils::absoluteName(inZoneName, ""), false);
            // Absolute, or the collection would read the mailbox as a name under the zone.
            std::string theMailbox = textOf(ioDocument["hostmaster"]);
            qvStringUtils::replaceChar(theMailbox, '@', '.');
            if (!theMailbox.empty()) theMailbox = qvStringUtils::absoluteName(theMailbox, "");
            const Json::Value& theServers = ioDocument["dns_servers"];
            const std::string thePrimary = qvStringUtils::absoluteName(
                theServers.isArray() && !theServers.empty() ? textOf(theServers[0]) : std::string(), "");
            const std::string theSOAData = thePrimary + '\t' + theMailbox + '\t' + textOf(ioDocument["serial"]) + '\t' +
                                           textOf(ioDocument["refresh"]) + '\t' + textOf(ioDocument["retry"]) + '\t' +
                                           textOf(ioDocument["expiry"]) + '\t' + textOf(ioDocument["nx_ttl"]);
            qvResourceRecord* const theSOA = theCollection.addRecord(
                qvResourceRecord(nullptr, "", textOf(ioDocument["ttl"]), kSOA, theSOAData), 0, kAnswerSection);
            if (theSOA && ioRecords.itsForChanges) {
                tyWSRecordSet& theSet = ioRecords.setFor(kSOA, std::string());
                theSet.records.push_back(theSOA);
                theSet.itsServiceKey = textOf(ioDocument["id"]);
            }
        }
        for (const Json::Value& theSummary : ioDocument["records"]) theSummaryRecords(theSummary);
    };

    qvHTTPResponse theReply =
        sendRequest(qvHTTPMethod::kGet, makeUrl("zones/" + qvStringUtils::removeTrailingDot(inZoneName)), std::string(),
                    {{"limit", std::to_string(recordLimit(kDefaultRecordLimit))}});
    for (;;) {
        // Each summary becomes records before the next is parsed.
        ty::ws::parseListing(theReply.itsData ? theReply.itsData : "", theReply.itsData ? theReply.itsLength : 0,
                             "records", thePage, theSummaryRecords);
        const std::string theNext = nextPage(theReply);
        if (theNext.empty()) break;
        theReply = sendRequest(qvHTTPMethod::kGet, theNext, std::string(), {});
    }
}

void tyNS1ServerDelegate::applyRecordChanges(const qvZoneIdentifier& inZone, tyWSZoneRecords& ioRecords,
                                             const tyWSZoneRecords::Key& inKey, tyWSRecordSet& ioSet,
                                             std::vector<tyFailedRecordChange>&) {
    const std::string theZone = qvStringUtils::removeTrailingDot(inZone.name());
    const std::string theOrigin = theZone + ".";
    const std::string theDomain = inKey.second.empty() ? theZone : inKey.second + "." + theZone;
    const char* const theTypeName = recordTypeName(inKey.first);
    const std::string thePath = "zones/" + theZone + "/" + theDomain + "/" + (theTypeName ? theTypeName : "");

    if (ioSet.records.empty()) {
        sendRequest(qvHTTPMethod::kDelete, makeUrl(thePath), std::string(), {});
        return;
    }
    if (inKey.first == kSOA) {
        const qvResourceRecord& theSOA = *ioSet.records.back();
        QV_ASSERT_AS(theSOA.type() == kSOA, "inRec.type() == kSOARecord");
        // The collection holds names under the zone relative; the service wants the whole address.
        std::string theMailbox = qvStringUtils::removeTrailingDot(absoluteField(theSOA, 1, theOrigin));
        qvStringUtils::replaceChar(theMailbox, '.', '@', 1);
        Json::Value theBody(Json::objectValue);
        theBody["zone"] = theZone;
        theBody["hostmaster"] = theMailbox;
        const char* const kNames[] = {"serial", "refresh", "retry", "expiry", "nx_ttl"};
        for (std::uint32_t i = 0; i < 5; ++i) theBody[kNames[i]] = toInt32(field(theSOA, i + 2));
        if (!theSOA.ttl().empty()) theBody["ttl"] = toInt32(theSOA.ttl());
        sendRequest(qvHTTPMethod::kPost, makeUrl("zones/" + theZone), qv::json::toText(theBody, false), {});
        return;
    }

    Json::Value theExisting;
    if (!ioSet.itsServiceKey.empty()) {
        try {
            const qvHTTPResponse theReply = sendRequest(qvHTTPMethod::kGet, makeUrl(thePath), std::string(), {});
            theExisting = qv::json::fromText(theReply.itsData ? std::string(theReply.itsData, theReply.itsLength)
                                                              : std::string());
        } catch (const ty::ex::ns1::NotFound&) {
            // A set removed at the service since the zone was read is written as a new one.
            theExisting = Json::Value();
        }
    }
    const bool theExists = theExisting.isObject() && theExisting.isMember("answers");
    Json::Value theBody(Json::objectValue);
    if (theExists) {
        theBody = theExisting;
    } else {
        theBody["zone"] = theZone;
        theBody["domain"] = theDomain;
        theBody["type"] = theTypeName ? theTypeName : "";
    }

    std::string theTTL = ioSet.ttl;
    if (theTTL.empty()) {
        const qvResourceRecord* const theSOA = ioRecords.collection.getRecord(0, kSOA, 0);
        theTTL = theSOA ? theSOA->ttl() : std::string("3600");
    }
    theBody["ttl"] = toInt32(theTTL);

    Json::Value theAnswers(Json::arrayValue);
    for (const qvResourceRecord* const theRecord : ioSet.records) {
        Json::Value theAnswer(Json::objectValue);
        if (theRecord->ref() != -1 && theExists) {
            const auto thePrior = ioSet.priors.find(theRecord);
            const qvResourceRecord& theLookup = thePrior != ioSet.priors.end() ? thePrior->second : *theRecord;
            Json::ArrayIndex theIndex = 0;
            if (findAnswer(theLookup, theOrigin, theExisting, theIndex)) {
                theAnswer = theExisting["answers"][theIndex];
                theAnswer["answer"] = Json::Value(Json::arrayValue);
            }
        }
        toWSData(*theRecord, theOrigin, theAnswer);
        theAnswers.append(std::move(theAnswer));
    }
    theBody["answers"] = std::move(theAnswers);
    sendRequest(theExists ? qvHTTPMethod::kPost : qvHTTPMethod::kPut, makeUrl(thePath),
                qv::json::toText(theBody, false), {});
}
