// Reading the replies to a query: one message with its header checks and sections, the message
// stream of a full zone transfer into a record collection, the single reply of an SOA or NS
// query, and the stream of an incremental transfer (RFC 1995) into a change list.

#include "dns/qvDNSMessage.h"
#include "dns/qvRecordChangeList.h"
#include "dns/qvRecordCollection.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"
#include "foundation/qvTimer.h"
#include "net/qvIPEndpoint.h"
#include "runtime/qvThread.h"

#include <cerrno>

namespace {

// Turns the replies to one DNS query into records, with two entry points. readZoneTransfer fills a
// collection from an AXFR stream or from a single reply, and receiveTransfer fills a change list
// from an incremental stream. Both fetch a message into the head buffer, parse it from the front
// by moving the offset in ReadState, and then check its signature if the exchange is signed. The
// ReadState lives for the whole transfer, so SOA counts, the chosen form and the new serial carry
// over from message to message. Failures of every kind leave as qvException, and by then the
// collection or list may already hold part of the data.
constexpr std::uint16_t kFlagQR = 0x8000;
constexpr std::uint16_t kFlagTC = 0x0200;
constexpr std::uint16_t kOpcodeMask = 0xF800;
constexpr std::uint16_t kZBits = 0x0070;
constexpr std::uint16_t kRCodeNotAuth = 9;

// RCODEs 1 to 5 and the failures they stand for.
constexpr qvErrorCode kRCodeErrors[] = {
    0,     // NOERROR
    2307,  // FORMERR
    2308,  // SERVFAIL
    2309,  // NXDOMAIN
    2310,  // NOTIMP
    2311,  // REFUSED
};
constexpr qvErrorCode kNoReply = 2311;

[[noreturn]] void throwUnexpected() { throw qvException(kDNSErrUnexpectedData); }

// Zero means success; any other endpoint result becomes the code of the exception, which is what
// lets receiveTransfer recognise a closed connection by getCode().
void throwIfFailed(std::uint16_t inResult) {
    if (inResult != 0) throw qvException(inResult);
}

std::string absoluteZone(const std::string& inZone) { return qvStringUtils::absoluteName(inZone, ""); }

}  // namespace

// ---- Receiving messages -------------------------------------------------------------------

void qvDNSNewParser::receiveStreamMessage(ReadState& ioState) {
    std::uint8_t thePrefix[2];
    throwIfFailed(ioState.itsEndpoint->readExact(thePrefix, 2));
    // The length prefix is big-endian: the bytes 0x01 0x2C announce 300 bytes. Anything under 12
    // cannot hold the fixed DNS header, so it is refused before the body is read.
    const std::uint32_t theLength = (static_cast<std::uint32_t>(thePrefix[0]) << 8) | thePrefix[1];
    if (theLength < 12) throwUnexpected();
    throwIfFailed(ioState.itsEndpoint->readExact(ioState.itsHeadBuffer.getData(), theLength));
    ioState.itsLength = theLength;
    ioState.itsOffset = 0;
    ++ioState.itsMessageCount;
}

// Waits until a datagram answers the query, dropping the others. The timer starts once, before the
// loop, so the endpoint's timeout bounds the whole wait and stray datagrams cannot extend it.
void qvDNSNewParser::receiveDatagram(ReadState& ioState) {
    qvNetEndpoint* theEndpoint = ioState.itsEndpoint;
    const std::int32_t theTimeout = theEndpoint->getTimeout();
    const qvTimer theTimer;
    // The loop shortens the endpoint's timeout as time passes; the destructor puts the old value
    // back on return and on every exception.
    struct RestoreTimeout {
        qvNetEndpoint* itsEndpoint;
        std::int32_t itsTimeout;
        ~RestoreTimeout() { itsEndpoint->setTimeout(itsTimeout); }
    } theRestore{theEndpoint, theTimeout};
    for (;;) {
        // Set again on each pass, because read() takes the buffer's capacity here and leaves the
        // received length in the same variable.
        std::uint32_t theLength = kHeadBufferSize;
        std::uint16_t theResult = theEndpoint->read(ioState.itsHeadBuffer.getData(), theLength);
        if (theResult == qvNetEndpoint::kResultBroken) {
            // On the connected socket, a refused datagram comes back as an error of the next read.
            auto* theIP = dynamic_cast<qvIPEndpoint*>(theEndpoint);
            if (theIP && theIP->getLastError() == ECONNREFUSED) theResult = qvNetEndpoint::kResultNotOpen;
        }
        throwIfFailed(theResult);
        ioState.itsLength = theLength;
        ioState.itsOffset = 0;
        if (theLength >= 12) {
            const Header theHeader = readHeader(ioState);
            // Without a sent query there is no id or question to compare, so any datagram of at
            // least 12 bytes is taken.
            if (!itsQuerySent || (theHeader.itsID == itsQueryID && questionMatches(ioState, theHeader))) {
                ioState.itsOffset = 0;
                ++ioState.itsMessageCount;
                return;
            }
        }
        // A late answer to an earlier query, or somebody else's: not ours, so wait on.
        logPrintf(7, "qvDNSNewParser: dropped a datagram of %u bytes that does not answer query %u", theLength,
                  static_cast<unsigned>(itsQueryID));
        // A negative timeout skips the deadline and the wait goes on. Otherwise the next read gets
        // only what is left: with a timeout of 5000 and 1200 elapsed, it is set to 3800. Testing
        // the elapsed time first keeps the remainder above zero.
        if (theTimeout >= 0) {
            const std::uint32_t theElapsed = theTimer.elapsed();
            if (theElapsed >= static_cast<std::uint32_t>(theTimeout)) throw qvException(qvNetEndpoint::kResultTimedOut);
            theEndpoint->setTimeout(theTimeout - static_cast<std::int32_t>(theElapsed));
        }
    }
}

// ---- Message parts ------------------------------------------------------------------------

qvDNSNewParser::Header qvDNSNewParser::readHeader(ReadState& ioState) {
    // Starting from zero lets the same message be parsed twice, first by receiveDatagram to
    // recognise it and then by readMessage.
    ioState.itsOffset = 0;
    Header theHeader;
    theHeader.itsID = readUInt16(ioState);
    theHeader.itsFlags = readUInt16(ioState);
    for (std::uint16_t& theCount : theHeader.itsCounts) theCount = readUInt16(ioState);
    // Kept in the state because the callers look at the RCODE once more after the signature check.
    ioState.itsFlags = theHeader.itsFlags;
    return theHeader;
}

// Maps the low four flag bits to an exception: flags 0x8183 give RCODE 3 and so error 2309. In a
// signed exchange NOTAUTH returns normally, so that checkReplyTSIG can run first; every caller
// must therefore test for NOTAUTH again afterwards.
void qvDNSNewParser::checkRCode(const ReadState& ioState, const Header& inHeader) {
    const std::uint16_t theRCode = inHeader.itsFlags & 0x000F;
    if (theRCode == 0) return;
    if (theRCode < sizeof(kRCodeErrors) / sizeof(kRCodeErrors[0])) throw qvException(kRCodeErrors[theRCode]);
    // The TSIG error of the reply tells more than NOTAUTH does.
    if (theRCode == kRCodeNotAuth && ioState.itsSigned) return;
    throwUnexpected();
}

// Tells whether the question section repeats our query, without moving the caller's offset. A
// reply with no question at all counts as a match, since the id has already been compared.
bool qvDNSNewParser::questionMatches(ReadState& ioState, const Header& inHeader) {
    const std::int32_t theSaved = ioState.itsOffset;
    bool theMatch = true;
    try {
        // The question section starts right behind the 12-byte header.
        ioState.itsOffset = 12;
        for (std::uint16_t i = 0; i < inHeader.itsCounts[0] && theMatch; ++i) {
            const std::string theWire = readWireName(ioState);
            const std::uint16_t theType = readUInt16(ioState);
            const std::uint16_t theClass = readUInt16(ioState);
            theMatch = theWire == itsQueryWire && theType == itsQueryType && theClass == 1;
        }
    } catch (const qvException&) {
        // Malformed, but with our id: it is read, and fails, as the reply.
        theMatch = true;
    }
    ioState.itsOffset = theSaved;
    return theMatch;
}

void qvDNSNewParser::readQuestion(ReadState& ioState) {
    const std::string theWire = readWireName(ioState);
    const std::uint16_t theType = readUInt16(ioState);
    const std::uint16_t theClass = readUInt16(ioState);
    if (theClass != 1) throwUnexpected();
    // Here a different question is an error, whereas questionMatches only makes receiveDatagram
    // drop the message.
    if (ioState.itsCheckQuestion && (theWire != itsQueryWire || theType != itsQueryType)) throwUnexpected();
}

void qvDNSNewParser::readQuestions(ReadState& ioState, std::uint16_t inCount) {
    for (std::uint16_t i = 0; i < inCount; ++i) readQuestion(ioState);
}

void qvDNSNewParser::readMessage(ReadState& ioState) {
    // Cleared for each message, so that a signature found in an earlier one is not taken for this
    // one's in the check at the end.
    ioState.itsReplyTSIG = ReplyTSIG();
    const Header theHeader = readHeader(ioState);
    if (ioState.itsCheckQuestion && theHeader.itsID != itsQueryID) throwUnexpected();
    // The mask takes in the QR bit and the opcode, so only a response to a standard query passes:
    // 0x8180 leaves 0x8000, while 0x0100 leaves 0. A full zone transfer skips this test.
    if (!ioState.itsMode && (theHeader.itsFlags & kOpcodeMask) != kFlagQR) throwUnexpected();
    // Tested before the RCODE and the sections, so a cut-off datagram is reported as truncated and
    // not as malformed.
    if (ioState.itsEndpoint && ioState.itsEndpoint->getKind() == qvNetEndpoint::kKindDatagram &&
        (theHeader.itsFlags & kFlagTC))
        throw qvException(kDNSErrTruncated);
    if (!ioState.itsMode && (theHeader.itsFlags & kZBits)) throwUnexpected();
    checkRCode(ioState, theHeader);
    readQuestions(ioState, theHeader.itsCounts[0]);
    // Sections have no index in the message. Each record must be read in order, because its end is
    // where the next one begins.
    for (std::int32_t theSection = kAnswerSection; theSection <= kAdditionalSection; ++theSection) {
        for (std::uint16_t i = 0; i < theHeader.itsCounts[theSection]; ++i) {
            qvEDNSInfo theBlock;
            readRecord(ioState, theSection, itsOption, theBlock);
        }
    }
    // The signature covers everything in front of it: it must be the last record.
    if (ioState.itsReplyTSIG.itsPresent && ioState.itsReplyTSIG.itsEnd != static_cast<std::uint32_t>(ioState.itsOffset))
        throwUnexpected();
}

// ---- AXFR and single replies --------------------------------------------------------------

void qvDNSNewParser::readZoneTransfer(qvRecordCollection& ioCollection, std::int32_t inQueryType,
                                      const MessageRead& inEachMessage) {
    ReadState theState(&ioCollection, itsEndpoint, itsKey.has_value());
    theState.itsCheckQuestion = itsQuerySent;
    ioCollection.clear();
    theState.itsMode = inQueryType == kAXFRRecord;
    const bool theStream = itsEndpoint->getKind() == qvNetEndpoint::kKindStream;

    // Run after each message is parsed. A reply that passes the signature check but still says
    // NOTAUTH is refused here, because checkRCode let it through.
    const auto theVerify = [&](const qvResourceRecord& inSnapshot, bool inFinal) {
        if (!theState.itsSigned) return;
        checkReplyTSIG(theState, inSnapshot, inFinal);
        if ((theState.itsFlags & 0x000F) == kRCodeNotAuth) throwUnexpected();
    };

    if (inQueryType != kAXFRRecord) {
        if (theStream)
            receiveStreamMessage(theState);
        else
            receiveDatagram(theState);
        // Copied before readMessage, so the check receives the TSIG record as it stood before this
        // message.
        const qvResourceRecord theSnapshot(theState.itsTSIGRecord);
        readMessage(theState);
        if (theStream && static_cast<std::uint32_t>(theState.itsOffset) != theState.itsLength) throwUnexpected();
        theVerify(theSnapshot, true);
        return;
    }

    theState.itsDropClosingSOA = true;
    for (;;) {
        // Stop requests are noticed between messages only; a read in progress is not interrupted
        // by this test.
        if (qvThread::getCurrentThread()->isStopRequested()) throw qvException(qvNetEndpoint::kResultStopped);
        receiveStreamMessage(theState);
        const qvResourceRecord theSnapshot(theState.itsTSIGRecord);
        readMessage(theState);
        if (static_cast<std::uint32_t>(theState.itsOffset) != theState.itsLength) throwUnexpected();
        // The zone's SOA opens and closes the transfer. The count runs across messages: an SOA in
        // the first message makes it 1, and the closing one, perhaps many messages later, makes it
        // 2.
        const bool theFinal = theState.itsSOACount > 1;
        theVerify(theSnapshot, theFinal);
        // Called after the signature check, so a message that fails it never reaches the callback.
        // The callback gets the whole collection so far, not just the new records.
        if (inEachMessage && theState.itsAnswerRecords > 0) inEachMessage(ioCollection);
        if (theFinal) {
            itsEndpoint->close();
            return;
        }
        // Counted while reading: asking the collection costs a walk over all of it.
        if (theState.itsAnswerRecords == 0) {
            itsEndpoint->close();
            // With no answer records, whatever the collection holds came from another section. The
            // call then returns normally with an empty collection; only a reply that brought
            // nothing at all throws.
            if (!ioCollection.isEmpty()) {
                logPrintf(7, "%s", "Server returned delegation instead of zone transfer");
                ioCollection.clear();
                return;
            }
            logPrintf(7, "%s", "Server returned empty zone transfer");
            throw qvException(kNoReply);
        }
    }
}

// ---- IXFR ---------------------------------------------------------------------------------

void qvDNSNewParser::receiveTransfer(const std::string& inZone, qvRecordChangeList& ioChanges,
                                     std::int32_t inQueryType, std::uint8_t inFullRefused) {
    QV_ASSERT(itsEndpoint->getKind() == qvNetEndpoint::kKindStream);
    (void)inQueryType;
    // No collection is attached; readIncrement decodes records one by one and passes them to the
    // change list itself.
    ReadState theState(nullptr, itsEndpoint, itsKey.has_value());
    theState.itsCheckQuestion = itsQuerySent;
    theState.itsMode = true;
    ioChanges.clear();
    for (;;) {
        try {
            receiveStreamMessage(theState);
        } catch (const qvException& inError) {
            // The server ended the reply after a single SOA that was not the one asked about.
            const bool theClosed = inError.getCode() == qvNetEndpoint::kResultBroken ||
                                   inError.getCode() == qvNetEndpoint::kResultReadBeforeSend;
            // Only this case gets the clearer error; a connection lost at any other point keeps
            // its own code through the rethrow.
            if (theClosed && theState.itsAnswerCount == 1 && theState.itsForm == ReadState::Form::undecided)
                throwUnexpected();
            throw;
        }
        const qvResourceRecord theSnapshot(theState.itsTSIGRecord);
        // The changes are in the list before the signature is checked, so callers may use them
        // only after a normal return.
        const bool theComplete = readIncrement(inZone, ioChanges, theState, inFullRefused);
        if (theState.itsSigned) {
            checkReplyTSIG(theState, theSnapshot, theComplete);
            if ((theState.itsFlags & 0x000F) == kRCodeNotAuth) throwUnexpected();
        }
        if (theComplete) return;
        if (static_cast<std::uint32_t>(theState.itsOffset) != theState.itsLength) throwUnexpected();
    }
}

bool qvDNSNewParser::readIncrement(const std::string& inZone, qvRecordChangeList& ioChanges, ReadState& ioState,
                                   std::uint8_t inFullRefused) {
    const std::string theZone = absoluteZone(inZone);
    ioState.itsReplyTSIG = ReplyTSIG();
    const Header theHeader = readHeader(ioState);
    if (ioState.itsCheckQuestion && theHeader.itsID != itsQueryID) throwUnexpected();
    checkRCode(ioState, theHeader);
    readQuestions(ioState, theHeader.itsCounts[0]);

    for (std::uint16_t i = 0; i < theHeader.itsCounts[1]; ++i) {
        qvEDNSInfo theBlock;
        qvResourceRecord theRecord;
        if (!decodeRecord(ioState, kAnswerSection, itsOption, theBlock, theRecord)) continue;
        // Nothing follows the closing SOA of an increment.
        if (ioState.itsComplete) throwUnexpected();
        relativizeNameAndData(theRecord, theZone);
        addIncrementRecord(ioState, ioChanges, std::move(theRecord), inFullRefused);
    }
    // These records are not kept, but decoding them moves the offset to the end of the message,
    // which the signature position check below relies on.
    for (std::int32_t theSection = kAuthoritySection; theSection <= kAdditionalSection; ++theSection) {
        for (std::uint16_t i = 0; i < theHeader.itsCounts[theSection]; ++i) {
            qvEDNSInfo theBlock;
            qvResourceRecord theRecord;
            decodeRecord(ioState, theSection, itsOption, theBlock, theRecord);
        }
    }
    if (ioState.itsReplyTSIG.itsPresent && ioState.itsReplyTSIG.itsEnd != static_cast<std::uint32_t>(ioState.itsOffset))
        throwUnexpected();

    // Up to date: the whole reply is the one SOA of the serial asked about.
    if (!ioState.itsComplete && ioState.itsMessageCount == 1 && theHeader.itsCounts[1] == 1 &&
        ioState.itsAnswerCount == 1 && ioState.itsForm == ReadState::Form::undecided && !itsRequestedSerial.empty() &&
        ioState.itsNewSerial == itsRequestedSerial)
        ioState.itsComplete = true;
    // The opening SOA goes to addCreate before anything can complete the transfer, so an empty
    // list at this point is treated as an internal error.
    if (ioState.itsComplete && ioChanges.size() == 0) throw qvException(qvErr_internal, qvSupportNoticeInternal());
    return ioState.itsComplete;
}

// Works as a state machine over the answer records of the whole transfer. The first must be an
// SOA, the second decides between whole-zone and incremental form, and the rest are filed by that
// form and, when incremental, by the current half.
void qvDNSNewParser::addIncrementRecord(ReadState& ioState, qvRecordChangeList& ioChanges, qvResourceRecord&& inRecord,
                                        std::uint8_t inFullRefused) {
    const bool theSOA = inRecord.type() == kSOARecord;
    const std::string theSerial = theSOA ? inRecord.getDataField(2, false) : std::string();
    // Counts across messages, so the opening rule applies to the first record of the transfer and
    // not of each message.
    ++ioState.itsAnswerCount;

    if (ioState.itsAnswerCount == 1) {
        // The reply opens with the zone's current SOA.
        if (!theSOA) throwUnexpected();
        ioState.itsNewSerial = theSerial;
        ioChanges.addCreate(inRecord, -1, -1, -1);
        return;
    }

    using Form = ReadState::Form;
    if (ioState.itsForm == Form::undecided) {
        if (theSOA && theSerial == ioState.itsNewSerial) {
            // The whole-zone form of a zone without records besides its SOA.
            ioState.itsForm = Form::wholeZone;
            ioState.itsComplete = true;
            return;
        }
        // An SOA with another serial is the version the differences start from, so it is listed as
        // deleted and deletions follow.
        if (theSOA) {
            ioState.itsForm = Form::incremental;
            ioState.itsInAddition = false;
            ioChanges.addDelete(inRecord, -1, -1);
            return;
        }
        ioState.itsForm = Form::wholeZone;
        // Thrown at the first record that shows a whole zone is coming, before the rest is
        // received. The list already holds the opening SOA.
        if (inFullRefused) throw qvException(kDNSErrFullZoneRefused);
        ioChanges.addCreate(inRecord, -1, -1, -1);
        return;
    }

    if (ioState.itsForm == Form::wholeZone) {
        if (!theSOA) {
            ioChanges.addCreate(inRecord, -1, -1, -1);
            return;
        }
        // The closing SOA must repeat the opening serial. It is not added, since the opening one
        // already was.
        if (theSerial != ioState.itsNewSerial) throwUnexpected();
        ioState.itsComplete = true;
        return;
    }

    // Incremental: an SOA closes the part it ends. After additions comes either the next old
    // SOA (a further difference sequence) or the new SOA again, which ends the transfer.
    if (theSOA) {
        // The half is tested before the serial, because the new SOA appears twice at the end. From
        // serial 3 to 5: SOA 5, SOA 3, deletions, SOA 4, additions, SOA 4, deletions, SOA 5,
        // additions, SOA 5. The first of the last two only switches to additions; the second
        // completes. The SOAs met here are not listed, so the list holds just the oldest SOA as
        // deleted and the newest as created.
        if (!ioState.itsInAddition) {
            ioState.itsInAddition = true;
        } else if (theSerial == ioState.itsNewSerial) {
            ioState.itsComplete = true;
        } else {
            ioState.itsInAddition = false;
        }
        return;
    }
    if (ioState.itsInAddition)
        ioChanges.addCreate(inRecord, -1, -1, -1);
    else
        ioChanges.addDelete(inRecord, -1, -1);
}
