#pragma once
// One Akamai Edge DNS account as a DNS server (type 10) over the configuration API "v2". Every
// request is EdgeGrid-signed; listings are read page by page; a zone update replaces the zone's
// whole record-set list in one request, with the SOA serial one above the one read: Edge DNS
// refuses a replacement whose serial does not rise above the zone's, so one made over a zone
// that changed meanwhile is refused, and is made again on the zone read anew.

#include "akamai/tyEdgeGrid.h"
#include "ws/tyWSServerDelegate.h"

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class tyAkamaiServerDelegate : public tyWSServerDelegate {
public:
    static constexpr std::uint32_t kMaxSignedBody = 131072;
    static constexpr const char* kAPIVersion = "v2";

    explicit tyAkamaiServerDelegate(const tyServerInfo& inInfo);
    ~tyAkamaiServerDelegate() override;

    TY_WS_SERVICE_OVERRIDES
    void writeChanges(const qvZoneIdentifier& inZone, const qvRecordChangeList& inChanges,
                      std::vector<tyFailedRecordChange>& ioFailures) override;

    std::string makeEdgeGridAuthorization(int inMethod, const std::string& inBody, const std::string& inURL,
                                          const Parameters& inParameters) const;
    static std::string signedPathAndQuery(const std::string& inURL, const Parameters& inParameters);

    const ty::edgegrid::Credentials& credentials() const { return itsCredentials; }

private:
    Json::Value request(int inMethod, const std::string& inPath, const Parameters& inParameters,
                        const std::string& inBody = std::string());
    // Every element of the listing's array over all its pages.
    Json::Value listPaged(const std::string& inPath, const Parameters& inParameters, const char* inMember);
    // Each element of the listing's array in turn, as the pages come, each page read one
    // element at a time.
    void forEachPage(const std::string& inPath, const Parameters& inParameters, const char* inMember,
                     const std::function<void(const Json::Value&)>& inItem);
    // One page of a listing: its array's elements go to inItem; what the page holds beside them
    // comes back.
    Json::Value requestPage(const std::string& inPath, const Parameters& inParameters, const char* inMember,
                            const std::function<void(const Json::Value&)>& inItem);
    Json::Value findZone(const std::string& inName);
    std::string getSOASerial(const Json::Value& inZone);
    // One attempt of an update: false when the replacement was refused while the zone's serial
    // moved away from the one read, so that another attempt may follow.
    bool replaceRecordSets(const qvZoneIdentifier& inZone, const qvRecordChangeList& inChanges, bool inLast,
                           std::vector<tyFailedRecordChange>& ioFailures);
    static tyZone zoneFromJson(const Json::Value& inZone, bool& outKept);

    ty::edgegrid::Credentials itsCredentials;
};
