#pragma once
// What the Route 53 suites share: moto_server behind the AWS front, started once per suite, with
// the controller's settings trusting the front's certificate, and the helpers for the delegate's
// errors.

#include "tyServerController.h"

#include "aws/awsLayer.h"
#include "foundation/qvException.h"
#include "settings/uloSystemSettings.h"
#include "support/qvAwsWorld.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <exception>
#include <map>
#include <string>

namespace route53test {

// Messages end with a full stop; one is added to a text without.
inline std::string withStop(const std::string& inText) {
    return !inText.empty() && inText.back() == '.' ? inText : inText + ".";
}

template <typename F>
qvException thrownBy(F&& inCall) {
    try {
        inCall();
    } catch (const qvException& e) {
        return e;
    }
    ADD_FAILURE() << "nothing was thrown";
    return qvException(0, "");
}

class WorldTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        aws::initAwsLayer();
        // A world that does not start fails every test of the suite; thrown from here it would
        // only mark them skipped.
        try {
            theWorld = new awstest::World(1);
        } catch (const std::exception& e) {
            theWorldError = e.what();
        }
    }
    static void TearDownTestSuite() {
        tyServerController::instance().setSystemSettings(uloSystemSettings());
        delete theWorld;
        theWorld = nullptr;
        aws::shutdownAwsLayer();
    }
    // No script, no requests seen, and settings that trust the front.
    void SetUp() override {
        if (!theWorld) FAIL() << "moto and the front did not start: " << theWorldError;
        world().configure(nlohmann::json::object());
        world().clearRequests();
        setSettings({});
    }
    static awstest::World& world() { return *theWorld; }

    static void setSettings(std::map<std::string, std::string> inValues) {
        inValues["SSLCARootCertificate"] = world().caFile();
        tyServerController::instance().setSystemSettings(uloSystemSettings(inValues));
    }
    void script(const nlohmann::json& inSteps) {
        static int theGeneration = 0;
        world().configure({{"script", {{"generation", ++theGeneration}, {"steps", inSteps}}}});
    }

    static inline awstest::World* theWorld = nullptr;
    static inline std::string theWorldError;
};

}  // namespace route53test
