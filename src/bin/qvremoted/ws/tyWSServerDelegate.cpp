/*
 * Reads and changes DNS zones kept by a web service, speaking JSON over HTTP. An update is a read,
 * change and write-back cycle: updateZone takes the zone's lock, writeChanges loads the current
 * records into a fresh collection, tyWSZoneRecords applies the numbered changes to record sets in
 * memory, and the sets marked changed go out through applyRecordChanges. The sets hold pointers to
 * records stored in the collection, so the collection has to outlive the state built on it. Each
 * change carries an index from the caller's list, by which a failure is reported without stopping
 * the other sets. createZone joins the same path once the zone exists, while getZone reads the
 * records without building sets.
 */
#include "ws/tyWSServerDelegate.h"

#include "tyCloudZoneLock.h"
#include "tyServerController.h"
#include "tyZoneUpdater.h"

#include "dns/qvRecordSyntax.h"
#include "foundation/qvException.h"
#include "foundation/qvJson.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringCompare.h"
#include "foundation/qvStringSplit.h"
#include "net/qvTLSPolicy.h"
#include "runtime/qvThread.h"
#include "settings/orvoDNSServiceCapabilities.h"
#include "settings/uloSystemSettings.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace {

constexpr std::int32_t kSOA = 6;
constexpr std::int32_t kNS = 2;

// The appliance's CA file when one is set, so that a service behind the appliance's own CA is
// trusted; the process-wide policy otherwise.
std::shared_ptr<qvTLSLocalPolicy> clientPolicy() {
    const std::shared_ptr<const uloSystemSettings> theSettings = tyServerController::instance().getSystemSettings();
    // Missing settings count as no CA file, so the default policy applies then too.
    const std::string theCAFile = theSettings ? theSettings->getCACertificateFile() : std::string();
    if (theCAFile.empty()) return defaultTLSLocalPolicy();
    return std::make_shared<qvTLSLocalPolicy>(qvTLSLocalPolicy::kVerifyStrict, theCAFile);
}

// Builds the refusal for the caller to throw. Its 'e' parameter is empty, so changeFailure reports
// the bare code with an empty text for 4631 and 4634.
qvException deleteRefusal(qvErrorCode inCode, const std::string& inName, const qvZoneIdentifier& inZone) {
    return qvException(inCode, "Unable to delete the record \"$r\" from zone \"$z\". $e", 'r', inName, 'z',
                       inZone.displayName(), 'e', std::string());
}

}  // namespace

tyWSServerDelegate::tyWSServerDelegate(const tyServerInfo& inInfo)
    : tyRemoteServerDelegate(inInfo), itsHTTP(std::make_unique<qvHTTPRequests>(clientPolicy(), nullptr, -1)) {}

tyWSServerDelegate::~tyWSServerDelegate() = default;

// Proves the connection by listing the zones once and dropping the result. A qvException from the
// properties, the connection or the listing comes out as code 2308 with the first error's text
// inside, so callers see one code for a failed start.
bool tyWSServerDelegate::initialize() {
    try {
        Json::Value theProperties;
        qv::json::parse(itsServerInfo.providerProperties, theProperties);
        readConnection(theProperties);
        std::vector<tyZone> theZones;
        getZones(theZones, false, false, false);
        return true;
    } catch (const qvException& e) {
        throw qvException(2308, "Could not initialize server controller: $e", 'e', std::string(e.what()));
    }
}

void tyWSServerDelegate::readConnection(const Json::Value&) {}

// Called with false ahead of a request and with true after an authentication failure. Returning
// false in the second case means nothing was renewed, and sendRequest then passes the failure on.
bool tyWSServerDelegate::beforeRequest(bool) { return false; }

qvHTTPHeaderMap tyWSServerDelegate::getRequestHeaders(int, const std::string&, const std::string&, const Parameters&) {
    return {{"Content-Type", "application/json; charset=utf-8"}};
}

// Loops until a reply passes checkResponse or an error is final. Renewal of the sign-in is allowed
// once per call and does not use up a retry; blocked requests are repeated up to kMaxRetries
// times, so at most kMaxRetries + 1 blocked attempts are made. Other exceptions leave at once.
qvHTTPResponse tyWSServerDelegate::sendRequest(int inMethod, const std::string& inURL, const std::string& inBody,
                                               const Parameters& inParameters) {
    beforeRequest(false);
    bool theReauthenticated = false;
    int theRetries = 0;
    for (;;) {
        // Computed for every attempt: a signed request carries a timestamp and a nonce that the
        // service refuses to see twice.
        const qvHTTPHeaderMap theHeaders = getRequestHeaders(inMethod, inURL, inBody, inParameters);
        try {
            qvHTTPResponse theReply = itsHTTP->sendRequest(inMethod, inURL, theHeaders, inParameters, inBody, false, false);
            const std::string theBody =
                theReply.itsData ? std::string(theReply.itsData, theReply.itsLength) : std::string();
            // Inside the try on purpose: an authentication or retryable error raised from the
            // reply's status or body takes the same handlers as one raised by the sending itself.
            checkResponse(theReply.itsStatus, theBody);
            return theReply;
        } catch (const qv::ex::http::AuthenticationFailed&) {
            if (theReauthenticated || !beforeRequest(true)) throw;
            theReauthenticated = true;
        } catch (const qv::ex::http::RetryableException& e) {
            if (theRetries == kMaxRetries)
                throw qv::ex::http::RetryableException(
                    fmt::format("Request failed after {} retries: {}", kMaxRetries, e.what()), 0);
            // The wait doubles with each retry: a first wait of 500 ms would be followed by 1000
            // and 2000 ms.
            const std::uint32_t theWait = itsFirstRetryWaitMs << theRetries;
            logPrintf(5, "HTTP request is blocked: %s.\nRetrying (%i of %i) after %u ms", e.what(), theRetries + 1,
                      kMaxRetries, theWait);
            qvThread* const theThread = qvThread::getCurrentThread();
            qvEvent* const theStop = theThread ? theThread->getStopEvent() : nullptr;
            qvThread::waitForEvent(static_cast<int>(theWait), theStop);
            // A thread asked to stop gives up with 257 here instead of sending the request again.
            if (theStop && theStop->isSet()) throw qvException(257);
            ++theRetries;
        }
    }
}

std::set<std::string> tyWSServerDelegate::getViews() { return {std::string()}; }

// Adds the final dot where it is missing: "example.com" becomes "example.com.", and "example.com."
// stays as it is. An empty name becomes ".".
std::string tyWSServerDelegate::absoluteZoneName(const std::string& inName) {
    if (!inName.empty() && inName.back() == '.') return inName;
    return inName + '.';
}

void tyWSServerDelegate::getZone(const qvZoneIdentifier& inZone, qvRecordCollection& outRecords, bool,
                                 tyZoneModInfo& outModInfo, bool) {
    outModInfo = tyZoneModInfo();
    tyWSZoneRecords theState(outRecords, inZone, itsServerInfo.serviceCode);
    // Only the collection is wanted here. With this off, addListedRecord returns before it files
    // the record in a set.
    theState.itsForChanges = false;
    // The pages go in as they come; a listing that fails half way leaves the collection as it was.
    const std::string theDomain = outRecords.getDomainName();
    const bool theEmpty = outRecords.isEmpty();
    try {
        readZoneRecords(absoluteZoneName(inZone.name()), theState);
    } catch (...) {
        if (theEmpty) outRecords.clear();
        outRecords.setDomainName(theDomain, false);
        throw;
    }
    const qvResourceRecord* const theSOA = outRecords.getRecord(0, kSOA, 0);
    if (!theSOA)
        throw qvException(4631, "Incorrect zone format. Missing SOA record from zone \"$z\"", 'z', inZone.name());
    outModInfo.itsModTime = qvDateTime();
    // The fields count from 0, and SOA data begins with the primary server and the mailbox, so
    // field 2 is the serial: "ns1 admin 42 ..." gives 42.
    outModInfo.itsSerial = theSOA->getDataField(2, false);
}

// Checks every enabled record, when asked to, before createRemoteZone is called, so a syntax error
// is thrown while nothing has been created at the service. Later failures of single records land
// in ioFailures and the new zone remains.
void tyWSServerDelegate::createZone(tyZone& ioZone, const qvRecordCollection& inRecords, bool, bool inCheckRecords,
                                    std::vector<tyFailedRecordChange>& ioFailures) {
    const qvZoneIdentifier& theZone = ioZone.getZoneID();
    refuseDynamicZone(ioZone);
    if (ioZone.getZoneType() != 0) throw createZoneRefusal(theZone.name(), "Zone type not supported.");

    const std::string theZoneText = theZone.view().empty() ? theZone.name() : theZone.view() + ":" + theZone.name();
    qvRecordChangeList theChanges;
    for (std::uint32_t i = 0; i < inRecords.recordCount(); ++i) {
        const qvResourceRecord* const theRecord = inRecords.getRecord(i, 255, 0);
        // The SOA is left out of the changes because createRemoteZone receives it below; a default
        // record stands in when the collection has none.
        if (!theRecord || theRecord->type() == kSOA) continue;
        if (inCheckRecords && theRecord->isEnabled() &&
            !checkRecordSyntax(theRecord->name(), theRecord->ttl(), theRecord->type(), theRecord->data(), false, false)
                 .first)
            throw qvException(4635, "Unable to add the record \"$r\" to zone \"$z\". $e", 'r', theRecord->name(), 'z',
                              theZoneText, 'e', std::string("Incorrect record syntax."));
        // The caller's own position, so a failure names the record it sent even after the SOA.
        theChanges.addCreate(*theRecord, -1, -1, static_cast<std::int32_t>(i));
    }
    const qvResourceRecord* const theSOA = inRecords.getRecord(0, kSOA, 0);
    createRemoteZone(ioZone, theSOA ? *theSOA : qvResourceRecord());
    tyZoneModInfo theModInfo;
    bool theReloadFailed = false;
    updateZone(theZone, theChanges, false, theModInfo, theReloadFailed, ioFailures);
}

// Gives each change without an index its position in the caller's list. The position advances for
// numbered entries too: indexes -1, 7, -1 become 0, 7, 2. This has to precede the split, so that
// positions count the caller's entries and not the split ones. The entries are copies, and the
// caller's list stays unchanged.
qvRecordChangeList tyWSServerDelegate::numberedChanges(const qvRecordChangeList& inChanges) {
    qvRecordChangeList theNumbered;
    std::int32_t thePosition = 0;
    for (qvRecordChangeList::Entry theEntry : inChanges) {
        if (theEntry.changeIndex < 0) theEntry.changeIndex = thePosition;
        ++thePosition;
        theNumbered.add(theEntry);
    }
    return splitRenamedRecordChanges(theNumbered);
}

// Delegates of one server type give the same provider text, for example "ws12" for type 12, and so
// name the same lock for zones of the same name.
std::string tyWSServerDelegate::zoneLockProvider() const { return "ws" + std::to_string(itsServerInfo.serverType); }

// Without the trailing dot, "example.com" and "example.com." yield one key and cannot be updated
// side by side under two locks.
std::string tyWSServerDelegate::zoneLockKey(const qvZoneIdentifier& inZone) {
    return qvStringUtils::removeTrailingDot(inZone.name());
}

void tyWSServerDelegate::updateZone(const qvZoneIdentifier& inZone, const qvRecordChangeList& inChanges, bool,
                                    tyZoneModInfo& outModInfo, bool& outReloadFailed,
                                    std::vector<tyFailedRecordChange>& ioFailures) {
    outReloadFailed = false;
    outModInfo = tyZoneModInfo();
    // Returns before the lock and the read, so an empty list costs no request. Creating a zone
    // from a lone SOA ends here.
    if (inChanges.size() == 0) return;
    // Held until writeChanges has returned or thrown, which covers both the read and the writes.
    const tyCloudZoneLock theLock(zoneLockProvider(), zoneLockKey(inZone), inZone.displayName());
    writeChanges(inZone, inChanges, ioFailures);
}

void tyWSServerDelegate::writeChanges(const qvZoneIdentifier& inZone, const qvRecordChangeList& inChanges,
                                      std::vector<tyFailedRecordChange>& ioFailures) {
    // The service offers no condition on a set's write: the sets are read and written back
    // under the zone's lock, so changes made through this process never undo one another.
    qvRecordCollection theCollection;
    tyWSZoneRecords theState(theCollection, inZone, itsServerInfo.serviceCode);
    readZoneRecords(absoluteZoneName(inZone.name()), theState);
    // All changes are applied in memory before the first write. An exception that escapes here
    // therefore leaves the service's records untouched.
    theState.applyChanges(numberedChanges(inChanges), ioFailures);

    for (auto& [theKey, theSet] : theState.itsRecMap) {
        if (!theSet.changed) continue;
        try {
            if (theSet.records.empty()) {
                // These two rules are tested on the outcome of the whole list, not on single
                // changes: deleting the last apex name server and adding another in the same list
                // passes, because the set is not empty at the end. The empty owner name is the
                // apex.
                if (theKey.first == kSOA) throw deleteRefusal(4631, theKey.second, inZone);
                if (theKey.first == kNS && theKey.second.empty()) throw deleteRefusal(4634, theKey.second, inZone);
                // An empty set without a service key was not in the listing: its records were
                // created and deleted again within this list, and there is nothing to remove at
                // the service.
                if (theSet.itsServiceKey.empty()) continue;
            }
            applyRecordChanges(inZone, theState, theKey, theSet, ioFailures);
        } catch (const qvException& e) {
            // A set is written as a unit, so its failure counts for every change recorded in it.
            // The std::set reports each index once and in ascending order: 5, 3, 5 gives 3 and 5.
            std::set<std::int32_t> theIndexes;
            for (const auto& theEntry : theSet.changeIndexes) theIndexes.insert(theEntry.second);
            for (const std::int32_t theIndex : theIndexes) ioFailures.push_back(changeFailure(theIndex, e));
        }
    }
}

// Prefers the short reason in parameter 'e'. The full message replaces an empty reason just for
// codes 512 to 767; other codes keep the empty text, and the log has the full message in either
// case. The index must not be negative, or the cast would wrap; numberedChanges sees to that.
tyFailedRecordChange tyWSServerDelegate::changeFailure(std::int32_t inChangeIndex, const qvException& inError) {
    std::string theText = inError.errorMessage.getParam('e');
    if (theText.empty() && inError.getCode() >= 512 && inError.getCode() <= 767) theText = inError.what();
    logPrintf(0, "%s", inError.what());
    return {static_cast<std::uint32_t>(inChangeIndex), inError.getCode(), theText};
}

// ---- tyWSZoneRecords ------------------------------------------------------------------------

bool tyWSZoneRecords::KeyLess::operator()(const Key& inA, const Key& inB) const {
    // Type decides before the name, so (2, "www") sorts ahead of (6, "").
    if (inA.first != inB.first) return inA.first < inB.first;
    return qvStringUtils::compareString(inA.second.c_str(), inB.second.c_str(), false) < 0;
}

// Throws 4635, the one code that applyChanges turns into a failure of the single change instead of
// ending the whole update.
void tyWSZoneRecords::requireSupported(const qvResourceRecord& inRecord) const {
    if (!dnsServiceHasCapability(inRecord.type(), serverType, false))
        throw qvException(4635, "Unable to add the record \"$r\" to zone \"$z\". $e", 'r', inRecord.name(), 'z',
                          zone.displayName(), 'e', std::string("Record type is not supported"));
}

// Compares data alone: the set already fixes type and owner, and the TTL is left out so that
// addRecord can recognise a known record arriving with a new TTL.
qvResourceRecord* tyWSZoneRecords::findEqual(tyWSRecordSet& inSet, const qvResourceRecord& inRecord) const {
    const std::string& theOrigin = collection.getDomainName();
    for (qvResourceRecord* const theRecord : inSet.records)
        if (equalRecordData(theOrigin, inRecord.type(), theRecord->data(), inRecord.data(), false)) return theRecord;
    return nullptr;
}

void tyWSZoneRecords::applyChanges(const qvRecordChangeList& inChanges, std::vector<tyFailedRecordChange>& ioFailures) {
    for (const qvRecordChangeList::Entry& theEntry : inChanges) {
        // Kept in the member so that the add, modify and delete steps can note which change
        // touched a record.
        changeIndex = theEntry.changeIndex;
        try {
            applyChange(theEntry);
        } catch (const qvException& e) {
            if (e.getCode() != 4635) throw;
            ioFailures.push_back(tyWSServerDelegate::changeFailure(changeIndex, e));
        }
    }
}

void tyWSZoneRecords::applyChange(const qvRecordChangeList::Entry& inEntry) {
    switch (inEntry.type) {
        case qvRecordChangeList::type_ignore: break;
        case qvRecordChangeList::type_create:
            logPrintf(7, "creating record <%s>", tyRecordLine(inEntry.after));
            // Checked before any set is touched, so a refused change leaves the state as it was.
            // Deletions skip the check, which lets records of unsupported types still be removed.
            requireSupported(inEntry.after);
            addRecord(inEntry.after);
            break;
        case qvRecordChangeList::type_delete:
            logPrintf(7, "deleting record <%s>", tyRecordLine(inEntry.before));
            deleteRecord(inEntry.before);
            break;
        case qvRecordChangeList::type_modify:
        case qvRecordChangeList::type_delete_and_add:
            logPrintf(7, "modifying record <%s> to record <%s>", tyRecordLine(inEntry.before),
                      tyRecordLine(inEntry.after));
            requireSupported(inEntry.after);
            modifyRecord(inEntry.before, inEntry.after);
            break;
        default: QV_ASSERT_TEXT("false"); break;
    }
}

void tyWSZoneRecords::addListedRecord(qvResourceRecord&& inRecord, std::optional<std::string_view> inServiceKey) {
    // Type and position are taken before the record is moved into the collection; from then on the
    // name is read from the stored copy.
    const std::int32_t theType = inRecord.type();
    const std::int32_t thePosition = collection.findApexInsertPosition(inRecord.name(), theType);
    qvResourceRecord* const theStored = collection.addRecord(std::move(inRecord), thePosition, kAnswerSection);
    QV_ASSERT_AS(theStored, "newRec");
    if (!theStored) return;
    theStored->setRef(++itsLastRef);
    if (!itsForChanges) return;
    tyWSRecordSet& theSet = setFor(theType, theStored->name());
    theSet.records.push_back(theStored);
    // Without a key from the service the record's own reference number serves, such as "17". The
    // key is then not empty, which is how writeChanges tells a listed set from one born in this
    // update.
    theSet.itsServiceKey = inServiceKey ? std::string(*inServiceKey) : std::to_string(itsLastRef);
}

void tyWSZoneRecords::addRecord(const qvResourceRecord& inRecord) {
    tyWSRecordSet& theSet = setFor(inRecord.type(), inRecord.name());
    if (qvResourceRecord* const theFound = findEqual(theSet, inRecord)) {
        // Same data and same TTL: the record is already there, so the set is not marked and no
        // write follows.
        if (theFound->ttl() == inRecord.ttl()) return;
        theSet.changed = true;
        // The TTL belongs to the set as a whole. Adding a known record with 300 to a set at 3600
        // moves the set to 300 and stores no second record.
        theSet.ttl = inRecord.ttl();
        theSet.changeIndexes[theFound] = changeIndex;
        return;
    }
    qvResourceRecord* const theCopy = collection.addRecord(inRecord, kAnswerSection);
    QV_ASSERT_AS(theCopy, "rrPtr");
    if (!theCopy) return;
    // Marks a record that did not come from the listing, whose records are numbered by itsLastRef.
    theCopy->setRef(-1);
    theSet.records.push_back(theCopy);
    theSet.changed = true;
    theSet.ttl = inRecord.ttl();
    theSet.changeIndexes[theCopy] = changeIndex;
}

void tyWSZoneRecords::modifyRecord(const qvResourceRecord& inOld, const qvResourceRecord& inNew) {
    // The set is found by the new record and then searched for the old data, which relies on both
    // having the same type and owner. A rename must therefore reach this point already split;
    // otherwise the old record would stay in its own set.
    tyWSRecordSet& theSet = setFor(inNew.type(), inNew.name());
    qvResourceRecord* const theFound = findEqual(theSet, inOld);
    if (!theFound) {
        // With the old record gone, the change still brings in the new one as a plain addition.
        addRecord(inNew);
        return;
    }
    // The copy must be made before the next two lines overwrite the stored record in place.
    theSet.priors.insert_or_assign(theFound, qvResourceRecord(*theFound));
    theFound->setTTL(inNew.ttl());
    theFound->setData(inNew.data());
    theSet.changed = true;
    theSet.ttl = inNew.ttl();
    theSet.changeIndexes[theFound] = changeIndex;
}

void tyWSZoneRecords::deleteRecord(const qvResourceRecord& inOld) {
    // Uses find so that deleting from an unknown set creates no entry. A record that is not there
    // counts as deleted, without a failure.
    const auto theSet = itsRecMap.find({inOld.type(), inOld.name()});
    if (theSet == itsRecMap.end()) return;
    qvResourceRecord* const theFound = findEqual(theSet->second, inOld);
    if (!theFound) return;
    auto& theRecords = theSet->second.records;
    theRecords.erase(std::find(theRecords.begin(), theRecords.end(), theFound));
    // The record leaves the set but stays in the collection, so the pointers kept here and in
    // changeIndexes remain valid until the write. Removing the last one leaves the set empty,
    // which writeChanges treats as a deletion of the set.
    theSet->second.removed.push_back(theFound);
    theSet->second.changed = true;
    theSet->second.changeIndexes[theFound] = changeIndex;
}
