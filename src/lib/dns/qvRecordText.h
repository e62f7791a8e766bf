#pragma once
// The checks of a record's data text, one per data format, and the quoting of TXT data for the
// record-set JSON of the web-service delegates. Each check takes the data text (fields separated
// by TAB) and returns true when the data is acceptable; none changes anything or throws.

#include <cstdint>
#include <string>
#include <string_view>

// The host and domain name recogniser of the data checks: labels of letters, digits, '_', '/'
// and '-', at most 63 characters each, 255 in all. The flags allow the empty text, "*" labels,
// the root "." alone and a trailing dot.
bool isValidRecordName(std::string_view inText, bool inAllowEmpty, bool inAllowWildcard, bool inAllowRoot,
                       bool inAllowTrailingDot) noexcept;

bool checkTXTData(std::string_view inData);                               // TXT, SPF
bool checkNameData(std::int32_t inType, std::string_view inData);         // CNAME, DNAME, NS, PTR
bool checkMXData(std::string_view inData);                                // MX, AFSDB
bool checkRPData(std::int32_t inType, std::string_view inData);           // RP
bool checkHINFOData(std::string_view inData);
bool checkAddressData(std::string_view inData, bool inAllowEmpty);        // A
bool checkSOAData(std::string_view inData);
bool checkLOCData(std::string_view inData);
bool checkSRVData(std::string_view inOwnerName, std::string_view inData);
bool checkDNSKEYData(std::string_view inData);                            // DNSKEY, CDNSKEY
bool checkDSData(std::string_view inData);                                // DS, DLV, CDS
bool checkSSHFPData(std::string_view inData);
bool checkRRSIGData(std::string_view inData);
bool checkDHCIDData(std::string_view inData);
bool checkNSECData(std::string_view inData);
bool checkNSEC3Data(std::string_view inData);
bool checkNSEC3PARAMData(std::string_view inData);                        // as NSEC3
bool checkTLSAData(std::string_view inData);
bool checkCSYNCData(std::string_view inData);
bool checkSVCBData(std::string_view inData);                              // SVCB, HTTPS
bool checkCERTData(std::string_view inData);
bool checkCAAData(std::string_view inData);

// The TXT data as TAB-separated double-quoted strings: inner quotes escaped, an escaped tab
// ("\t") splitting a string in two.
std::string quoteTxtStrings(std::string_view inData);
