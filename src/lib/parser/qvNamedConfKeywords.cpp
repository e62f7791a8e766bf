#include "parser/qvNamedConfKeywords.h"

#include <array>
#include <string_view>

namespace {

// Two words share a code: "primary" is "master" and "secondary" is "slave".
constexpr qvKeywordEntry kNamedConfKeywords[] = {
    {"acache-cleaning-interval", 1000}, {"acache-enable", 1001}, {"acl", 1002},
    {"additional-from-auth", 1003}, {"additional-from-cache", 1004}, {"address", 1005}, {"algorithm", 1006},
    {"allow", 1007}, {"allow-notify", 1008}, {"allow-query", 1009}, {"allow-query-cache", 1010},
    {"allow-query-cache-on", 1011}, {"allow-query-on", 1012}, {"allow-recursion", 1013},
    {"allow-recursion-on", 1014}, {"allow-transfer", 1015}, {"allow-update", 1016},
    {"allow-update-forwarding", 1017}, {"allow-v6-synthesis", 1018}, {"also-notify", 1019},
    {"alt-transfer-source", 1020}, {"alt-transfer-source-v6", 1021}, {"auth-nxdomain", 1022},
    {"auto-dnssec", 1023}, {"avoid-v4-udp-ports", 1024}, {"avoid-v6-udp-ports", 1025}, {"blackhole", 1026},
    {"bogus", 1027}, {"catalog-zones", 1028}, {"category", 1029}, {"channel", 1030},
    {"check-integrity", 1031}, {"check-mx", 1032}, {"check-mx-cname", 1033}, {"check-names", 1034},
    {"check-sibling", 1035}, {"check-srv-cname", 1036}, {"check-wildcard", 1037}, {"class", 1038},
    {"cleaning-interval", 1039}, {"clients", 1040}, {"clients-per-query", 1041}, {"controls", 1042},
    {"coresize", 1043}, {"database", 1044}, {"datasize", 1045}, {"deallocate-on-exit", 1046}, {"debug", 1047},
    {"default", 1048}, {"delegation-only", 1049}, {"deny-answer-addresses", 1050}, {"dialup", 1051},
    {"directory", 1052}, {"disable-algorithms", 1053}, {"disable-empty-zone", 1054}, {"dlz", 1055},
    {"dns64", 1056}, {"dnssec-accept-expired", 1057}, {"dnssec-enable", 1058}, {"dnssec-lookaside", 1059},
    {"dnssec-must-be-secure", 1060}, {"dnssec-policy", 1061}, {"dnssec-secure-to-insecure", 1062},
    {"dnssec-validation", 1063}, {"dnstap", 1064}, {"dnstap-identity", 1065}, {"dnstap-output", 1066},
    {"dnstap-version", 1067}, {"dual-stack-servers", 1068}, {"dump-file", 1069}, {"dynamic", 1070},
    {"dyndb", 1071}, {"edns-udp-size", 1072}, {"empty-contact", 1073}, {"empty-server", 1074},
    {"empty-zones-enable", 1075}, {"exclude", 1076}, {"exempt-clients", 1077}, {"fail", 1078},
    {"fake-iquery", 1079}, {"false", 1080}, {"fetch-glue", 1081}, {"file", 1082}, {"files", 1083},
    {"first", 1084}, {"flush-zones-on-shutdown", 1085}, {"forward", 1086}, {"forwarders", 1087},
    {"geoip", 1088}, {"geoip-directory", 1089}, {"group", 1090}, {"has-old-clients", 1091},
    {"heartbeat-interval", 1092}, {"hint", 1093}, {"host-statistics", 1094}, {"host-statistics-max", 1095},
    {"hostname", 1096}, {"if-no-answer", 1097}, {"if-no-domain", 1098}, {"ignore", 1099}, {"include", 1100},
    {"inet", 1101}, {"inline-signing", 1103}, {"interface-interval", 1102}, {"IPv4-prefix-length", 1104},
    {"IPv6-prefix-length", 1105}, {"ixfr-base", 1106}, {"ixfr-tmp-file", 1107}, {"keep-response-order", 1108},
    {"key", 1109}, {"key-directory", 1111}, {"keys", 1112}, {"lame-ttl", 1113}, {"listen-on", 1114},
    {"listen-on-v6", 1115}, {"log-only", 1116}, {"logging", 1117}, {"maintain-ixfr-base", 1118},
    {"managed-keys", 1119}, {"many-answers", 1120}, {"mapped", 1121}, {"master", 1122},
    {"masterfile-format", 1123}, {"masters", 1124}, {"match-clients", 1125}, {"match-destinations", 1126},
    {"match-mapped-addresses", 1127}, {"match-recursive-only", 1128}, {"max-acache-size", 1129},
    {"max-cache-size", 1130}, {"max-cache-ttl", 1131}, {"max-clients-per-query", 1132},
    {"max-ixfr-log-size", 1133}, {"max-journal-size", 1134}, {"max-ncache-ttl", 1135},
    {"max-refresh-time", 1136}, {"max-retry-time", 1137}, {"max-table-size", 1138},
    {"max-transfer-idle-in", 1139}, {"max-transfer-idle-out", 1140}, {"max-transfer-time-in", 1141},
    {"max-transfer-time-out", 1142}, {"max-udp-size", 1143}, {"memstatistics-file", 1144},
    {"min-refresh-time", 1146}, {"min-retry-time", 1147}, {"min-roots", 1148}, {"min-table-size", 1145},
    {"minimal-responses", 1149}, {"multiple-cnames", 1150}, {"name", 1151}, {"named-xfer", 1152},
    {"no", 1153}, {"no-case-compress", 1154}, {"notify", 1155}, {"notify-source", 1156},
    {"notify-source-v6", 1157}, {"null", 1158}, {"nxdomains-per-second", 1159}, {"one-answer", 1160},
    {"only", 1161}, {"options", 1162}, {"order", 1163}, {"owner", 1164}, {"perm", 1165}, {"pid-file", 1166},
    {"port", 1167}, {"preferred-glue", 1168}, {"primaries", 1169}, {"primary", 1122},
    {"print-category", 1170}, {"print-severity", 1171}, {"print-time", 1172}, {"provide-ixfr", 1173},
    {"pubkey", 1174}, {"qps-scale", 1175}, {"query-source", 1176}, {"query-source-v6", 1177},
    {"querylog", 1178}, {"random-device", 1179}, {"rate-limit", 1180}, {"recursion", 1181},
    {"recursive-clients", 1182}, {"request-ixfr", 1183}, {"response", 1184}, {"response-policy", 1185},
    {"responses-per-second", 1186}, {"rfc2308-type1", 1187}, {"root-delegation-only", 1188},
    {"rrset-order", 1189}, {"secondary", 1202}, {"secret", 1190}, {"serial-queries", 1191},
    {"serial-query-rate", 1192}, {"server", 1193}, {"server-addresses", 1194}, {"server-id", 1195},
    {"server-names", 1196}, {"session-keyfile", 1197}, {"session-keyname", 1198}, {"severity", 1199},
    {"sig-validity-interval", 1200}, {"size", 1201}, {"slave", 1202}, {"slip", 1110}, {"sortlist", 1203},
    {"stacksize", 1204}, {"static-stub", 1205}, {"statistics-channels", 1206}, {"statistics-file", 1207},
    {"statistics-interval", 1208}, {"stub", 1209}, {"support-ixfr", 1210}, {"suppress-initial-notify", 1211},
    {"syslog", 1212}, {"tcp-clients", 1213}, {"tcp-listen-queue", 1214}, {"tkey-dhkey", 1215},
    {"tkey-domain", 1216}, {"topology", 1217}, {"transfer-format", 1218}, {"transfer-source", 1219},
    {"transfer-source-v6", 1220}, {"transfers", 1221}, {"transfers-in", 1222}, {"transfers-out", 1223},
    {"transfers-per-ns", 1224}, {"treat-cr-as-space", 1225}, {"true", 1226}, {"trust-anchors", 1227},
    {"trusted-keys", 1228}, {"type", 1229}, {"unix", 1230}, {"unlimited", 1231}, {"update-check-ksk", 1232},
    {"update-policy", 1233}, {"use-alt-transfer-source", 1234}, {"use-id-pool", 1235}, {"use-ixfr", 1236},
    {"use-v4-udp-ports", 1238}, {"use-v6-udp-ports", 1239}, {"version", 1237}, {"versions", 1240},
    {"view", 1241}, {"warn", 1242}, {"window", 1243}, {"yes", 1244}, {"zero-no-soa-ttl", 1245},
    {"zero-no-soa-ttl-cache", 1246}, {"zone", 1247}, {"zone-statistics", 1248},
};
constexpr std::size_t kNamedConfKeywordCount = sizeof(kNamedConfKeywords) / sizeof(kNamedConfKeywords[0]);
static_assert(kNamedConfKeywordCount == 251);

// The codes named in the header are those of the table.
constexpr bool codeInTable(std::string_view inWord, std::int32_t inCode) {
    for (const qvKeywordEntry& theEntry : kNamedConfKeywords)
        if (theEntry.itsText == inWord) return theEntry.itsCode == inCode;
    return false;
}
struct NamedCode {
    std::string_view itsWord;
    std::int32_t itsCode;
};
constexpr NamedCode kNamedCodes[] = {
    {"acl", namedconf::kCodeAcl},
    {"algorithm", namedconf::kCodeAlgorithm},
    {"allow-update", namedconf::kCodeAllowUpdate},
    {"controls", namedconf::kCodeControls},
    {"directory", namedconf::kCodeDirectory},
    {"dnssec-policy", namedconf::kCodeDnssecPolicy},
    {"inet", namedconf::kCodeInet},
    {"key", namedconf::kCodeKey},
    {"logging", namedconf::kCodeLogging},
    {"match-clients", namedconf::kCodeMatchClients},
    {"options", namedconf::kCodeOptions},
    {"response-policy", namedconf::kCodeResponsePolicy},
    {"secret", namedconf::kCodeSecret},
    {"session-keyfile", namedconf::kCodeSessionKeyFile},
    {"session-keyname", namedconf::kCodeSessionKeyName},
    {"type", namedconf::kCodeType},
    {"update-policy", namedconf::kCodeUpdatePolicy},
    {"view", namedconf::kCodeView},
    {"zone", namedconf::kCodeZone},
};
static_assert([] {
    for (const NamedCode& theCode : kNamedCodes)
        if (!codeInTable(theCode.itsWord, theCode.itsCode)) return false;
    return true;
}());

// The keywords of each value class other than plain values.
constexpr std::int32_t kClass1Codes[] = {1028, 1030, 1042, 1055, 1056, 1061, 1109, 1117, 1162, 1180, 1193, 1241, 1247};
constexpr std::int32_t kClass2Codes[] = {1002, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015, 1016, 1017, 1019, 1026, 1029, 1040, 1076, 1077, 1087, 1108, 1114, 1115, 1121, 1124, 1125, 1126, 1154, 1169, 1185, 1194, 1196, 1203, 1217, 1233};
constexpr std::int32_t kClass3Codes[] = {1229};
constexpr std::int32_t kClass4Codes[] = {1052, 1069, 1082, 1107, 1144, 1166, 1179, 1207};

constexpr std::int32_t kFirstClassCode = 1002;
constexpr std::int32_t kLastClassCode = 1247;

// kNamedConfKeywordClasses: one class byte per code from 1002 to 1247.
constexpr auto kNamedConfKeywordClasses = [] {
    std::array<std::int8_t, kLastClassCode - kFirstClassCode + 1> theClasses{};
    for (const std::int32_t c : kClass1Codes) theClasses[c - kFirstClassCode] = kNamedConfBlock;
    for (const std::int32_t c : kClass2Codes) theClasses[c - kFirstClassCode] = kNamedConfList;
    for (const std::int32_t c : kClass3Codes) theClasses[c - kFirstClassCode] = kNamedConfZoneType;
    for (const std::int32_t c : kClass4Codes) theClasses[c - kFirstClassCode] = kNamedConfFilePath;
    return theClasses;
}();
static_assert(kNamedConfKeywordClasses.size() == 246);

struct ZoneTypeEntry {
    std::int32_t itsCode;
    std::int32_t itsZoneType;
};
constexpr ZoneTypeEntry kZoneTypeKeywords[] = {
    {1122, 0}, {1202, 1}, {1093, 2}, {1209, 3}, {1086, 4}, {1049, 5}, {1205, 6},
};
constexpr const char* kZoneTypeNames[] = {
    "master", "slave", "hint", "stub", "forward", "delegation-only", "static-stub",
};

constexpr std::int32_t kServerNamesCode = 1196;

}  // namespace

const qvKeywordEntry* namedConfKeywords(std::size_t& outCount) noexcept {
    outCount = kNamedConfKeywordCount;
    return kNamedConfKeywords;
}

std::int32_t namedConfKeywordCode(const char* inWord) noexcept {
    const qvKeywordEntry* theEntry = findKeyword(inWord, kNamedConfKeywords, kNamedConfKeywordCount);
    return theEntry ? theEntry->itsCode : 0;
}

std::int8_t namedConfKeywordClass(std::int32_t inCode) noexcept {
    if (inCode < kFirstClassCode || inCode > kLastClassCode) return kNamedConfPlainValue;
    return kNamedConfKeywordClasses[inCode - kFirstClassCode];
}

bool namedConfKeywordQuotesValues(std::int32_t inCode) noexcept {
    return inCode == kServerNamesCode || namedConfKeywordClass(inCode) == kNamedConfFilePath;
}

std::int32_t zoneTypeFromKeyword(std::int32_t inCode) noexcept {
    for (const auto& theEntry : kZoneTypeKeywords)
        if (theEntry.itsCode == inCode) return theEntry.itsZoneType;
    return -1;
}

const char* namedconf::zoneTypeName(std::int32_t inZoneType) noexcept {
    const auto theType = static_cast<std::uint8_t>(inZoneType);
    return theType < sizeof(kZoneTypeNames) / sizeof(kZoneTypeNames[0]) ? kZoneTypeNames[theType] : "";
}
