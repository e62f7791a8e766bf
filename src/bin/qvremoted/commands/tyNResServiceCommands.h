#pragma once
// The service commands: the state of a managed server's DNS service, judged by a probe of the
// server itself where it answers DNS queries, starting and stopping it, and probing a server that
// is not registered.

#include "commands/tyNetResponse.h"

#include <cstdint>
#include <string>

class qvZoneTransferrer;

class tyNResGetServiceStatus : public tyNetResponse {
public:
    static constexpr std::uint16_t tyNResGetServiceStatus_type = 0x37;
    static constexpr std::uint16_t kProbePort = 53;
    static constexpr std::int32_t kProbeTimeout = 10000;
    static constexpr int kProbeAttempts = 2;

    std::uint16_t getType() const override { return tyNResGetServiceStatus_type; }
    const char* getTypeName() const override { return "qvNOT_GetServiceStatus"; }
    const char* getName() const override { return "GetServiceStatus"; }
    std::uint16_t execute(qvNetReader& inReader) override;
    static qvNetResponse* create(std::uint16_t) { return new tyNResGetServiceStatus; }

    // True when the server answers an NS query for the zone, also with a DNS error (it runs,
    // only perhaps not as configured); never throws.
    static bool probeService(qvZoneTransferrer& inTransferrer, const std::string& inZone, bool inRecursion);
};

TY_NRES_COMMAND(SetServiceStatus, 0x38, "qvNOT_");
TY_NRES_COMMAND(ProbeDNSServer, 0x4041, "tyNOT_");
