// The hosted zones of the account as the controller's zones, and their record sets as records.

#include "route53/Route53ChangeBatcher.h"
#include "route53/tyRoute53RecordSets.h"
#include "route53/tyRoute53ServerDelegate.h"
#include "route53/tyRoute53Utils.h"

#include "tyCloudZoneLock.h"

#include "aws/awsAliasTargets.h"
#include "clouddns/rdata/tyTextData.h"
#include "clouddns/tyDnsRecord.h"
#include "clouddns/tyQVRecordSerializer.h"
#include "datastruct/qvZoneTypeNames.h"
#include "dns/qvRecordSyntax.h"
#include "dns/qvRecordTypes.h"
#include "foundation/qvLog.h"

#include <fmt/format.h>

using Aws::Route53::Model::ChangeAction;
using Aws::Route53::Model::ResourceRecord;
using Aws::Route53::Model::ResourceRecordSet;

namespace {

constexpr char kHostedZonePrefix[] = "/hostedzone/";

// The key under which the event cache knows a hosted zone.
qvZoneID cacheKey(const std::string& inBareId) { return qvZoneID("", inBareId, "", ""); }

[[noreturn]] void fail(const Aws::Client::AWSError& inError) {
    reportRoute53Error(aws::errorKindOf(inError), inError.GetMessage());
}

void addVPCs(tyZone& ioZone, const std::vector<Aws::Route53::Model::VPC>& inVPCs) {
    for (const auto& theVPC : inVPCs) ioZone.getNetworks().push_back({theVPC.id, {{"region", theVPC.region}}});
}

}  // namespace

std::string route53KeyName(const std::string& inName) {
    std::string theName;
    theName.reserve(inName.size() + 1);
    for (std::size_t i = 0; i < inName.size(); ++i) {
        const char c = inName[i];
        if (c == '\\' && i + 3 < inName.size() && inName[i + 1] >= '0' && inName[i + 1] <= '3' &&
            inName[i + 2] >= '0' && inName[i + 2] <= '7' && inName[i + 3] >= '0' && inName[i + 3] <= '7') {
            const char theByte = static_cast<char>((inName[i + 1] - '0') * 64 + (inName[i + 2] - '0') * 8 + (inName[i + 3] - '0'));
            theName += theByte >= 'A' && theByte <= 'Z' ? static_cast<char>(theByte - 'A' + 'a') : theByte;
            i += 3;
        } else {
            theName += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    if (theName.empty() || theName.back() != '.') theName += '.';
    return theName;
}

std::string bareHostedZoneId(std::string inId) {
    for (std::size_t thePos; (thePos = inId.find(kHostedZonePrefix)) != std::string::npos;)
        inId.erase(thePos, sizeof kHostedZonePrefix - 1);
    return inId;
}

std::string unescapeRoute53Text(const std::string& inValue) {
    std::string theText;
    theText.reserve(inValue.size());
    for (std::size_t i = 0; i < inValue.size();) {
        if (inValue.compare(i, 5, "&amp;") == 0) {
            theText += '&';
            i += 5;
        } else if (inValue.compare(i, 4, "&lt;") == 0) {
            theText += '<';
            i += 4;
        } else if (inValue.compare(i, 4, "&gt;") == 0) {
            theText += '>';
            i += 4;
        } else {
            theText += inValue[i++];
        }
    }
    return theText;
}

std::set<std::string> tyRoute53ServerDelegate::getViews() { return {std::string()}; }

void tyRoute53ServerDelegate::getZones(std::vector<tyZone>& ioZones, bool, bool, bool) {
    ioZones.clear();
    itsEventCache.refreshIfDue();
    const auto theClient = makeRoute53Client();
    std::string theMarker;
    for (;;) {
        const auto thePage = theClient->ListHostedZonesPage(theMarker);
        if (!thePage.IsSuccess()) fail(thePage.GetError());
        for (const auto& theHostedZone : thePage.GetResult().hostedZones) {
            const std::string theId = bareHostedZoneId(theHostedZone.id);
            tyZone theZone("", theHostedZone.name, "", theHostedZone.privateZone ? zt_private : zt_master, 1, theId, 1,
                           "", "", "", 0, 0, 0, 1, 0);
            theZone.setEnabled(0);
            if (theHostedZone.privateZone) {
                const auto theDetails = theClient->GetHostedZone(theId);
                if (!theDetails.IsSuccess()) fail(theDetails.GetError());
                addVPCs(theZone, theDetails.GetResult().vpcs);
            }
            theZone.setTimestamp(itsEventCache.getZoneTimestamp(cacheKey(theId)));
            theZone.setSerial("");
            ioZones.push_back(std::move(theZone));
        }
        if (!thePage.GetResult().isTruncated) break;
        theMarker = thePage.GetResult().nextMarker;
    }
    if (!ioZones.empty()) return;
    const auto theCount = theClient->GetHostedZoneCount();
    if (!theCount.IsSuccess()) fail(theCount.GetError());
    if (theCount.GetResult() != 0)
        throw qv::ex::FormattedException(292, "ListHostedZones returned no zones but the zone count is {}",
                                         theCount.GetResult());
}

bool tyRoute53ServerDelegate::getZoneInfo(const qvZoneIdentifier& inZone, tyZone& outZone, bool) {
    itsEventCache.refreshIfDue();
    const auto theAnswer = makeRoute53Client()->GetHostedZone(inZone.providerId());
    if (!theAnswer.IsSuccess()) fail(theAnswer.GetError());
    const auto& theHostedZone = theAnswer.GetResult().hostedZone;
    tyZone theZone("", theHostedZone.name, "", theHostedZone.privateZone ? zt_private : zt_master, 1, "", 0, "", "", "",
                   0, 0, 0, 1, 0);
    theZone.setTimestamp(itsEventCache.getZoneTimestamp(cacheKey(inZone.providerId())));
    theZone.setSerial("");
    if (theHostedZone.privateZone) addVPCs(theZone, theAnswer.GetResult().vpcs);
    outZone = theZone;
    return true;
}

tyRoute53SetMap tyRoute53ServerDelegate::readRecordSets(const std::string& inHostedZoneId) {
    tyRoute53SetMap theSets;
    const auto theClient = makeRoute53Client();
    Aws::Route53::Model::ListResourceRecordSetsRequest theRequest;
    theRequest.hostedZoneId = inHostedZoneId;
    for (;;) {
        auto thePage = theClient->ListResourceRecordSets(theRequest);
        if (!thePage.IsSuccess()) fail(thePage.GetError());
        for (ResourceRecordSet& theSet : thePage.GetResult().resourceRecordSets) {
            // TXT values stay as stored: a DELETE must name them so; they are unescaped where
            // they become records or are compared.
            const std::int32_t theType = fromRoute53RecordType(theSet.GetType());
            theSets[{route53KeyName(theSet.GetName()), theType}].push_back(std::move(theSet));
        }
        const auto& theResult = thePage.GetResult();
        if (!theResult.isTruncated) break;
        // A page that hands back where it started would be read for ever.
        if (theResult.nextRecordName == theRequest.startRecordName && theResult.nextRecordType == theRequest.startRecordType &&
            theResult.nextRecordIdentifier == theRequest.startRecordIdentifier)
            reportRoute53Error(aws::kUnknownError, "ListResourceRecordSets repeated its page");
        theRequest.startRecordName = theResult.nextRecordName;
        theRequest.startRecordType = theResult.nextRecordType;
        theRequest.startRecordIdentifier = theResult.nextRecordIdentifier;
    }
    return theSets;
}

void tyRoute53ServerDelegate::addRecordSetToCollection(const ResourceRecordSet& inSet, qvRecordCollection& ioCollection) {
    if (!kRRTypeToType.count(inSet.GetType())) {
        QV_ASSERT_TEXT("false");
        logText(1, "Encountered unknown record type");
        return;
    }
    const ty::DnsName theOrigin(ioCollection.getDomainName());
    const ty::serializer::QVRecordSerializer theSerializer(theOrigin);
    const auto add = [&](const ty::DnsRecord& inRecord) {
        qvResourceRecord theRecord = inRecord.toResourceRecord(theSerializer);
        const ty::DnsName theRelative = ty::DnsName(inSet.GetName()).relativeTo(theOrigin);
        theRecord.setName(theRelative.toString());
        ioCollection.addRecord(theRecord, -1, 1);
    };
    if (!inSet.HasAliasTarget()) {
        const bool theText = inSet.GetType() == Aws::Route53::Model::RRType::TXT;
        for (const auto& theValue : inSet.GetResourceRecords())
            add(ty::makeDnsRecordFromRoute53(
                theText ? ResourceRecord().WithValue(unescapeRoute53Text(theValue.GetValue())) : theValue, inSet, theOrigin));
        return;
    }
    const std::string& theTarget = inSet.GetAliasTarget().dnsName;
    const ty::rdata::AnyData theData(
        std::vector<std::string>{Aws::Route53::Model::RRTypeName(inSet.GetType()), describeAliasTarget(theTarget), theTarget});
    add(ty::DnsRecord(ty::DnsName(inSet.GetName()), kALIASRecord, theData, static_cast<std::int32_t>(inSet.GetTTL())));
}

void tyRoute53ServerDelegate::getZone(const qvZoneIdentifier& inZone, qvRecordCollection& outRecords, bool,
                                      tyZoneModInfo& outModInfo, bool) {
    outRecords.clear();
    const qvDateTime theReadTime(true, true);
    const tyRoute53SetMap theSets = readRecordSets(inZone.providerId());
    outRecords.setDomainName(inZone.name(), false);
    for (const auto& [theKey, theVariants] : theSets) addRecordSetToCollection(theVariants.front(), outRecords);
    outModInfo = tyZoneModInfo();
    outModInfo.itsModTime = itsEventCache.setZoneTimestamp(cacheKey(inZone.providerId()), theReadTime);
    if (const qvResourceRecord* theSOA = outRecords.getRecord(0, 6, 0)) outModInfo.itsSerial = theSOA->getDataField(2, false);
}

void tyRoute53ServerDelegate::createZone(tyZone& ioZone, const qvRecordCollection& inRecords, bool, bool inCheckRecords,
                                         std::vector<tyFailedRecordChange>& ioFailures) {
    const std::uint8_t theType = ioZone.getZoneType();
    if (theType != zt_master && theType != zt_private)
        throw qvException(4612, "Route53 does not support zones of type \"$t\".", 't', zoneTypeName(theType));
    const qvZoneIdentifier& theID = ioZone.getZoneID();
    const std::string theZoneText = theID.view().empty() ? theID.name() : theID.view() + ":" + theID.name();
    const char* const kUnable = "Unable to add the record \"$r\" to zone \"$z\". $e";
    qvRecordChangeList theChanges;
    std::int32_t thePosition = 0;
    for (std::uint32_t i = 0; const qvResourceRecord* theRecord = inRecords.getRecord(i, 255, 0); ++i, ++thePosition) {
        if (theRecord->type() == 2 && theRecord->name().empty()) continue;
        if (!theRecord->isRecord()) continue;
        if (!isRoute53RecordType(theRecord->type()))
            throw qvException(4635, kUnable, 'r', theRecord->name(), 'z', theZoneText, 'e',
                              std::string("This record type is not supported on Route53."));
        if (inCheckRecords && theRecord->isEnabled() &&
            !checkRecordSyntax(theRecord->name(), theRecord->ttl(), theRecord->type(), theRecord->data(), false, false).first)
            throw qvException(4635, kUnable, 'r', theRecord->name(), 'z', theZoneText, 'e',
                              std::string("Incorrect record syntax."));
        theChanges.addCreate(*theRecord, thePosition, -1, thePosition);
    }
    Aws::Route53::Model::CreateHostedZoneRequest theRequest;
    theRequest.name = theID.name();
    theRequest.callerReference = qvGUID(true).toString(true);
    if (theType == zt_private) {
        theRequest.privateZone = true;
        const std::optional<nlohmann::json> theVPC = ioZone.getProviderProperties().getValue("VPC");
        if (!theVPC)
            throw qv::ex::Exception<293>("Must provide a VPC to associate with private zone in providerProperties");
        theRequest.hasVPC = true;
        theRequest.vpc.id = theVPC->at("id").get<std::string>();
        theRequest.vpc.region = theVPC->at("region").get<std::string>();
    }
    const auto theCreated = makeRoute53Client()->CreateHostedZone(theRequest);
    if (!theCreated.IsSuccess()) fail(theCreated.GetError());
    ioZone.setZoneID(qvZoneIdentifier(theID.view(), theID.name(), theID.secondName(), bareHostedZoneId(theCreated.GetResult().id)));
    tyZoneModInfo theModInfo;
    bool theReloadFailed = false;
    updateZone(ioZone.getZoneID(), theChanges, false, theModInfo, theReloadFailed, ioFailures);
}

void tyRoute53ServerDelegate::deleteZone(const qvZoneIdentifier& inZone) {
    const std::string& theId = inZone.providerId();
    const tyCloudZoneLock theLock(kZoneLockProvider, theId, inZone.displayName());
    const tyRoute53SetMap theSets = readRecordSets(theId);
    const std::string theApex = route53KeyName(inZone.name());
    Route53ChangeBatcher theBatcher(makeRoute53Client());
    for (const auto& [theKey, theVariants] : theSets) {
        if (theKey.second == 6 || (theKey.second == 2 && theKey.first == theApex)) continue;
        for (const ResourceRecordSet& theSet : theVariants) theBatcher.addChange(ChangeAction::DELETE, theSet);
    }
    theBatcher.submit(theId);
    const auto theDeleted = makeRoute53Client()->DeleteHostedZone(theId);
    if (!theDeleted.IsSuccess()) fail(theDeleted.GetError());
}
