#pragma once
// The delegate of a Generic server: a DNS service this system has no built-in support for, run
// by the administrator's own script. Every operation is one run of the script named by the
// preference "GenericDNSScript": the method name is its only argument, the request is one JSON
// object on its standard input, and the reply is one JSON object on its standard output (standard
// error mixed in). The delegate keeps no zone data of its own; every run reads the preference
// afresh, so a changed script takes effect with the next operation.

#include "tyRemoteServerDelegate.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class TiXmlDocument;
class qvXMLWriter;
class tyScriptAnswerReader;

// Appends the request's root "Body" with its "method"; parameters follow under "params".
void writeRequestMethod(TiXmlDocument& ioDocument, const char* inMethod);
// One record as the five texts name, type, ttl, data (fields TAB-separated) and comment.
void writeRecordElement(qvXMLWriter& ioWriter, const char* inName, const qvResourceRecord* inRecord);

class tyGenericServerDelegate : public tyRemoteServerDelegate {
public:
    // The script's own work may take long: a zone of many records, a slow service.
    static constexpr int kScriptTimeout = 120000;

    explicit tyGenericServerDelegate(const tyServerInfo& inInfo);
    ~tyGenericServerDelegate() override;

    // One run of the script for the method. On return the reply holds the script's parsed answer,
    // which carries no "error" member; every failure throws qvException (262 or 1793).
    static void runScript(const char* inMethod, const TiXmlDocument& inRequest, TiXmlDocument& outReply);
    // The same run read through the reader, which builds into the reply what it was made to; an
    // exception of its item function comes last, after every failure of the run itself.
    static void runScript(const char* inMethod, const TiXmlDocument& inRequest, tyScriptAnswerReader& ioReader,
                          TiXmlDocument& outReply);
    // The preference's value; empty when it is missing or the preference file cannot be read.
    static std::string scriptCommand();

    std::set<std::string> getViews() override;
    void getZones(std::vector<tyZone>& ioZones, bool inFirstFlag, bool inNonDynamic, bool inDynamic) override;
    bool getZoneInfo(const qvZoneIdentifier& inZone, tyZone& outZone, bool inWithModInfo) override;
    std::int32_t getServiceStatus() override;
    void createZone(tyZone& ioZone, const qvRecordCollection& inRecords, bool inWriteTTL, bool inCheckRecords,
                    std::vector<tyFailedRecordChange>& ioFailures) override;
    void getZone(const qvZoneIdentifier& inZone, qvRecordCollection& outRecords, bool inWithWINS,
                 tyZoneModInfo& outModInfo, bool inOmitDNSSEC) override;
    // Each record goes on as the script's answer brings it and is not kept: a large zone is held
    // only in the form the command sends.
    void streamZone(const qvZoneIdentifier& inZone, qvRecordCollection& outRecords, bool inWithWINS,
                    tyZoneModInfo& outModInfo, bool inOmitDNSSEC, const RecordHandedOn& inEach) override;
    bool handsOnWithoutKeeping() const override { return true; }
    void getZoneIncrement(const qvZoneIdentifier& inZone, const qvResourceRecord& inSOA,
                          qvRecordChangeList& outChanges, bool inWithWINS, tyZoneModInfo& outModInfo,
                          bool& outFullZone, bool inOmitDNSSEC) override;
    void updateZone(const qvZoneIdentifier& inZone, const qvRecordChangeList& inChanges, bool inReplaceZone,
                    tyZoneModInfo& outModInfo, bool& outReloadFailed,
                    std::vector<tyFailedRecordChange>& ioFailures) override;
    void deleteZone(const qvZoneIdentifier& inZone) override;
    bool initialize() override;

private:
    // "GetRecords" into the collection, or only handed on when inEach is given.
    void readRecords(const qvZoneIdentifier& inZone, qvRecordCollection& outRecords, tyZoneModInfo& outModInfo,
                     const RecordHandedOn* inEach);
};
