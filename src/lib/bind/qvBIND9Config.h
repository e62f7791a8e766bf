#pragma once
// The in-memory model of one BIND 9 server's named.conf and every file it includes: one tree per
// file, indexes over the statements, the mapping between names as named.conf writes them and
// paths on this machine, and the edits, each of which becomes a text patch of the one file that
// holds the edited text. Files are never written again from a tree.
//
// The model has no lock of its own: every caller holds the owner's model mutex for each call.

#include "bind/qvBINDNode.h"
#include "bind/qvPatcher.h"
#include "bind/qvResponsePolicy.h"
#include "dns/qvDNSMessage.h"
#include "dns/qvZoneIdentifier.h"
#include "foundation/qvDate.h"
#include "foundation/qvFileIdentity.h"
#include "foundation/qvStringCompare.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class qvMemMutex;
class tyZone;

// A copy of a zone JSON object without the keys that are no zone options.
nlohmann::json keepZoneKeys(const nlohmann::json& inJson);
// An array of address texts; anything else gives an empty list.
std::vector<qvIPv6> addressesFromJson(const nlohmann::json& inJson);
nlohmann::json addressesToJson(const std::vector<qvIPv6>& inAddresses);

class qvBIND9Config {
public:
    using iterator = BINDTree::iterator;

    struct FileEntry {
        std::string name;
        // The file as the model last read or wrote it; the next parse and every write of it
        // compare the file on disk with this.
        qvFileIdentity identity;
        // Its modification time as the wire forms carry it, to the millisecond.
        qvDate modificationDate;
        qvTime modificationTime;
        bool loaded = false;
        BINDTree tree;
        qvPatcher patcher;
    };

    struct ResponsePolicyEntry {
        iterator node;
        std::uint8_t action = 0;
        std::string cnameDomain;
    };

    // Walks the children of one statement, looking through include statements: each include is
    // replaced by the top-level statements of the file it names, to any depth.
    class ChildIterator {
    public:
        ChildIterator(const qvBIND9Config& inModel, const iterator& inStatement);
        ChildIterator(const qvBIND9Config& inModel, std::int32_t inFileRef);

        bool valid() const { return _current.valid(); }
        void next();
        BINDNode& operator*() const;
        BINDNode* operator->() const { return &**this; }
        const iterator& current() const { return _current; }

    private:
        void normalize();

        const qvBIND9Config* itsModel;
        iterator _current;
        std::vector<iterator> itsIncludes;
    };

    qvBIND9Config(qvMemMutex& inMutex, const std::string& inServerName, const std::string& inConfigFileName);
    qvBIND9Config(const qvBIND9Config&) = delete;
    qvBIND9Config& operator=(const qvBIND9Config&) = delete;

    // ---- Life cycle and files ---------------------------------------------------------------

    // Reads the configuration; without force, false when nothing changed on disk.
    bool parse(bool inForce);
    // A forced parse after a commit; false when nothing was written.
    bool parseIfDirty();
    bool commitChanges();
    bool revertChanges();
    bool hasPendingChanges() const;
    std::pair<qvDate, qvTime> getLastModification() const;
    bool filesChangedOnDisk() const;
    void clear();
    void setRootDirectory(const std::string& inPath);
    void setWorkingDirectory(const std::string& inPath);
    // A file name as named.conf writes it to a path on this machine.
    std::string fullPath(const std::string& inName) const;
    // A path on this machine to the name to write in named.conf.
    std::string toConfigPath(const std::string& inPath) const;
    std::int32_t findFileReference(const std::string& inName) const;
    std::int32_t addFile(const std::string& inName, const qvFileIdentity& inIdentity);
    iterator getFileRoot(std::int32_t inFileRef) const;
    static iterator getFileRoot(const qvBIND9Config* inModel, std::int32_t inFileRef);
    // Replaces a file's whole text at the next commit. inAsChecked, when given, is the file as the
    // caller found it just now (holding what the caller expects): the write is held to it.
    void setFileContent(const std::string& inPath, const qvDate& inDate, const qvTime& inTime, const std::string& inText,
                        const qvFileIdentity* inAsChecked = nullptr);
    // Adds an include statement for the file; false when the file is already in the configuration.
    bool addInclude(const std::string& inPath);

    // ---- Statements and views ---------------------------------------------------------------

    iterator getStatement(std::int32_t inType) const;
    std::size_t countStatements(std::int32_t inType) const;
    std::set<std::int32_t> getIncludedFiles(const iterator& inStatement) const;
    std::set<std::string, qvStringUtils::LessNoCase> getViewNames() const;
    std::string getViewStatementText(const std::string& inView) const;
    void setViewStatementText(const std::string& inView, const std::string& inText);

    // ---- Editing and rendering --------------------------------------------------------------

    void applyPatch(const iterator& inNode, const qvPatcher::Patch& inPatch);
    // Takes its own copy: the iterator given may live in an index that the removal erases.
    bool removeNode(iterator inNode);
    std::string getNodeText(const iterator& inNode) const;
    void replaceNodeText(const iterator& inNode, const std::string& inText);
    std::string renderNode(const iterator& inNode, bool inMultiLine) const;
    std::string getValueText(const iterator& inNode) const;
    bool setNodeValue(const iterator& inNode, const nlohmann::json& inValue);
    iterator appendChild(const iterator& inParent, const std::string& inKeyword, const std::string& inName,
                         const nlohmann::json& inValue);
    iterator insertBefore(const iterator& inSibling, const std::string& inKeyword, const std::string& inName,
                          const nlohmann::json& inValue);
    void setValueFromJson(const iterator& inNode, const nlohmann::json& inValue);
    void addListItems(const iterator& inList, const nlohmann::json& inValue, bool inQuote);
    void applyJsonDiff(const iterator& inStatement, const nlohmann::json& inOld, const nlohmann::json& inNew,
                       const std::set<std::string>& inAllowedKeys);
    iterator findChild(const iterator& inStatement, const std::string& inKeyword) const;
    iterator findChildByType(const iterator& inStatement, std::int32_t inType) const;

    // ---- Statements as JSON ----------------------------------------------------------------

    static constexpr std::int32_t kUnlimitedDepth = 2147483647;
    nlohmann::json statementToJson(const iterator& inNode, const std::set<std::string>& inFilter,
                                   std::int32_t inDepth) const;
    nlohmann::json loggingToJson() const;
    std::vector<std::string> getFileNames() const;
    std::set<std::string> getAclNames() const;
    std::set<std::string> getKeyNames(const std::string& inView) const;
    nlohmann::json getOptionsStatement() const;
    void setOptionsStatement(const nlohmann::json& inJson);
    nlohmann::json getViewOptions(const std::string& inView) const;
    void setViewOptions(const std::string& inView, const nlohmann::json& inJson);

    // ---- Keys and address match lists --------------------------------------------------------

    qvTSigKey readKeyStatement(const iterator& inStatement) const;
    bool addKey(const std::string& inScope, const iterator& inStatement);
    bool collectMatchListKeys(const iterator& inList, std::list<std::string>& ioKeys, bool inCollectAll,
                              int inDepth) const;
    void recordUpdateKey(const std::string& inScope, const iterator& inList);
    bool getUpdateKeyName(const qvZoneID& inZone, std::string& outName) const;
    bool hasUpdateKey(const qvZoneID& inZone) const;
    std::string getViewMatchKey(const std::string& inView) const;
    // The rndc key from controls, else rndc.conf, else rndc.key; the port is always set.
    bool readRndcConfiguration(qvTSigKey& outKey, std::uint16_t& outPort);
    std::string getSessionKeyFile() const;
    qvTSigKey getSessionKey();
    qvTSigKey getZoneKey(const std::string& inView, const std::string& inKeyName);

    // ---- Response policy ---------------------------------------------------------------------

    void readResponsePolicy(const std::string& inView, const iterator& inStatement);
    bool isResponsePolicyZone(const qvZoneID& inZone) const;
    ResponsePolicySettings getResponsePolicySettings(const qvZoneID& inZone) const;
    void setResponsePolicyEntry(const qvZoneID& inZone, const ResponsePolicySettings& inSettings);
    void removeResponsePolicyEntry(const qvZoneID& inZone);

    // ---- Zones -------------------------------------------------------------------------------

    // Rebuilds the zone, response-policy, key and update-key indexes; every parse runs it.
    void indexZones();
    std::list<tyZone> getZones() const;
    tyZone readZone(const qvZoneID& inZone, const iterator& inStatement) const;
    nlohmann::json zoneStatementToJson(const qvZoneID& inZone, const iterator& inStatement) const;
    nlohmann::json zoneToJson(const tyZone& inZone) const;
    void addZoneStatement(const qvZoneID& inZone, const nlohmann::json& inJson);
    void rewriteZoneStatement(const tyZone& inZone);
    void addZoneToViews(const tyZone& inZone, const std::set<std::string>& inViews);
    void setZoneStatement(const qvZoneID& inZone, const nlohmann::json& inJson);
    bool hasZone(const qvZoneID& inZone) const;
    nlohmann::json getZoneStatement(const qvZoneID& inZone) const;
    tyZone findZone(const qvZoneID& inZone) const;
    std::string getZoneStatementText(const qvZoneID& inZone) const;
    void setZoneStatementText(const qvZoneID& inZone, const std::string& inText);
    bool removeZone(const qvZoneID& inZone);
    void removeZones(const std::list<qvZoneID>& inZones);

    // ---- State (in declaration order of the model) -------------------------------------------

    // A deque, so that adding a file never moves the trees the indexes point into.
    std::deque<FileEntry> files;
    std::string serverName;
    std::string configFileName;
    std::string rootDirectory;
    std::string workingDirectory;
    std::string sessionKeyFile;
    std::string sessionKeyName = "local-ddns";
    std::int32_t generatedFileIndex = -1;
    const std::set<std::int32_t> indexedTypes;
    std::multimap<std::int32_t, iterator> statements;
    std::map<std::string, iterator, qvStringUtils::LessNoCase> views;
    std::map<std::string, iterator, qvStringUtils::LessNoCase> acls;
    bool zonesInSharedInclude = false;
    std::map<std::int32_t, std::set<std::string, qvStringUtils::LessNoCase>> viewIncludes;
    std::set<std::int32_t> sharedIncludes;
    std::map<qvZoneID, iterator> zones;
    std::map<qvZoneID, ResponsePolicyEntry> responsePolicyEntries;
    std::map<std::pair<std::string, std::string>, qvTSigKey> keys;
    std::map<std::string, std::string, qvStringUtils::LessNoCase> updateKeys;
    bool patchApplied = false;
    std::string lineSeparator = "\n";
    qvMemMutex& mutex;

private:
    // Drops the content digests of files whose time has become old enough to tell writes apart.
    void settleIdentities();
    void detectGeneratedConfiguration();
    void indexStatements();
    void indexAcls();
    void indexSubtree(const iterator& inNode);
    void dropFromIndexes(const iterator& inNode);
    // A node made from a keyword, a name and a JSON value, as appendChild and insertBefore make it.
    BINDNode makeNode(const std::string& inKeyword, const std::string& inName, const nlohmann::json& inValue) const;
    void renderInto(std::string& ioText, const iterator& inNode, bool inMultiLine) const;
    void indexViewContent(const std::string& inView, const iterator& inNode, bool inInView);
    void applyResponsePolicyJson(const qvZoneID& inZone, const nlohmann::json& inJson);
};
