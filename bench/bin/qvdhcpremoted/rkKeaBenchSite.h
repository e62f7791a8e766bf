#pragma once
// The site the Kea delegate benchmarks run against: the real kea-dhcp4 on its own control socket
// and, where a benchmark goes over HTTP, the real Control Agent in front of it, with the
// preferences a delegate of the site reads.

#include "bin/qvdhcpremoted/kea/rkKeaTestWorld.h"

#include "runtime/qvPreferences.h"
#include "support/qvKeaFixture.h"
#include "support/qvTestSupport.h"

#include "lib/kea/rkKeaBenchSupport.h"

#include <fmt/format.h>

#include <stdexcept>
#include <string>

namespace rkkeabench {

struct KeaSite {
    KeaSite() : itsPreferences(false, true) { itsPreferences.setFileName(itsDir.file("preferences.cfg")); }
    // A kea-dhcp4 of inSubnets subnets, each with a pool and inReservations reservations
    // (rkkeabench::reservedSubnets).
    KeaSite(int inSubnets, int inReservations) : KeaSite() {
        itsKea.service()["subnet4"] = reservedSubnets(inSubnets, inReservations);
    }

    // Starts kea-dhcp4 with what itsKea holds by then and, with inAgent, its Control Agent; the
    // preferences name the socket and the agent's port (a free one without an agent). Throws
    // when a service does not start: a benchmark of a site that is not there measures nothing.
    void start(bool inAgent) {
        std::string theError;
        if (!itsKea.start(&theError)) throw std::runtime_error(theError);
        if (inAgent) {
            itsAgent.addService(4, itsKea.socketPath());
            if (!itsAgent.start(&theError)) throw std::runtime_error(theError);
        }
        itsPreferences.setPreference("keaControlChannelSocketName", itsKea.socketPath());
        itsPreferences.setPreference("keaControlAgentPort",
                                     std::to_string(inAgent ? itsAgent.port() : qvtest::freePort()));
    }

    // The server a delegate of the site is made for. A user name skips the socket: with
    // inAgentOnly the delegate talks to the agent only.
    static rkServerInfo serverInfo(bool inAgentOnly) {
        rkServerInfo theInfo = rkkeatest::localKeaInfo("bench");
        if (inAgentOnly) theInfo.itsConnectionTexts[0] = "bench";
        return theInfo;
    }

    // curl posting config-get to the agent, the reply thrown away: the anchor of the agent's
    // benchmarks.
    std::string curlConfigGetCommand() {
        return fmt::format("curl -s -o /dev/null -X POST -H 'Content-Type: application/json' "
                           "-d '{{\"command\":\"config-get\",\"service\":[\"dhcp4\"]}}' http://127.0.0.1:{}/",
                           itsAgent.port());
    }

    qvtest::TempDir itsDir;
    qvtest::KeaServer itsKea{4};
    qvtest::KeaAgent itsAgent;
    qvPreferences itsPreferences;
};

// The one site of a benchmark program, made at the first call: main asks for it before the
// first benchmark, so that no figure holds the start of the services.
template <typename Site>
Site& theSite() {
    static Site theOne;
    return theOne;
}

}  // namespace rkkeabench
