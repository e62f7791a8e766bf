#pragma once
// What the command tests share: the controller with its scope check running, and one server of
// the test's own delegate that every request names first.

#include "rkServerController.h"

#include "dhcp/qvDHCPTypes.h"
#include "net/qvNetWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace rktest {

class CommandWorld : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(rkServerController::instance().startScopeErrorCheck()); }
    static void TearDownTestSuite() {
        rkServerController::instance().stopScopeErrorCheck();
        rkServerController::instance().setDelegateFactory(nullptr);
    }
    void TearDown() override { rkServerController::instance().removeServer(itsID); }

    // Registers the server named inName, whose delegate inFactory makes.
    void addServer(const std::string& inName, rkServerController::DelegateFactory inFactory) {
        rkServerController::instance().setDelegateFactory(std::move(inFactory));
        rkServerInfo theInfo;
        theInfo.itsServerType = DHCPServerType::kea;
        theInfo.itsServerSubType = 50;
        theInfo.itsName = inName;
        theInfo.itsAddress = qvIPv6("127.0.0.1");
        std::string theWarning;
        rkServerController::instance().addServer(theInfo, theWarning);
        itsID = theInfo.itsID;
    }
    // A request that starts with the server's id.
    std::unique_ptr<qvDynamicNetWriter> request() const {
        auto theWriter = std::make_unique<qvDynamicNetWriter>();
        theWriter->writeUInt32(itsID);
        return theWriter;
    }

    std::uint32_t itsID = 0;
};

}  // namespace rktest
