#pragma once
// The base of the DNS delegates whose zones live in a REST web service that keeps record sets
// keyed by owner name and type. It owns the HTTP client and the request cycle around it (status
// check, one re-authentication, retries with growing waits on the thread's stop event), reads a
// zone into an in-memory map of record sets, applies the central server's change lists to that
// map and writes back only the sets that changed, set by set, so one refused set does not stop
// the others. One change of a zone at a time runs in this process.

#include "tyRemoteServerDelegate.h"

#include "foundation/qvException.h"
#include "http/qvHTTP.h"
#include "http/qvHTTPRequests.h"

#include <json/json.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One record set of a zone during one operation. The pointers point into the operation's record
// collection.
struct tyWSRecordSet {
    bool changed = false;
    // What the service knows the set by; empty for a set only the change list made.
    std::string itsServiceKey;
    std::string ttl;
    std::vector<qvResourceRecord*> records;
    std::vector<qvResourceRecord*> removed;
    // A record changed in place, as it was before.
    std::map<const qvResourceRecord*, qvResourceRecord> priors;
    // The caller's index of the last change that touched the record.
    std::map<const qvResourceRecord*, std::int32_t> changeIndexes;
};

// The working state of one zone for one operation: built on the stack, never kept.
class tyWSZoneRecords {
public:
    using Key = std::pair<std::int32_t, std::string>;
    // Type first, then owner names without regard to ASCII case, so "WWW" and "www" share a set.
    struct KeyLess {
        bool operator()(const Key& inA, const Key& inB) const;
    };
    using RecordSetMap = std::map<Key, tyWSRecordSet, KeyLess>;

    tyWSZoneRecords(qvRecordCollection& ioCollection, const qvZoneIdentifier& inZone, std::int32_t inServerType)
        : collection(ioCollection), zone(inZone), serverType(inServerType) {}

    // One pass over the entries in order. A record type the service does not carry is a 4635
    // entry in ioFailures and the pass goes on.
    void applyChanges(const qvRecordChangeList& inChanges, std::vector<tyFailedRecordChange>& ioFailures);
    void addRecord(const qvResourceRecord& inRecord);
    void modifyRecord(const qvResourceRecord& inOld, const qvResourceRecord& inNew);
    void deleteRecord(const qvResourceRecord& inOld);

    // The set of the key, made when absent.
    tyWSRecordSet& setFor(std::int32_t inType, const std::string& inName) { return itsRecMap[{inType, inName}]; }
    // Stores a record of the service's listing where the collection keeps its owner's records
    // (an apex record among the apex's), with the read's next reference; for a read that is
    // changed, the record joins its set and the set takes what the service knows it by: the
    // key given, or for a service that keys its sets by owner and type alone, the reference.
    void addListedRecord(qvResourceRecord&& inRecord, std::optional<std::string_view> inServiceKey);

    qvRecordCollection& collection;
    RecordSetMap itsRecMap;
    Json::Value document;
    qvZoneIdentifier zone;
    std::int32_t serverType;
    // The caller's index of the change being applied.
    std::int32_t changeIndex = 0;
    // False for a read whose records only go back to the caller: neither the service's document
    // nor the sets are kept beside the collection, and a paged listing goes in page by page.
    bool itsForChanges = true;

private:
    void applyChange(const qvRecordChangeList::Entry& inEntry);
    qvResourceRecord* findEqual(tyWSRecordSet& inSet, const qvResourceRecord& inRecord) const;
    void requireSupported(const qvResourceRecord& inRecord) const;

    // The reference of the last record the read stored.
    std::int32_t itsLastRef = 0;
};

// What each service supplies of the hooks below and of the zone operations the base leaves to
// it, declared in its class with this.
#define TY_WS_SERVICE_OVERRIDES                                                                       \
    void getZones(std::vector<tyZone>& ioZones, bool inFirstFlag, bool inNonDynamic, bool inDynamic)  \
        override;                                                                                     \
    bool getZoneInfo(const qvZoneIdentifier& inZone, tyZone& outZone, bool inWithModInfo) override;   \
    void deleteZone(const qvZoneIdentifier& inZone) override;                                         \
    qvHTTPHeaderMap getRequestHeaders(int inMethod, const std::string& inURL,                         \
                                      const std::string& inBody,                                      \
                                      const Parameters& inParameters) override;                       \
    std::string makeUrl(const std::string& inPath) const override;                                    \
    void readConnection(const Json::Value& inProperties) override;                                    \
    void checkResponse(std::uint16_t inStatus, const std::string& inBody) override;                   \
    void createRemoteZone(const tyZone& inZone, const qvResourceRecord& inSOA) override;              \
    void readZoneRecords(const std::string& inZoneName, tyWSZoneRecords& ioRecords) override;         \
    void applyRecordChanges(const qvZoneIdentifier& inZone, tyWSZoneRecords& ioRecords,               \
                            const tyWSZoneRecords::Key& inKey, tyWSRecordSet& ioSet,                  \
                            std::vector<tyFailedRecordChange>& ioFailures) override;

class tyWSServerDelegate : public tyRemoteServerDelegate {
public:
    using Parameters = std::map<std::string, std::string>;

    // Retries of a retryable failure before giving up, and the first wait (doubled each time).
    static constexpr int kMaxRetries = 7;
    static constexpr std::uint32_t kFirstRetryWaitMs = 200;

    explicit tyWSServerDelegate(const tyServerInfo& inInfo);
    ~tyWSServerDelegate() override;

    // The accepted reply of one request to an absolute URL.
    qvHTTPResponse sendRequest(int inMethod, const std::string& inURL, const std::string& inBody,
                               const Parameters& inParameters);

    // The account's connection properties as the service takes them (readConnection), then a
    // zone listing as the connection test; a failure of either is 2308.
    bool initialize() override;
    std::set<std::string> getViews() override;
    std::int32_t getServiceStatus() override { return 1; }
    void getZone(const qvZoneIdentifier& inZone, qvRecordCollection& outRecords, bool inWithWINS,
                 tyZoneModInfo& outModInfo, bool inOmitDNSSEC) override;
    void createZone(tyZone& ioZone, const qvRecordCollection& inRecords, bool inWriteTTL, bool inCheckRecords,
                    std::vector<tyFailedRecordChange>& ioFailures) override;
    void updateZone(const qvZoneIdentifier& inZone, const qvRecordChangeList& inChanges, bool inReplaceZone,
                    tyZoneModInfo& outModInfo, bool& outReloadFailed,
                    std::vector<tyFailedRecordChange>& ioFailures) override;

    // ---- what each service supplies ----
    // The provider properties as parsed; throws for what the connection lacks.
    virtual void readConnection(const Json::Value& inProperties);
    virtual std::string makeUrl(const std::string& inPath) const = 0;
    // Before the first attempt (false, result ignored) and after an authentication failure
    // (true: true asks for one more attempt with fresh headers).
    virtual bool beforeRequest(bool inAfterAuthenticationFailure);
    virtual void checkResponse(std::uint16_t inStatus, const std::string& inBody) = 0;
    virtual qvHTTPHeaderMap getRequestHeaders(int inMethod, const std::string& inURL, const std::string& inBody,
                                              const Parameters& inParameters);
    virtual void createRemoteZone(const tyZone& inZone, const qvResourceRecord& inSOA) = 0;
    virtual void readZoneRecords(const std::string& inZoneName, tyWSZoneRecords& ioRecords) = 0;
    virtual void applyRecordChanges(const qvZoneIdentifier& inZone, tyWSZoneRecords& ioRecords,
                                    const tyWSZoneRecords::Key& inKey, tyWSRecordSet& ioSet,
                                    std::vector<tyFailedRecordChange>& ioFailures) = 0;
    // A non-empty change list made under the zone's lock; by default the zone is read and the
    // changed sets written back one by one (applyRecordChanges).
    virtual void writeChanges(const qvZoneIdentifier& inZone, const qvRecordChangeList& inChanges,
                              std::vector<tyFailedRecordChange>& ioFailures);

    static tyFailedRecordChange changeFailure(std::int32_t inChangeIndex, const qvException& inError);

    // The tests shorten the waits; the schedule stays 1, 2, 4 ... 64 times the first.
    void setFirstRetryWait(std::uint32_t inMilliseconds) { itsFirstRetryWaitMs = inMilliseconds; }

protected:
    static std::string absoluteZoneName(const std::string& inName);
    // The change list with every entry carrying the caller's index.
    static qvRecordChangeList numberedChanges(const qvRecordChangeList& inChanges);
    // What a zone of this service is locked by in the process (tyCloudZoneLock): the service's
    // server type and the zone's name without its final dot.
    std::string zoneLockProvider() const;
    static std::string zoneLockKey(const qvZoneIdentifier& inZone);

    std::unique_ptr<qvHTTPRequests> itsHTTP;
    std::uint32_t itsFirstRetryWaitMs = kFirstRetryWaitMs;
};
