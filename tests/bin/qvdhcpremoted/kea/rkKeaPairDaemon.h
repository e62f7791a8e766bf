#pragma once
// The real qvdhcpremoted on the primary's host of a Kea HA pair (in its network namespace, and
// with inMount in its mount namespace too, where the primary's control socket is), spoken to
// from there through the protocol client.

#include "rkDaemonProcess.h"
#include "support/qvDhcpSession.h"
#include "support/qvTestSupport.h"
#include "support/rkKeaHAPair.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace rktest {

class KeaPairDaemon {
public:
    KeaPairDaemon(const qvtest::KeaHAPair& inPair, bool inMount,
                  const std::vector<std::pair<std::string, std::string>>& inPreferences)
        : itsNetwork("--net=/proc/" + std::to_string(inPair.holder(0)) + "/ns/net") {
        if (inMount) itsMount = "--mount=/proc/" + std::to_string(inPair.holder(0)) + "/ns/mnt";
        std::filesystem::create_directories(itsDir.file("data"));
        qvtest::writeFile(itsDir.file("data/preferences.cfg"), qvtest::preferenceFile(inPreferences));
    }
    bool start() {
        itsPort = qvtest::freePort();
        std::vector<std::string> theArguments = {itsNetwork};
        if (!itsMount.empty()) theArguments.push_back(itsMount);
        theArguments.push_back(qvtest::daemonBinary("qvdhcpremoted"));
        for (std::string& theArgument : qvtest::dhcpDaemonArguments(itsPort, itsDir))
            theArguments.push_back(std::move(theArgument));
        return itsProcess.start("/usr/bin/nsenter", theArguments, itsDir.str(),
                                {{"VELMORA_DATA_ROOT", itsDir.file("root")}}, itsPort);
    }
    int stop() { return itsProcess.stop(); }
    std::string log() const { return itsProcess.log(); }
    // The steps' replies, each step checked to have answered.
    nlohmann::json replies(const nlohmann::json& inSteps) {
        return qvtest::dhcpSessionReplies(itsPort, inSteps,
                                          itsDir.file("steps-" + std::to_string(itsSessions++) + ".json"),
                                          "nsenter " + itsNetwork);
    }
    // One step's reply.
    nlohmann::json reply(const std::string& inCommand, const nlohmann::json& inArgs) {
        const nlohmann::json r = replies(nlohmann::json::array({qvtest::step(inCommand, inArgs)}));
        return r.empty() ? nlohmann::json::object() : r[0];
    }
    // Registers the member and returns its id; 0 when refused.
    std::uint32_t add(const qvtest::KeaHAPair& inPair, int inSide) {
        const nlohmann::json r = reply("GetDHCPServerInfo", {{"server", qvtest::memberRecord(inPair, inSide)}});
        if (r.value("error", -1) != 0) {
            ADD_FAILURE() << r.dump() << log();
            return 0;
        }
        return r["reply"]["server"]["id"];
    }

private:
    qvtest::TempDir itsDir;
    std::string itsNetwork;
    std::string itsMount;
    DaemonProcess itsProcess;
    std::uint16_t itsPort = 0;
    int itsSessions = 0;
};

}  // namespace rktest
