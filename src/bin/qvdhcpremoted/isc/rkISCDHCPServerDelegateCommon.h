#pragma once
// What every operation on one ISC DHCP server needs: dhcpd.conf parsed into a tree kept in step
// with its files, an index of the statements by type, the lookups the statement operations
// share, and the write road (every file made in full, each put in place by one exchange held to
// the file as parsed with the old file kept as its backup, the server's own test, the backups put
// back over the daemon's own files on failure, then a lazy restart).

#include "datastruct/qvField.h"
#include "dhcp/rkCommandTypes.h"
#include "dhcp/rkNetTypes.h"
#include "isc/qvISCNode.h"
#include "runtime/qvMemMutex.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <vector>

class qvDHCPOptionInfo;
class qvISCFileSet;
class qvDHCPOptionValue;
class qvNetWriter;

class rkISCDHCPServerDelegateCommon {
public:
    static constexpr int kTestTimeout = 120000;
    static constexpr const char* kDefaultLeaseFile = "/var/lib/dhcpd/dhcpd.leases";
    // A write whose check failed is put back only over the daemon's own files: what another
    // writer made of a file since is kept (5393), and the answer says so rather than blaming
    // the change alone. $f the quoted files, $e the reason the write failed.
    static constexpr const char* kKeptAfterRefusal =
        "Another writer changed $f after this write: kept as it is, not put back. $e";

    // Empties tree and index when an edit throws before its write: a half-made change must not
    // be written by the next operation. Every ISC edit takes one after loadConfig.
    class EditGuard {
    public:
        explicit EditGuard(rkISCDHCPServerDelegateCommon& inCommon);
        ~EditGuard();
        EditGuard(const EditGuard&) = delete;
        EditGuard& operator=(const EditGuard&) = delete;

    private:
        rkISCDHCPServerDelegateCommon& itsCommon;
        std::uint64_t itsWrites;
        int itsExceptions;
    };

    rkISCDHCPServerDelegateCommon();
    virtual ~rkISCDHCPServerDelegateCommon();
    rkISCDHCPServerDelegateCommon(const rkISCDHCPServerDelegateCommon&) = delete;
    rkISCDHCPServerDelegateCommon& operator=(const rkISCDHCPServerDelegateCommon&) = delete;

    virtual qvMemMutex* getConfigMutex() = 0;
    virtual void buildLookupMap(const std::set<std::int32_t>& inTypes);
    virtual void loadConfig();
    virtual const std::set<std::int32_t>& getIndexedStatementTypes() = 0;
    // Each fills its path only while it is empty: the daemon's own option first, else the
    // default (for the script, relative to the data directory).
    virtual void setDefaultConfigFileName(const std::string& inDefault);
    virtual void setDefaultLeaseFileName(const std::string& inDefault);
    virtual void setDefaultRestartScriptName(const std::string& inDefault);
    virtual bool isScopeAuthoritative(const qvISCPosition& inScope, bool inDefault);
    virtual bool isScopeAuthoritative(const qvISCPosition& inScope, bool inDefault, qvISCPosition* outStatement);
    // The built-in DHCPv4 definitions into the list and both maps; a delegate may keep its own.
    virtual void rebuildOptionDefinitions();
    virtual qvFieldDefList& getOptionDefinitions();
    virtual void readOptionValues(const qvISCPosition& inBlock, qvDHCPOptionValueList& ioValues);
    virtual void readOptionValue(const qvISCPosition& inStatement, qvDHCPOptionValueList& ioValues);
    virtual bool isServerAuthoritative();
    virtual void writeConfig();
    // 5393 when a file of the tree is no longer what was parsed: another writer changed it.
    void checkFilesAsParsed();
    // Puts back what the set wrote, file by file while each is still the daemon's write; the
    // files another writer changed since are kept and named in outChanged (quoted). 5376 when a
    // file cannot be put back.
    void revertConfigFiles(qvISCFileSet& ioFiles, std::vector<std::string>& outChanged);
    virtual bool testConfig(int& outStatus, std::ostream& outText);
    // Every configuration file and the lease file as one tar archive, written as one blob; the
    // archive is made in the daemon's data directory (or the one given) under "backups".
    void backupConfiguration(qvNetWriter& outWriter);
    void backupConfiguration(qvNetWriter& outWriter, const std::string& inDataPath);
    virtual qvISCPosition findSharedNetwork(const std::string& inName);
    virtual void removeScopeNode(const qvISCPosition& inNode);

    // ---- server and scope properties -----------------------------------------------------
    // The written forms of a boolean, by index: 0/1, off/on, false/true, no/yes.
    enum BoolSyntax : int { kBoolDigits = 0, kBoolOnOff = 1, kBoolTrueFalse = 2, kBoolYesNo = 3 };
    // The common rows of the two vocabularies (12 server, 8 scope rows), and the rows the
    // DHCPv4 delegate appends behind them (5 and 3).
    static void fillServerPropertiesInfo(qvFieldDefList& ioDefinitions);
    static void fillScopePropertiesInfo(qvFieldDefList& ioDefinitions);
    static void fillDelegateServerPropertiesInfo(qvFieldDefList& ioDefinitions);
    static void fillDelegateScopePropertiesInfo(qvFieldDefList& ioDefinitions);
    // Take the configuration mutex themselves.
    void getServerProperties(qvDHCPOptionValueList& outValues);
    void setServerProperties(const qvDHCPOptionValueList& inValues, bool& outAuthoritativeChanged);
    // The caller holds the mutex and has loaded; the scope is a subnet or shared network.
    void getScopeProperties(const qvISCPosition& inScope, qvDHCPOptionValueList& ioValues);
    void setScopeProperties(const qvISCPosition& inScope, const qvDHCPOptionValueList& inValues);
    // Changes the tree only; true when it changed.
    bool setScopeAuthoritative(const qvISCPosition& inScope, bool inAuthoritative);
    void setLeaseTimeStatements(const qvISCPosition& inBlock, std::uint32_t inSeconds);
    static void _writeBooleanValue(std::string& outText, const std::string& inValue, int inSyntax);
    // The text a value of a field type goes into the file as; the sample is what the file held.
    static std::string formatFieldValue(std::uint32_t inType, const std::string& inValue, const std::string& inSample);
    // The one rule for every text written as a dhcpd string: a quote inside must be escaped
    // (256), a final lone backslash, a control character or single quotes around it are
    // refused (2049); the result is in double quotes.
    static std::string quoteTextValue(const std::string& inValue);
    // Addresses or host names joined by ",": 2049 for a piece that is neither, or a host name
    // whose first label is all digits (dhcpd reads it as a number).
    static void checkAddressOrHostList(const std::string& inValue);

    // ---- permits, shared networks, subclasses, groups, failover peers --------------------
    static bool parsePoolPermit(const std::string& inKeyword, const std::string& inValue, rkPoolPermit& outPermit);
    // Appended at the end of the main file; the index is not updated.
    qvISCPosition createSharedNetwork(const std::string& inName);
    void setSubclasses(const std::string& inClassName, const std::vector<std::string>& inValues);
    qvISCPosition findGroup(const std::string& inName);
    // Takes the mutex itself; 5376 for a group holding more than hosts, options and comments
    // unless forced.
    void deleteGroup(const std::string& inName, bool inForce);
    void getFailoverPeers(std::vector<rkFailoverPeer>& outPeers);
    void writeFailoverPeerStatements(const qvISCPosition& inBlock, const rkFailoverPeer& inPeer);
    void updateFailoverPeer(const rkFailoverPeer& inPeer);
    void removeFailoverPeer(const std::string& inName, const std::string& inReplacement);

    // ---- option definitions and values ---------------------------------------------------
    // Never throw: false or an empty text for what has no dhcpd.conf form.
    static bool parseOptionDeclaration(const std::string& inName, const std::string& inText, qvFieldDefList& ioList,
                                       std::string* outSpace);
    static std::string makeOptionDeclaration(const qvFieldDef& inDefinition, std::string* outSpace);
    void readOptionValue(const qvFieldDefList& inDefinitions, const qvISCPosition& inStatement,
                         qvDHCPOptionValueList& ioValues);
    // While the configuration was parsed since: the built-in definitions, then the file's own
    // (re-definitions logged and skipped), sorted by id.
    void refreshOptionDefinitions(qvFieldDefList& ioDefinitions);
    void getOptionsInfo(qvFieldDefList& ioDefinitions, qvFieldDefList& outDefinitions);
    void getVendorAndUserClasses(std::vector<rkDHCPClass>& ioVendorClasses, std::vector<rkDHCPClass>& ioUserClasses);
    void createOptionInfo(qvFieldDefList& ioDefinitions, const qvFieldDef& inDefinition);
    void updateOptionInfo(qvFieldDefList& ioDefinitions, const qvFieldDef& inDefinition);
    void deleteOptionInfo(qvFieldDefList& ioDefinitions, const qvFieldDef& inDefinition);

    void getClassNames(std::vector<std::string>& outNames);
    qvISCPosition findFailoverPeer(const std::string& inName);
    qvISCPosition findHost(const std::string& inName);
    bool containsSubnet(const qvISCPosition& inNode) const;
    bool findSecretValue(qvISCPosition& ioNode, std::string& outValue) const;
    static bool splitSubclassValue(const std::string& inText, std::string& outClass, std::string& outMatch);
    static std::string locateLeaseFile();

    // ---- lookups: option spaces and definitions, OMAPI, the lease file -------------------
    // Top-level statements only (included files at top level count); invalid when none.
    qvISCPosition findOptionSpace(const std::string& inSpace);
    qvISCPosition findOptionCodeDefinition(const std::string& inName);
    // Takes the configuration mutex. False when the key, its block or its secret is missing or
    // the port is no number. The secret comes without its quotes and goes to the caller only:
    // nothing here logs it.
    bool getOmapiSettings(std::uint32_t& outPort, std::string& outKeyName, std::string& outSecret);
    // Takes the configuration mutex: the first lease-file-name, else the configured lease file.
    std::string getLeaseFileName();
    // A copy of the first definition with the id (any case); internal error 261 when none.
    static qvFieldDef findFieldDef(const qvFieldDefList& inDefinitions, const std::string& inID);

    // Empties tree, index and include list.
    void clearConfig();
    qvISCPosition invalidPosition() const { return qvISCPosition(itsParserTree); }

    bool itsOptionsDirty = true;
    std::string itsConfigFileName;
    std::string itsLeaseFileName;
    std::string itsRestartScriptName;
    qvISCTree itsParserTree;
    qvISCNodeIndex itsLookupMap;
    std::map<std::string, std::string> itsOptionNameById;
    std::map<std::string, std::string> itsOptionIdByName;
    std::vector<std::string> itsIncludeFiles;

    qvFieldDefList itsOptionDefinitions;

private:
    // Counts the writes begun, for the edit guard.
    std::uint64_t itsWritesBegun = 0;
};
