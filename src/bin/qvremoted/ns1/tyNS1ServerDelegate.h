#pragma once
// One NS1 account as a DNS server (type 8) over the REST API under "/v1/". The zone document
// carries the SOA values and a summary of every record set; a changed set is read back whole and
// written with the service's own members kept.

#include "ws/tyWSServerDelegate.h"

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ty::ex::ns1 {

// The service refused the input ("Input validation failed").
class InvalidInput : public qv::ex::http::RequestFailed {
public:
    explicit InvalidInput(const std::string& inText) : qv::ex::http::RequestFailed(inText) {}
};

// A 404: what was asked for is not (or no longer) at the service.
class NotFound : public qv::ex::http::RequestFailed {
public:
    explicit NotFound(const std::string& inText) : qv::ex::http::RequestFailed(inText) {}
};

}  // namespace ty::ex::ns1

class tyNS1ServerDelegate : public tyWSServerDelegate {
public:
    static constexpr const char* kDefaultHost = "api.nsone.net";
    static constexpr const char* kDefaultNameServerDomain = "nsone.net";
    static constexpr std::uint32_t kDefaultRecordLimit = 40000;

    explicit tyNS1ServerDelegate(const tyServerInfo& inInfo);
    ~tyNS1ServerDelegate() override;

    TY_WS_SERVICE_OVERRIDES

    // An NS1 answer text as record data, and record data as the fields of an answer.
    static std::string fromWSData(std::int32_t inType, const std::string& inAnswer);
    static void toWSData(const qvResourceRecord& inRecord, const std::string& inOrigin, Json::Value& ioAnswer);
    static bool findAnswer(const qvResourceRecord& inRecord, const std::string& inOrigin, const Json::Value& inSet,
                           Json::ArrayIndex& outIndex);
    static tyZone zoneFromJson(const Json::Value& inZone);

    // The URL of the next page, or "" when the reply has none; InvalidInput for a malformed
    // value or one that leads away from the configured API.
    std::string nextPage(const qvHTTPResponse& inReply) const;

    const std::string& host() const { return itsHost; }
    // For callers without a preference file (the benchmarks); the daemon takes "NS1APIHost".
    void setHost(const std::string& inHost) { itsHost = inHost; }

private:
    Json::Value getDocument(const std::string& inURL, const Parameters& inParameters, qvHTTPResponse* outReply = nullptr);
    std::uint32_t recordLimit(std::uint32_t inDefault) const;

    std::string itsApiKey;
    std::string itsHost = kDefaultHost;
    std::string itsNameServerDomain = kDefaultNameServerDomain;
};
