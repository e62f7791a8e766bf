#pragma once
// The record sets of one hosted zone as the delegate reads them: keyed by name and the system's
// type number, in key order. Sets that share a name and type (routing policies) are kept in the
// order read; the first is the one records are read from and changed.

#include "aws/awsRoute53Model.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

using tyRoute53SetKey = std::pair<std::string, std::int32_t>;
using tyRoute53SetMap = std::map<tyRoute53SetKey, std::vector<Aws::Route53::Model::ResourceRecordSet>>;

// The name as a key: Route 53 sends names in lower case with special characters as octal
// escapes ("\052" for "*"), the central server as typed; both are brought to one form.
std::string route53KeyName(const std::string& inName);

// "/hostedzone/Z1" → "Z1".
std::string bareHostedZoneId(std::string inId);

// What Route 53 stores for TXT values read back: "&amp;", "&lt;" and "&gt;" decoded once each,
// left to right.
std::string unescapeRoute53Text(const std::string& inValue);
