#pragma once
// The delegate of the BIND 9 server on this host: it reads named.conf and its includes into the
// zone map, controls named through its control script and the rndc channel (SIGHUP to the pid
// file's process when rndc fails), and has every configuration change judged by named-checkconf
// and zone files by named-checkzone.
//
// The delegate's mutex (the base's first) is also the configuration model's: it is taken per call
// into the model and across a check program run, never across an rndc exchange or the reading of
// zone files.

#include "tyServerDelegate.h"

#include "bind/qvBIND9Config.h"
#include "bind/qvRNDC.h"
#include "bind/qvWardex.h"
#include "bind/tyNamedServerInfo.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

class tyDynamicUpdater;

namespace ty {

class BIND9Delegate : public tyServerDelegate {
public:
    // What the daemon's command line gives the delegate.
    struct DaemonOptions {
        std::string itsConfigFile;     // -c
        std::string itsRootDirectory;  // -r
        std::string itsDataPath;
    };

    static constexpr const char* kDefaultConfigFile = "/etc/named.conf";
    // What one operation may spend waiting for named over rndc, in all.
    static constexpr std::uint32_t kRndcTimeout = 120000;

    // One deadline for everything an operation sends to named over rndc. While one is open on
    // a thread, every rndc client made there takes what is left of it, so a named that does not
    // answer costs the operation one wait, however many commands it sends; an inner one adds
    // nothing to an outer one. Without one, each client has a deadline of its own.
    class RndcDeadline {
    public:
        explicit RndcDeadline(const BIND9Delegate& inDelegate);
        ~RndcDeadline();
        RndcDeadline(const RndcDeadline&) = delete;
        RndcDeadline& operator=(const RndcDeadline&) = delete;
        // Milliseconds left of the thread's deadline, or inWhole when none is open.
        static std::uint32_t left(std::uint32_t inWhole);

    private:
        bool itsOwner = false;
    };
    static constexpr const char* kViewFileSuffix = "_this_view_file_does_not_exist.txt";

    explicit BIND9Delegate(const tyServerInfo& inInfo);
    ~BIND9Delegate() override;

    bool initialize() override;
    // Dynamic and slave zones come from named by transfer: each message's records go on while
    // named sends the next.
    void streamZone(const qvZoneIdentifier& inZone, qvRecordCollection& outRecords, bool inWithWINS,
                    tyZoneModInfo& outModInfo, bool inOmitDNSSEC, const RecordHandedOn& inEach) override;
    // The reloads of every zone that shares the file share one rndc deadline.
    void updateZone(const qvZoneIdentifier& inZone, const qvRecordChangeList& inChanges, bool inReplaceZone,
                    tyZoneModInfo& outModInfo, bool& outReloadFailed,
                    std::vector<tyFailedRecordChange>& ioFailures) override;
    bool readConfiguration(qvEvent* inStopEvent) override;
    std::set<std::string> getViews() override;
    void getServerStatus(qvProperties& outStatus) override;
    void flushEntryFromCache(const std::string& inName, const std::string& inView, bool inWholeTree) override;
    void findEntriesInCache(const std::string& inName, const std::string& inView,
                            std::set<tyCacheEntry>& outEntries, std::uint32_t inNumber) override;
    // named's working directory and dump file as the configuration names them now (read again
    // when a file of it changed): what a cache search deletes and reads.
    std::pair<std::string, std::string> currentDumpLocation();
    // The entries of the dump whose owners end with the search text; 0 is no limit.
    virtual void readCacheDump(const std::string& inPath, const std::string& inSearch,
                               std::set<tyCacheEntry>& ioEntries, std::uint32_t inLimit);
    std::int32_t getServiceStatus() override;
    void setServiceStatus(std::int32_t inStatus) override;
    void checkZoneConfig(const std::string& inView, const std::string& inZone, bool inThrow,
                         std::vector<tyZoneError>& ioErrors) override;
    bool getLastZoneTransferTime(const tyZone& inZone, qvDateTime& outTime) override;
    void beforeRecordChange(const qvRecordChangeList::Entry& inChange, const std::string& inZoneName) override;
    std::string getConfigDirectory() override;
    void getServerOptions(qvProperties& outOptions) override;
    void setServerOptions(const qvProperties& inOptions, bool inFlag) override;
    void reloadServer(bool inFlag) override;
    void reloadZone(const std::string& inView, const std::string& inZone) override;
    void deleteZone(const qvZoneIdentifier& inZone) override;
    void enableZone(const std::string& inView, const std::string& inZone, bool inEnable) override;
    void getZoneOptions(const std::string& inView, const std::string& inZone, qvProperties& outOptions) override;
    void setZoneOptions(const std::string& inView, const std::string& inZone, const qvProperties& inOptions,
                        bool inFlag) override;
    void adjustZoneTransfer(const std::string& inView, const std::string& inZone, bool& outChanged) override;
    void writeZoneFile(const tyZonePtr& inZone, const qvRecordCollection& inRecords, bool inWriteTTL) override;
    void addDynamicRecord(const tyZonePtr& inZone, const qvResourceRecord& inRecord) override;
    void deleteDynamicRecord(const tyZonePtr& inZone, const qvResourceRecord& inRecord) override;
    void modifyDynamicRecord(const tyZonePtr& inZone, const qvResourceRecord& inBefore,
                             const qvResourceRecord& inAfter) override;
    std::vector<std::string> getServerFileNames(bool inLocalPaths) override;
    nlohmann::json getDNSOptions(const qvZoneIdentifier& inZone) override;
    tyDNSOptionsResult setDNSOptions(const qvZoneIdentifier& inZone, const nlohmann::json& inOptions) override;
    void getAdvancedServerOptions(std::vector<tyFileRecord>& outFiles) override;
    void setAdvancedServerOptions(const std::vector<tyFileRecord>& inFiles) override;
    void getAdvancedZoneOptions(const std::string& inView, const std::string& inZone, tyFileRecord& outFile) override;
    void setAdvancedZoneOptions(const std::string& inView, const std::string& inZone,
                                const tyFileRecord& inFile) override;

    // ---- configuration reading ---------------------------------------------------------------
    std::string getConfigFileName();
    bool parseNamedConf(tyNamedServerInfo& outInfo, std::vector<tyZone>& outZones);
    bool readIncludeZones(tyNamedServerInfo& ioInfo, std::vector<tyZone>& ioZones, qvEvent* inStopEvent);
    static std::string makeIncludeZoneName(const std::map<qvZoneID, std::size_t>& inZones,
                                           const std::string& inFileName);
    // Makes "allow-transfer" name localhost; true when the options changed.
    static bool ensureLocalhostTransfer(qvProperties& ioOptions, bool inAddWhenAbsent);
    // 4609 when the zone is not there or absent.
    tyZonePtr getExistingZone(const std::string& inView, const std::string& inZone) const;
    bool anyZoneMatches(const std::function<bool(const tyZone&)>& inPredicate) const;

    // ---- server and zone options ---------------------------------------------------------------
    // One property per member: strings as they are, booleans "1"/"0", lists joined with TAB.
    static void jsonToProperties(const nlohmann::json& inJson, qvProperties& ioOptions, const std::string& inPrefix);
    static std::string jsonToText(const nlohmann::json& inValue);
    // The file of the view's root hints zone; false when it has none.
    bool getRootHintsFile(const std::string& inView, std::string& outFile);
    bool rootHintsChanged(const std::vector<tyFileRecord>& inFiles);
    // Writes zone options into the statement, checks, reconfigures and rebuilds the descriptor. A
    // dynamic zone that becomes static is frozen and its file awaited first: 4693 when either
    // fails, with the configuration as it was and the zone thawed.
    void applyZoneOptions(const qvZoneIdentifier& inZone, const nlohmann::json& inJson);
    // Freezes the zone and waits, within the operation's rndc deadline, until its file holds the
    // serial named serves; 4693, with the zone thawed again, when that cannot be had.
    void freezeIntoZoneFile(const qvZoneIdentifier& inZone, const std::string& inZoneFile);
    std::optional<qvTSigKey> getDefaultUpdateKey(const tyZone& inZone);
    // 288 when the zone left the zone map meanwhile.
    void replaceZoneEntry(const qvZoneIdentifier& inZone, const tyZonePtr& inDescriptor);
    // ---- zone creation and deletion -----------------------------------------------------------
    std::vector<tyZone> createZones(const std::vector<std::pair<tyZone, qvRecordCollection>>& inZones) override;
    std::string makeZoneFileName(const tyZone& inZone) override;
    std::string makeZoneOptionsFileName(const tyZone& inZone) override;
    void completeCreatedZone(tyZone& ioZone) override;
    // The path written; none for a zone without a file or a master zone without records.
    std::optional<std::string> writeNewZoneFile(const tyZone& inZone, const qvRecordCollection& inRecords,
                                                bool inWriteTTL);
    // True when the backup was removed.
    bool removeZoneFiles(const std::string& inZoneFile, const std::string& inBackupFile);

    // ---- keys of zones ------------------------------------------------------------------------
    std::optional<qvTSigKey> getZoneTransferKey(const tyZone& inZone) override;
    void loadDisabledZones() override;
    void saveDisabledZones() override;
    // Empty when the configuration defines no such key.
    qvTSigKey getUpdateKey(const qvZoneID& inZone, const std::string& inKeyName);

    // ---- service control and rndc -------------------------------------------------------------
    std::string getControlScript();
    qvVersionNumber getServerVersion();
    // rndc "reconfig", SIGHUP when it fails; 4692 only when reporting is asked for.
    void reconfig(bool inReportFailure);
    // 4693 when named does not freeze the zone.
    void freezeZone(const std::string& inZone, const std::string& inView);
    void thawZone(const std::string& inZone, const std::string& inView);
    // SIGHUP to the pid in the file, only when that process is named.
    static bool signalNamed(const std::string& inPidFile);
    std::unique_ptr<qvRNDC> makeRNDC();

    // ---- checks -------------------------------------------------------------------------------
    static std::optional<tyCheckTool> findCheckTool(const std::string& inProgram);
    void findCheckconf();
    void findCheckzone();
    // Throws 772 when named-checkconf cannot run or finds errors.
    void runCheckconf(bool inCheckZones);
    // The caller holds the model's mutex and reverts the model when this throws.
    void commitAndCheck(qvBIND9Config& ioConfig, bool inCheckZones);
    static std::string filterCheckOutput(std::istream& inOutput);

    // ---- accessors ----------------------------------------------------------------------------
    qvBIND9Config* getConfig() const { return itsConfig.get(); }
    std::shared_ptr<const tyNamedServerInfo> getNamedServerInfo() const;
    const std::string& getRootDirectory() const { return itsRootDirectory; }
    const std::string& getControlScriptPath() const { return itsControlScript; }
    const std::optional<tyCheckTool>& getCheckconf() const { return itsCheckconf; }
    const std::optional<tyCheckTool>& getCheckzone() const { return itsCheckzone; }
    const std::string& getDisabledZonesFile() const { return itsDisabledZonesFile; }
    const qvDateTime& getLastFeedCleanup() const { return itsLastFeedCleanup; }
    std::uint32_t getConfigVersion() const { return itsConfigVersion; }
    qvMemMutex& getModelMutex() { return itsMutex; }

    // ---- what only the BIND-only commands call ----------------------------------------------
    nlohmann::json getServerDNSOptions();
    nlohmann::json getViewDNSOptions(const std::string& inView);
    nlohmann::json setServerDNSOptions(const nlohmann::json& inOptions);
    std::set<std::string> getAccessControlListNames();
    std::set<std::string> getTSIGKeyNames(const std::string& inView);
    // The feed's key and server statements in the feed include file, unless the file already holds
    // a key written at or after the key time.
    void writeWardexIncludeFile(const qvWardexKey& inKey, const qvDateTime& inKeyTime,
                                const std::vector<qvIPv6>& inFeedServers);
    void clearWardexIncludeFile();
    void addWardex(const std::string& inView, const qvWardexSettings& inSettings,
                   const std::vector<qvIPv6>& inFeedServers);
    // From the old levels and refresh time to the new settings.
    void updateWardexFeeds(const std::string& inView, const std::set<qvWardexLevel>& inOldLevels,
                           std::uint32_t inOldRefreshSeconds, const qvWardexSettings& inSettings,
                           const std::vector<qvIPv6>& inFeedServers);
    void removeWardex(const std::string& inView, const std::set<qvWardexLevel>& inLevels);
    // Deletes the disabled feed zones once 15 minutes passed since the last disabling.
    void cleanupDisabledWardexZones();
    // All or nothing: 4609 for a zone that is not there before anything changes.
    void deleteZones(const std::list<qvZoneID>& inZones);
    static bool isWardexZone(const tyZone& inZone);
    bool hasWardexZone() const;

protected:
    // The daemon's -c and -r options and its data path; read at initialisation.
    virtual DaemonOptions daemonOptions() const;
    // The length of one operation's rndc deadline in milliseconds.
    virtual std::uint32_t rndcTimeout() const { return kRndcTimeout; }

private:
    qvBIND9Config& requireConfig() const;
    std::vector<std::string> rootHintsNames();
    void rebuildZoneEntry(const qvZoneIdentifier& inZone);
    struct ZoneStatementChange {
        bool itsWasDynamic = false;
        bool itsIsDynamic = false;
        std::string itsFileBefore;
        std::string itsFileAfter;
    };
    // Under the model mutex: the zone statement changed as the JSON says and committed and
    // checked, or, without inCommit, only judged on the edited model and reverted again.
    ZoneStatementChange changeZoneStatement(const qvZoneIdentifier& inZone, const nlohmann::json& inJson,
                                            bool inCommit);
    void adjustServerTransferOnStartup();
    // The disabled ones of the zone map, with the given descriptor in place of its zone's entry.
    void writeDisabledZones(const tyZonePtr& inInstead);
    // Call with the model's mutex held; 4609 when the configuration has no statement for it.
    void removeZoneStatement(qvBIND9Config& ioConfig, const qvZoneID& inZone);
    void installNamedServerInfo(std::shared_ptr<const tyNamedServerInfo> inInfo);
    // Zone, key (4640 when the zone's key is defined nowhere) and a first message.
    void prepareUpdater(tyDynamicUpdater& ioUpdater, const tyZone& inZone);

    std::unique_ptr<qvBIND9Config> itsConfig;
    // Replaced as a whole under its own small lock; the record itself is never changed.
    mutable std::mutex itsNamedServerInfoLock;
    std::shared_ptr<const tyNamedServerInfo> itsNamedServerInfo;
    std::uint32_t itsConfigVersion = 1;
    std::string itsDisabledZonesFile;
    qvDateTime itsLastFeedCleanup;
    std::string itsConfigFileOption;
    std::optional<tyCheckTool> itsCheckconf;
    std::optional<tyCheckTool> itsCheckzone;
    std::string itsRootDirectory;
    std::string itsControlScript;
    std::string itsDataPath;
    // Each configuration file as getAdvancedServerOptions last handed it out, by path: the time
    // its record carried and the digest of its text. Under the model mutex.
    struct FileHandedOut {
        std::pair<qvDate, qvTime> itsModification;
        std::vector<std::uint8_t> itsDigest;
    };
    std::map<std::string, FileHandedOut> itsFilesHandedOut;
    // The file at the path as it is now, when it holds the text handed out with the record's
    // time; none when this daemon handed out no such record (it was started since), and the
    // record's time alone then counts. Throws FileModified (1541) when the text differs.
    std::optional<qvFileIdentity> fileAsHandedOut(const tyFileRecord& inRecord, const std::string& inPath);
    void keepHandedOut(const std::string& inPath, const tyFileRecord& inRecord);
};

}  // namespace ty
