// Every typed data class read from what a real server writes: a zone holding each type goes
// through named-compilezone, and each record's data is turned into the two texts the model
// reads, the TAB-separated data text (names as a record collection holds them) and Route 53's
// blank-separated value with quoted strings.

#include "tyRDataTestUtil.h"

#include "clouddns/tyQVRecordSerializer.h"
#include "dns/qvRecordTypes.h"
#include "dns/qvResourceRecord.h"
#include "foundation/qvStringUtils.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ty::rdata;
using ty::DnsName;
using Strings = std::vector<std::string>;

const char* kZonePath = QV_SOURCE_DIR "/tests/lib/clouddns/data/typed.zone";

// Quoted strings stay one token with their quotes and escapes.
Strings tokens(const std::string& inText) {
    Strings theTokens;
    std::size_t i = 0;
    while (i < inText.size()) {
        if (inText[i] == ' ' || inText[i] == '\t') {
            ++i;
            continue;
        }
        const std::size_t theStart = i;
        if (inText[i] == '"') {
            for (++i; i < inText.size() && inText[i] != '"'; ++i) {
                if (inText[i] == '\\') ++i;
            }
            ++i;
        } else {
            while (i < inText.size() && inText[i] != ' ' && inText[i] != '\t') ++i;
        }
        theTokens.push_back(inText.substr(theStart, i - theStart));
    }
    return theTokens;
}

std::string join(const Strings& inParts, const std::string& inSeparator) {
    return qvStringUtils::strVectorToStr(inParts, std::string_view(inSeparator));
}

struct Record {
    std::string owner;
    std::string type;
    std::string tabText;     // absolute names, as the server wrote them
    std::string route53;
};

Record toRecord(const std::string& inLine) {
    Strings theWords = tokens(inLine);
    Record theRecord{theWords.at(0), theWords.at(3), {}, {}};
    Strings theData(theWords.begin() + 4, theWords.end());
    // The server writes long hexadecimal data in blocks; both forms hold it in one piece.
    std::size_t theNumbers = 0;
    if (theRecord.type == "DS" || theRecord.type == "TLSA") theNumbers = 3;
    if (theRecord.type == "SSHFP") theNumbers = 2;
    if (theNumbers > 0 && theData.size() > theNumbers + 1) {
        std::string theHex;
        for (std::size_t i = theNumbers; i < theData.size(); ++i) theHex += theData[i];
        theData.resize(theNumbers);
        theData.push_back(theHex);
    }
    theRecord.route53 = join(theData, " ");
    Strings theFields = theData;
    if (theRecord.type == "TXT" || theRecord.type == "SPF") {
        for (std::string& theField : theFields) theField = qvStringUtils::unquoteString(theField);
    } else if (theRecord.type == "CAA") {
        theFields[2] = qvStringUtils::unquoteString(theFields[2]);
    } else if (theRecord.type == "NAPTR") {
        for (int i = 2; i <= 4; ++i) theFields[i] = qvStringUtils::unquoteString(theFields[i]);
    }
    theRecord.tabText = join(theFields, "\t");
    return theRecord;
}

struct Builders {
    std::function<std::shared_ptr<RData>(const std::string&)> fromText;
    std::function<std::shared_ptr<RData>(const std::string&, const DnsName&)> fromRoute53;
};

template <typename T>
Builders plain() {
    return {[](const std::string& t) { return std::make_shared<T>(t); },
            [](const std::string& v, const DnsName&) { return std::make_shared<T>(T::fromRoute53Value(v)); }};
}

template <typename T>
Builders withOrigin() {
    return {[](const std::string& t) { return std::make_shared<T>(t); },
            [](const std::string& v, const DnsName& o) { return std::make_shared<T>(T::fromRoute53Value(v, o)); }};
}

const std::map<std::string, Builders>& builders() {
    static const std::map<std::string, Builders> kBuilders = {
        {"CNAME", withOrigin<CNAMEData>()}, {"NS", withOrigin<NSData>()},       {"MX", withOrigin<MXData>()},
        {"SRV", withOrigin<SRVData>()},     {"NAPTR", withOrigin<NAPTRData>()}, {"TXT", plain<TXTData>()},
        {"SPF", plain<SPFData>()},          {"CAA", plain<CAAData>()},          {"DS", plain<DSData>()},
        {"SSHFP", plain<SSHFPData>()},      {"TLSA", plain<TLSAData>()},        {"SVCB", plain<SVCBData>()},
        {"HTTPS", plain<HTTPSData>()},
    };
    return kBuilders;
}

TEST(tyCompiledZone, EveryTypedRecordReadsAndWritesBack) {
    int theStatus = -1;
    const std::string theOutput = qvtest::runCommand(
        std::string("named-compilezone -q -f text -F text -o - zone. ") + kZonePath + " 2>&1", &theStatus);
    ASSERT_EQ(theStatus, 0) << theOutput;

    const std::string kOrigin = "zone.";
    const DnsName theOrigin(kOrigin);
    const ty::serializer::QVRecordSerializer theSerializer(theOrigin);
    std::map<std::string, int> theSeen;
    std::istringstream theLines(theOutput);
    std::string theLine;
    while (std::getline(theLines, theLine)) {
        if (theLine.empty()) continue;
        const Record theRecord = toRecord(theLine);
        const auto theBuilder = builders().find(theRecord.type);
        if (theBuilder == builders().end()) continue;
        SCOPED_TRACE(theRecord.owner + " " + theRecord.type + " [" + theRecord.route53 + "]");
        ++theSeen[theRecord.type];

        const std::int32_t theType = recordTypeFromName(theRecord.type);
        std::string theCollectionText = theRecord.tabText;
        relativizeData(kOrigin, theType, theCollectionText);

        // What the serializer writes on the origin: the collection's text, except that TXT drops
        // the escapes of its quotes and that service binding targets, which the collection keeps
        // absolute, are made relative like every other name.
        std::string theExpected = theCollectionText;
        if (theType == kTXTRecord || theType == kSPFRecord) {
            theExpected = qvStringUtils::unescapeDoubleQuotes(theExpected);
        }
        if (theRecord.type == "SVCB" || theRecord.type == "HTTPS") {
            relativizeDataField(theExpected, kOrigin, 1);
        }
        const std::shared_ptr<RData> theFromText = theBuilder->second.fromText(theCollectionText);
        EXPECT_EQ(theFromText->serializeText(theSerializer), theExpected);

        // The Route 53 value gives the same text.
        const std::shared_ptr<RData> theFromRoute53 = theBuilder->second.fromRoute53(theRecord.route53, theOrigin);
        EXPECT_EQ(theFromRoute53->serializeText(theSerializer), theExpected);

        // And the same data, where the two texts hold the names and escapes alike.
        const bool theSameForm = theRecord.type == "SVCB" || theRecord.type == "HTTPS"
                                     ? theCollectionText == theRecord.tabText
                                     : theCollectionText.find("\\\"") == std::string::npos;
        if (theSameForm) {
            EXPECT_TRUE(theFromText->equals(*theFromRoute53));
        } else {
            EXPECT_FALSE(theFromText->equals(*theFromRoute53));
        }
    }
    for (const auto& [theName, theBuilder] : builders()) EXPECT_GT(theSeen[theName], 0) << theName;
}

}  // namespace
