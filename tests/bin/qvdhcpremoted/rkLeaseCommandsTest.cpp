// The lease and client-report commands in process on a delegate of the test's factory: what
// each request reaches and the exact bytes of each reply.

#include "commands/rkNResCommands.h"
#include "rkCommandTestWorld.h"
#include "rkServerController.h"
#include "rkServerDelegate.h"

#include "dhcp/qvDHCPLeaseTypes.h"
#include "dhcp/qvDHCPTypes.h"
#include "dhcp/qvReservationIdentifier.h"
#include "dhcp/rkCommandTypes.h"
#include "foundation/qvException.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Seen {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::size_t leases = 99;
};

rkLease sampleLease() {
    rkLease theLease;
    theLease.itsIP = qvIPv6("10.0.0.20");
    theLease.itsHostName = "qvclient";
    theLease.itsState = "active";
    theLease.itsClientIdentifier = qvReservationIdentifier("AA:BB:CC:DD:EE:FF", qvReservationIdentifier::kMAC, true);
    return theLease;
}

class LeaseDelegate : public rkServerDelegate {
public:
    LeaseDelegate(const rkServerInfo& inInfo, std::shared_ptr<Seen> inSeen)
        : rkServerDelegate(inInfo), itsSeen(std::move(inSeen)) {}
    bool initialize() override { return true; }
    void createLeases(const qvIPv6& inScope, const std::vector<rkLease>& inLeases) override {
        std::lock_guard<std::mutex> theLock(itsSeen->mutex);
        itsSeen->calls.push_back("createLeases:" + inScope.toString(true));
        itsSeen->leases = inLeases.size();
    }
    void getLeaseHistory(const qvDateTime& inSince, std::vector<rkLeaseHistoryEntry>& outEntries) override {
        rkLeaseHistoryEntry theEntry;
        theEntry.itsKind = rkLeaseHistoryEntry::kActive;
        theEntry.itsTime = inSince;
        theEntry.itsText2 = "10.0.0.20";
        outEntries.push_back(theEntry);
    }
    void getIPFromClientIdentifierReport(const std::string& inIdentifier, std::vector<qvDHCPReservation>& outReservations,
                                         std::vector<rkLeaseAddress>& outLeases) override {
        qvDHCPReservation theReservation;
        theReservation.itsName = inIdentifier;
        theReservation.itsAddresses.emplace_back("10.0.0.5");
        outReservations.push_back(theReservation);
        outLeases.push_back(rkLeaseAddress{sampleLease(), qvIPv6("10.0.0.0")});
    }

private:
    std::shared_ptr<Seen> itsSeen;
};

template <typename Command>
std::string reply(const qvNetWriter& inRequest, int* outCode = nullptr) {
    Command theCommand;
    qvNetReader theReader(inRequest.data(), inRequest.length());
    int theCode = 0;
    try {
        theCode = theCommand.execute(theReader);
    } catch (const qvException& theError) {
        theCode = static_cast<int>(theError.getCode());
    }
    if (outCode) *outCode = theCode;
    return std::string(reinterpret_cast<const char*>(theCommand.writer().data()), theCommand.writer().length());
}

std::string bytes(const qvDynamicNetWriter& inWriter) {
    return std::string(reinterpret_cast<const char*>(inWriter.data()), inWriter.length());
}

class LeaseCommands : public rktest::CommandWorld {
protected:
    void SetUp() override {
        auto theSeen = itsSeen;
        addServer("leases",
                  [theSeen](const rkServerInfo& inInfo) { return std::make_shared<LeaseDelegate>(inInfo, theSeen); });
    }

    std::shared_ptr<Seen> itsSeen = std::make_shared<Seen>();
};

TEST_F(LeaseCommands, GetLeaseAlwaysAnswersTheByteZero) {
    auto theRequest = request();
    theRequest->writeIPAddress(qvIPv6("10.0.0.20"));
    int theCode = -1;
    EXPECT_EQ(reply<rkNResGetLease>(*theRequest, &theCode), std::string(1, '\0'));
    EXPECT_EQ(theCode, 0);
}

TEST_F(LeaseCommands, CreateLeasesWithCountZeroPassesAnEmptyList) {
    auto theRequest = request();
    theRequest->writeIPAddress(qvIPv6("10.0.0.0"));
    theRequest->writeUInt32(0);
    int theCode = -1;
    EXPECT_EQ(reply<rkNResCreateLeases>(*theRequest, &theCode), "");
    EXPECT_EQ(theCode, 0);
    EXPECT_EQ(itsSeen->calls, std::vector<std::string>{"createLeases:10.0.0.0"});
    EXPECT_EQ(itsSeen->leases, 0u);
}

TEST_F(LeaseCommands, TheReportSendsEachLeaseWithoutItsScopeAddress) {
    auto theRequest = request();
    theRequest->writeString("aa-bb-cc-dd-ee-ff");
    qvDHCPReservation theReservation;
    theReservation.itsName = "aa-bb-cc-dd-ee-ff";
    theReservation.itsAddresses.emplace_back("10.0.0.5");
    qvDynamicNetWriter theExpected;
    theExpected.writeUInt32(1);
    theExpected << theReservation;
    theExpected.writeUInt32(1);
    theExpected << sampleLease();
    EXPECT_EQ(reply<rkNResIPFromClientIdentifierReport>(*theRequest), bytes(theExpected));
}

TEST_F(LeaseCommands, GetLeaseHistoryPassesTheTimeAndWritesTheList) {
    auto theRequest = request();
    theRequest->writeUInt32(1766138400);
    rkLeaseHistoryEntry theEntry;
    theEntry.itsKind = rkLeaseHistoryEntry::kActive;
    theEntry.itsTime = qvDateTime(1766138400u);
    theEntry.itsText2 = "10.0.0.20";
    qvDynamicNetWriter theExpected;
    theExpected.writeUInt32(1);
    theExpected << theEntry;
    EXPECT_EQ(reply<rkNResGetLeaseHistory>(*theRequest), bytes(theExpected));
}

}  // namespace
