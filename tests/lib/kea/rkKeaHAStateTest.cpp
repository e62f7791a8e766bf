// The high-availability state: the peer list operations, the status reader (also on the
// "status-get" of a kea-dhcp4 running the HA hook) and iteration beside replacement.
#include "kea/rkKeaHAState.h"

#include "kea/rkKeaControl.h"
#include "kea/rkKeaTables.h"
#include "keaTestSupport.h"
#include "support/qvLogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using keatest::json;

// The url and both credentials are built from the name, so a comparison shows which peer each text
// came from after a swap or a partial copy.
rkKeaHAPeer peer(const std::string& inName, std::int32_t inRole, std::int32_t inState = 0) {
    rkKeaHAPeer thePeer;
    thePeer.itsName = inName;
    thePeer.itsURL = "http://" + inName + ":8000";
    thePeer.itsRole = inRole;
    thePeer.itsState = inState;
    thePeer.itsBasicAuthUser = inName + "-user";
    thePeer.itsBasicAuthPassword = inName + "-pw";
    return thePeer;
}

// Builds the smallest reply the reader accepts in full: an array with one setup that holds only
// the mode and the local server's role.
json status(const std::string& inMode, const std::string& inRole) {
    return json::array({{{"ha-mode", inMode}, {"ha-servers", {{"local", {{"role", inRole}}}}}}});
}

TEST(rkKeaHAState, StatusReplies) {
    struct Case {
        json value;
        std::int32_t mode;
        bool primary;
    };
    // The mode is matched without regard to case, the role with it: "Load-Balancing" gives 11, but
    // "Primary" does not count as primary. An unknown mode gives 0 while the role is still read.
    // The name that merely ends in "load-balancing" has its own code 14. Without a setup, be it
    // [], {} or null, both values are reset.
    const Case kCases[] = {
        {status("Load-Balancing", "primary"), 11, true},
        {status("hot-standby", "Primary"), 7, false},
        {status("active", "primary"), 0, true},
        {status("passive-backup_load-balancing", "secondary"), 14, false},
        {json::array(), 0, false},
        {json::object(), 0, false},
        {json(), 0, false},
    };
    for (const Case& theCase : kCases) {
        SCOPED_TRACE(theCase.value.dump());
        rkKeaHAState theState;
        // Mode 3 and the opposite of the expected flag are set first, so a reader that leaves
        // either one untouched fails the case.
        theState.setMode(3);
        theState.setLocalIsPrimary(!theCase.primary);
        // The peer is there to show that reading a status does not touch the peer list.
        theState.addPeer(peer("a", 0));
        theState.updateFromStatus(theCase.value);
        EXPECT_EQ(theState.mode(), theCase.mode);
        EXPECT_EQ(theState.isLocalPrimary(), theCase.primary);
        EXPECT_EQ(theState.peerCount(), 1u);
    }

    // Two setups: one warning, the first counts.
    qvtest::LogCapture theLog;
    rkKeaHAState theState;
    json theTwo = status("hot-standby", "primary");
    // status() returns an array, so [0] takes the setup out of it; pushing the array itself would
    // nest it one level too deep.
    theTwo.push_back(status("load-balancing", "secondary")[0]);
    theState.updateFromStatus(theTwo);
    // The second setup would have given 11 and false, so 7 and true can come only from the first.
    EXPECT_EQ(theState.mode(), 7);
    EXPECT_TRUE(theState.isLocalPrimary());
    EXPECT_EQ(theLog->count("More than one HA setup detected while getting status. Ignoring all but first."), 1u);
    EXPECT_EQ(theLog->severityOf("More than one HA setup"), qvLevelToSeverity(0));

    // A value of the wrong kind, or a missing member, stops where it is met.
    theState.setMode(9);
    // The number fails to convert to a string before anything is stored, so the 9 stays.
    EXPECT_THROW(theState.updateFromStatus(json::array({{{"ha-mode", 3}}})), json::type_error);
    EXPECT_EQ(theState.mode(), 9);
    // Here the mode is readable and already stored when the missing "ha-servers" throws. The
    // update is not undone: the mode is now 7, while the primary flag keeps its value from the
    // earlier reply.
    EXPECT_THROW(theState.updateFromStatus(json::array({{{"ha-mode", "hot-standby"}}})), json::out_of_range);
    EXPECT_EQ(theState.mode(), 7);
    EXPECT_TRUE(theState.isLocalPrimary());
    EXPECT_THROW(theState.updateFromStatus(json::array({42})), json::type_error);
}

TEST(rkKeaHAState, PeerListOperations) {
    rkKeaHAState theState;
    EXPECT_TRUE(theState.isEmpty());
    // Without peers the state reads as 11, not as the 0 that peer() uses by default.
    EXPECT_EQ(theState.firstPeerState(), 11);
    {
        qvtest::LogCapture theLog;
        // Asking for the url of an empty list does not throw. It gives an empty text and leaves an
        // assertion in the log.
        EXPECT_EQ(theState.firstPeerUrl(), "");
        EXPECT_TRUE(theLog->contains("peers.size() > 0")) << theLog->all();
    }
    // On an empty list this adds a default peer, so afterwards there is exactly one entry in
    // either case.
    theState.keepFirstPeerOnly();
    ASSERT_EQ(theState.peerCount(), 1u);
    EXPECT_EQ(theState.getPeers()[0], rkKeaHAPeer());

    // One peer: never degraded nor in maintenance, whatever its state.
    for (const std::int32_t theCode : {3, 4, 5, 9, 11}) {
        theState.setPeers({peer("a", 0, theCode)});
        EXPECT_FALSE(theState.isFirstPeerDegraded()) << theCode;
        EXPECT_FALSE(theState.isFirstPeerInMaintenance()) << theCode;
    }
    // Two peers: communication-recovery counts as serving and degraded, like partner-down.
    const std::int32_t theRecovery = keaHAStateCode("communication-recovery");
    EXPECT_EQ(theRecovery, keaHAStateCode("partner-down"));
    theState.setPeers({peer("a", 0, theRecovery), peer("b", 1)});
    EXPECT_TRUE(theState.isFirstPeerDegraded());
    EXPECT_TRUE(theState.getPeers()[0].isServing());
    EXPECT_FALSE(theState.isFirstPeerInMaintenance());
    theState.setPeers({peer("a", 0, 3), peer("b", 1)});
    EXPECT_TRUE(theState.isFirstPeerInMaintenance());
    EXPECT_FALSE(theState.isFirstPeerDegraded());
    EXPECT_TRUE(theState.hasMultiplePeers());

    // setLocalPeer changes only the first peer's connection texts.
    const std::vector<rkKeaHAPeer> theThree = {peer("a", 1, 8), peer("b", 0, 1), peer("c", 3, 2)};
    theState.setPeers(theThree);
    // Role 4 and state 11 of the argument must not arrive: the first peer keeps its own role 1 and
    // state 8.
    theState.setLocalPeer(peer("local", 4, 11));
    std::vector<rkKeaHAPeer> theExpected = theThree;
    theExpected[0].itsName = "local";
    theExpected[0].itsURL = "http://local:8000";
    theExpected[0].itsBasicAuthUser = "local-user";
    theExpected[0].itsBasicAuthPassword = "local-pw";
    EXPECT_EQ(theState.getPeers(), theExpected);
    // With no first peer to update, the whole argument is stored, this time with its role and
    // state.
    rkKeaHAState theEmpty;
    theEmpty.setLocalPeer(peer("local", 4, 11));
    EXPECT_EQ(theEmpty.getPeers(), std::vector<rkKeaHAPeer>{peer("local", 4, 11)});

    // makeCurrentPeer: a backup peer is refused, a standby one swapped; 0 and past the end do nothing.
    theState.setPeers(theThree);
    try {
        // Index 2 is "c" with role 3, a backup. The refusal must leave the order as it was, which
        // is compared after the catch.
        theState.makeCurrentPeer(2);
        ADD_FAILURE() << "no exception";
    } catch (const kea::control::ex::UnableToForward& theError) {
        EXPECT_EQ(theError.getCode(), 5376);
        EXPECT_STREQ(theError.what(), "Current peer is neither primary nor secondary.");
    }
    EXPECT_EQ(theState.getPeers(), theThree);
    theState.makeCurrentPeer(0);
    // Three peers have the indexes 0 to 2, so 3 is the first one past the end.
    theState.makeCurrentPeer(3);
    EXPECT_EQ(theState.getPeers(), theThree);
    // Now "c" has role 2 and is accepted. It changes places with the first peer, so "b" stays in
    // the middle; the entries are not shifted.
    theState.setPeers({peer("a", 0), peer("b", 3), peer("c", 2)});
    theState.makeCurrentPeer(2);
    EXPECT_EQ(theState.getPeers()[0].itsName, "c");
    EXPECT_EQ(theState.getPeers()[2].itsName, "a");

    // The roles stand as 4, 3, 1, 0, 2 and are sorted upwards, which gives p, s, t, b, u.
    theState.setPeers({peer("u", 4), peer("b", 3), peer("s", 1), peer("p", 0), peer("t", 2)});
    theState.sortPeersByRole();
    std::string theOrder;
    for (const rkKeaHAPeer& thePeer : theState.getPeers()) theOrder += thePeer.itsName;
    EXPECT_EQ(theOrder, "pstbu");

    // States are set by name and url on the stored peers.
    EXPECT_TRUE(theState.setPeerState("s", "http://s:8000", 9));
    EXPECT_FALSE(theState.setPeerState("s", "http://other:8000", 1));
    EXPECT_EQ(theState.getPeers()[1].itsState, 9);

    theState.keepFirstPeerOnly();
    EXPECT_EQ(theState.getPeers(), std::vector<rkKeaHAPeer>{peer("p", 0)});
    theState.setReplicateConfig(true);
    theState.setMode(7);
    theState.setLocalIsPrimary(true);
    // Peers, mode and the primary flag are reset, but the setting for replicating the
    // configuration survives.
    theState.clear();
    EXPECT_TRUE(theState.isEmpty());
    EXPECT_EQ(theState.mode(), 0);
    EXPECT_FALSE(theState.isLocalPrimary());
    EXPECT_TRUE(theState.replicateConfig());
}

TEST(rkKeaHAState, IterationBesideReplacement) {
    rkKeaHAState theState;
    theState.setPeers({peer("a", 0), peer("b", 1)});
    // Both flags are read in one thread while the other writes them, so they have to be atomic.
    std::atomic<bool> theStop{false};
    std::atomic<bool> theReading{false};
    std::thread theWriter([&] {
        // Otherwise the writer can finish before the reader's first pass, and nothing overlaps.
        while (!theReading) std::this_thread::yield();
        // The rounds go through three shapes of the list: three peers, then only the first, then
        // its texts overwritten in place. The list is never left empty, so each pass of the reader
        // finds a name.
        for (int i = 0; i < 2000; ++i) {
            if (i % 3 == 0) theState.setPeers({peer("a", 0), peer("b", 1), peer("c", 2)});
            else if (i % 3 == 1) theState.keepFirstPeerOnly();
            else theState.setLocalPeer(peer("a", 0));
        }
        theStop = true;
    });
    std::size_t theSeen = 0;
    // The body runs before theStop is first looked at, so at least one pass is counted.
    do {
        // getPeers() is called once per loop and its result is walked to the end. That result must
        // stay valid while the writer replaces the stored list.
        for (const rkKeaHAPeer& thePeer : theState.getPeers()) {
            theSeen += thePeer.itsName.size();
            // Changing the state during the walk also shows that iterating holds nothing that
            // setPeerState would have to wait for. The result is ignored because the writer may
            // already have removed this peer.
            theState.setPeerState(thePeer.itsName, thePeer.itsURL, 1);
        }
        theReading = true;
    } while (!theStop);
    // The thread uses local variables of this test, and destroying a thread that was not joined
    // would end the program.
    theWriter.join();
    EXPECT_GT(theSeen, 0u);
}

TEST(rkKeaHAState, StatusOfARunningHAService) {
    qvtest::KeaServer theKea(4);
    // The HA hook needs the lease commands library, so both are loaded. This server is "alpha",
    // the primary. Nothing is started for "beta", as the status is expected to report the local
    // role without a partner. Free ports keep the setup from colliding with other servers on the
    // machine.
    theKea.service()["hooks-libraries"] = json::array(
        {{{"library", std::string(qvtest::kKeaHooksDirectory) + "/libdhcp_lease_cmds.so"}},
         {{"library", std::string(qvtest::kKeaHooksDirectory) + "/libdhcp_ha.so"},
          {"parameters",
           {{"high-availability",
             json::array({{{"this-server-name", "alpha"},
                           {"mode", "hot-standby"},
                           {"heartbeat-delay", 10000},
                           {"peers",
                            json::array({{{"name", "alpha"},
                                          {"url", "http://127.0.0.1:" + std::to_string(qvtest::freePort()) + "/"},
                                          {"role", "primary"}},
                                         {{"name", "beta"},
                                          {"url", "http://127.0.0.1:" + std::to_string(qvtest::freePort()) + "/"},
                                          {"role", "standby"}}})}}})}}}}});
    std::string theError;
    ASSERT_TRUE(theKea.start(&theError)) << theError;
    const json theReply = keatest::command(theKea.socketPath(), "status-get");
    // Stops here on a failure, since the reply would then lack the members read below and at()
    // would throw instead of showing the reply.
    ASSERT_EQ(theReply.at("result"), 0) << theReply.dump();
    rkKeaHAState theState;
    theState.updateFromStatus(theReply.at("arguments").at("high-availability"));
    EXPECT_EQ(theState.mode(), 7) << theReply.dump();
    EXPECT_TRUE(theState.isLocalPrimary()) << theReply.dump();
}

}  // namespace
