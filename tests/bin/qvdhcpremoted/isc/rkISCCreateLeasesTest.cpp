// Leases appended to dhcpd.leases by the ISC delegate in process: the recording restart script
// (start and stop only recorded) shows the stop and the start, Debian's dhcpd -T judges the file.

#include "isc/rkISCDHCPServerDelegate4.h"
#include "isc/qvISCServerRestartThread.h"
#include "support/qvDhcpdFixture.h"
#include "support/qvLogCapture.h"
#include "support/qvTestSupport.h"

#include "dhcp/qvReservationIdentifier.h"
#include "foundation/qvDateTime.h"
#include "foundation/qvException.h"
#include "runtime/qvExec.h"
#include "runtime/qvMemMutex.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

rkLease lease(const char* inAddress, const char* inMAC, const std::string& inHost, const std::string& inExpires) {
    rkLease theLease;
    theLease.itsIP = qvIPv6(inAddress);
    theLease.itsClientIdentifier = qvReservationIdentifier(inMAC, qvReservationIdentifier::kMAC, false);
    theLease.itsHostName = inHost;
    theLease.itsExpires = inExpires;
    return theLease;
}

class ISCCreateLeases : public ::testing::Test {
protected:
    void SetUp() override {
        qvtest::writeDhcpRestartScript(itsDir.str());
        qvtest::writeFile(itsDir.file("fake"), "");
        qvtest::writeFile(itsDir.file("dhcpd.conf"), "subnet 10.0.0.0 netmask 255.255.255.0 {\n  range 10.0.0.10 10.0.0.90;\n}\n");
        qvtest::writeFile(itsDir.file("dhcpd.leases"), "");
        rkServerInfo theInfo;
        theInfo.itsServerType = DHCPServerType::iscDHCP;
        itsDelegate = std::make_unique<rkISCDHCPServerDelegate4>(theInfo);
        itsDelegate->itsConfigFileName = itsDir.file("dhcpd.conf");
        itsDelegate->itsLeaseFileName = itsDir.file("dhcpd.leases");
        itsDelegate->itsRestartScriptName = itsDir.file("restartdhcp.sh");
        itsThread = std::make_unique<qvISCServerRestartThread>([] { return true; }, qvISCServerRestartThread::Timing());
        qvISCServerRestartThread::setMutex(itsDelegate->getConfigMutex());
        qvISCServerRestartThread::setRestartScriptName(itsDir.file("restartdhcp.sh"));
    }
    void TearDown() override { itsThread.reset(); }
    std::string calls() const {
        std::string theText;
        for (const auto& theCall : qvtest::readDhcpScriptCalls(itsDir.str())) theText += theCall.itsArgument + " ";
        return theText;
    }
    static int codeOf(const std::function<void()>& inCall) {
        try {
            inCall();
        } catch (const qvException& theError) {
            return static_cast<int>(theError.getCode());
        }
        return 0;
    }
    int leaseCheck() const {
        qvExec theExec;
        std::ostringstream theOutput;
        theExec.runWithInput({"/usr/sbin/dhcpd", "-4", "-T", "-q", "-cf", itsDir.file("dhcpd.conf"), "-lf",
                              itsDir.file("dhcpd.leases")},
                             std::string(), &theOutput, 60000, nullptr);
        return theExec.getExitCode();
    }

    qvtest::TempDir itsDir;
    std::unique_ptr<rkISCDHCPServerDelegate4> itsDelegate;
    std::unique_ptr<qvISCServerRestartThread> itsThread;
};

TEST(ISCLeaseBlocks, TheGoldenBlockWithWeekdaysAndTimeZero) {
    // 20 December 2026 is a Sunday, 26 December a Saturday.
    const std::string theText = rkISCDHCPServerDelegate4::makeLeaseBlocks(
        {lease("10.0.0.20", "aa-bb-cc-dd-ee-ff", "qvclient", "2026-12-26 08:30:00"),
         lease("10.0.0.21", "00:11:22:33:44:55", "\"quoted\"", "no date at all")},
        qvDateTime(std::string("2026-12-20 07:05:09")));
    EXPECT_EQ(theText,
              "lease 10.0.0.20 {\n  starts 0 2026/12/20 07:05:09;\n  ends 6 2026/12/26 08:30:00;\n"
              "  binding state active;\n  next binding state expired;\n  hardware ethernet AA:BB:CC:DD:EE:FF;\n"
              "  client-hostname \"qvclient\";\n}\n"
              "lease 10.0.0.21 {\n  starts 0 2026/12/20 07:05:09;\n  ends " +
                  std::to_string((qvDateTime().getDate().getDayNumber() + 1) % 7) + " " +
                  [] {
                      std::string theZero = qvDateTime().toString(1, true, false, true);
                      for (char& theChar : theZero)
                          if (theChar == '-') theChar = '/';
                      return theZero;
                  }() +
                  ";\n  binding state active;\n  next binding state expired;\n  hardware ethernet 00:11:22:33:44:55;\n"
                  "  client-hostname \"quoted\";\n}\n");
}

TEST_F(ISCCreateLeases, AppendsWhileStoppedAndDhcpdReadsTheFile) {
    qvtest::writeFile(itsDir.file("dhcpd.leases"), "# kept\n");
    itsDelegate->createLeases(qvIPv6("10.0.0.0"), {lease("10.0.0.20", "aa:bb:cc:dd:ee:ff", "qvclient", "2030-01-01 00:00:00")});
    EXPECT_EQ(calls(), "stop start ");
    const std::string theFile = qvtest::readFile(itsDir.file("dhcpd.leases"));
    EXPECT_EQ(theFile.rfind("# kept\nlease 10.0.0.20 {\n", 0), 0u) << theFile;
    EXPECT_EQ(leaseCheck(), 0) << theFile;
}

// The process's time zone for one test.
class TimeZone {
public:
    explicit TimeZone(const char* inZone) {
        if (const char* theOld = std::getenv("TZ")) itsOld = theOld;
        ::setenv("TZ", inZone, 1);
        ::tzset();
    }
    ~TimeZone() {
        if (itsOld) ::setenv("TZ", itsOld->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> itsOld;
};

TEST_F(ISCCreateLeases, StartsAreWrittenInUTCWhateverTheZone) {
    std::uint32_t theBefore = 0, theAfter = 0;
    {
        const TimeZone theZone("Asia/Tokyo");
        theBefore = qvDateTime(true, true).getSeconds();
        itsDelegate->createLeases(qvIPv6("10.0.0.0"),
                                  {lease("10.0.0.20", "aa:bb:cc:dd:ee:ff", "qvclient", "2030-01-01 00:00:00")});
        theAfter = qvDateTime(true, true).getSeconds();
    }
    const std::string theFile = qvtest::readFile(itsDir.file("dhcpd.leases"));
    EXPECT_EQ(leaseCheck(), 0) << theFile;
    // The daemon's own reader takes the file's times as UTC, as dhcpd does.
    std::vector<rkLeaseHistoryEntry> theEntries;
    itsDelegate->getLeaseHistory(qvDateTime(), theEntries);
    ASSERT_EQ(theEntries.size(), 1u) << theFile;
    EXPECT_GE(theEntries[0].itsTime.getSeconds(), theBefore) << theFile;
    EXPECT_LE(theEntries[0].itsTime.getSeconds(), theAfter) << theFile;
    EXPECT_EQ(theEntries[0].itsDescription,
              "Expires: " + qvDateTime(std::string("2030-01-01 00:00:00")).toString(0, true, true, true));
}

TEST_F(ISCCreateLeases, AnEmptyListStillStopsAndStarts) {
    itsDelegate->createLeases(qvIPv6("10.0.0.0"), {});
    EXPECT_EQ(calls(), "stop start ");
    EXPECT_EQ(qvtest::readFile(itsDir.file("dhcpd.leases")), "");
}

TEST_F(ISCCreateLeases, RefusalsComeBeforeTheStop) {
    struct Case {
        const char* itsWhat;
        const char* itsScope;
        rkLease itsLease;
        int itsCode;
    };
    rkLease theDUID = lease("10.0.0.22", "00:11:22:33:44:55", "h", "");
    theDUID.itsClientIdentifier = qvReservationIdentifier("00:01:00:01:aa:bb", qvReservationIdentifier::kClientID, false);
    const std::vector<Case> theCases = {
        {"unknown scope", "10.9.0.0", lease("10.0.0.20", "00:11:22:33:44:55", "h", ""), 5380},
        {"no address", "10.0.0.0", lease("0.0.0.0", "00:11:22:33:44:55", "h", ""), 2049},
        {"an IPv6 address", "10.0.0.0", lease("fd00::5", "00:11:22:33:44:55", "h", ""), 2049},
        {"no MAC", "10.0.0.0", lease("10.0.0.20", "not-a-mac", "h", ""), 2049},
        {"another kind", "10.0.0.0", theDUID, 2049},
        {"a control character", "10.0.0.0", lease("10.0.0.20", "00:11:22:33:44:55", "a\nb", ""), 2049},
        {"a bare quote", "10.0.0.0", lease("10.0.0.20", "00:11:22:33:44:55", "a\"; b", ""), 256},
        {"single quotes", "10.0.0.0", lease("10.0.0.20", "00:11:22:33:44:55", "'a'", ""), 2049},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.itsWhat);
        // A good lease before the refused one is not written either.
        EXPECT_EQ(codeOf([&] {
                      itsDelegate->createLeases(qvIPv6(theCase.itsScope),
                                                {lease("10.0.0.30", "00:11:22:33:44:66", "ok", ""), theCase.itsLease});
                  }),
                  theCase.itsCode);
    }
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(qvtest::readFile(itsDir.file("dhcpd.leases")), "");
}

TEST_F(ISCCreateLeases, AnUnopenableLeaseFileStillStartsTheServer) {
    itsDelegate->itsLeaseFileName = itsDir.file("no-such-dir/dhcpd.leases");
    EXPECT_EQ(codeOf([&] { itsDelegate->createLeases(qvIPv6("10.0.0.0"), {lease("10.0.0.20", "00:11:22:33:44:55", "h", "")}); }),
              1538);
    EXPECT_EQ(calls(), "stop start ");
}

TEST_F(ISCCreateLeases, DeletingALeaseOutsideEveryPoolIs8194BeforeOmshell) {
    qvtest::writeFile(itsDir.file("dhcpd.conf"),
                      "key omkey {\n  algorithm hmac-md5;\n  secret \"c2VjcmV0LXdvcmQtOTk=\";\n}\nomapi-port 7911;\n"
                      "omapi-key omkey;\nsubnet 10.0.0.0 netmask 255.255.255.0 {\n  range 10.0.0.10 10.0.0.90;\n}\n");
    qvtest::LogCapture theLog;
    EXPECT_EQ(codeOf([&] { itsDelegate->deleteLease(qvIPv6("10.0.0.0"), qvIPv6("10.0.0.200")); }), 8194);
    EXPECT_EQ(theLog->count("omshell"), 0u) << theLog->all();
    EXPECT_FALSE(theLog->contains("c2VjcmV0LXdvcmQtOTk")) << theLog->all();
}

}  // namespace
