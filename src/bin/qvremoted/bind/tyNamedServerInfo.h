#pragma once
// The control data of the local named as one configuration read found it: directories and files
// named uses, the control channel, the keys and the views. A read builds a whole new record and
// the delegate installs it as a whole; an installed record is never changed, so readers keep
// their own shared pointer for as long as they use it.

#include "dns/qvDNSMessage.h"
#include "foundation/qvPlatform.h"
#include "foundation/qvStringCompare.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct tyNamedServerInfo {
    std::int32_t itsVersion = 0;
    std::string itsDirectory;
    std::vector<std::string> itsLogFiles;
    std::string itsPidFile;
    std::string itsStatisticsFile;
    std::string itsMemStatisticsFile;
    std::string itsRootHintsFile;
    std::string itsDumpFile;
    qvVersionNumber itsServerVersion;
    std::optional<qvTSigKey> itsControlKey;
    std::uint16_t itsControlPort = 953;
    std::map<std::pair<std::string, std::string>, qvTSigKey> itsKeys;
    std::map<std::string, std::string, qvStringUtils::LessNoCase> itsViewFiles;
    bool itsHasViews = false;
};

// A check program: its path, and the administrator's arguments that replace the generated ones
// when not empty.
struct tyCheckTool {
    std::string itsPath;
    std::string itsArguments;
};
