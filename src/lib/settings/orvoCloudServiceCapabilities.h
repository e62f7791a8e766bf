#pragma once
// What differs between the cloud services, in one place: which cloud types have regions, what a
// region is called there, and the Azure endpoints of the public and US Government clouds.
// Stateless; every call may run on any thread.

#include <cstdint>
#include <string>

inline constexpr std::int32_t kCloudTypeAzure = 3;
inline constexpr std::int32_t kCloudTypeAWS = 4;
// Two further cloud services without regions or any of the Azure and AWS capabilities.
inline constexpr std::int32_t kCloudTypeGoogle = 5;
inline constexpr std::int32_t kCloudTypeOracle = 7;

// https base URLs without a trailing slash; inGovernment picks the US Government cloud. Tests
// point them at loopback stand-ins through VELMORA_TEST_AZURE_MANAGEMENT_ENDPOINT,
// VELMORA_TEST_AZURE_MANAGEMENT_RESOURCE and VELMORA_TEST_AZURE_LOGIN_ENDPOINT.
std::string azureManagementEndpoint(bool inGovernment);
std::string azureManagementResource(bool inGovernment);
std::string azureLoginEndpoint(bool inGovernment);

bool supportsRegions(std::int32_t inCloudType);
std::string getRegionTerm(std::int32_t inCloudType, bool inPlural, bool inCapitalised);
bool isValidCloudName(std::int32_t inCloudType, const std::string& inName);
bool isKnownCloudType(std::int32_t inCloudType);
// The further yes/no queries: two answer like supportsRegions, two for Azure only.
bool supportsAvailabilityZones(std::int32_t inCloudType);
bool supportsNetworkDiscovery(std::int32_t inCloudType);
bool supportsResourceGroups(std::int32_t inCloudType);
bool supportsGovernmentCloud(std::int32_t inCloudType);
