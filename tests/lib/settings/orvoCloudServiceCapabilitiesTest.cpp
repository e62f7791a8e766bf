// Regions, region words, cloud names and the Azure endpoints per cloud type.

#include "settings/orvoCloudServiceCapabilities.h"
#include "support/qvLogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(orvoCloudServiceCapabilities, RegionsAndWords) {
    EXPECT_EQ(getRegionTerm(kCloudTypeAzure, true, true), "Locations");
    EXPECT_EQ(getRegionTerm(kCloudTypeAWS, false, false), "region");
    EXPECT_EQ(getRegionTerm(kCloudTypeAWS, true, true), "Regions");
    {
        qvtest::LogCapture theLog(qvLevelToSeverity(6));
        EXPECT_EQ(getRegionTerm(5, false, false), "region");
        EXPECT_EQ(theLog->count("supportsRegions(inCloudType)"), 1u);
        EXPECT_EQ(getRegionTerm(0, false, true), "Region");
        // An invalid type reports the region query's own check first.
        EXPECT_EQ(theLog->count("Offending command: \"false\""), 1u);
        EXPECT_EQ(theLog->severityOf("Assertion failed."), qvLevelToSeverity(5));
    }
    {
        qvtest::LogCapture theQuiet(qvLevelToSeverity(5));
        EXPECT_FALSE(supportsRegions(0));
        EXPECT_FALSE(theQuiet->contains("Assertion failed."));
    }
    for (std::int32_t t : {kCloudTypeAzure, kCloudTypeAWS}) {
        EXPECT_TRUE(supportsRegions(t));
        EXPECT_TRUE(isKnownCloudType(t));
        EXPECT_TRUE(supportsAvailabilityZones(t));
        EXPECT_TRUE(supportsNetworkDiscovery(t));
        EXPECT_EQ(supportsResourceGroups(t), t == kCloudTypeAzure);
        EXPECT_EQ(supportsGovernmentCloud(t), t == kCloudTypeAzure);
    }
    for (std::int32_t t : {5, 7}) {
        EXPECT_FALSE(supportsRegions(t));
        EXPECT_TRUE(isKnownCloudType(t));
        EXPECT_FALSE(supportsResourceGroups(t));
    }
    for (std::int32_t t : {0, 1, 2, 6, 8, -1}) EXPECT_FALSE(isKnownCloudType(t)) << t;
}

TEST(orvoCloudServiceCapabilities, CloudNames) {
    struct Case {
        std::int32_t type;
        const char* name;
        bool valid;
    };
    const Case kCases[] = {
        {kCloudTypeAzure, "Aa0-._~", true}, {kCloudTypeAzure, "", false},    {kCloudTypeAzure, "a b", false},
        {kCloudTypeAzure, "a/b", false},    {kCloudTypeAWS, "any thing/", true}, {kCloudTypeAWS, "", false},
        {5, "name", false},                 {7, "name", false},               {0, "name", false},
    };
    for (const Case& c : kCases) EXPECT_EQ(isValidCloudName(c.type, c.name), c.valid) << c.type << " " << c.name;
}

TEST(orvoCloudServiceCapabilities, AzureEndpoints) {
    for (auto theOperation : {azureManagementEndpoint, azureManagementResource, azureLoginEndpoint}) {
        const std::string thePublic = theOperation(false);
        const std::string theGovernment = theOperation(true);
        EXPECT_NE(thePublic, theGovernment);
        for (const std::string& theURL : {thePublic, theGovernment}) {
            EXPECT_EQ(theURL.compare(0, 8, "https://"), 0) << theURL;
            EXPECT_NE(theURL.back(), '/') << theURL;
        }
    }
    EXPECT_EQ(azureManagementEndpoint(false), "https://management.azure.com");
    EXPECT_EQ(azureLoginEndpoint(true), "https://login.microsoftonline.us");
    ::setenv("VELMORA_TEST_AZURE_LOGIN_ENDPOINT", "https://localhost:4443/", 1);
    EXPECT_EQ(azureLoginEndpoint(false), "https://localhost:4443");
    EXPECT_EQ(azureLoginEndpoint(true), "https://localhost:4443");
    ::unsetenv("VELMORA_TEST_AZURE_LOGIN_ENDPOINT");
}

}  // namespace
