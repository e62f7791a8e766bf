#pragma once
// Finds the zones behind the files that zone files pull in with $INCLUDE. It scans master files
// for $INCLUDE lines only, follows the included files, and keeps for every included file the
// zones that include it directly or through other files. Names are placed under the working and
// changed-root directories, so a name server in a changed root has its files looked up there.

#include "dns/qvZoneIdentifier.h"
#include "foundation/qvStringUtils.h"
#include "parser/qvMasterFileParser.h"

#include <map>
#include <set>
#include <string>

class qvMasterFileIncludeParser : public qvMasterFileParser {
public:
    using VisitedSet = std::set<std::string, qvStringUtils::LessNoCase>;

    qvMasterFileIncludeParser();
    ~qvMasterFileIncludeParser() override;

    // Scans the zone's file and its includes and registers the zone with every file it includes;
    // what was gathered before an error stays.
    void addZone(const qvZoneID& inZone, const std::string& inFileName);
    void scanIncludes(const std::string& inPath, VisitedSet& ioVisited);
    void registerZone(const qvZoneID& inZone, const std::string& inPath);

    // Scanned file to the files it includes directly; a file is in it once its scan has begun.
    std::map<std::string, std::set<std::string>> itsIncludeMap;
    // Included file to the zones that include it.
    std::map<std::string, std::set<qvZoneID>> itsZonesByInclude;
};
