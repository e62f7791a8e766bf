#pragma once
// Per-zone change times of an Azure subscription from its activity log: every successful write
// of a public zone's record set counts as a change of that zone, ours included. The log does not
// list private zones' record sets, so they are never found here.

#include "clouddns/tyEventCache.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>

namespace azure {
class APIClient;
}

namespace ty::Azure {

class AzureEventCache : public ty::EventCache {
public:
    // Each refresh asks again for the five minutes before the previous one.
    static constexpr std::int32_t kMaxEventAgeMinutes = 5;
    // The log keeps 90 days; two spare days keep the first query inside them.
    static constexpr std::int32_t kHorizonDays = 88;

    AzureEventCache();
    explicit AzureEventCache(std::unique_ptr<azure::APIClient> inMonitorApi);
    ~AzureEventCache() override;

    // Replaces the client the log is read with.
    void setMonitorApi(std::unique_ptr<azure::APIClient> inMonitorApi);

    std::vector<Event> fetchEvents(qvDateTime inSince) override;
    qvDateTime oldestAvailableTime() override;
    bool isEnabled() override;

    static qvDateTime oldestAvailableTimeAt(qvDateTime inNow);
    // The events of one reply of the log, in its order. Items of another status or resource type
    // are passed over; an item we cannot read fails the whole reply with 1793.
    static std::vector<Event> eventsFromLog(const nlohmann::json& inItems);

private:
    std::mutex itsApiMutex;
    std::shared_ptr<azure::APIClient> _monitorApi;
};

}  // namespace ty::Azure
