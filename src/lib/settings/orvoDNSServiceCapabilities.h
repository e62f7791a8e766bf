#pragma once
// What differs between the kinds of DNS service the controllers manage: which record types a
// service can hold, which zone types it can serve, and a few yes/no properties. No state: every
// query is a function of its arguments. A query given a service type it does not know reports
// it (a debug check, only while level 6 is logged) and answers as stated.

#include <cstdint>
#include <set>

// DNS service types: the finer type code of a server descriptor.
enum orvoDNSServiceType : std::int32_t {
    kDNSServiceUnknown = 0,
    kDNSServiceWin2003 = 2,
    kDNSServiceWin2008 = 3,
    kDNSServiceWin2012 = 4,
    kDNSServiceWin2016 = 5,
    kDNSServiceWin2019 = 6,
    kDNSServiceWin2022 = 7,
    kDNSServiceBIND9 = 64,
    // A second BIND9 code that the capability queries do not know.
    kDNSServiceBIND9Alt = 65,
    kDNSServiceAzure = 95,
    kDNSServiceAzurePrivate = 96,
    kDNSServiceRoute53 = 112,
    kDNSServiceNS1 = 128,
    kDNSServiceAkamai = 160,
    kDNSServiceGeneric = 176,
    kDNSServiceGenericV2 = 177,
};

inline constexpr std::int32_t orvoNameServerType_unknown = 0;

// Server types 6 (Azure), 7 (Route 53), 8 (NS1) and 10 (Akamai).
bool isCloudServerType(std::int32_t inServerType);
bool isCloudNameServerType(std::int32_t inServerType);
// Server types 2, 6 and 7.
bool isBIND9AzureOrRoute53ServerType(std::int32_t inServerType);
// No server type of these daemons is a Microsoft one.
bool isMicrosoftServerType(std::int32_t inServerType);
bool isMicrosoftADServerType(std::int32_t inServerType);

// Whether the service can hold records of the type; record type 0 answers inAnswerForComment.
bool dnsServiceHasCapability(std::int32_t inRecordType, std::int32_t inServiceType, bool inAnswerForComment);
// Every type from 1 to 257 the service can hold (the set is emptied first).
void supportedRecordTypes(std::int32_t inServiceType, std::set<std::int32_t>& outTypes);
namespace orvoDNSServiceCapabilities {
// The capability classes' view of DNSSEC types (DS is not one of them; a type outside the known
// classes is reported). Kept apart from the record table's isDNSSECRecordType, which counts DS.
bool isDNSSECRecordType(std::int32_t inRecordType);
}  // namespace orvoDNSServiceCapabilities
bool supportsDNSSECRecords(std::int32_t inServiceType);
bool supportsZoneType(std::uint8_t inZoneType, std::int32_t inServiceType, bool inFirstFlag, bool inSecondFlag);

// Yes/no properties of a service type.
bool isWindowsDNSService(std::int32_t inServiceType);
bool isCloudDNSService(std::int32_t inServiceType);
bool isCloudDNSServiceType(std::int32_t inServiceType);
bool isNonCloudDNSService(std::int32_t inServiceType);
bool isNonCloudDNSServiceType(std::int32_t inServiceType);
// As isNonCloudDNSService, but never for zone type 8 (Options_Template).
bool isNonCloudDNSServiceForZoneType(std::uint8_t inZoneType, std::int32_t inServiceType);
bool isWin2008OrLaterOrBIND9(std::int32_t inServiceType);
bool isWin2008OrLaterOrBIND9Service(std::int32_t inServiceType);
bool isBIND9Service(std::int32_t inServiceType);
bool isWindowsOrBIND9Unless(std::int32_t inServiceType, bool inFlag);
bool isWin2016OrLater(std::int32_t inServiceType);
bool isWin2012OrLater(std::int32_t inServiceType);
bool isNeverSupported(std::int32_t inServiceType);
