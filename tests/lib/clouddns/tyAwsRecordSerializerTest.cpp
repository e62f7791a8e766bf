#include "tyRDataTestUtil.h"

#include "clouddns/tyAwsRecordSerializer.h"
#include "clouddns/tyQVRecordSerializer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ty::rdata;
using ty::DnsName;
using ty::serializer::AwsRecordSerializer;
using Strings = std::vector<std::string>;

TEST(tyAwsRecordSerializer, ValueTexts) {
    struct Case {
        const char* what;
        std::shared_ptr<RData> data;
        std::string value;
    };
    const std::string k300(300, 'x');
    const Case kCases[] = {
        {"MX relative", std::make_shared<MXData>(10, DnsName("mail")), "10 mail.zone.example."},
        {"MX absolute", std::make_shared<MXData>(10, DnsName("mail.other.")), "10 mail.other."},
        {"MX root", std::make_shared<MXData>(0, DnsName(".")), "0 ."},
        {"CNAME no labels", std::make_shared<CNAMEData>(DnsName("")), "zone.example."},
        {"CNAME root", std::make_shared<CNAMEData>(DnsName(".")), "."},
        {"NS", std::make_shared<NSData>(DnsName("ns1")), "ns1.zone.example."},
        {"SRV", std::make_shared<SRVData>(0, 5, 5060, DnsName("sip")), "0 5 5060 sip.zone.example."},
        {"TXT two", std::make_shared<TXTData>(Strings{"abc", "def"}), "\"abc\" \"def\""},
        {"TXT 300", std::make_shared<TXTData>(Strings{k300}), "\"" + k300 + "\""},
        {"TXT bare quote", std::make_shared<TXTData>(Strings{"a\"b"}), "\"a\\\"b\""},
        {"TXT escaped quote kept", std::make_shared<TXTData>(Strings{"a\\\"b"}), "\"a\\\"b\""},
        {"TXT apostrophes", std::make_shared<TXTData>(Strings{"'a b'"}), "'a b'"},
        {"TXT own double quotes", std::make_shared<TXTData>(Strings{"\"q\""}), "\"\\\"q\\\"\""},
        {"TXT none", std::make_shared<TXTData>(Strings{}), ""},
        {"TXT one empty", std::make_shared<TXTData>(Strings{""}), "\"\""},
        {"SPF through the data", std::make_shared<SPFData>(Strings{"v=spf1", "-all"}), "\"v=spf1\" \"-all\""},
        {"CAA", std::make_shared<CAAData>(0, "issue", "\"ca.example.net\""), "0 issue \"ca.example.net\""},
        {"CAA apostrophes", std::make_shared<CAAData>(0, "Issue", "'ca'"), "0 Issue 'ca'"},
        {"NAPTR empty regexp", std::make_shared<NAPTRData>(100, 10, "U", "E2U+sip", "", "."),
         "100 10 \"U\" \"E2U+sip\" \"\" ."},
        {"NAPTR quoted and relative", std::make_shared<NAPTRData>(1, 2, "\"S\"", "x", "y", "_sip._udp"),
         "1 2 \"S\" \"x\" \"y\" _sip._udp.zone.example."},
        {"NAPTR absolute elsewhere", std::make_shared<NAPTRData>(1, 2, "S", "x", "y", "_sip.other."),
         "1 2 \"S\" \"x\" \"y\" _sip.other."},
        {"NAPTR escaped final dot", std::make_shared<NAPTRData>(1, 2, "S", "x", "y", "a\\."),
         "1 2 \"S\" \"x\" \"y\" a\\..zone.example."},
        {"HTTPS no parameters", std::make_shared<HTTPSData>(1, DnsName("svc"), Strings{}), "1 svc.zone.example."},
        {"HTTPS parameters", std::make_shared<HTTPSData>(1, DnsName("svc"), Strings{"alpn=h2", "port=443"}),
         "1 svc.zone.example. alpn=h2 port=443"},
        {"SVCB like HTTPS", std::make_shared<SVCBData>(1, DnsName("svc"), Strings{"alpn=h2", "port=443"}),
         "1 svc.zone.example. alpn=h2 port=443"},
        {"SVCB priority 0", std::make_shared<SVCBData>(0, DnsName("t.other."), Strings{}), "0 t.other."},
        {"DS upper case", std::make_shared<DSData>(7, 8, 2, "ABCDEF"), "7 8 2 ABCDEF"},
        {"SSHFP", std::make_shared<SSHFPData>(4, 2, "ab"), "4 2 ab"},
        {"TLSA", std::make_shared<TLSAData>(3, 1, 1, "Ab"), "3 1 1 Ab"},
        {"Any A", std::make_shared<AnyData>(Strings{"192.0.2.1"}), "192.0.2.1"},
        {"Any SOA names unchanged", std::make_shared<AnyData>(Strings{"ns1", "host", "1", "2", "3", "4", "5"}),
         "ns1 host 1 2 3 4 5"},
        {"Any none", std::make_shared<AnyData>(Strings{}), ""},
    };
    // The origin's own absolute flag plays no part.
    for (const char* theOrigin : {"zone.example.", "zone.example"}) {
        const AwsRecordSerializer theSerializer{DnsName(theOrigin)};
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(theOrigin) + ": " + c.what);
            const Aws::Route53::Model::ResourceRecord theValue = c.data->serializeAws(theSerializer);
            EXPECT_EQ(theValue.GetValue(), c.value);
            EXPECT_TRUE(theValue.ValueHasBeenSet());
        }
    }
    const AwsRecordSerializer theSerializer{DnsName("zone.example.")};
    const SPFData theSPF(Strings{"v=spf1", "-all"});
    EXPECT_EQ(theSerializer.serialize(theSPF).GetValue(), "\"v=spf1\" \"-all\"");
    EXPECT_EQ(theSerializer.serialize(theSPF), theSPF.serializeAws(theSerializer));
}

// value -> typed -> value, and value -> typed -> data text on the origin -> typed -> value.
TEST(tyAwsRecordSerializer, RoundTripsThroughBothForms) {
    using FromValue = std::shared_ptr<RData> (*)(const std::string&, const DnsName&);
    using FromText = std::shared_ptr<RData> (*)(const std::string&);
    const auto by = [](auto inTag) {
        using T = typename decltype(inTag)::type;
        FromValue theFromValue = [](const std::string& v, const DnsName& o) -> std::shared_ptr<RData> {
            if constexpr (requires { T::fromRoute53Value(v, o); }) {
                return std::make_shared<T>(T::fromRoute53Value(v, o));
            } else {
                return std::make_shared<T>(T::fromRoute53Value(v));
            }
        };
        FromText theFromText = [](const std::string& t) -> std::shared_ptr<RData> { return std::make_shared<T>(t); };
        return std::pair{theFromValue, theFromText};
    };
    const std::vector<std::pair<std::pair<FromValue, FromText>, std::string>> kCases = {
        {by(std::type_identity<MXData>{}), "10 mail.zone.example."},
        {by(std::type_identity<MXData>{}), "20 mail.other."},
        {by(std::type_identity<SRVData>{}), "0 5 5060 sip.zone.example."},
        {by(std::type_identity<CNAMEData>{}), "zone.example."},
        {by(std::type_identity<NSData>{}), "ns.other."},
        {by(std::type_identity<NAPTRData>{}), "100 10 \"U\" \"E2U+sip\" \"!^.*$!sip:info@example.com!\" ."},
        {by(std::type_identity<NAPTRData>{}), "1 2 \"S\" \"SIP+D2U\" \"\" _sip._udp.zone.example."},
        {by(std::type_identity<NAPTRData>{}), "1 2 \"S\" \"SIP+D2U\" \"\" _sip._udp.other."},
        {by(std::type_identity<NAPTRData>{}), "1 2 \"S\" \"SIP+D2U\" \"\" zone.example."},
        {by(std::type_identity<TXTData>{}), "\"v=spf1 -all\" \"a \\\"quoted\\\" word\""},
        {by(std::type_identity<TXTData>{}), "\"" + std::string(300, 'y') + "\""},
        {by(std::type_identity<SPFData>{}), "\"v=spf1 include:x -all\""},
        {by(std::type_identity<CAAData>{}), "0 issue \"ca.example.net\""},
        {by(std::type_identity<CAAData>{}), "128 iodef \"mailto:a b@zone\""},
        {by(std::type_identity<DSData>{}), "12345 8 2 2BB183AF5F22588179A53B0A98631FAD1A292118"},
        {by(std::type_identity<SSHFPData>{}), "4 2 123456789abcdef67890"},
        {by(std::type_identity<TLSAData>{}), "3 1 1 0123456789ABCDEF"},
        {by(std::type_identity<SVCBData>{}), "1 svc.zone.example. alpn=h2,h3 port=8443"},
        {by(std::type_identity<HTTPSData>{}), "1 . alpn=\"h2,h3\" ipv4hint=192.0.2.1"},
        {by(std::type_identity<AnyData>{}), "192.0.2.1"},
    };
    const DnsName theOrigin("zone.example.");
    const AwsRecordSerializer theAws(theOrigin);
    const ty::serializer::QVRecordSerializer theText(theOrigin);
    for (const auto& [theBuilders, theValue] : kCases) {
        SCOPED_TRACE(theValue);
        const std::shared_ptr<RData> theData = theBuilders.first(theValue, theOrigin);
        EXPECT_EQ(theData->serializeAws(theAws).GetValue(), theValue);
        const std::shared_ptr<RData> theBack = theBuilders.second(theData->serializeText(theText));
        EXPECT_EQ(theBack->serializeAws(theAws).GetValue(), theValue);
    }
}

}  // namespace
