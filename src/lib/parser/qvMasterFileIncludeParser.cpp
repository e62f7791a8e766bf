#include "parser/qvMasterFileIncludeParser.h"

#include "foundation/qvLog.h"

namespace {

constexpr qvErrorCode kErrIncludeOpen = 1538;
constexpr qvErrorCode kErrCircular = 1812;
constexpr const char* kIncludeOpenTemplate = "Error in file \"$f\" line $l. Unable to open include file \"$e\".";
constexpr const char* kCircularTemplate = "Error in file \"$f\" line $l. Circular includes detected.";

}  // namespace

qvMasterFileIncludeParser::qvMasterFileIncludeParser()
    : qvMasterFileParser(nullptr, std::string(), ".", false, false) {}

qvMasterFileIncludeParser::~qvMasterFileIncludeParser() = default;

void qvMasterFileIncludeParser::addZone(const qvZoneID& inZone, const std::string& inFileName) {
    // The working directory is meant relative to the root; a rooted one gets the root twice.
    QV_ASSERT(itsRootDirectory.empty() || !qvStringUtils::startsWith(itsWorkingDirectory, itsRootDirectory));
    const std::string thePath = makeAbsolutePath(inFileName);
    VisitedSet theVisited;
    scanIncludes(thePath, theVisited);
    const auto it = itsIncludeMap.find(thePath);
    if (it == itsIncludeMap.end()) return;
    for (const std::string& theInclude : it->second) registerZone(inZone, theInclude);
}

void qvMasterFileIncludeParser::scanIncludes(const std::string& inPath, VisitedSet& ioVisited) {
    if (itsIncludeMap.count(inPath)) return;
    std::set<std::string>& theIncludes = itsIncludeMap[inPath];
    if (!setInputFile(inPath)) raiseError(kErrIncludeOpen, kIncludeOpenTemplate, inPath.c_str());
    if (ioVisited.count(inPath)) raiseError(kErrCircular, kCircularTemplate, "<nul>");
    ioVisited.insert(inPath);

    // Only the first word of each line counts.
    for (;;) {
        nextToken();
        if (itsToken == tokenEndOfFile) break;
        if (itsToken == tokenWord && itsLexer.tokenIs("$include")) {
            nextWord();
            theIncludes.insert(makeAbsolutePath(qvStringUtils::unquoteString(itsLexer.getTokenText())));
        }
        itsLexer.skipToEndOfLine();
        itsToken = itsLexer.currToken();
    }
    // The set may grow no further: every file it names is scanned with this same parser.
    const std::set<std::string> theFiles = theIncludes;
    for (const std::string& theFile : theFiles) scanIncludes(theFile, ioVisited);
}

void qvMasterFileIncludeParser::registerZone(const qvZoneID& inZone, const std::string& inPath) {
    std::set<qvZoneID>& theZones = itsZonesByInclude[inPath];
    if (!theZones.insert(inZone).second) return;
    const auto it = itsIncludeMap.find(inPath);
    if (it == itsIncludeMap.end()) return;
    // A copy: the recursion may add entries to the map, never to this set.
    const std::set<std::string> theFiles = it->second;
    for (const std::string& theFile : theFiles) registerZone(inZone, theFile);
}
