#include "settings/orvoDNSServiceCapabilities.h"

#include "foundation/qvLog.h"

#include <algorithm>
#include <initializer_list>

namespace {

enum class Kind { windows, bind9, cloud, generic, genericV2 };

struct ServiceRow {
    std::int32_t itsCode;
    const char* itsName;
    Kind itsKind;
};

// The service types the queries know; 0 and 65 are not among them.
constexpr ServiceRow kServices[] = {
    {kDNSServiceWin2003, "Win2003", Kind::windows},   {kDNSServiceWin2008, "Win2008", Kind::windows},
    {kDNSServiceWin2012, "Win2012", Kind::windows},   {kDNSServiceWin2016, "Win2016", Kind::windows},
    {kDNSServiceWin2019, "Win2019", Kind::windows},   {kDNSServiceWin2022, "Win2022", Kind::windows},
    {kDNSServiceBIND9, "BIND9", Kind::bind9},         {kDNSServiceAzure, "Azure", Kind::cloud},
    {kDNSServiceAzurePrivate, "Azure", Kind::cloud},  {kDNSServiceRoute53, "Route53", Kind::cloud},
    {kDNSServiceNS1, "NS1", Kind::cloud},             {kDNSServiceAkamai, "Akamai", Kind::cloud},
    {kDNSServiceGeneric, "Generic", Kind::generic},   {kDNSServiceGenericV2, "GenericV2", Kind::genericV2},
};

const ServiceRow* findService(std::int32_t inCode) {
    for (const ServiceRow& theRow : kServices)
        if (theRow.itsCode == inCode) return &theRow;
    return nullptr;
}

void report() { QV_ASSERT_TEXT("false"); }

bool among(std::int32_t inValue, std::initializer_list<std::int32_t> inValues) {
    return std::find(inValues.begin(), inValues.end(), inValue) != inValues.end();
}

// Record type classes that steer the decision.
bool isBasicRecordType(std::int32_t inType) { return inType >= 1 && inType <= 41; }
bool isListedRecordType(std::int32_t inType) { return among(inType, {43, 44, 49, 52, 99, 105}); }
bool isDNSSECId(std::int32_t inType) { return among(inType, {46, 47, 48, 50, 51, 104}); }
bool isKnownRecordType(std::int32_t inType) { return isBasicRecordType(inType) || isListedRecordType(inType); }

// The record types each kind of service holds. A refusal of a type outside the known classes
// is reported, and so is every refusal by BIND9 and Akamai's refusal of DNAME.
bool windowsHolds(std::int32_t inType, std::int32_t inService) {
    if (isBasicRecordType(inType)) return inType != 29 && !(inType == 35 && inService == kDNSServiceWin2003);
    if (among(inType, {43, 44, 49, 99})) return true;
    if (among(inType, {52, 105})) return inService >= kDNSServiceWin2016;
    return false;
}
bool bind9Holds(std::int32_t inType, std::int32_t) { return isKnownRecordType(inType) || inType == 256; }
bool azureHolds(std::int32_t inType, std::int32_t) { return among(inType, {1, 2, 5, 6, 12, 15, 16, 28, 33, 99, 105, 401}); }
bool route53Holds(std::int32_t inType, std::int32_t inService) {
    return inType == 35 || azureHolds(inType, inService);
}
bool ns1Holds(std::int32_t inType, std::int32_t) {
    return among(inType, {1, 2, 5, 6, 12, 13, 15, 16, 17, 28, 33, 35, 39, 105});
}
bool akamaiHolds(std::int32_t inType, std::int32_t) {
    return among(inType, {1, 2, 5, 6, 12, 15, 16, 17, 28, 33, 35, 52, 105});
}

struct RecordRule {
    std::int32_t itsFirstService;
    std::int32_t itsLastService;
    bool (*itsHolds)(std::int32_t, std::int32_t);
    bool itsReportsEveryRefusal;
    std::int32_t itsAlsoReported;
};

const RecordRule kRecordRules[] = {
    {kDNSServiceWin2003, kDNSServiceWin2022, windowsHolds, false, -1},
    {kDNSServiceBIND9, kDNSServiceBIND9, bind9Holds, true, -1},
    {kDNSServiceAzure, kDNSServiceAzurePrivate, azureHolds, false, -1},
    {kDNSServiceRoute53, kDNSServiceRoute53, route53Holds, false, -1},
    {kDNSServiceNS1, kDNSServiceNS1, ns1Holds, false, -1},
    {kDNSServiceAkamai, kDNSServiceAkamai, akamaiHolds, false, 39},
};

bool serviceHolds(std::int32_t inType, std::int32_t inService) {
    if (inService == kDNSServiceGeneric || inService == kDNSServiceGenericV2) return true;
    for (const RecordRule& theRule : kRecordRules) {
        if (inService < theRule.itsFirstService || inService > theRule.itsLastService) continue;
        const bool theAnswer = theRule.itsHolds(inType, inService);
        if (!theAnswer && (theRule.itsReportsEveryRefusal || !isKnownRecordType(inType) ||
                           inType == theRule.itsAlsoReported))
            report();
        return theAnswer;
    }
    report();
    return false;
}

bool isWindowsCode(std::int32_t inService) { return inService >= kDNSServiceWin2003 && inService <= kDNSServiceWin2022; }

// A query over the known service kinds: the answer for a known type, or a report and the
// fallback for any other.
template <typename F>
bool ask(std::int32_t inService, bool inFallback, F inAnswer) {
    const ServiceRow* theRow = findService(inService);
    if (!theRow) {
        report();
        return inFallback;
    }
    return inAnswer(*theRow);
}

}  // namespace

bool isCloudServerType(std::int32_t inServerType) { return among(inServerType, {6, 7, 8, 10}); }
bool isCloudNameServerType(std::int32_t inServerType) { return isCloudServerType(inServerType); }
bool isBIND9AzureOrRoute53ServerType(std::int32_t inServerType) { return among(inServerType, {2, 6, 7}); }
bool isMicrosoftServerType(std::int32_t) { return false; }
bool isMicrosoftADServerType(std::int32_t) { return false; }

bool supportsDNSSECRecords(std::int32_t inServiceType) {
    return ask(inServiceType, false, [&](const ServiceRow& r) {
        return r.itsKind == Kind::bind9 || (r.itsKind == Kind::windows && inServiceType >= kDNSServiceWin2012);
    });
}

bool orvoDNSServiceCapabilities::isDNSSECRecordType(std::int32_t inRecordType) {
    if (isDNSSECId(inRecordType)) return true;
    if (!isKnownRecordType(inRecordType)) report();
    return false;
}

bool dnsServiceHasCapability(std::int32_t inRecordType, std::int32_t inServiceType, bool inAnswerForComment) {
    if (inRecordType == 0) return inAnswerForComment;
    if (isKnownRecordType(inRecordType)) return serviceHolds(inRecordType, inServiceType);
    if (isDNSSECId(inRecordType)) return supportsDNSSECRecords(inServiceType);
    report();
    return serviceHolds(inRecordType, inServiceType);
}

void supportedRecordTypes(std::int32_t inServiceType, std::set<std::int32_t>& outTypes) {
    outTypes.clear();
    for (std::int32_t theType = 1; theType <= 257; ++theType)
        if (dnsServiceHasCapability(theType, inServiceType, false)) outTypes.insert(theType);
}

bool supportsZoneType(std::uint8_t inZoneType, std::int32_t inServiceType, bool inFirstFlag, bool inSecondFlag) {
    if (inZoneType == 8) return inServiceType == kDNSServiceGenericV2;
    if (inZoneType == 9) return inServiceType == kDNSServiceAzurePrivate || inServiceType == kDNSServiceRoute53;
    return ask(inServiceType, false, [&](const ServiceRow& r) {
        switch (r.itsKind) {
        case Kind::cloud:
            return inZoneType == 0 && !inFirstFlag;
        case Kind::bind9:
        case Kind::generic:
            return !inFirstFlag;
        case Kind::genericV2:
            return inZoneType <= 1 && !inFirstFlag;
        case Kind::windows:
            if (inZoneType == 6 || inZoneType == 7) return false;
            if (!inFirstFlag) return true;
            if (inZoneType == 1) return false;
            if (inZoneType == 0) return inSecondFlag;
            return inServiceType >= kDNSServiceWin2008 && inSecondFlag;
        }
        return false;
    });
}

bool isWindowsDNSService(std::int32_t inServiceType) {
    return ask(inServiceType, false, [](const ServiceRow& r) { return r.itsKind == Kind::windows; });
}
bool isCloudDNSService(std::int32_t inServiceType) {
    return ask(inServiceType, false, [](const ServiceRow& r) { return r.itsKind == Kind::cloud; });
}
bool isCloudDNSServiceType(std::int32_t inServiceType) { return isCloudDNSService(inServiceType); }
bool isNonCloudDNSService(std::int32_t inServiceType) {
    return ask(inServiceType, true, [](const ServiceRow& r) { return r.itsKind != Kind::cloud; });
}
bool isNonCloudDNSServiceType(std::int32_t inServiceType) { return isNonCloudDNSService(inServiceType); }
bool isNonCloudDNSServiceForZoneType(std::uint8_t inZoneType, std::int32_t inServiceType) {
    return ask(inServiceType, inZoneType != 8,
               [&](const ServiceRow& r) { return r.itsKind != Kind::cloud && inZoneType != 8; });
}
bool isWin2008OrLaterOrBIND9(std::int32_t inServiceType) {
    return ask(inServiceType, false, [&](const ServiceRow& r) {
        return r.itsKind == Kind::bind9 || (r.itsKind == Kind::windows && inServiceType >= kDNSServiceWin2008);
    });
}
bool isWin2008OrLaterOrBIND9Service(std::int32_t inServiceType) { return isWin2008OrLaterOrBIND9(inServiceType); }
bool isBIND9Service(std::int32_t inServiceType) {
    return ask(inServiceType, false, [](const ServiceRow& r) { return r.itsKind == Kind::bind9; });
}
bool isWindowsOrBIND9Unless(std::int32_t inServiceType, bool inFlag) {
    return ask(inServiceType, false, [&](const ServiceRow& r) {
        return !inFlag && (r.itsKind == Kind::windows || r.itsKind == Kind::bind9);
    });
}
bool isWin2016OrLater(std::int32_t inServiceType) {
    return ask(inServiceType, false, [&](const ServiceRow&) {
        return isWindowsCode(inServiceType) && inServiceType >= kDNSServiceWin2016;
    });
}
bool isWin2012OrLater(std::int32_t inServiceType) {
    return ask(inServiceType, false, [&](const ServiceRow&) {
        return isWindowsCode(inServiceType) && inServiceType >= kDNSServiceWin2012;
    });
}
bool isNeverSupported(std::int32_t inServiceType) {
    return ask(inServiceType, false, [](const ServiceRow&) { return false; });
}
