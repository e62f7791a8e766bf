// Zone options as properties and as the zone statement's own text. Every change is checked by
// named-checkconf, followed by a reconfigure, and ends with the zone's descriptor rebuilt from the
// new statement. A dynamic zone that becomes static is frozen first and its statement changed
// only once named has written its journal into the zone file, which is all a static zone is read
// from; it is thawed when the change is made or has failed.

#include "bind/tyBIND9Delegate.h"

#include "bind/tyNamedUtils.h"

#include "dns/qvResourceRecord.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"
#include "parser/qvMasterFileParser.h"
#include "runtime/qvThread.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>

using json = nlohmann::json;

namespace ty {

namespace {

// Reads and changes a zone's statement in two forms: as a property list, and as raw text guarded
// by the configuration's modification time. A property change becomes JSON and is first tried on
// the model without a commit. That shows whether the zone stops being dynamic and so picks the
// path: freeze, wait for the serial in the file, commit, reconfigure and thaw, or simply commit
// and reconfigure. itsMutex guards the model, itsZonesLock the map of descriptors, which is
// brought up to date last.
constexpr const char* kDescriptiveKeys[] = {"zoneType", "serverType", "dependentZones", "sharedZoneFile", "sourceZone",
                                            "AdvancedOptions"};
// Options that travel as one tab-separated string in the properties but as an array in the JSON;
// setZoneOptions splits them.
constexpr const char* kListOptions[] = {"allow-transfer", "allow-query",      "allow-update", "allow-notify",
                                        "also-notify",    "forwarders",       "masters",      "server-addresses",
                                        "server-names",   "update-policy"};

std::string displayNames(const std::set<qvZoneIdentifier>& inZones) {
    std::string theText;
    for (const qvZoneIdentifier& theZone : inZones) {
        if (!theText.empty()) theText += '\t';
        theText += theZone.displayName();
    }
    return theText;
}

// Each tab separates, so "a\tb" gives two entries and a tab at the end gives an empty last one. An
// empty text would give one empty entry, but setZoneOptions has turned empty values into null
// before it calls this.
json splitAtTabs(const std::string& inText) {
    json theList = json::array();
    std::size_t theStart = 0;
    for (std::size_t theTab; (theTab = inText.find('\t', theStart)) != std::string::npos; theStart = theTab + 1)
        theList.push_back(inText.substr(theStart, theTab - theStart));
    theList.push_back(inText.substr(theStart));
    return theList;
}

// Only a regular file below the working directory is removed: the zone's file name comes from
// the configuration, and a link must never take the removal elsewhere.
void removeBesideZoneFile(const std::string& inPath, const std::string& inDirectory) {
    std::error_code theError;
    // symlink_status looks at the link itself and not at its target, so a link is not a regular
    // file here and is left alone.
    const std::filesystem::file_status theStatus = std::filesystem::symlink_status(inPath, theError);
    if (theError || !std::filesystem::is_regular_file(theStatus)) return;
    // The resolved parent has neither ".." nor links left, so the comparison below works on the
    // real directory and not on its spelling.
    const std::filesystem::path theParent = std::filesystem::canonical(std::filesystem::path(inPath).parent_path(), theError);
    if (theError || inDirectory.empty()) return;
    const std::filesystem::path theBase = std::filesystem::canonical(inDirectory, theError);
    if (theError) return;
    const std::string theParentText = theParent.string() + "/";
    std::string theBaseText = theBase.string();
    // The closing slash makes the prefix test stop at a directory boundary: "/var/named2/" does
    // not begin with "/var/named/", though it does begin with "/var/named". A base of "/" already
    // has its slash.
    if (theBaseText.back() != '/') theBaseText += '/';
    if (theParentText.compare(0, theBaseText.size(), theBaseText) != 0) return;
    std::filesystem::remove(inPath, theError);
}

// Of an operation's rndc deadline, what the wait for a frozen zone's file leaves to the commands
// after it (the reconfigure and the thaw, or the thaw alone): a file that takes long must not
// keep the zone frozen.
constexpr std::uint32_t kShareAfterDumpWait = 4;
// How often the zone file is looked at while named writes it.
constexpr std::uint32_t kDumpPollMilliseconds = 50;

// Accepts only a complete unsigned 32-bit decimal number: "4294967295" passes, while "4294967296",
// "12a", "-1" and an empty text give no value. So a damaged serial is not mistaken for a real one.
std::optional<std::uint32_t> serialNumber(const std::string& inText) {
    std::uint32_t theValue = 0;
    const char* theEnd = inText.data() + inText.size();
    const auto [thePosition, theError] = std::from_chars(inText.data(), theEnd, theValue);
    if (inText.empty() || theError != std::errc() || thePosition != theEnd) return std::nullopt;
    return theValue;
}

// The serial of the zone file's SOA record; none while the file cannot be read or holds none.
// named writes a zone file through a new file renamed over it: a read sees one file whole.
std::optional<std::uint32_t> zoneFileSerial(const std::string& inFile, const std::string& inZone) {
    try {
        qvMasterFileParser theParser(inFile, inZone, false, true);
        theParser.itsKeepComments = false;
        theParser.itsParseDisabledRecords = false;
        for (;;) {
            qvResourceRecord theRecord;
            if (!theParser.readRecord(theRecord)) return std::nullopt;
            // A disabled SOA record is passed over. Data fields count from 0, so field 2 is the
            // serial, after the primary server and the mailbox.
            if (theRecord.type() == kSOARecord && theRecord.isEnabled())
                return serialNumber(theRecord.getDataField(2, false));
        }
    } catch (const std::exception&) {
        // An unreadable file counts as "no serial yet", which lets the loop in freezeIntoZoneFile
        // look again until its time is up.
        return std::nullopt;
    }
}

std::string serialText(const std::optional<std::uint32_t>& inSerial) {
    return inSerial ? std::to_string(*inSerial) : std::string("none");
}

}  // namespace

// Picks a key from the most specific to the most general: the zone's own transfer key, then a key
// of the zone's view, compared without regard to case, then a key that belongs to no view. Without
// any of them there is no value.
std::optional<qvTSigKey> BIND9Delegate::getDefaultUpdateKey(const tyZone& inZone) {
    if (std::optional<qvTSigKey> theKey = getZoneTransferKey(inZone)) return theKey;
    const auto theInfo = getNamedServerInfo();
    for (const auto& [theScope, theKey] : theInfo->itsKeys)
        if (!theScope.first.empty() && qvStringUtils::equalStringNoCase(theScope.first, inZone.getZoneID().view()))
            return theKey;
    for (const auto& [theScope, theKey] : theInfo->itsKeys)
        if (theScope.first.empty()) return theKey;
    return std::nullopt;
}

// Swaps the pointer and leaves the old descriptor as it is, so whoever still holds it can go on
// reading. A zone that is not in the map is an error and is not added, so a zone deleted in the
// meantime does not come back.
void BIND9Delegate::replaceZoneEntry(const qvZoneIdentifier& inZone, const tyZonePtr& inDescriptor) {
    std::unique_lock theLock(itsZonesLock);
    const auto theEntry = itsZones.find(inZone);
    if (theEntry == itsZones.end()) throw qv::ex::Exception<288>("Item not found.");
    theEntry->second = inDescriptor;
}

// Takes what the statement says from the model and what it cannot say from the old descriptor.
// Call it after a committed change: it reads the model as it stands and does not parse again.
void BIND9Delegate::rebuildZoneEntry(const qvZoneIdentifier& inZone) {
    qvBIND9Config& theConfig = requireConfig();
    // The lambda holds the model's lock for the search alone; it is released before
    // replaceZoneEntry takes the lock of the map.
    tyZone theZone = [&] {
        qvStMutex theLock(&itsMutex);
        return theConfig.findZone(inZone);
    }();
    // What only the reading of the zone files learns stays with the zone until the next read.
    if (const tyZonePtr theOld = lookupZone(inZone)) {
        theZone.setSharedZoneFileZones(theOld->getSharedZoneFileZones());
        theZone.setSourceZone(theOld->getSourceZone());
        theZone.setDependentZones(theOld->getDependentZones());
        theZone.setEnabled(theOld->getEnabled());
    }
    replaceZoneEntry(inZone, std::make_shared<const tyZone>(std::move(theZone)));
}

// Collects the options from the statement, if the zone has one, and adds values that describe the
// zone. Those in kDescriptiveKeys are for the reader only; setZoneOptions drops them when the list
// comes back.
void BIND9Delegate::getZoneOptions(const std::string& inView, const std::string& inZone, qvProperties& outOptions) {
    const tyZonePtr theZone = getExistingZone(inView, inZone);
    const qvZoneIdentifier& theID = theZone->getZoneID();
    qvBIND9Config& theConfig = requireConfig();
    {
        qvStMutex theLock(&itsMutex);
        theConfig.parse(false);
    }
    std::pair<qvDate, qvTime> theModification;
    {
        qvStMutex theLock(&itsMutex);
        if (theConfig.hasZone(theID)) jsonToProperties(theConfig.getZoneStatement(theID), outOptions, std::string());
        theModification = theConfig.getLastModification();
    }
    if (theZone->getZoneType() == zt_include)
        outOptions.setValue("file", namedUtils::relativePath(theZone->getZoneFile(), getNamedServerInfo()->itsDirectory));
    // The cast makes the subtraction signed: a day number below 36524 gives a negative value
    // instead of wrapping around.
    outOptions.setValue("modDate", std::to_string(static_cast<std::int64_t>(theModification.first.getDayNumber()) - 36524));
    outOptions.setValue("modTime", std::to_string(theModification.second.toMilliseconds()));

    // For a dynamic zone with a key of its own, the allow-update option already read wins, and
    // only without it is the text built from the key, as "key k1" for a key k1. Other zones are
    // offered the default key, if there is one.
    const std::string& theUpdateKey = theZone->getAuxText1();
    if (theZone->getIsDynamic() && !theUpdateKey.empty()) {
        std::string theAllowUpdate;
        outOptions.setValue("allow-update-key",
                            outOptions.getValue("allow-update", theAllowUpdate) ? theAllowUpdate : "key " + theUpdateKey);
    } else if (const std::optional<qvTSigKey> theKey = getDefaultUpdateKey(*theZone)) {
        outOptions.setValue("allow-update-key", "key " + theKey->getName());
    }

    outOptions.setValue("zoneType", std::to_string(theZone->getZoneType()));
    if (theZone->getIsRPZ()) outOptions.setValue("rpz", "1");
    outOptions.setValue("serverType", std::to_string(itsServerInfo.serverType));
    if (!theZone->getDependentZones().empty())
        outOptions.setValue("dependentZones", displayNames(theZone->getDependentZones()));
    if (!theZone->getSharedZoneFileZones().empty())
        outOptions.setValue("sharedZoneFile", displayNames(theZone->getSharedZoneFileZones()));
    if (!theZone->getSourceZone().name().empty())
        outOptions.setValue("sourceZone", theZone->getSourceZone().displayName());
    // Editing the raw statement is offered only where named-checkconf is at hand to check it and
    // the zone is not of the include type.
    outOptions.setValue("AdvancedOptions", itsCheckconf && theZone->getZoneType() != zt_include ? "1" : "0");
}

// Undoes the flattening of getZoneOptions: descriptive keys go, tab-separated lists become arrays,
// and "rpz" becomes a boolean. The result goes to applyZoneOptions, which does the actual change.
void BIND9Delegate::setZoneOptions(const std::string& inView, const std::string& inZone, const qvProperties& inOptions,
                                   bool) {
    const tyZonePtr theZone = getExistingZone(inView, inZone);
    qvProperties theOptions(inOptions);
    for (const char* theKey : kDescriptiveKeys) theOptions.removeKey(theKey);
    json theJson = json::object();
    for (std::int32_t i = 0; i < theOptions.getCount(); ++i) {
        std::string theKey, theValue;
        theOptions.getAt(i, theKey, theValue);
        // An empty value becomes null and not an empty string, which keeps "no value" apart from a
        // text in the JSON handed on.
        theJson[theKey] = theValue.empty() ? json() : json(theValue);
    }
    for (const char* theKey : kListOptions) {
        const auto theMember = theJson.find(theKey);
        if (theMember != theJson.end() && theMember->is_string()) *theMember = splitAtTabs(theMember->get<std::string>());
    }
    const auto theRPZ = theJson.find("rpz");
    // A null stays null here; of the texts only "1" means true, so "0" and "true" both come out as
    // false.
    if (theRPZ != theJson.end() && theRPZ->is_string()) *theRPZ = theRPZ->get<std::string>() == "1";
    applyZoneOptions(theZone->getZoneID(), theJson);
}

// Edits the statement and reports whether the zone was and is dynamic and which file it uses
// before and after. Without inCommit it is a rehearsal: the same edit is made in memory, judged
// and reverted, and nothing is written.
BIND9Delegate::ZoneStatementChange BIND9Delegate::changeZoneStatement(const qvZoneIdentifier& inZone,
                                                                      const json& inJson, bool inCommit) {
    qvBIND9Config& theConfig = requireConfig();
    qvStMutex theLock(&itsMutex);
    try {
        theConfig.parse(false);
        if (!theConfig.hasZone(inZone))
            throw qv::ex::Exception<276>(fmt::format("Zone \"{}\" does not exist", inZone.name()));
        ZoneStatementChange theChange;
        // Has to be read before setZoneStatement, as the edit may take the update key away.
        theChange.itsWasDynamic = theConfig.hasUpdateKey(inZone);
        theChange.itsFileBefore = theConfig.findZone(inZone).getZoneFile();
        theConfig.setZoneStatement(inZone, inJson);
        if (inCommit) commitAndCheck(theConfig, false);
        // The edited tree tells as well as the committed one.
        theChange.itsIsDynamic = theConfig.hasUpdateKey(inZone);
        if (theConfig.hasZone(inZone)) theChange.itsFileAfter = theConfig.findZone(inZone).getZoneFile();
        // The rehearsal must leave no trace, or the next commit would write it.
        if (!inCommit) theConfig.revertChanges();
        return theChange;
    } catch (const std::exception&) {
        theConfig.revertChanges();
        throw;
    }
}

void BIND9Delegate::applyZoneOptions(const qvZoneIdentifier& inZone, const json& inJson) {
    // Freezing, the wait for the zone file, reconfiguring and thawing wait for named together.
    const RndcDeadline theDeadline(*this);
    // The rehearsal comes first because the freeze has to happen before the statement is changed,
    // and only the edited statement tells whether a freeze is needed.
    const ZoneStatementChange theJudged = changeZoneStatement(inZone, inJson, false);
    if (theJudged.itsWasDynamic && !theJudged.itsIsDynamic) {
        freezeIntoZoneFile(inZone, theJudged.itsFileBefore);
        try {
            // Makes the edit a second time, now on a fresh parse, since the rehearsal was
            // reverted.
            changeZoneStatement(inZone, inJson, true);
            reconfig(true);
        } catch (...) {
            // The zone must not stay frozen after a failure, whether the check refused the
            // statement or named the reconfigure.
            thawZone(inZone.name(), inZone.view());
            throw;
        }
        thawZone(inZone.name(), inZone.view());
    } else {
        const ZoneStatementChange theChange = changeZoneStatement(inZone, inJson, true);
        // Only a step from static to dynamic drops the journal. A zone that was dynamic before
        // keeps it, because it may hold updates that are not in the zone file yet.
        if (!theChange.itsWasDynamic && theChange.itsIsDynamic && !theChange.itsFileAfter.empty()) {
            // A journal of an earlier dynamic life would be replayed over the file's records.
            const std::string theDirectory = getNamedServerInfo()->itsDirectory;
            removeBesideZoneFile(theChange.itsFileAfter + ".jnl", theDirectory);
            removeBesideZoneFile(theChange.itsFileAfter + ".log", theDirectory);
        }
        // Comes after the removal, so that named does not find the old journal when it takes up
        // the zone as dynamic.
        reconfig(true);
    }
    rebuildZoneEntry(inZone);
}

// On return the zone is frozen, its file holds the serial that named serves, and the caller has to
// thaw it. If anything fails after the freeze, the zone is thawed here and the error passed on, so
// the caller must not thaw it then.
void BIND9Delegate::freezeIntoZoneFile(const qvZoneIdentifier& inZone, const std::string& inZoneFile) {
    freezeZone(inZone.name(), inZone.view());
    try {
        // Frozen, the zone takes no more updates: what named serves now is what the file must hold.
        qvProperties theStatus;
        try {
            makeRNDC()->zoneStatus(inZone.name(), inZone.view(), theStatus);
        } catch (const std::exception& theError) {
            throw qvException(4693, "Unable to learn the serial that named serves of the zone \"$z\". $e", 'z',
                              inZone.displayName(), 'e', std::string(theError.what()));
        }
        const std::optional<std::uint32_t> theServed = serialNumber(theStatus.getValue("serial"));
        if (!theServed)
            throw qvException(4693, "Unable to learn the serial that named serves of the zone \"$z\". $e", 'z',
                              inZone.displayName(), 'e', std::string("named told none."));
        // named answers the freeze while it still writes the file.
        const std::uint32_t theKept = rndcTimeout() / kShareAfterDumpWait;
        // Outside a qvThread there is no stop event, and the wait below simply runs its time.
        qvThread* const theThread = qvThread::getCurrentThread();
        std::optional<std::uint32_t> theInFile;
        for (;;) {
            theInFile = zoneFileSerial(inZoneFile, inZone.name());
            // Compares for equality and not for "at least": serials wrap around, and a frozen
            // zone's serial does not move on. A file without a readable serial does not match, as
            // theServed is known to hold a value.
            if (theInFile == theServed) return;
            const std::uint32_t theLeft = RndcDeadline::left(rndcTimeout());
            // Of a limit of 60000 milliseconds 15000 are kept back, so the wait ends once that
            // much or less is left. The check also keeps the subtraction below from wrapping.
            if (theLeft <= theKept) break;
            // Sleeps for the poll interval or for what remains of the wait, if that is shorter:
            // with 15020 left and 15000 kept back it is 20 milliseconds. The stop event ends the
            // sleep early, and the next line then leaves through the handler that thaws the zone.
            qvThread::waitForEvent(static_cast<int>(std::min(kDumpPollMilliseconds, theLeft - theKept)),
                                   theThread ? theThread->getStopEvent() : nullptr);
            qvThread::throwIfStopRequested();
        }
        throw qvException(4693,
                          "named has not written the changes of the zone \"$z\" into its zone file \"$f\" in time "
                          "($s): the zone stays dynamic.",
                          'z', inZone.displayName(), 'f', inZoneFile, 's',
                          fmt::format("serial {} served, {} in the file", *theServed, serialText(theInFile)));
    } catch (...) {
        thawZone(inZone.name(), inZone.view());
        throw;
    }
}

// Hands out the statement's text with the modification time of the configuration, which the caller
// has to give back unchanged to setAdvancedZoneOptions. Text and time are read under one lock, so
// they belong together. A zone without a statement gives an empty text.
void BIND9Delegate::getAdvancedZoneOptions(const std::string& inView, const std::string& inZone, tyFileRecord& outFile) {
    const tyZonePtr theZone = getExistingZone(inView, inZone);
    const qvZoneIdentifier& theID = theZone->getZoneID();
    qvBIND9Config& theConfig = requireConfig();
    {
        qvStMutex theLock(&itsMutex);
        theConfig.parse(false);
    }
    qvStMutex theLock(&itsMutex);
    outFile.value = theConfig.hasZone(theID) ? theConfig.getZoneStatementText(theID) : std::string();
    const auto [theDate, theTime] = theConfig.getLastModification();
    outFile.itsModDate = theDate;
    outFile.itsModTime = theTime;
}

// Replaces the statement's text if the configuration is still the one the text was read from.
void BIND9Delegate::setAdvancedZoneOptions(const std::string& inView, const std::string& inZone,
                                           const tyFileRecord& inFile) {
    const tyZonePtr theZone = getExistingZone(inView, inZone);
    const qvZoneIdentifier& theID = theZone->getZoneID();
    qvBIND9Config& theConfig = requireConfig();
    std::pair<qvDate, qvTime> theModification;
    {
        qvStMutex theLock(&itsMutex);
        theConfig.parse(false);
        theModification = theConfig.getLastModification();
    }
    // The time is that of the whole configuration and not of the one zone: a change to another
    // zone between reading and writing also leads to this refusal, and the caller has to read
    // again.
    if (inFile.itsModDate.getDayNumber() != theModification.first.getDayNumber() ||
        inFile.itsModTime.toMilliseconds() != theModification.second.toMilliseconds())
        throw qvException(4642, "The server contains a newer version of zone options for zone \"$z\".", 'z', theID.name());
    {
        qvStMutex theLock(&itsMutex);
        try {
            if (theConfig.hasZone(theID)) theConfig.setZoneStatementText(theID, inFile.value);
            commitAndCheck(theConfig, false);
        } catch (const std::exception&) {
            theConfig.revertChanges();
            throw;
        }
    }
    // Runs after the lock is released, so others can use the model while named reads its
    // configuration. If it throws, the descriptor is not rebuilt.
    reconfig(true);
    rebuildZoneEntry(theID);
}

}  // namespace ty
