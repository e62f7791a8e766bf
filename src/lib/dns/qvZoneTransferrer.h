#pragma once
// The DNS client of the DNS controller: whole zones by AXFR into a record collection, zone
// increments by IXFR into a change list, and single queries over UDP (a zone's SOA, an NS probe).
// Every operation opens its own connection, closes it before it returns, and reports its outcome
// as the last error: true and an empty error, or false with a worded error that names the server
// and the zone. Nothing escapes as an exception.

#include "dns/qvDNSMessage.h"
#include "foundation/qvIPv6.h"
#include "foundation/qvMessage.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class qvRecordCollection;
class qvRecordChangeList;
class qvResourceRecord;

class qvZoneTransferrer {
public:
    qvZoneTransferrer(const qvIPv6& inServer, std::uint16_t inPort, std::int32_t inTimeout);
    ~qvZoneTransferrer();
    qvZoneTransferrer(const qvZoneTransferrer&) = delete;
    qvZoneTransferrer& operator=(const qvZoneTransferrer&) = delete;

    // The DNSSEC-omission option handed to the parser (0 at construction).
    void setOption(std::uint8_t inOption) { itsOption = inOption; }
    // Every following query is signed with the key.
    void setTSIGKey(const qvTSigKey& inKey);

    // One query and its reply (over UDP), or for AXFR (252) the whole transfer (over TCP), into
    // the collection, whose domain name becomes the zone name.
    bool query(const std::string& inZone, std::int32_t inQueryType, std::uint8_t inRecursionDesired,
               qvRecordCollection& ioCollection, qvEDNSInfo& ioEDNS);
    bool query(const std::string& inZone, std::int32_t inQueryType, std::uint8_t inRecursionDesired,
               qvRecordCollection& ioCollection);
    bool transferZone(const std::string& inZone, qvRecordCollection& ioCollection, qvEDNSInfo& ioEDNS);
    // The same, handing the records read so far to inEachMessage after every message, while the
    // server sends the next ones.
    bool transferZone(const std::string& inZone, qvRecordCollection& ioCollection, qvEDNSInfo& ioEDNS,
                      const std::function<void(const qvRecordCollection&)>& inEachMessage);
    // IXFR from the serial of the zone's SOA record. The change list starts with a create of the
    // server's SOA; a delete of an SOA as second entry means an increment, anything else the
    // whole zone (refused with 2312 when inFullRefused is nonzero); a single entry means that the
    // zone is up to date.
    bool transferIncrement(const std::string& inZone, const qvResourceRecord& inSOA, qvRecordChangeList& ioChanges,
                           std::uint8_t inFullRefused, qvEDNSInfo& ioEDNS);

    const qvErrorMessage& getLastError() const { return itsLastError; }

    // A fresh query id from the operating system's random source.
    static std::uint16_t nextQueryID();

private:
    bool query(const std::string& inZone, std::int32_t inQueryType, std::uint8_t inRecursionDesired,
               qvRecordCollection& ioCollection, qvEDNSInfo& ioEDNS,
               const std::function<void(const qvRecordCollection&)>& inEachMessage);
    // Gives the last error its text and the server and zone parameters.
    void completeError(const std::string& inZone);
    // Turns the exception being handled into the last error.
    void takeError(const std::exception& inError);

    qvIPv6 itsServer;
    std::uint16_t itsPort;
    std::int32_t itsTimeout;
    std::uint8_t itsOption = 0;
    qvErrorMessage itsLastError;
    std::optional<qvTSigKey> itsKey;
};
