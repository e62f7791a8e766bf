/*
 * Keeps one parsed tree of dhcpd.conf with its includes, plus a lookup map of positions into that
 * tree by statement type, and turns edits of the tree into tested files on disk. loadConfig makes
 * both current, the find methods read them, an edit changes the tree, and writeConfig replaces the
 * files, runs the script's check and asks for a restart. The tree and map are shared state without
 * a lock of their own here, so the configuration mutex has to be held from load to write. Lookups
 * through the map find nothing until loadConfig has filled it.
 */
#include "isc/rkISCDHCPServerDelegateCommon.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStream.h"
#include "foundation/qvStreamLexer.h"
#include "foundation/qvStringUtils.h"
#include "isc/qvISCDHCPParser.h"
#include "isc/qvISCDHCPWriter.h"
#include "isc/qvISCFileReplace.h"
#include "isc/qvISCServerRestartThread.h"
#include "runtime/qvThread.h"

#include <exception>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace {

// The letter after each $ pairs with the character argument given to qvException, so a placeholder
// and its throw sites must change together.
constexpr const char* kCheckFailed = "dhcpd.conf failed dhcpd -t check.  Server output: \"$e\".";
constexpr const char* kOpenFailed = "Error opening file \"$f\".";
constexpr const char* kChangedMeanwhile =
    "The file \"$f\" was changed by another writer while the configuration was edited; nothing was written.";

// A file that cannot be examined (deleted, unreadable) is no reason to parse again, nor does a
// write refuse to put it back.
bool changedOnDisk(qvFileIdentity& ioParsed, const std::string& inPath) {
    return !ioParsed.matchesSettling(inPath) && qvFileIdentity::ofPath(inPath).exists();
}

}  // namespace

// Remembers the write counter and the number of exceptions in flight, so the destructor can tell a
// failure inside the guarded edit from one already unwinding when the guard was made. With 0 at
// construction and a throw in the edit, the destructor sees 1 > 0.
rkISCDHCPServerDelegateCommon::EditGuard::EditGuard(rkISCDHCPServerDelegateCommon& inCommon)
    : itsCommon(inCommon), itsWrites(inCommon.itsWritesBegun), itsExceptions(std::uncaught_exceptions()) {}

rkISCDHCPServerDelegateCommon::EditGuard::~EditGuard() {
    // An edit that threw before any write leaves a half-changed tree, which the next operation
    // would take as current and save. Once writeConfig has begun the counter differs, and failure
    // handling belongs to its own catch block.
    if (std::uncaught_exceptions() > itsExceptions && itsCommon.itsWritesBegun == itsWrites) itsCommon.clearConfig();
}

rkISCDHCPServerDelegateCommon::rkISCDHCPServerDelegateCommon() = default;

rkISCDHCPServerDelegateCommon::~rkISCDHCPServerDelegateCommon() = default;

// The map holds positions into the tree, so the two are dropped together. The empty tree is what
// makes the next loadConfig parse again.
void rkISCDHCPServerDelegateCommon::clearConfig() {
    itsLookupMap.clear();
    itsParserTree.clear();
    itsIncludeFiles.clear();
}

// Indexes an existing tree without reading files, in tree order. The map must be empty beforehand,
// or nodes would be entered twice.
void rkISCDHCPServerDelegateCommon::buildLookupMap(const std::set<std::int32_t>& inTypes) {
    QV_ASSERT_AS(itsLookupMap.empty(), "itsLookupMap.empty()");
    if (itsParserTree.empty()) return;
    for (qvISCPosition theNode = itsParserTree.root(); theNode.valid(); theNode = theNode.nextInOrder())
        if (inTypes.count(theNode->type)) itsLookupMap.emplace(theNode->type, theNode);
}

// Reuses the tree while no included file has changed on disk, and otherwise parses everything
// again, so positions kept from before a call may be dead after it.
void rkISCDHCPServerDelegateCommon::loadConfig() {
    const std::set<std::int32_t>& theTypes = getIndexedStatementTypes();
    if (!itsParserTree.empty()) {
        // An edit may have emptied the map while the tree stayed good; only the index is then
        // rebuilt.
        if (itsLookupMap.empty()) buildLookupMap(theTypes);
        bool theChanged = false;
        // Change detection rests on the map, so the types from getIndexedStatementTypes must
        // contain tokenINCLUDE; without it no file would be compared and an old tree would be
        // kept.
        auto [theFirst, theLast] = itsLookupMap.equal_range(qvISCParser::tokenINCLUDE);
        for (auto theEntry = theFirst; theEntry != theLast && !theChanged; ++theEntry)
            theChanged = changedOnDisk(theEntry->second->fileTime, qvStringUtils::unquoteString(theEntry->second->value));
        if (!theChanged) return;
    }
    clearConfig();
    qvISCDHCPParser theParser;
    if (!theParser.setInputFile(itsConfigFileName)) throw qvException(1538, kOpenFailed, 'f', itsConfigFileName);
    try {
        theParser.parse(itsParserTree, theTypes, itsLookupMap);
    } catch (...) {
        // A parse that stops midway can leave a partial tree, and loadConfig treats a tree that is
        // not empty as loaded.
        clearConfig();
        throw;
    }
    itsOptionsDirty = true;
    QV_ASSERT_AS(!itsParserTree.empty(), "!itsParserTree.empty()");
    auto [theFirst, theLast] = itsLookupMap.equal_range(qvISCParser::tokenINCLUDE);
    for (auto theEntry = theFirst; theEntry != theLast; ++theEntry)
        itsIncludeFiles.push_back(qvStringUtils::unquoteString(theEntry->second->value));
}

bool rkISCDHCPServerDelegateCommon::isScopeAuthoritative(const qvISCPosition& inScope, bool inDefault) {
    return isScopeAuthoritative(inScope, inDefault, nullptr);
}

void rkISCDHCPServerDelegateCommon::checkFilesAsParsed() {
    if (itsParserTree.empty()) return;
    // Walks the tree rather than the map, because removeScopeNode empties the map before it
    // writes.
    for (qvISCPosition theNode = itsParserTree.root(); theNode.valid(); theNode = theNode.nextInOrder()) {
        if (theNode->type != qvISCParser::tokenINCLUDE) continue;
        const std::string thePath = qvStringUtils::unquoteString(theNode->value);
        if (changedOnDisk(theNode->fileTime, thePath)) throw qvException(5393, kChangedMeanwhile, 'f', thePath);
    }
}

void rkISCDHCPServerDelegateCommon::writeConfig() {
    // Counted before anything can throw, so an EditGuard further up leaves the cleanup to this
    // method.
    ++itsWritesBegun;
    qvISCFileSet theFiles;
    try {
        checkFilesAsParsed();
        QV_ASSERT_AS(!itsIncludeFiles.empty(), "!itsIncludeFiles.empty()");
        // Every file is made in full before the first one takes its place; each is then held to
        // what it was when parsed at the very moment it is replaced, and its old file becomes the
        // backup in the same step.
        qvISCDHCPWriter theWriter;
        theWriter.write(itsParserTree, theFiles);
        theFiles.commit();

        std::ostringstream theOutput;
        int theStatus = 0;
        // A check that could not run is refused like one that failed, both with 8193; files that
        // were never tested do not stay in place.
        if (!testConfig(theStatus, theOutput)) {
            logPrintf(0, "rkISCDHCPServerDelegateCommon: Config check not run, script returned %i.", theStatus);
            throw qvException(8193, kCheckFailed, 'e', std::string("Checking config failed"));
        }
        if (theStatus != 0) {
            logPrintf(0, "rkISCDHCPServerDelegateCommon: Config file check failed, script returned %i.", theStatus);
            throw qvException(8193, kCheckFailed, 'e', theOutput.str());
        }
        logText(5, "rkISCDHCPServerDelegateCommon: Config file good.");
        // Reached only with status 0, so dhcpd is not restarted on a refused configuration.
        qvISCServerRestartThread::requestRestart();
    } catch (...) {
        const std::string theReason = iscInFlightReason();
        std::vector<std::string> theChanged;
        revertConfigFiles(theFiles, theChanged);
        // The tree still holds the refused edit; dropping it makes the next loadConfig read the
        // files again.
        itsParserTree.clear();
        itsLookupMap.clear();
        if (!theChanged.empty())
            throw qvException(5393, kKeptAfterRefusal, 'f', qvStringUtils::strVectorToStr(theChanged, ","), 'e',
                              theReason);
        throw;
    }
}

// Puts the old files back and quotes the names for the messages. A file that could not be restored
// raises 5376, which then replaces the error that led here; outChanged is left for the caller to
// report.
void rkISCDHCPServerDelegateCommon::revertConfigFiles(qvISCFileSet& ioFiles, std::vector<std::string>& outChanged) {
    std::vector<std::string> theFailed;
    ioFiles.revert(outChanged, theFailed);
    for (std::string& theFile : outChanged) theFile = qvStringUtils::quoteString(theFile);
    for (std::string& theFile : theFailed) theFile = qvStringUtils::quoteString(theFile);
    if (!theFailed.empty())
        throw qvException(5376, "Unable to revert file(s) $s.", 's', qvStringUtils::strVectorToStr(theFailed, ","));
}

// The result says whether the script ran, outStatus how it ended, and callers need both: a script
// that runs and exits with 1 gives true and 1. Its output is passed on in either case.
bool rkISCDHCPServerDelegateCommon::testConfig(int& outStatus, std::ostream& outText) {
    outStatus = 0;
    if (itsRestartScriptName.empty()) {
        QV_ASSERT_AS(!itsRestartScriptName.empty(), "!itsRestartScriptName.empty()");
        logText(0, "qvISCServerRestartThread: Failed to test config, no script defined.");
        return false;
    }
    logPrintf(5, "rkISCDHCPServerDelegateCommon::testConfig starting an exec <%s,%s>.", itsRestartScriptName, "-config");
    std::string theOutput;
    qvThread* theThread = qvThread::getCurrentThread();
    // The stop event of the current qvThread goes along with the time limit; a thread that is not
    // a qvThread passes null.
    const bool theRun = qvISCServerRestartThread::runScript({itsRestartScriptName, "-config"}, kTestTimeout,
                                                           theThread ? theThread->getStopEvent() : nullptr, outStatus,
                                                           theOutput);
    outText << theOutput;
    if (theRun) {
        logPrintf(5, "rkISCDHCPServerDelegateCommon::testConfig exec done reading (%i).", outStatus);
        logText(5, theOutput);
    } else {
        logPrintf(5, "rkISCDHCPServerDelegateCommon::testConfig exec failed (%i).", outStatus);
    }
    return theRun;
}

qvISCPosition rkISCDHCPServerDelegateCommon::findSharedNetwork(const std::string& inName) {
    auto [theFirst, theLast] = itsLookupMap.equal_range(qvISCParser::tokenSHARED_NETWORK);
    for (auto theEntry = theFirst; theEntry != theLast; ++theEntry)
        if (qvStringUtils::equalString(qvStringUtils::unquoteString(theEntry->second->value), inName, false))
            return theEntry->second;
    return invalidPosition();
}

void rkISCDHCPServerDelegateCommon::getClassNames(std::vector<std::string>& outNames) {
    loadConfig();
    outNames.clear();
    auto [theFirst, theLast] = itsLookupMap.equal_range(qvISCParser::tokenCLASS);
    for (auto theEntry = theFirst; theEntry != theLast; ++theEntry)
        outNames.push_back(qvStringUtils::unquoteString(theEntry->second->value));
}

qvISCPosition rkISCDHCPServerDelegateCommon::findFailoverPeer(const std::string& inName) {
    auto [theFirst, theLast] = itsLookupMap.equal_range(qvISCParser::tokenFAILOVER);
    for (auto theEntry = theFirst; theEntry != theLast; ++theEntry) {
        const qvISCPosition& theNode = theEntry->second;
        // Pool references share this token but have no block, so a node without children is not
        // taken for the declaration.
        if (!theNode.node()->itsChildren.empty() &&
            qvStringUtils::equalString(qvStringUtils::unquoteString(theNode->value), inName, false))
            return theNode;
    }
    return invalidPosition();
}

// Searches the whole tree and compares the stored value as it stands, without unquoting, unlike
// the other lookups by name here.
qvISCPosition rkISCDHCPServerDelegateCommon::findHost(const std::string& inName) {
    if (itsParserTree.empty()) return invalidPosition();
    for (qvISCPosition theNode = itsParserTree.root(); theNode.valid(); theNode = theNode.nextInOrder())
        if (theNode->type == qvISCParser::tokenHOST && theNode->value == inName) return theNode;
    return invalidPosition();
}

bool rkISCDHCPServerDelegateCommon::containsSubnet(const qvISCPosition& inNode) const {
    // The nodes form one list in document order, so the subtree ends where the last descendant's
    // successor begins, or at null at the end of the tree. The node itself is not tested.
    qvISCTree::Node* theEnd = qvISCTree::lastDescendant(inNode.node())->itsNext;
    for (qvISCTree::Node* theNode = inNode.node()->itsNext; theNode && theNode != theEnd; theNode = theNode->itsNext)
        if (theNode->value.type == qvISCParser::tokenSUBNET || theNode->value.type == qvISCParser::tokenSUBNET6)
            return true;
    return false;
}

// Looks from the given node through its later siblings, and the first secret decides. False with a
// valid ioNode means that secret is empty; false with an invalid one means there is none.
bool rkISCDHCPServerDelegateCommon::findSecretValue(qvISCPosition& ioNode, std::string& outValue) const {
    for (qvISCPosition theNode = ioNode; theNode.valid(); theNode = itsParserTree.nextSibling(theNode)) {
        if (qvStringUtils::equalString(theNode->keyword, "secret", false)) {
            ioNode = theNode;
            outValue = theNode->value;
            return !outValue.empty();
        }
    }
    ioNode = invalidPosition();
    return false;
}

// Accepts exactly two words. For a b c the result is false although both outputs are already
// filled, so they count only when it is true.
bool rkISCDHCPServerDelegateCommon::splitSubclassValue(const std::string& inText, std::string& outClass,
                                                       std::string& outMatch) {
    qvStreamLexer theLexer(inText);
    if (theLexer.getNextToken() != tokenWord) return false;
    outClass = qvStringUtils::unquoteString(theLexer.getTokenText());
    if (theLexer.getNextToken() != tokenWord) return false;
    outMatch = qvStringUtils::unquoteString(theLexer.getTokenText());
    return theLexer.getNextToken() == tokenEndOfFile;
}

void rkISCDHCPServerDelegateCommon::removeScopeNode(const qvISCPosition& inNode) {
    if (!inNode.valid()) return;
    qvISCPosition theShared = invalidPosition();
    // The enclosing shared network has to be found before the erase, while the node still has a
    // parent to climb from.
    for (qvISCPosition theNode = inNode.parent(); theNode.valid(); theNode = theNode.parent())
        if (theNode->type == qvISCParser::tokenSHARED_NETWORK) {
            theShared = theNode;
            break;
        }
    // The map would otherwise keep positions of erased nodes; the next loadConfig rebuilds it.
    itsLookupMap.clear();
    itsParserTree.erase(inNode);
    // A shared network goes with its last subnet: of two subnets, removing the first keeps it,
    // removing the second erases it too.
    if (theShared.valid() && !containsSubnet(theShared)) itsParserTree.erase(theShared);
    writeConfig();
}

std::string rkISCDHCPServerDelegateCommon::locateLeaseFile() {
    static const char* const kPlaces[] = {"/var/lib/dhcpd/dhcpd.leases", "/var/db/dhcpd.leases",
                                          "/var/lib/dhcp/dhcpd.leases", "/var/lib/dhcp3/dhcpd.leases"};
    for (const char* thePlace : kPlaces) {
        struct stat theInfo {};
        // The first place that exists wins, so the order of the list matters. lstat does not
        // follow links, so a symbolic link counts even when its target is missing.
        if (::lstat(thePlace, &theInfo) == 0) return thePlace;
    }
    logText(4, "ISC DHCP lease file not found. Using default lease file location \"/var/lib/dhcpd/dhcpd.leases\".");
    return kDefaultLeaseFile;
}
