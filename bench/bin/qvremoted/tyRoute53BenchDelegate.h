#pragma once
// The Route 53 benchmarks' delegate: the controller's settings trust the front of inWorld, and
// the delegate signs in with the world's static keys.

#include "route53/tyRoute53ServerDelegate.h"
#include "tyServerController.h"

#include "settings/uloSystemSettings.h"
#include "support/qvAwsWorld.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>

inline std::unique_ptr<tyRoute53ServerDelegate> route53BenchDelegate(awstest::World& inWorld) {
    tyServerController::instance().setSystemSettings(
        uloSystemSettings(std::map<std::string, std::string>{{"SSLCARootCertificate", inWorld.caFile()}}));
    tyServerInfo theInfo;
    theInfo.name = "bench";
    theInfo.providerProperties =
        nlohmann::json({{"accessKeyID", inWorld.userKey()}, {"secretAccessKey", inWorld.userSecret()}}).dump();
    auto theDelegate = std::make_unique<tyRoute53ServerDelegate>(theInfo);
    theDelegate->initialize();
    return theDelegate;
}
