#include "dns/qvZoneTransferrer.h"

#include "dns/qvRecordChangeList.h"
#include "dns/qvRecordCollection.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvRandom.h"
#include "foundation/qvStringUtils.h"
#include "net/qvTCPEndpoint.h"
#include "net/qvUDPEndpoint.h"
#include "runtime/qvThread.h"

#include <sys/socket.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <new>

namespace {

// The texts of the last error by code; "$s" is the server, "$z" the zone, "$e" the network error.
struct ErrorText {
    qvErrorCode itsCode;
    const char* itsText;
};
constexpr ErrorText kErrorTexts[] = {
    {258, "Timeout occurred while while performing a zone transfer for \"$z\" on server \"$s\"."},
    {259, "Could not perform operation because available memory is exhausted."},
    {514, "Network connection was unexpectedly broken while doing a DNS Query on server \"$s\""},
    {515, "Unable to connect to the server \"$s\" for doing a DNS Query."},
    {2305, "Unexpected data received from \"$s\" while performing a zone transfer for \"$z\"."},
    {2306, "A reply from the server \"$s\" was truncated while performing a zone transfer for \"$z\"."},
    {2307, "The server \"$s\" did not understand a zone transfer request for \"$z\"."},
    {2308, "The name server \"$s\" failed to answer a zone transfer request for \"$z\"."},
    {2309, "The server \"$s\" claims that the zone \"$z\" does not exist."},
    {2310, "The name server \"$s\" does not support a zone transfer request for \"$z\"."},
    {2311, "The server \"$s\" did not reply while performing a zone transfer for \"$z\"."},
    {2320,
     "TSIG signature from \"$s\" does not match the signature given when doing a zone transfer request for \"$z\"."},
    {2321, "TSIG Key was not recognized by \"$s\" when doing a zone transfer request for \"$z\"."},
    {2322,
     "TSIG signature time for zone transfer request \"$z\" has expired. Please make sure that client and \"$s\" "
     "clocks are synchronized."},
};
constexpr const char* kNetworkErrorText = "Network error \"$e\" occurred while doing a DNS Query on server \"$s\".";
constexpr qvErrorCode kOutOfMemory = 259;

const char* errorText(qvErrorCode inCode) {
    for (const ErrorText& theEntry : kErrorTexts)
        if (theEntry.itsCode == inCode) return theEntry.itsText;
    return nullptr;
}

void throwIfFailed(std::uint16_t inResult) {
    if (inResult != 0) throw qvException(inResult);
}

qvEvent* currentStopEvent() { return qvThread::getCurrentThread()->getStopEvent(); }

// Connects the endpoint; a datagram socket is connected as well, so that the kernel takes
// datagrams from the server alone and reports a refused port as an error.
void connectEndpoint(qvIPEndpoint& ioEndpoint, const qvIPv6& inServer, std::uint16_t inPort) {
    throwIfFailed(ioEndpoint.connect(inServer, inPort));
    if (ioEndpoint.getKind() != qvNetEndpoint::kKindDatagram) return;
    sockaddr_storage theAddress{};
    const socklen_t theLength = qvIPEndpoint::sockaddrFromAddress(inServer, inPort, theAddress);
    if (theLength == 0 || ::connect(ioEndpoint.getSocket(), reinterpret_cast<const sockaddr*>(&theAddress), theLength) != 0) {
        errno = 0;
        throw qvException(qvNetEndpoint::kResultNotOpen);
    }
}

}  // namespace

qvZoneTransferrer::qvZoneTransferrer(const qvIPv6& inServer, std::uint16_t inPort, std::int32_t inTimeout)
    : itsServer(inServer), itsPort(inPort), itsTimeout(inTimeout) {}

qvZoneTransferrer::~qvZoneTransferrer() {
    // The key zeroes its secret as it goes.
    itsKey.reset();
}

void qvZoneTransferrer::setTSIGKey(const qvTSigKey& inKey) {
    if (itsKey)
        *itsKey = inKey;
    else
        itsKey.emplace(inKey);
}

std::uint16_t qvZoneTransferrer::nextQueryID() {
    std::uint16_t theID = 0;
    if (qvRandom::systemBytes(&theID, sizeof theID)) return theID;
    // Without the system source, a generator seeded once from whatever entropy there is.
    static std::mutex theMutex;
    static qvRandom theGenerator;
    const std::lock_guard<std::mutex> theLock(theMutex);
    return static_cast<std::uint16_t>(theGenerator.next() >> 16);
}

void qvZoneTransferrer::takeError(const std::exception& inError) {
    if (const auto* theError = dynamic_cast<const qvException*>(&inError)) {
        itsLastError = theError->errorMessage;
    } else if (dynamic_cast<const std::bad_alloc*>(&inError)) {
        itsLastError = qvErrorMessage(kOutOfMemory);
    } else {
        QV_ASSERT_TEXT(inError.what());
        itsLastError = qvErrorMessage(qvErr_internal);
    }
    // A failure without a code is still a failure.
    if (itsLastError.getErrorValue() == qvErr_noError) itsLastError.setErrorValue(qvErr_internal);
}

void qvZoneTransferrer::completeError(const std::string& inZone) {
    const qvErrorCode theCode = itsLastError.getErrorValue();
    if (theCode == qvErr_noError) {
        itsLastError.clear();
        return;
    }
    if (itsLastError.rawText().empty()) {
        if (const char* theText = errorText(theCode)) {
            itsLastError.setText(theText);
        } else if (theCode == qvErr_internal) {
            itsLastError.setText(qvSupportNoticeInternal());
        } else if (theCode >= 512 && theCode <= 767) {
            itsLastError.setText(kNetworkErrorText);
            itsLastError.addParamUInt('e', theCode);
        }
    }
    itsLastError.addParam('s', itsServer.toString(true));
    itsLastError.addParam('z', inZone);
}

bool qvZoneTransferrer::query(const std::string& inZone, std::int32_t inQueryType, std::uint8_t inRecursionDesired,
                              qvRecordCollection& ioCollection) {
    qvEDNSInfo theEDNS;
    return query(inZone, inQueryType, inRecursionDesired, ioCollection, theEDNS);
}

bool qvZoneTransferrer::query(const std::string& inZone, std::int32_t inQueryType, std::uint8_t inRecursionDesired,
                              qvRecordCollection& ioCollection, qvEDNSInfo& ioEDNS) {
    return query(inZone, inQueryType, inRecursionDesired, ioCollection, ioEDNS, {});
}

bool qvZoneTransferrer::query(const std::string& inZone, std::int32_t inQueryType, std::uint8_t inRecursionDesired,
                              qvRecordCollection& ioCollection, qvEDNSInfo& ioEDNS,
                              const std::function<void(const qvRecordCollection&)>& inEachMessage) {
    itsLastError.clear();
    try {
        if (inQueryType >= kNumRecordTypes) QV_ASSERT_TEXT("inQueryType < kNumRecordTypes");
        std::unique_ptr<qvIPEndpoint> theEndpoint;
        if (inQueryType == kAXFRRecord)
            theEndpoint = std::make_unique<qvTCPEndpoint>(currentStopEvent(), itsTimeout);
        else
            theEndpoint = std::make_unique<qvUDPEndpoint>(currentStopEvent(), itsTimeout);
        ioCollection.clear();
        ioCollection.setDomainName(qvStringUtils::absoluteName(inZone, ""), false);
        const std::uint16_t theID = nextQueryID();
        connectEndpoint(*theEndpoint, itsServer, itsPort);
        qvDNSNewParser theParser(theEndpoint.get());
        theParser.setTSIGKey(itsKey ? &*itsKey : nullptr);
        theParser.setOption(itsOption);
        theParser.buildQuery(theID, inZone, inQueryType, inRecursionDesired, nullptr, ioEDNS);
        theParser.readZoneTransfer(ioCollection, inQueryType, inEachMessage);
    } catch (const std::exception& inError) {
        takeError(inError);
        ioCollection.clear();
    }
    completeError(inZone);
    return itsLastError.getErrorValue() == qvErr_noError;
}

bool qvZoneTransferrer::transferZone(const std::string& inZone, qvRecordCollection& ioCollection,
                                     qvEDNSInfo& ioEDNS) {
    return query(inZone, kAXFRRecord, 0, ioCollection, ioEDNS);
}

bool qvZoneTransferrer::transferZone(const std::string& inZone, qvRecordCollection& ioCollection, qvEDNSInfo& ioEDNS,
                                     const std::function<void(const qvRecordCollection&)>& inEachMessage) {
    return query(inZone, kAXFRRecord, 0, ioCollection, ioEDNS, inEachMessage);
}

bool qvZoneTransferrer::transferIncrement(const std::string& inZone, const qvResourceRecord& inSOA,
                                          qvRecordChangeList& ioChanges, std::uint8_t inFullRefused,
                                          qvEDNSInfo& ioEDNS) {
    if (inSOA.type() != kSOARecord) QV_ASSERT_TEXT("inSOA.type() == kSOARecord");
    itsLastError.clear();
    try {
        qvTCPEndpoint theEndpoint(currentStopEvent(), itsTimeout);
        const std::uint16_t theID = nextQueryID();
        ioChanges.clear();
        connectEndpoint(theEndpoint, itsServer, itsPort);
        qvDNSNewParser theParser(&theEndpoint);
        theParser.setTSIGKey(itsKey ? &*itsKey : nullptr);
        theParser.setOption(itsOption);
        theParser.buildQuery(theID, inZone, kIXFRRecord, 0, &inSOA, ioEDNS);
        theParser.receiveTransfer(inZone, ioChanges, kIXFRRecord, inFullRefused);
        // A lone SOA says "up to date", and only for the serial that was asked about.
        if (ioChanges.size() == 1 &&
            ioChanges.begin()->after.getDataField(2, false) != inSOA.getDataField(2, false))
            throw qvException(kDNSErrUnexpectedData);
        throwIfFailed(theEndpoint.close());
    } catch (const std::exception& inError) {
        takeError(inError);
        ioChanges.clear();
    }
    completeError(inZone);
    return itsLastError.getErrorValue() == qvErr_noError;
}
