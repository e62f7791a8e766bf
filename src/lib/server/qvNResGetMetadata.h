#pragma once
// GetMetadata: a JSON description of the daemon (kind, version, protocol, identity, platform).

#include "net/qvNetResponse.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

class qvNResGetMetadata : public qvThreadedNetResponse {
public:
    static constexpr std::uint16_t kType = 27;

    std::uint16_t getType() const override { return kType; }
    const char* getTypeName() const override { return "qvNOT_GetMetadata"; }
    const char* getName() const override { return "GetMetadata"; }
    std::uint16_t execute(qvNetReader& inReader) override;

    static qvNetResponse* create(std::uint16_t inType);
    // "dns", "dhcp", "updater", "central", "webService" or "unknown" by the display name.
    static std::string typeOfDaemon(const std::string& inDisplayName);
};
