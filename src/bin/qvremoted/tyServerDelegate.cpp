/*
 * Holds the base behaviour of a server delegate, which a server type gets for each operation it
 * does not supply itself. The constructor completes the server description; after that, operations
 * answer from stored state, do nothing, or throw. One that does nothing also leaves its output
 * arguments as the caller passed them, so an untouched output is no answer from the server. Zones
 * and zone errors are read under two separate shared locks. The free functions at the end convert
 * record change lists and address lists without touching any delegate.
 */
#include "tyServerDelegate.h"

#include "tyPreferenceAccess.h"

#include "dns/qvDNSConstants.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "net/qvLocalAddresses.h"

#include <mutex>

namespace {

// Shared by the scope operations below. The file name and DNS option operations throw typed
// exceptions with other numbers, so a caller that tells errors apart by code has to expect both
// kinds.
constexpr qvErrorCode kNotSupported = 2310;

}  // namespace

// Works on a copy of the description, so the values filled in here show up through getServerInfo
// and not in the caller's object.
tyServerDelegate::tyServerDelegate(const tyServerInfo& inInfo) : itsServerInfo(inInfo) {
    // The host decides whether control statements are expanded, whatever the central server sent.
    bool theExpand = false;
    // The callback writes to a local through a reference, so the result counts only because it is
    // read after the call returns. If the callback does not run, theExpand stays false and
    // expansion is off.
    readDaemonPreferences(
        [&](const qvProperties& inPreferences) { theExpand = inPreferences.getBoolWord("ExpandControlStatements", false); });
    itsServerInfo.expandControlStatements = theExpand ? 1 : 0;

    // An address that came with the description is kept; only an unset one is replaced by an
    // address of this host.
    if (!itsServerInfo.auxAddress.isSet()) {
        qvLocalAddresses theLocal;
        theLocal.update();
        qvIPv6 theAddress;
        // IPv4 is preferred: the second lookup runs only when the first finds nothing. If both
        // fail, auxAddress stays unset, so code that reads it must allow for that.
        if (theLocal.getFirstIPv4(theAddress, false) || theLocal.getFirstAddress(theAddress, false))
            itsServerInfo.auxAddress = theAddress;
    }
    if (!itsServerInfo.queryAddress.isSet()) itsServerInfo.queryAddress = kLoopbackAddress;
}

tyServerDelegate::~tyServerDelegate() = default;

// ---- server ---------------------------------------------------------------------------------

void tyServerDelegate::getServerPropertiesInfo(qvFieldDefList& outDefinitions) { outDefinitions = itsServerPropertiesInfo; }

// Does not clear the vector, so values already in it remain.
void tyServerDelegate::getServerProperties(std::vector<qvFieldValue>&) {}

// Ignores the new description: itsServerInfo keeps what the constructor stored.
void tyServerDelegate::updateServerInfo(const tyServerInfo&) {}

void tyServerDelegate::getServerInfo(tyServerInfo& outInfo) { outInfo = itsServerInfo; }

// Returns a set with one empty name, not an empty set, so a loop over the views still runs once.
std::set<std::string> tyServerDelegate::getViews() { return {std::string()}; }

void tyServerDelegate::enableQueryLogging(bool) { QV_ASSERT_TEXT("false"); }

// Throws instead of returning an empty list, which a caller could not tell from a server that has
// no files.
std::vector<std::string> tyServerDelegate::getServerFileNames(bool) {
    throw qv::ex::Exception<293>("Getting server files is not supported by this server type.");
}

void tyServerDelegate::flushEntryFromCache(const std::string&, const std::string&, bool) {}

void tyServerDelegate::findEntriesInCache(const std::string&, const std::string&, std::set<tyCacheEntry>&,
                                          std::uint32_t) {}

void tyServerDelegate::getDNSScopes(const std::string&, std::vector<std::string>&) {}

std::int32_t tyServerDelegate::getServiceStatus() { return 0; }

void tyServerDelegate::setServiceStatus(std::int32_t) {}

// ---- zones ----------------------------------------------------------------------------------

void tyServerDelegate::setRecordAging(const qvZoneIdentifier&, const qvResourceRecord&, bool, std::uint32_t&) {}

nlohmann::json tyServerDelegate::getDNSOptions(const qvZoneIdentifier&) {
    throw qv::ex::Exception<261>("This request is not supported by this service type");
}

tyDNSOptionsResult tyServerDelegate::setDNSOptions(const qvZoneIdentifier&, const nlohmann::json&) {
    throw qv::ex::Exception<261>("This request is not supported by this service type");
}

// Appends zone by zone and never clears the target: with one entry already in outErrors and two
// zones holding two and one errors, the caller ends up with four.
void tyServerDelegate::getZoneErrors(std::vector<tyZoneError>& outErrors) {
    std::shared_lock<std::shared_mutex> theLock(itsZoneErrorsLock);
    for (const auto& [theZone, theErrors] : itsZoneErrors) outErrors.insert(outErrors.end(), theErrors.begin(), theErrors.end());
}

// Reads a flag without taking itsZoneErrorsLock, so the answer is cheap but can briefly differ
// from what getZoneErrors returns. Code that changes the errors has to keep the flag in step.
bool tyServerDelegate::hasZoneErrors() { return itsHasZoneErrors.load(); }

// Returns an empty pointer for an unknown zone, so callers must test it. The lock covers the
// search and the copy of the pointer; it is released on return and does not guard the zone itself.
tyZonePtr tyServerDelegate::lookupZone(const qvZoneIdentifier& inZone) const {
    std::shared_lock<std::shared_mutex> theLock(itsZonesLock);
    const auto theFound = itsZones.find(inZone);
    return theFound == itsZones.end() ? tyZonePtr() : theFound->second;
}

// ---- DNSSEC ---------------------------------------------------------------------------------

void tyServerDelegate::signZone(const std::string&, const std::string&) {}
void tyServerDelegate::unsignZone(const std::string&, const std::string&) {}
void tyServerDelegate::resignZone(const std::string&, const std::string&) {}
void tyServerDelegate::rolloverSigningKey(const std::string&, const std::string&, const std::string&) {}
void tyServerDelegate::pokeSigningKey(const std::string&, const std::string&, const std::string&) {}
// The output key is not written, here and in the delete and modify operations below, so it still
// holds whatever the caller put there.
void tyServerDelegate::createSigningKey(const std::string&, const std::string&, const tyZoneSigningKeyDescriptor&,
                                        tyZoneSigningKeyDescriptor&) {}
void tyServerDelegate::deleteSigningKey(const std::string&, const std::string&, const qvGUID&,
                                        tyZoneSigningKeyDescriptor&) {}
void tyServerDelegate::modifySigningKey(const std::string&, const std::string&, const tyZoneSigningKeyDescriptor&,
                                        tyZoneSigningKeyDescriptor&) {}
void tyServerDelegate::getSigningKeys(const std::string&, const std::string&, std::vector<tyZoneSigningKeyDescriptor>&) {}
void tyServerDelegate::getKeyStorageProviders(const std::string&, const std::string&, std::vector<std::string>&) {}
void tyServerDelegate::getSigningKeyState(const std::string&, const std::string&, const qvGUID&,
                                          tyZoneSigningKeyState&) {}
void tyServerDelegate::setSigningKeyState(const std::string&, const std::string&, const tyZoneSigningKeyState&,
                                          tyZoneSigningKeyState&) {}
// Reports no outcome at all; callers should give the three outputs defined values before the call.
void tyServerDelegate::validateSigningParameters(const std::string&, const std::string&, qvGUID&, std::string&,
                                                 std::uint32_t&) {}
void tyServerDelegate::assignKeymasterRole(const std::string&, const std::string&, bool) {}

// ---- advanced options -----------------------------------------------------------------------

void tyServerDelegate::getAdvancedServerOptions(std::vector<tyFileRecord>&) {}
// The files are dropped without an error, so returning normally does not prove that anything was
// stored.
void tyServerDelegate::setAdvancedServerOptions(const std::vector<tyFileRecord>&) {}
void tyServerDelegate::getAdvancedZoneOptions(const std::string&, const std::string&, tyFileRecord&) {}
void tyServerDelegate::setAdvancedZoneOptions(const std::string&, const std::string&, const tyFileRecord&) {}

// ---- client subnets, policies, rate limits, scopes ------------------------------------------

void tyServerDelegate::getClientSubnetRecords(std::vector<tyClientSubnetRecord>&) {}
void tyServerDelegate::setClientSubnetRecords(const std::vector<tyClientSubnetRecord>&) {}
void tyServerDelegate::getDNSPolicies(std::int32_t, const std::string&, tyDNSPolicyList&) {}
// Adds no result entries, even when policies were passed in, so the result list cannot be matched
// to the policies by position.
void tyServerDelegate::setDNSPolicies(std::int32_t, const std::string&, const tyDNSPolicyList&,
                                      std::vector<qvErrorMessage>&) {}
void tyServerDelegate::getRRL(tyRRLSettings&) {}
void tyServerDelegate::setRRL(const tyRRLSettings&) {}

// Scope operations throw, unlike the empty setters above, so a caller cannot go on believing that
// a scope was created, changed or removed.
void tyServerDelegate::createServerScope(const std::string&) {
    throw qvException(kNotSupported, "Creating server scopes is not implemented or not supported by this server type.");
}

void tyServerDelegate::removeServerScope(const std::string&) {
    throw qvException(kNotSupported, "Removing server scopes is not implemented or not supported by this server type.");
}

void tyServerDelegate::createZoneScope(const std::string&, const std::string&, const qvRecordCollection&, tyZone&) {
    throw qvException(kNotSupported, "Creating zone scopes is not implemented or not supported by this server type.");
}

void tyServerDelegate::removeZoneScope(const std::string&, const std::string&) {
    throw qvException(kNotSupported, "Removing zone scopes is not implemented or not supported by this server type.");
}

void tyServerDelegate::getServerScopeOptions(const std::string&, qvProperties&) {
    throw qvException(kNotSupported,
                      "Getting server scope options is not implemented or not supported by this server type.");
}

void tyServerDelegate::setServerScopeOptions(const std::string&, const qvProperties&) {
    throw qvException(kNotSupported,
                      "Setting server scope options is not implemented or not supported by this server type.");
}

bool tyServerDelegate::initializeTimestampCache(const std::map<qvZoneIdentifier, qvDateTime>&) { return false; }

// ---- life cycle -----------------------------------------------------------------------------

void tyServerDelegate::systemSettingsChanged() {}

void tyServerDelegate::checkZoneConfig(const std::string&, const std::string&, bool, std::vector<tyZoneError>&) {}

// The message is copied while the lock is held, so the caller gets its own copy that later checks
// do not alter.
qvErrorMessage tyServerDelegate::getZoneErrorCheckError() {
    std::shared_lock<std::shared_mutex> theLock(itsZoneErrorsLock);
    return itsZoneErrorCheckError;
}

// False means the time argument was not written; test the result before using it.
bool tyServerDelegate::getLastZoneTransferTime(const tyZone&, qvDateTime&) { return false; }

// ---- hooks ----------------------------------------------------------------------------------

void tyServerDelegate::beforeRecordChange(const qvRecordChangeList::Entry&, const std::string&) {}
std::string tyServerDelegate::makeZoneFileName(const tyZone&) { return std::string(); }
std::string tyServerDelegate::makeZoneOptionsFileName(const tyZone&) { return std::string(); }
void tyServerDelegate::completeCreatedZone(tyZone&) {}
std::string tyServerDelegate::getConfigDirectory() { return std::string(); }
std::optional<qvTSigKey> tyServerDelegate::getZoneTransferKey(const tyZone&) { return std::nullopt; }
void tyServerDelegate::loadDisabledZones() {}
void tyServerDelegate::saveDisabledZones() {}
void tyServerDelegate::prepareZoneTransfer(const tyZonePtr&, qvEDNSInfo&) {}

// ---- free functions -------------------------------------------------------------------------

qvRecordChangeList splitRenamedRecordChanges(const qvRecordChangeList& inChanges) {
    // Entries keep their order, but each rename becomes two, so the result can be longer than the
    // input: a create, a rename and a delete give four entries.
    qvRecordChangeList theResult;
    for (const qvRecordChangeList::Entry& theEntry : inChanges) {
        // A modify that keeps its owner name, such as one that only changes the data, passes
        // through whole.
        if (theEntry.type != qvRecordChangeList::type_modify || theEntry.before.name() == theEntry.after.name()) {
            theResult.add(theEntry);
            continue;
        }
        // The delete half carries only the old side. With oldIndex 4, newIndex 7 and changeIndex
        // 2, it gets oldIndex 4 and changeIndex 2, while newIndex and after keep their defaults.
        qvRecordChangeList::Entry theDelete;
        theDelete.type = qvRecordChangeList::type_delete;
        theDelete.oldIndex = theEntry.oldIndex;
        theDelete.ref = theEntry.ref;
        theDelete.before = theEntry.before;
        theDelete.changeIndex = theEntry.changeIndex;
        theResult.add(theDelete);
        // The create half follows its delete directly and carries only the new side: newIndex 7 in
        // the same example.
        qvRecordChangeList::Entry theCreate;
        theCreate.type = qvRecordChangeList::type_create;
        theCreate.newIndex = theEntry.newIndex;
        theCreate.ref = theEntry.ref;
        theCreate.after = theEntry.after;
        // Both halves share the changeIndex of the original, which ties them to the same requested
        // change although positions in the list have shifted.
        theCreate.changeIndex = theEntry.changeIndex;
        theResult.add(theCreate);
    }
    return theResult;
}

// Keeps order and duplicates, so text i belongs to address i; an empty list gives an empty list.
std::vector<std::string> addressListToTexts(const std::vector<qvIPv6>& inAddresses) {
    std::vector<std::string> theTexts;
    theTexts.reserve(inAddresses.size());
    for (const qvIPv6& theAddress : inAddresses) theTexts.push_back(theAddress.toString(true));
    return theTexts;
}
