// High-availability setups written into and removed from a document; the documents of both
// servers start two kea-dhcp4 with Debian's hooks, and peer names resolve through a hosts file
// of the test's own in a private mount namespace.
#include "kea/rkKeaConfig.h"

#include "foundation/qvException.h"
#include "keaTestSupport.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

using keatest::json;

// The names "pair", "s1" and "s2" are fixed and the tests refer to them. The address type also
// takes IPv4 text, so a relationship can mix both families.
rkFailoverRelationship relationship(std::uint32_t inMode, const char* inFirst = "127.0.0.1",
                                    const char* inSecond = "127.0.0.2") {
    rkFailoverRelationship theRelationship;
    theRelationship.itsName = "pair";
    theRelationship.itsPrimaryServer = "s1";
    theRelationship.itsSecondaryServer = "s2";
    theRelationship.itsPrimaryAddress = qvIPv6(inFirst);
    theRelationship.itsSecondaryAddress = qvIPv6(inSecond);
    theRelationship.itsMode = inMode;
    return theRelationship;
}

// Takes only the content of "Dhcp4" and adds the outer object that setConfig is given here.
rkKeaConfig document(const char* inFamilyObject) {
    rkKeaConfig theConfig(4);
    theConfig.setConfig(json{{"Dhcp4", json::parse(inFamilyObject)}});
    return theConfig;
}

const std::string kHA = std::string(qvtest::kKeaHooksDirectory) + "/libdhcp_ha.so";
const std::string kLeaseCommands = std::string(qvtest::kKeaHooksDirectory) + "/libdhcp_lease_cmds.so";

TEST(rkKeaHighAvailabilityTest, CreateWritesTheHookEntries) {
    rkKeaConfig theConfig = document("{}");
    // Mode 0 is written as load-balancing and mode 1, used further down, as hot-standby. The
    // second argument says which of the two servers this document belongs to.
    theConfig.createHARelationship(relationship(0, "192.0.2.7", "2001:db8::1"), "s1");
    const json& theHooks = theConfig.familyObject().at("hooks-libraries");
    ASSERT_EQ(theHooks.size(), 2u);
    // With no hooks present, both entries are created, the HA library first. The lease commands
    // entry has no parameters.
    EXPECT_EQ(theHooks[0].at("library"), kHA);
    EXPECT_EQ(theHooks[1], json({{"library", kLeaseCommands}}));
    const json& theSetup = theHooks[0].at("parameters").at("high-availability").at(0);
    EXPECT_EQ(theSetup.at("mode"), "load-balancing");
    EXPECT_EQ(theSetup.at("this-server-name"), "s1");
    EXPECT_EQ(theSetup.at("peers").at(0).at("url"), "http://192.0.2.7:8000");
    // An IPv6 address needs square brackets in a URL, otherwise its colons could not be told from
    // the one before the port.
    EXPECT_EQ(theSetup.at("peers").at(1).at("url"), "http://[2001:db8::1]:8000");
    EXPECT_EQ(theSetup.at("peers").at(1).at("role"), "secondary");
    // True means that something was added. The class names are fixed, while the test expression
    // uses the server's name: HA_server2 checks membership in HA_s2.
    EXPECT_TRUE(theConfig.addHAClientClasses(relationship(0)));
    EXPECT_EQ(theConfig.getClientClassJson("HA_server2"), json::parse(R"J({"name": "HA_server2", "test": "member('HA_s2')"})J"));

    // The lease-commands entry's directory is the hint; the capitals still name the HA library.
    rkKeaConfig theHinted = document(R"({"hooks-libraries": [{"library": "/srv/hooks/libdhcp_lease_cmds.so"}]})");
    theHinted.createHARelationship(relationship(1), "s2");
    const json& theHintedHooks = theHinted.familyObject().at("hooks-libraries");
    // The existing lease commands entry is reused and keeps its place; only the HA entry is
    // appended, with the directory of its neighbour.
    ASSERT_EQ(theHintedHooks.size(), 2u);
    EXPECT_EQ(theHintedHooks[1].at("library"), "/srv/hooks/libdhcp_ha.so");
    const json& theStandby = theHintedHooks[1].at("parameters").at("high-availability").at(0);
    EXPECT_EQ(theStandby.at("mode"), "hot-standby");
    // The second server's role depends on the mode: "secondary" for load-balancing, "standby" for
    // hot-standby.
    EXPECT_EQ(theStandby.at("peers").at(1).at("role"), "standby");
    // No classes are written for hot-standby, so the result is false.
    EXPECT_FALSE(theHinted.addHAClientClasses(relationship(1)));

    // The library is recognised whatever the case of its file name. The setup must go into the
    // empty list that is already there, not into a second entry for the same library.
    rkKeaConfig theEmptyList = document(R"({"hooks-libraries": [{"library": "/x/LIBDHCP_HA.SO", "parameters": {"high-availability": []}},
        {"library": "/x/libdhcp_lease_cmds.so"}]})");
    theEmptyList.createHARelationship(relationship(0), "s1");
    EXPECT_EQ(theEmptyList.familyObject().at("hooks-libraries").at(0).at("parameters").at("high-availability").size(), 1u);
    try {
        // The list now holds one setup, so the same call is refused. The message names the server,
        // not the relationship.
        theEmptyList.createHARelationship(relationship(0), "s1");
        ADD_FAILURE();
    } catch (const qv::ex::Exception<289>& theError) {
        EXPECT_STREQ(theError.what(), "There already exists a high-availability relationship for the Kea DHCP server \"s1\".");
    }
    // "s3" is neither of the relationship's two servers, so it cannot be entered as this server's
    // name.
    EXPECT_THROW(document("{}").createHARelationship(relationship(0), "s3"), qv::ex::Exception<261>);
}

TEST(rkKeaHighAvailabilityTest, RemoveKeepsLeaseCommandsAndClassesComeAndGo) {
    // One of the two classes exists beforehand, so adding must fill in only the other and not
    // duplicate the first.
    rkKeaConfig theConfig = document(R"J({"client-classes": [{"name": "HA_server1", "test": "member('HA_s1')"}]})J");
    theConfig.createHARelationship(relationship(0), "s1");
    EXPECT_TRUE(theConfig.addHAClientClasses(relationship(0)));  // only HA_server2 is new
    EXPECT_EQ(theConfig.familyObject().at("client-classes").size(), 2u);
    // Both classes are there now, so a repeated call changes nothing and says so.
    EXPECT_FALSE(theConfig.addHAClientClasses(relationship(0)));

    const json theBefore = theConfig.toJson();
    rkFailoverRelationship theOther = relationship(0);
    // Only the name differs from the stored relationship, which is enough for the removal to find
    // nothing.
    theOther.itsName = "other";
    try {
        theConfig.removeHARelationship(theOther);
        ADD_FAILURE();
    } catch (const qv::ex::Exception<288>& theError) {
        // The number in the exception's type and the error code are two different values: 288 is
        // caught, 5389 is reported.
        EXPECT_EQ(theError.getCode(), 5389);
        EXPECT_STREQ(theError.what(), "The high availability relationship does not exist.");
    }
    // Puts the saved document back, so the removal below does not depend on what the refused call
    // did to it.
    theConfig.setConfig(theBefore);

    theConfig.removeHARelationship(relationship(0));
    // With its only setup gone, the whole HA entry disappears. The lease commands entry stays,
    // although createHARelationship had added it.
    EXPECT_EQ(theConfig.familyObject().at("hooks-libraries"), json::parse("[{\"library\": \"" + kLeaseCommands + "\"}]"));
    EXPECT_TRUE(theConfig.removeHAClientClasses(relationship(0)));
    // at() throws on a missing key, so this also requires that "client-classes" is kept as an
    // empty list.
    EXPECT_FALSE(theConfig.familyObject().at("client-classes").size());
    EXPECT_FALSE(theConfig.removeHAClientClasses(relationship(0)));

    // An unnamed setup is known by its peers' names, primary first, as the reader lists it.
    rkKeaConfig theUnnamed = document(R"({"hooks-libraries": [{"library": "/x/libdhcp_ha.so", "parameters": {"high-availability":
        [{"this-server-name": "b", "mode": "hot-standby", "peers": [{"name": "b", "url": "http://192.0.2.2:8000", "role": "standby"},
                                                                    {"name": "a", "url": "http://192.0.2.1:8000", "role": "primary"}]}]}}]})");
    EXPECT_EQ(theUnnamed.getHighAvailability().itsName, "a-b");
    // Only the name is filled in, so the removal has to work without addresses, servers or mode.
    rkFailoverRelationship theRead;
    theRead.itsName = "a-b";
    theUnnamed.removeHARelationship(theRead);
    // There was no lease commands entry to keep, and none is added by the removal. The list itself
    // remains, empty.
    EXPECT_TRUE(theUnnamed.familyObject().at("hooks-libraries").empty());
}

// Both servers' documents start kea-dhcp4 with the HA hook; status-get shows mode and role. The
// document left by the removal is taken by config-set with the lease commands still loaded.
TEST(rkKeaHighAvailabilityTest, BothServersRunTheirSetups) {
    // The servers are kept here so that the first is still running for the second half of the
    // test. Through the pointers each object stays at its address when the vector grows.
    std::vector<std::unique_ptr<qvtest::KeaServer>> theServers;
    for (const char* theName : {"s1", "s2"}) {
        rkKeaConfig theConfig(4);
        // The pool is tied to HA_server1, so the document makes use of one of the classes added
        // below.
        theConfig.setConfig(json::parse(R"({"Dhcp4": {"subnet4": [{"subnet": "192.0.2.0/24", "id": 1,
            "pools": [{"pool": "192.0.2.10-192.0.2.20", "client-class": "HA_server1"}]}]}})"));
        theConfig.createHARelationship(relationship(0), theName);
        ASSERT_TRUE(theConfig.addHAClientClasses(relationship(0)));
        // This refers to an element of the vector and is used only within this round, because the
        // next emplace_back may move the elements.
        auto& theKea = theServers.emplace_back(std::make_unique<qvtest::KeaServer>(4));
        // The server object takes the content of "Dhcp4", not the whole document.
        theKea->service() = theConfig.familyObject();
        std::string theError;
        ASSERT_TRUE(theKea->start(&theError)) << theName << ": " << theError;
        const json theStatus = keatest::command(theKea->socketPath(), "status-get");
        ASSERT_EQ(theStatus.at("result"), 0) << theStatus.dump();
        const json& theHA = theStatus.at("arguments").at("high-availability").at(0);
        EXPECT_EQ(theHA.at("ha-mode"), "load-balancing") << theStatus.dump();
        // Both documents come from the same relationship; only the server name passed to
        // createHARelationship makes one primary and the other secondary.
        EXPECT_EQ(theHA.at("ha-servers").at("local").at("role"), std::string(theName) == "s1" ? "primary" : "secondary")
            << theStatus.dump();
    }

    qvtest::KeaServer& theFirst = *theServers.front();
    rkKeaConfig theConfig(4);
    // Starts from the configuration the server reports, not from the one written above, so the
    // reader and the removal also have to cope with what Kea itself returns. The outer object is
    // added again.
    theConfig.setConfig(json{{"Dhcp4", keatest::runningService(theFirst)}});
    EXPECT_EQ(theConfig.getHighAvailability().itsName, "pair");
    theConfig.removeHARelationship(relationship(0));
    theConfig.removeHAClientClasses(relationship(0));
    // Sends the whole document including "Dhcp4" to the running server, which replaces its
    // configuration without a restart.
    const json theReply = keatest::command(theFirst.socketPath(), "config-set", theConfig.toJson());
    ASSERT_EQ(theReply.at("result"), 0) << theReply.dump();
    const json theCommands = keatest::command(theFirst.socketPath(), "list-commands");
    const std::string theList = theCommands.at("arguments").dump();
    // The command list shows which hooks are loaded: lease4-get-all comes from the lease commands
    // library, ha-heartbeat from the HA library.
    EXPECT_NE(theList.find("lease4-get-all"), std::string::npos) << theList;
    EXPECT_EQ(theList.find("ha-heartbeat"), std::string::npos) << theList;
}

// ---- Peer names, resolved through the test's hosts file --------------------------------

bool isolated() { return std::getenv("QV_KEA_HA_ISOLATED") != nullptr; }

TEST(rkKeaHighAvailabilityIsolated, PeerNames) {
    // Both unshare -m and the bind mount in the child need privileges, so without root the test is
    // skipped, not failed.
    if (::geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
    char theSelf[4096] = {};
    // readlink does not write a terminating zero. The buffer is cleared beforehand and its last
    // byte held back, so the path is terminated at any length.
    ASSERT_GT(::readlink("/proc/self/exe", theSelf, sizeof theSelf - 1), 0);
    int theStatus = -1;
    // Runs this same program again in its own mount namespace, limited to the child test. Private
    // propagation keeps the child's mount over /etc/hosts from reaching the rest of the system,
    // the variable tells the child where it runs, and the timeout ends a lookup that hangs.
    const std::string theOutput = qvtest::runCommand(
        "timeout 120 unshare -m --propagation private env QV_KEA_HA_ISOLATED=1 " + std::string(theSelf) +
            " --gtest_filter='rkKeaHighAvailabilityIsolatedChild.*' 2>&1",
        &theStatus);
    EXPECT_EQ(theStatus, 0) << theOutput;
    // An exit status of 0 is not enough, because a filter that matches no test also succeeds. The
    // output must show that one test passed.
    EXPECT_NE(theOutput.find("[  PASSED  ] 1 test"), std::string::npos) << theOutput;
}

TEST(rkKeaHighAvailabilityIsolatedChild, NamesResolveToTheirFirstUsableAddress) {
    // GTEST_FAIL returns from the test, so outside the private namespace the mount below is never
    // reached.
    if (!isolated()) GTEST_FAIL() << "runs only inside rkKeaHighAvailabilityIsolated.PeerNames, which starts it";
    qvtest::TempDir theDir;
    // mixed.test has a loopback address first and a usable one second. loop.test has only loopback
    // and six.test only IPv6, while missing.test, used below, is not listed.
    qvtest::writeFile(theDir.file("hosts"), "127.0.0.1 mixed.test\n192.0.2.8 mixed.test\n127.0.0.1 loop.test\n"
                                            "2001:db8::5 six.test\n");
    // Lays the test's file over /etc/hosts without changing the real one. ASSERT is needed, since
    // the lookups below would otherwise use the system's names.
    ASSERT_EQ(::mount(theDir.file("hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);

    EXPECT_EQ(rkKeaUtils::makePeerUrl("mixed.test", qvIPv6()), "http://192.0.2.8:8000");
    // Loopback only, IPv6 only and unknown all end in the same exception, whose text names the
    // host that failed.
    for (const char* theName : {"loop.test", "six.test", "missing.test"}) {
        try {
            rkKeaUtils::makePeerUrl(theName, qvIPv6());
            ADD_FAILURE() << theName;
        } catch (const qv::ex::Exception<261>& theError) {
            EXPECT_NE(std::string(theError.what()).find(std::string("Unable to connect to failover server: ") + theName),
                      std::string::npos);
        }
    }
    // A name that does not resolve fails before the document changes.
    rkKeaConfig theConfig = document("{}");
    rkFailoverRelationship theRelationship = relationship(0, "0.0.0.0", "192.0.2.2");
    theRelationship.itsPrimaryServer = "loop.test";
    const json theBefore = theConfig.toJson();
    EXPECT_THROW(theConfig.createHARelationship(theRelationship, "loop.test"), qv::ex::Exception<261>);
    // Starts the next attempt from the saved document, so its outcome depends only on the changed
    // server name.
    theConfig.setConfig(theBefore);
    theRelationship.itsPrimaryServer = "mixed.test";
    theConfig.createHARelationship(theRelationship, "mixed.test");
    // The resolved address, not the name, is what ends up in the peer's url.
    EXPECT_EQ(theConfig.getHighAvailability().itsPeers.at(0).itsURL, "http://192.0.2.8:8000");
}

}  // namespace
