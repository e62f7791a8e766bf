// Disabling a zone of the local named through the real qvremoted and the independent protocol
// client, and enabling it again after the daemon restarted.

#include "tyBIND9TestWorld.h"

#include "support/qvNamedFixture.h"
#include "support/qvTestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>


using namespace qvtest;
using namespace bind9test;
using json = nlohmann::json;

namespace {

// Cuts the response code out of dig's header line: with "status: " found at 40 and the next comma
// at 55, the eight characters of the label are skipped and 55 - 40 - 8 = 7 are taken, "NOERROR".
// If the label is missing, dig's whole output comes back, so a failed comparison prints what dig
// said.
std::string status(const NamedServer& inNamed, const std::string& inZone) {
    const std::string theOutput = inNamed.dig(inZone + " SOA");
    const std::size_t theAt = theOutput.find("status: ");
    return theAt == std::string::npos ? theOutput : theOutput.substr(theAt + 8, theOutput.find(',', theAt) - theAt - 8);
}

}  // namespace

TEST(tyBIND9DisableDaemon, ADisabledZoneStaysDisabledAcrossRestarts) {
    NamedServer theNamed;
    theNamed.enableControls(theNamed.addKey("rndc-key", "hmac-sha256"));
    theNamed.addZone({"a.test.", kZoneText, "", ""});
    theNamed.addZone({"b.test.", kZoneText, "", ""});
    std::string theWhy;
    ASSERT_TRUE(theNamed.start(&theWhy)) << theWhy;

    NamedDaemon theDaemon(theNamed.configPath());
    EXPECT_TRUE(theDaemon.start()) << theDaemon.err();
    const json theFirst = theDaemon.run(json::array({step("AddDNSServer", {{"server", localServerJson()}})}));
    ASSERT_EQ(theFirst.size(), 1u);
    ASSERT_EQ(theFirst[0]["error"], 0) << theFirst.dump() << theDaemon.err();
    // Later steps address the server by this ID, also after the restart, where no second
    // AddDNSServer is sent: the new process has to know the server from what the first one stored.
    const int theID = theFirst[0]["reply"]["server"]["serverID"];
    // Returns the error code of the single step. A run without steps or a step without an error
    // field gives -1, so a lost answer cannot pass for the 0 of success.
    const auto enable = [&](const std::string& inZone, bool inEnable) {
        const json theSteps =
            theDaemon.run(json::array({step("EnableZone", {{"serverID", theID}, {"view", ""}, {"name", inZone}, {"enable", inEnable}})}));
        return theSteps.empty() ? -1 : theSteps[0].value("error", -1);
    };
    EXPECT_EQ(enable("a.test.", false), 0);
    EXPECT_EQ(status(theNamed, "a.test."), "REFUSED");
    EXPECT_EQ(status(theNamed, "b.test."), "NOERROR");
    EXPECT_EQ(enable("none.test.", false), 4609);

    // named keeps running while the daemon stops, so the REFUSED below shows its configuration
    // staying as it was. The enable that follows succeeds only if the new process has found the
    // disabled zone again.
    theDaemon.stop();
    EXPECT_TRUE(theDaemon.start()) << theDaemon.err();
    EXPECT_EQ(status(theNamed, "a.test."), "REFUSED");
    EXPECT_EQ(enable("a.test.", true), 0) << theDaemon.err();
    EXPECT_EQ(status(theNamed, "a.test."), "NOERROR");

    // The transfer list gains localhost once; the second request changes nothing.
    const json theAdjust = theDaemon.run(json::array({step("AdjustZoneTransfer", {{"serverID", theID}, {"view", ""}, {"name", "b.test."}}),
                                            step("AdjustZoneTransfer", {{"serverID", theID}, {"view", ""}, {"name", "b.test."}})}));
    ASSERT_EQ(theAdjust.size(), 2u);
    EXPECT_EQ(theAdjust[0]["error"], 0) << theAdjust.dump();
    EXPECT_EQ(theAdjust[0]["reply"]["changed"], 1) << theAdjust.dump();
    EXPECT_EQ(theAdjust[1]["reply"]["changed"], 0) << theAdjust.dump();
    EXPECT_NE(readFile(theNamed.configPath()).find("localhost"), std::string::npos);
}

TEST(tyBIND9DisableDaemon, TheResolverCacheOverTheWire) {
    NamedServer theAuthority;
    theAuthority.addZone({"example.com.", std::string(kZoneText) + "www IN A 192.0.2.80\n", "", ""});
    std::string theWhy;
    ASSERT_TRUE(theAuthority.start(&theWhy)) << theWhy;
    NamedServer theResolver;
    theResolver.enableControls(theResolver.addKey("rndc-key", "hmac-sha256"));
    // The view forwards to the first named by port and, with "forward only", falls back to nothing
    // else. The view's name is looked for in the reply at the end.
    theResolver.appendConfig("view \"internal\" {\n  recursion yes;\n  forward only;\n  forwarders { 127.0.0.1 port " +
                             std::to_string(theAuthority.port()) + "; };\n};\n");
    ASSERT_TRUE(theResolver.start(&theWhy)) << theWhy;
    ASSERT_NE(theResolver.dig("www.example.com. A").find("192.0.2.80"), std::string::npos);

    NamedDaemon theDaemon(theResolver.configPath());
    ASSERT_TRUE(theDaemon.start()) << theDaemon.err();
    const json theFirst = theDaemon.run(json::array({step("AddDNSServer", {{"server", localServerJson()}})}));
    ASSERT_EQ(theFirst.size(), 1u);
    ASSERT_EQ(theFirst[0]["error"], 0) << theFirst.dump() << theDaemon.err();
    const int theID = theFirst[0]["reply"]["server"]["serverID"];
    // The empty view does not restrict the search to one view: the record found is expected to
    // carry "internal".
    const json theSearch = theDaemon.run(json::array(
        {step("GetDNSRecordsInCache", {{"serverID", theID}, {"view", ""}, {"number", 0}, {"name", "example.com."}})}));
    ASSERT_EQ(theSearch.size(), 1u);
    EXPECT_EQ(theSearch[0]["error"], 0) << theSearch.dump() << theDaemon.err();
    const std::string theText = theSearch.dump();
    EXPECT_NE(theText.find("www.example.com."), std::string::npos) << theText;
    EXPECT_NE(theText.find("192.0.2.80"), std::string::npos) << theText;
    EXPECT_NE(theText.find("internal"), std::string::npos) << theText;
}
