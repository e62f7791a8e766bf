#include "dns/qvResourceRecord.h"
#include "dns/qvZoneUpdater.h"

#include <gtest/gtest.h>

namespace {

class TestUpdater : public qvZoneUpdater {
public:
    std::string getSOARecord() override { return itsCurrentSerial; }
    void prepare() override { itsNamesNoted = true; }
    std::string itsCurrentSerial = "12";
};

qvResourceRecord rec(const std::string& inName, std::int32_t inType, const std::string& inData = "x") {
    return qvResourceRecord(nullptr, inName, "", inType, inData);
}

TEST(ZoneUpdater, NothingNotedBeforePrepare) {
    TestUpdater theUpdater;
    theUpdater.addName("host1", kARecord, true);
    EXPECT_FALSE(theUpdater.hasAOwner("host1"));
    EXPECT_FALSE(theUpdater.hasNameConflict(rec("host1", kCNAMERecord)));
    theUpdater.removeName("host1", kARecord, true);
}

TEST(ZoneUpdater, CNAMEClashes) {
    TestUpdater theUpdater;
    theUpdater.prepare();
    theUpdater.addName("Host1", kARecord, true);
    EXPECT_TRUE(theUpdater.hasNameConflict(rec("host1", kCNAMERecord)));
    theUpdater.addName("alias", kCNAMERecord, true);
    EXPECT_FALSE(theUpdater.hasNameConflict(rec("alias", kRRSIGRecord)));
    EXPECT_FALSE(theUpdater.hasNameConflict(rec("ALIAS", kDSRecord)));
    EXPECT_TRUE(theUpdater.hasNameConflict(rec("alias", kTXTRecord)));
    EXPECT_TRUE(theUpdater.hasNameConflict(rec("alias", kCNAMERecord)));
    EXPECT_TRUE(theUpdater.hasCNAMEOwner("Alias"));
    // Disabled records are never noted.
    theUpdater.addName("off", kTXTRecord, false);
    EXPECT_FALSE(theUpdater.hasNameConflict(rec("off", kCNAMERecord)));
}

TEST(ZoneUpdater, CountsAndRemovals) {
    TestUpdater theUpdater;
    theUpdater.prepare();
    theUpdater.addName("h", kARecord, true);
    theUpdater.addName("h", kARecord, true);
    theUpdater.removeName("H", kARecord, true);
    EXPECT_TRUE(theUpdater.hasAOwner("h"));
    theUpdater.removeName("h", kARecord, true);
    EXPECT_FALSE(theUpdater.hasAOwner("h"));
    theUpdater.removeName("never", kARecord, true);  // logged; nothing changes

    theUpdater.addName("host1", kNSRecord, true);
    EXPECT_EQ(theUpdater.itsApexCounter, 0);
    theUpdater.addName("", kNSRecord, true);
    theUpdater.addName("", kSOARecord, true);
    theUpdater.addName("", kRRSIGRecord, true);
    theUpdater.addName("", kDNSKEYRecord, true);
    EXPECT_EQ(theUpdater.itsApexCounter, 1);
    EXPECT_EQ(theUpdater.itsSOACounter, 1);
    EXPECT_EQ(theUpdater.itsRRSIGRecordCounter, 1);
    EXPECT_EQ(theUpdater.itsDNSKEYRecordCounter, 1);
    // RRSIG and DNSKEY owners are counted only, not noted as other data.
    theUpdater.addName("signed", kRRSIGRecord, true);
    EXPECT_FALSE(theUpdater.hasNameConflict(rec("signed", kCNAMERecord)));
    theUpdater.removeName("signed", kRRSIGRecord, true);
    theUpdater.removeName("", kNSRecord, true);
    theUpdater.removeName("", kRRSIGRecord, true);
    EXPECT_EQ(theUpdater.itsApexCounter, 0);
    EXPECT_EQ(theUpdater.itsRRSIGRecordCounter, 0);
    theUpdater.resetNames();
    EXPECT_FALSE(theUpdater.itsNamesNoted);
    EXPECT_EQ(theUpdater.itsSOACounter, 0);
}

TEST(ZoneUpdater, SerialChangesAndRecordChecks) {
    TestUpdater theUpdater;
    const qvResourceRecord theOld = rec("", kSOARecord, "ns\th\t10\t1\t1\t1\t1");
    const qvResourceRecord theNew = rec("", kSOARecord, "ns\th\t11\t1\t1\t1\t1");
    const qvResourceRecord theLower = rec("", kSOARecord, "ns\th\t9\t1\t1\t1\t1");
    EXPECT_FALSE(theUpdater.isSerialChangeInvalid(theOld, theNew));
    EXPECT_TRUE(theUpdater.isSerialChangeInvalid(theOld, theLower));
    theUpdater.itsCurrentSerial = "10";
    EXPECT_TRUE(theUpdater.isSerialChangeInvalid(theOld, theNew));

    qvResourceRecord theRecord = rec("host", kARecord, "10.0.0.1");
    theRecord.setTTL("1h");
    theUpdater.prepareRecord(theRecord);
    EXPECT_EQ(theRecord.ttl(), "3600");
    EXPECT_TRUE(theUpdater.checkRecord(theRecord).first);
    theRecord.setComment("x\ny");
    EXPECT_FALSE(theUpdater.checkRecord(theRecord).first);
    const qvResourceRecord theWild = rec("a", kCNAMERecord, "*.target");
    EXPECT_FALSE(theUpdater.checkRecord(theWild).first);
    theUpdater.itsResponsePolicyZone = true;
    EXPECT_TRUE(theUpdater.checkRecord(theWild).first);
}

}  // namespace
