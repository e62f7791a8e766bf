#pragma once
// The DNS options document between the two forms it lives in: the configuration model's (BIND
// statement names, values as named.conf writes them) and the central server's (camelCase keys,
// booleans, address match lists as entry objects).

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace ty {

nlohmann::json convertOptionsFromBIND(const nlohmann::json& inOptions);
// Refuses a malformed access-list entry before anything is written: the JSON library's own
// error for a missing or non-string member, 261 for an unknown type, an address or prefix that
// does not read as one, or an acl or key name that named.conf could not hold as one word.
nlohmann::json convertOptionsFromAPI(const nlohmann::json& inOptions);
// One address match list of element texts; "unparsable" when an element is itself a list.
nlohmann::json addressMatchListToJson(const nlohmann::json& inList);
std::optional<bool> parseYesNo(const std::string& inText);
// Quoted when the text holds white space.
std::string quoteIfNeeded(const std::string& inText);
// "notify-source-v6" -> "notifySourceV6" and back.
std::string bindKeyToAPI(const std::string& inKey);
std::string apiKeyToBIND(const std::string& inKey);

}  // namespace ty
