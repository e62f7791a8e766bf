// Records of dynamic zones: named owns their files and journals, so every change goes to it as
// an RFC 2136 update, signed with the zone's update key when the zone names one.

#include "bind/tyBIND9Delegate.h"

#include "tyDynamicUpdater.h"

#include "dns/qvRecordSyntax.h"
#include "dns/qvRecordTypes.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"

#include <fmt/format.h>

namespace ty {

namespace {

// The attempts run from k = 0 to 16 and the serial's step doubles each time, so the last step is
// 65536.
constexpr int kSOAAttempts = 17;
constexpr const char* kDefaultTTL = "86400";

// A zone in a view reads "internal:example.com", one without a view just "example.com".
std::string displayName(const tyZone& inZone) {
    const qvZoneID& theID = inZone.getZoneID();
    return theID.view().empty() ? theID.name() : theID.view() + ":" + theID.name();
}

// Returns the exception for the caller to throw. inCode tells a record refused here for its syntax
// (4635) from one whose update failed (4626).
qvException addFailure(const qvResourceRecord& inRecord, const tyZone& inZone, std::uint16_t inCode,
                       const std::string& inWhy) {
    return qvException(inCode, "Unable to add the record \"$r\" to zone \"$z\". $e", 'r', inRecord.name(), 'z',
                       displayName(inZone), 'e', inWhy);
}

qvException deleteFailure(const qvResourceRecord& inRecord, const tyZone& inZone, const std::string& inWhy) {
    return qvException(4627, "Unable to delete the record \"$r\" from zone \"$z\". $e", 'r', inRecord.name(), 'z',
                       displayName(inZone), 'e', inWhy);
}

void assertDynamic(const tyZone& inZone) {
    if (!inZone.getIsDynamic()) QV_ASSERT_TEXT("zoneItemShPtr->getIsDynamic()");
}

// A disabled record passes unchecked. modifyDynamicRecord checks only the new record, so an old
// one with bad syntax can still be replaced.
void checkSyntax(const qvResourceRecord& inRecord, const tyZone& inZone) {
    if (inRecord.isEnabled() &&
        !checkRecordSyntax(inRecord.name(), inRecord.ttl(), inRecord.type(), inRecord.data(), false, inZone.getIsRPZ())
             .first)
        throw addFailure(inRecord, inZone, 4635, "Incorrect record syntax.");
}

std::string ttlOrDefault(const qvResourceRecord& inRecord) {
    return inRecord.ttl().empty() ? std::string(kDefaultTTL) : inRecord.ttl();
}

// Makes both names absolute first, so a relative name and its full form compare equal, as do "www"
// and "WWW".
bool sameOwner(const std::string& inA, const std::string& inB, const std::string& inZone) {
    return qvStringUtils::equalStringNoCase(qvStringUtils::absoluteName(inA, inZone),
                                            qvStringUtils::absoluteName(inB, inZone));
}

// The server's SOA against the wanted one: names made absolute in the zone, numbers by value,
// the TTL only when one was asked for.
bool sameSOA(const qvResourceRecord& inServed, const qvResourceRecord& inWanted, const std::string& inZone) {
    if (inServed.type() != inWanted.type() || inServed.isEnabled() != inWanted.isEnabled()) return false;
    if (!sameOwner(inServed.name(), inWanted.name(), inZone)) return false;
    // Fields 0 and 1 of an SOA are names, the primary server and the mailbox; fields 2 to 6 are
    // the serial, refresh, retry, expire and minimum.
    for (std::uint32_t i = 0; i < 2; ++i)
        if (!sameOwner(inServed.getDataField(i, false), inWanted.getDataField(i, false), inZone)) return false;
    for (std::uint32_t i = 2; i < 7; ++i) {
        std::int32_t theServed = 0, theWanted = 0;
        // A field that does not parse on either side makes the records differ, so it can never
        // pass for a match.
        if (!qvStringUtils::strToTTL(inServed.getDataField(i, false), theServed) ||
            !qvStringUtils::strToTTL(inWanted.getDataField(i, false), theWanted) || theServed != theWanted)
            return false;
    }
    if (inWanted.ttl().empty()) return true;
    std::int32_t theServedTTL = 0, theWantedTTL = 0;
    return qvStringUtils::strToTTL(inServed.ttl(), theServedTTL) &&
           qvStringUtils::strToTTL(inWanted.ttl(), theWantedTTL) && theServedTTL == theWantedTTL;
}

}  // namespace

// Must run before the first record is sent: it sets the zone and the key and then starts the
// message. A zone that names no key gets unsigned updates.
void BIND9Delegate::prepareUpdater(tyDynamicUpdater& ioUpdater, const tyZone& inZone) {
    ioUpdater.setZone(inZone.getZoneID().name(), 1);
    const std::string& theKeyName = inZone.getAuxText1();
    if (!theKeyName.empty()) {
        const qvTSigKey theKey = getUpdateKey(inZone.getZoneID(), theKeyName);
        // getUpdateKey has no separate "not found" result; a key with all three parts empty means
        // that. Stopping here keeps a zone that asks for signing from being updated without it.
        if (theKey.getName().empty() && theKey.getAlgorithm().empty() && theKey.getSecret().empty())
            throw qvException(4640, fmt::format("Missing update key \"{}\" defined for zone \"{}\".", theKeyName,
                                                inZone.getZoneID().name()));
        ioUpdater.setTSIGKey(theKey);
    }
    ioUpdater.newMessage();
}

void BIND9Delegate::addDynamicRecord(const tyZonePtr& inZone, const qvResourceRecord& inRecord) {
    assertDynamic(*inZone);
    checkSyntax(inRecord, *inZone);
    tyDynamicUpdater theUpdater;
    prepareUpdater(theUpdater, *inZone);
    // The prerequisite is that the name has no CNAME. Under RFC 2136 a server silently ignores a
    // record that conflicts with a CNAME, so without the prerequisite the add would look
    // successful while nothing was added.
    if (!theUpdater.addRecord(inRecord.name(), kCNAMERecord, std::string(), tyDynamicUpdater::kRRsetAbsent,
                              inRecord.name(), ttlOrDefault(inRecord), inRecord.type(), inRecord.data()))
        throw addFailure(inRecord, *inZone, 4626, theUpdater.lastError());
}

void BIND9Delegate::deleteDynamicRecord(const tyZonePtr& inZone, const qvResourceRecord& inRecord) {
    assertDynamic(*inZone);
    tyDynamicUpdater theUpdater;
    prepareUpdater(theUpdater, *inZone);
    // No prerequisite: deleting a record that is already gone is no error in RFC 2136. The TTL is
    // "0" because the protocol demands that of a delete.
    if (!theUpdater.deleteRecord(std::string(), tyDynamicUpdater::kNoPrerequisite, std::string(), 0, inRecord.name(),
                                 "0", inRecord.type(), inRecord.data()))
        throw deleteFailure(inRecord, *inZone, theUpdater.lastError());
}

// Takes one of three ways: an SOA is sent again with growing serials until the server shows it, a
// record that keeps its type and owner is replaced in one message, and any other change is an add
// and a delete in two messages, with a repair when the second fails.
void BIND9Delegate::modifyDynamicRecord(const tyZonePtr& inZone, const qvResourceRecord& inBefore,
                                        const qvResourceRecord& inAfter) {
    assertDynamic(*inZone);
    checkSyntax(inAfter, *inZone);
    tyDynamicUpdater theUpdater;
    prepareUpdater(theUpdater, *inZone);
    const std::string& theZoneName = inZone->getZoneID().name();

    if (inBefore.type() == kSOARecord) {
        qvResourceRecord theCopy = inAfter;
        theCopy.normalize();
        // An update carries a TTL: without one the served SOA keeps its own.
        if (theCopy.ttl().empty()) {
            qvResourceRecord theServed;
            // When the served SOA cannot be read or has no TTL, the default is used.
            theCopy.setTTL(querySOA(inZone, theServed, nullptr) && !theServed.ttl().empty() ? theServed.ttl()
                                                                                          : std::string(kDefaultTTL));
        }
        // A server ignores an SOA whose serial is behind its own and still reports success, so
        // each send is checked by asking for the SOA. On a mismatch the next send carries a serial
        // above the served one.
        for (int k = 0; k < kSOAAttempts; ++k) {
            if (k > 0) theUpdater.newMessage();
            if (!theUpdater.addRecord(std::string(), tyDynamicUpdater::kNoPrerequisite, std::string(), 0,
                                      theCopy.name(), theCopy.ttl(), theCopy.type(), theCopy.data()))
                throw addFailure(inBefore, *inZone, 4626, theUpdater.lastError());
            qvResourceRecord theServed;
            // The update was accepted. Without a readable answer there is nothing to compare or to
            // count up from, so this counts as done.
            if (!querySOA(inZone, theServed, nullptr)) return;
            std::uint32_t theSerial = 0;
            if (!qvStringUtils::strToUInt32(theServed.getDataField(2, false).c_str(), theSerial)) return;
            // With 2024010100 served, the first retry carries 2024010101. If later answers still
            // differ, the served serial is raised by 2, 4, 8 and so on, which outruns a zone whose
            // serial moves in the meantime.
            const std::uint64_t theStep = std::uint64_t(1) << k;
            std::uint64_t theNext = theSerial + theStep;
            bool theLast = false;
            // Added in 64 bits, so the sum cannot wrap; a serial has only 32, and a value at or
            // past its end is capped.
            if (theNext >= 4294967295ULL) {
                theNext = k == 0 ? 4294967295ULL : 4294967294ULL;
                theLast = true;
            }
            const std::string theText = std::to_string(theNext);
            // Both records get the new serial before they are compared, so a difference in the
            // serial alone does not cause another send. If they do differ elsewhere, theCopy is
            // ready for it.
            theServed.setDataField(2, theText);
            theCopy.setDataField(2, theText);
            if (sameSOA(theServed, theCopy, theZoneName)) return;
            if (theLast) {
                if (k + 1 >= kSOAAttempts) return;
                // One more send with the capped serial, then stop.
                theUpdater.newMessage();
                if (!theUpdater.addRecord(std::string(), tyDynamicUpdater::kNoPrerequisite, std::string(), 0,
                                          theCopy.name(), theCopy.ttl(), theCopy.type(), theCopy.data()))
                    throw addFailure(inBefore, *inZone, 4626, theUpdater.lastError());
                return;
            }
        }
        return;
    }

    // Under RFC 2136 a server ignores the delete of the last NS record at the zone's apex, so
    // these records need an order of their own.
    const bool theApexNS = inBefore.type() == kNSRecord && sameOwner(inBefore.name(), theZoneName, theZoneName);
    if (inBefore.type() == inAfter.type() && sameOwner(inBefore.name(), inAfter.name(), theZoneName)) {
        // One message with both records, which named applies whole: a refused add cannot cost
        // the record it replaces. A CNAME may only replace the CNAME it was.
        const bool theCNAME = inAfter.type() == kCNAMERecord;
        // For a CNAME the prerequisite is the old record with its old target, so the replacement
        // fails if someone has changed it since. For other types it is that no CNAME stands at the
        // name.
        if (!theUpdater.replaceRecord(inAfter.name(), kCNAMERecord, theCNAME ? inBefore.data() : std::string(),
                                      theCNAME ? tyDynamicUpdater::kRRsetExistsValue : tyDynamicUpdater::kRRsetAbsent,
                                      inAfter.name(), inAfter.type(), inBefore.data(), ttlOrDefault(inAfter),
                                      inAfter.data(), theApexNS))
            throw addFailure(inAfter, *inZone, 4626, theUpdater.lastError());
        return;
    }

    // Both lambdas send through the same updater, so newMessage() has to come between one call and
    // the next.
    const auto addAfter = [&] {
        return theUpdater.addRecord(inAfter.name(), kCNAMERecord, std::string(), tyDynamicUpdater::kRRsetAbsent,
                                    inAfter.name(), ttlOrDefault(inAfter), inAfter.type(), inAfter.data());
    };
    const auto deleteBefore = [&] {
        return theUpdater.deleteRecord(std::string(), tyDynamicUpdater::kNoPrerequisite, std::string(), 0,
                                       inBefore.name(), "0", inBefore.type(), inBefore.data());
    };
    if (theApexNS) {
        // The add goes first, so the old record is no longer the last NS if the new one is an NS
        // at the apex too.
        if (!addAfter()) throw addFailure(inAfter, *inZone, 4626, theUpdater.lastError());
        theUpdater.newMessage();
        if (!deleteBefore()) {
            // Kept before the updater is used again, so that the error reported is that of the
            // delete and not that of the clean-up, which takes the new record out again.
            const std::string theWhy = theUpdater.lastError();
            theUpdater.newMessage();
            theUpdater.deleteRecord(std::string(), tyDynamicUpdater::kNoPrerequisite, std::string(), 0,
                                    inAfter.name(), "0", inAfter.type(), inAfter.data());
            throw deleteFailure(inBefore, *inZone, theWhy);
        }
        return;
    }
    // Here the old record must go first: when a CNAME becomes an A record at the same name, the
    // add's prerequisite fails as long as the CNAME stands.
    if (!deleteBefore()) throw deleteFailure(inBefore, *inZone, theUpdater.lastError());
    theUpdater.newMessage();
    if (!addAfter()) {
        const std::string theWhy = theUpdater.lastError();
        // The delete stood alone: put the record back rather than lose it.
        theUpdater.newMessage();
        // If the restore fails as well, that is only logged; the caller gets the reason the new
        // record was refused.
        if (!theUpdater.addRecord(inBefore.name(), kCNAMERecord, std::string(), tyDynamicUpdater::kRRsetAbsent,
                                  inBefore.name(), ttlOrDefault(inBefore), inBefore.type(), inBefore.data()))
            logText(0, fmt::format("Unable to restore the record \"{}\" in zone \"{}\".", inBefore.name(),
                                   displayName(*inZone)));
        throw addFailure(inAfter, *inZone, 4626, theWhy);
    }
}

}  // namespace ty
