#pragma once
// What the BIND 9 delegate and its configuration work share without a configuration tree: the
// JSON form of zone descriptors and zone lists, the disabled-zones file with its process-wide
// lock and the move of its older file, and a few path and address helpers.
//
// A disabled zone has no statement in named.conf, so the disabled-zones file is the only place
// that remembers it between runs: it is replaced as a whole, never truncated in place.

#include "foundation/qvException.h"
#include "foundation/qvProperties.h"
#include "settings/tyZone.h"

#include <json/json.h>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace ty::ex {

// 4655: the disabled-zones file could not be written.
class zoneDisableException : public qvException {
public:
    static constexpr qvErrorCode kErrorCode = 4655;
    explicit zoneDisableException(const std::string& inText) : qvException(kErrorCode, inText) {}
    ~zoneDisableException() override = default;
};

}  // namespace ty::ex

namespace ty::namedUtils {

inline constexpr const char* kDisabledZonesFileName = "disabled_zones.json";
inline constexpr const char* kLegacyDisabledZonesFileName = "disabled_zones.cfg";

std::unique_lock<std::shared_mutex> lockDisabledZonesFile();
std::shared_lock<std::shared_mutex> lockDisabledZonesFileShared();

Json::Value zoneListRecord(const tyZone& inZone);
// A member of the wrong JSON kind throws the JSON library's error (no qvException).
tyZone zoneFromListRecord(const Json::Value& inRecord);
// The records of the disabled ones among the zones, in their order.
std::vector<Json::Value> disabledZonesToJson(const std::vector<std::shared_ptr<const tyZone>>& inZones);
Json::Value zoneListToJson(const std::vector<Json::Value>& inRecords);
// Compact on one line and a newline, written beside the target, synced and renamed over it;
// any failure is 4655.
void writeZoneList(const std::vector<Json::Value>& inRecords, const std::string& inPath);
// Every zone comes back disabled; bad JSON (an empty file too) is 1793.
std::vector<tyZone> readZoneList(const std::string& inPath);

// "name_legacy.ext".
std::string legacyFileName(const std::string& inPath);
std::string legacyDisabledZonesPath();
// Call with the disabled-zones lock held exclusively.
void migrateLegacyDisabledZones(const std::string& inNewPath);

// The preference "adjustZTOnStartup", defaulting to the system setting "adjustZTBIND".
bool adjustZTOnStartup();

// The components of the path after those it shares with the base; never "..".
std::string relativePath(const std::string& inPath, const std::string& inBase);
// The host's interface addresses separated by tabs.
std::string availableInterfaces();
// The name unquoted and put under the root (stored back); a relative result is joined to the base.
std::string resolveConfigPath(std::string& ioName, const std::string& inRootDirectory, const std::string& inBase);

std::string confOptionsPath(const std::string& inBase);
std::string confLoggingPath(const std::string& inBase);
std::string confZonesPath(const std::string& inBase);
std::string confUserBeforePath(const std::string& inBase);
std::string confUserAfterPath(const std::string& inBase);

}  // namespace ty::namedUtils
