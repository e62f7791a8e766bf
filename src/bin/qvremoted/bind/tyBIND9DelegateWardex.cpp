// The Wardex feeds on the local named: slave response-policy zones that transfer from the feed's
// servers, signed with the key the central server hands over, which lives with the feed's server
// statements in an include file of its own. A level taken away is first only disabled in the
// response-policy statement; its zone goes for good at a clean-up a quarter of an hour later, so
// that a level given back soon after is not transferred again from scratch.

#include "bind/tyBIND9Delegate.h"

#include "dns/qvDNSMessage.h"
#include "dns/qvDNSNameUtils.h"
#include "foundation/qvException.h"
#include "foundation/qvFileIdentity.h"
#include "foundation/qvLog.h"
#include "foundation/qvStream.h"
#include "foundation/qvStringUtils.h"

#include <fmt/format.h>
#include <openssl/crypto.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace ty {

namespace {

// Keeps response-policy zones fed by a remote source in step with the levels asked for. One path
// writes the key file, includes it in the configuration and reconfigures named; it belongs first,
// since the zones' transfers are signed with that key. The other splits old and new levels into
// zones to create, to change and to disable, and edits the configuration model in short steps that
// commit or revert. itsMutex guards the model and the key file, itsZonesLock the map of zone
// descriptors. Disabling a level stamps itsLastFeedCleanup, which the clean-up consults before it
// deletes zones for good.
constexpr const char* kIncludeFileName = "brindlemark-wardex.inc";
// Doubles as the mark of a level that was taken away: updateWardexFeeds looks for it to revive a
// zone in place, and cleanupDisabledWardexZones to find the zones it may delete.
constexpr ResponsePolicyAction kFeedDisabled = 8;
// Stands in when the settings give a refresh time of 0.
constexpr std::uint32_t kDefaultRefreshSeconds = 300;

// Wipes the text it guards when it goes: the include file's text holds the feed's secret.
struct WipedText {
    std::string itsText;
    ~WipedText() {
        if (!itsText.empty()) OPENSSL_cleanse(itsText.data(), itsText.size());
    }
};

// Whole groups of four from the standard alphabet, "=" only as padding of the last group.
bool isBase64(const std::string& inText) {
    // An empty secret is refused here too, although its length is a multiple of four.
    if (inText.empty() || inText.size() % 4 != 0) return false;
    std::size_t thePadding = 0;
    for (std::size_t i = 0; i < inText.size(); ++i) {
        const char c = inText[i];
        if (c == '=') {
            ++thePadding;
            continue;
        }
        const bool theLetter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                               c == '+' || c == '/';
        // A letter after padding fails, so "ab=c" is refused at the "c"; "ab==" and "abc=" pass.
        if (!theLetter || thePadding != 0) return false;
    }
    // Catches a last group with too little data: "a===" gets through the loop with a padding count
    // of 3 and fails here.
    return thePadding <= 2;
}

// The key's texts go into a key statement unquoted checks would not see: a quote in any of
// them would end the statement and let anything in.
void checkKey(const qvWardexKey& inKey) {
    if (!isValidDomainName(inKey.name, kDomainAllowFinalDot))
        throw qv::ex::Exception<2049>(fmt::format("\"{}\" is not a legal name for the Wardex key", inKey.name));
    const auto& theAlgorithms = qvTSigKey::strToAlgorithmMap();
    // The lookup is made in lower case, so the spelling's case does not matter here; includeText
    // writes the algorithm as it was given.
    if (theAlgorithms.find(qvStringUtils::toLower(inKey.algorithm)) == theAlgorithms.end())
        throw qvException(272, "Algorithm $k is not supported", 'k', inKey.algorithm);
    if (!isBase64(inKey.secret.text()))
        throw qv::ex::Exception<2049>(std::string("The secret of the Wardex key is not valid Base64"));
}

// Readable by named's group and no one else: the file holds a secret. The model's mutex, which
// every other write of a configuration file holds too, keeps them apart: what is left of the
// file's temporaries was a killed write's.
bool replaceIncludeFile(qvMemMutex& inModelMutex, const std::string& inPath, const std::string& inText,
                        const std::string& inConfigFile) {
    struct stat theConfig {};
    // The file takes over the group of the main configuration file, which named has to read as
    // well. If that file cannot be examined the group is -1, which chown understands as "leave
    // unchanged".
    const gid_t theGroup = ::stat(inConfigFile.c_str(), &theConfig) == 0 ? theConfig.st_gid : static_cast<gid_t>(-1);
    qvStMutex theLock(&inModelMutex);
    qvStream::removeStaleTemporaries(inPath);
    return qvStream::writeFileReplacing(inPath, inText, 0640, theGroup) == 0;
}

// Builds the key statement first and then one server statement for each feed server, which refers
// to the key by name. The doubled braces are fmt's escape for literal ones. The result holds the
// secret in clear, so the caller keeps it in a WipedText.
std::string includeText(const qvWardexKey& inKey, const std::vector<qvIPv6>& inFeedServers) {
    std::string theText = "# Brindlemark Wardex\n";
    theText += fmt::format("key \"{}\" {{\n\talgorithm \"{}\";\n\tsecret \"{}\";\n}};\n\n", inKey.name,
                           inKey.algorithm, inKey.secret.text());
    for (const qvIPv6& theServer : inFeedServers)
        theText += fmt::format("server {} {{ keys {}; }};\n", theServer.isSet() ? theServer.toString(true) : std::string(),
                               inKey.name);
    return theText;
}

// A code past the level table would make an empty zone name: the root zone as a slave.
void checkLevels(const std::set<qvWardexLevel>& inLevels) {
    for (const qvWardexLevel theLevel : inLevels)
        if (theLevel >= kWardexLevelCount)
            throw qv::ex::Exception<2049>(fmt::format("{} is no Wardex level", static_cast<unsigned>(theLevel)));
}

bool isFeedName(const std::string& inName) {
    for (qvWardexLevel theLevel = 0; theLevel < kWardexLevelCount; ++theLevel)
        if (inName == wardexZoneName(theLevel)) return true;
    return false;
}

}  // namespace

// All three conditions count: a slave response-policy zone of another provider fails on its name,
// and a zone that merely bears a feed's name fails on its type or its flag. The clean-up relies on
// this to leave other zones alone.
bool BIND9Delegate::isWardexZone(const tyZone& inZone) {
    return inZone.getZoneType() == zt_slave && inZone.getIsRPZ() && isFeedName(inZone.getZoneID().name());
}

bool BIND9Delegate::hasWardexZone() const { return anyZoneMatches(&BIND9Delegate::isWardexZone); }

// Brings the key to named in three steps: write the include file unless the present one will do,
// make sure the configuration includes it, and reconfigure if either step changed something. The
// key is checked before the first write, so a bad one leaves the file as it was.
void BIND9Delegate::writeWardexIncludeFile(const qvWardexKey& inKey, const qvDateTime& inKeyTime,
                                           const std::vector<qvIPv6>& inFeedServers) {
    qvBIND9Config& theConfig = requireConfig();
    checkKey(inKey);
    std::string thePath;
    {
        qvStMutex theLock(&itsMutex);
        thePath = theConfig.fullPath(kIncludeFileName);
    }
    bool theKept = false;
    if (qvStream::fileExist(thePath)) {
        const qvStream::FileTime theTime = qvStream::getFileDateTime(thePath);
        struct stat theStat {};
        // The file is kept if it is no older than the key and not empty. The size matters because
        // clearWardexIncludeFile leaves an empty file with a fresh time: with a key of 10:00 and a
        // file emptied at 10:05, the time alone would pass and the key would never be written.
        theKept = theTime.valid && qvDateTime(theTime.date, theTime.time) >= inKeyTime &&
                  ::stat(thePath.c_str(), &theStat) == 0 && theStat.st_size > 0;
    }
    if (!theKept) {
        // Lives in this block only, so the text is wiped as soon as the file is written, and also
        // when the throw below leaves the block.
        const WipedText theText{includeText(inKey, inFeedServers)};
        if (!replaceIncludeFile(itsMutex, thePath, theText.itsText, getConfigFileName()))
            throw qvException(1793, "Failed to create Wardex include file for BIND configuration.");
    }
    bool theAdded = false;
    {
        qvStMutex theLock(&itsMutex);
        try {
            theConfig.parse(false);
            theAdded = theConfig.addInclude(thePath);
            commitAndCheck(theConfig, false);
        } catch (const qvException& theError) {
            // Takes the edit out of the model again, so that a later commit by another operation
            // does not carry the failed include along.
            theConfig.revertChanges();
            logRaw(2, fmt::format("Error when adding Wardex to the BIND config: {}", theError.what()));
            throw qvException(1541, "Failed to add Wardex include file to the BIND configuration.");
        }
    }
    // With the include already in place and the file kept, named has nothing new to read. A
    // rewritten file needs the reconfigure even if the include was there before.
    if (!theAdded && theKept) return;
    try {
        reconfig(true);
    } catch (const qvException&) {
        // A key named cannot take must not stay behind for the next reload to trip over.
        replaceIncludeFile(itsMutex, thePath, std::string(), getConfigFileName());
        throw qvException(1793,
                          "The TSIG key for Wardex could not be configured in the DNS server. Check the key "
                          "provided for the Wardex feeds.");
    }
}

// Empties the file instead of removing it: the include statement stays in the configuration, and
// named refuses a configuration whose include file is missing.
void BIND9Delegate::clearWardexIncludeFile() {
    qvBIND9Config& theConfig = requireConfig();
    std::string thePath;
    {
        qvStMutex theLock(&itsMutex);
        thePath = theConfig.fullPath(kIncludeFileName);
    }
    replaceIncludeFile(itsMutex, thePath, std::string(), getConfigFileName());
}

// With no old levels, each level asked for counts as new; one whose zone is still there but
// disabled is switched on again instead of created.
void BIND9Delegate::addWardex(const std::string& inView, const qvWardexSettings& inSettings,
                              const std::vector<qvIPv6>& inFeedServers) {
    updateWardexFeeds(inView, {}, 0, inSettings, inFeedServers);
}

void BIND9Delegate::removeWardex(const std::string& inView, const std::set<qvWardexLevel>& inLevels) {
    updateWardexFeeds(inView, inLevels, 0, qvWardexSettings(), {});
}

void BIND9Delegate::updateWardexFeeds(const std::string& inView, const std::set<qvWardexLevel>& inOldLevels,
                                      std::uint32_t inOldRefreshSeconds, const qvWardexSettings& inSettings,
                                      const std::vector<qvIPv6>& inFeedServers) {
    // The reconfigures below, and those of the methods called from here, share one time limit
    // instead of starting a new one each.
    const RndcDeadline theDeadline(*this);
    qvBIND9Config& theConfig = requireConfig();
    // Both sets are checked before the first change, so a bad level leaves the configuration
    // untouched.
    checkLevels(inOldLevels);
    checkLevels(inSettings.levels);
    std::set<qvWardexLevel> theCreate, theDisable, theUpdate;
    // With old levels {0, 1} and new levels {1, 2}, level 2 is created, level 0 disabled and level
    // 1 updated.
    std::set_difference(inSettings.levels.begin(), inSettings.levels.end(), inOldLevels.begin(), inOldLevels.end(),
                        std::inserter(theCreate, theCreate.end()));
    std::set_difference(inOldLevels.begin(), inOldLevels.end(), inSettings.levels.begin(), inSettings.levels.end(),
                        std::inserter(theDisable, theDisable.end()));
    std::set_intersection(inOldLevels.begin(), inOldLevels.end(), inSettings.levels.begin(), inSettings.levels.end(),
                          std::inserter(theUpdate, theUpdate.end()));
    const auto idOf = [&](qvWardexLevel inLevel) { return qvZoneID(inView, wardexZoneName(inLevel)); };

    // A level given back while its zone is only disabled is switched on again in place.
    bool theMoved = false;
    for (auto theLevel = theCreate.begin(); theLevel != theCreate.end();) {
        const tyZonePtr theZone = lookupZone(idOf(*theLevel));
        if (theZone && theZone->getIsRPZ() && theZone->getRPZActionOverride() == kFeedDisabled) {
            theUpdate.insert(*theLevel);
            theLevel = theCreate.erase(theLevel);
            theMoved = true;
        } else {
            ++theLevel;
        }
    }
    // A revived level may carry an outdated refresh time, so one such level sends the whole update
    // set through the rewrite below, even if the refresh time asked for has not changed.
    const bool theRefresh = theMoved || inOldRefreshSeconds != inSettings.refreshSeconds;
    const std::string theRefreshText =
        std::to_string(inSettings.refreshSeconds == 0 ? kDefaultRefreshSeconds : inSettings.refreshSeconds);
    qvProperties theRefreshOptions;
    // named keeps the refresh interval from the zone's SOA record between these two limits; giving
    // both the same value fixes the interval, whatever the feed's SOA says.
    theRefreshOptions.setValue("min-refresh-time", theRefreshText);
    theRefreshOptions.setValue("max-refresh-time", theRefreshText);

    // One transaction on the model: the fresh parse picks up what is on disk, and a failure in the
    // edit or the check reverts the model before the error goes on. The lock is released between
    // steps, so each edit has to stand on its own.
    const auto modelStep = [&](const std::function<void()>& inEdit) {
        qvStMutex theLock(&itsMutex);
        try {
            theConfig.parse(false);
            inEdit();
            commitAndCheck(theConfig, false);
        } catch (const qvException&) {
            theConfig.revertChanges();
            throw;
        }
    };
    // Descriptors are shared with readers, so a copy is changed and swapped in whole, and a reader
    // that holds the old one does not see it half changed. A zone that has left the map is
    // skipped.
    const auto publish = [&](const qvZoneID& inZone, ResponsePolicyAction inAction, const std::string& inDomain) {
        const tyZonePtr theOld = lookupZone(inZone);
        if (!theOld) return;
        auto theCopy = std::make_shared<tyZone>(*theOld);
        theCopy->setRPZActionOverride(inAction);
        theCopy->setRPZCNAMEDomain(inDomain);
        replaceZoneEntry(inZone, theCopy);
    };

    std::list<qvZoneID> theCreated;
    for (const qvWardexLevel theLevel : theCreate) {
        tyZone theZone;
        theZone.setZoneID(idOf(theLevel));
        theZone.setZoneType(zt_slave);
        theZone.setEnabled(1);
        theZone.setIsRPZ(1);
        theZone.setRPZActionOverride(inSettings.action);
        theZone.setRPZCNAMEDomain(inSettings.cnameDomain);
        theZone.setMasters(inFeedServers);
        std::vector<tyFailedRecordChange> theFailures;
        try {
            createZone(theZone, qvRecordCollection(), false, false, theFailures);
        } catch (const qvException& theError) {
            logRaw(2, fmt::format("Failed to create zone for Wardex feed \"{}\": {}", theZone.getZoneID().name(),
                                  theError.what()));
            // All new levels or none: if one cannot be created, the ones made before it in this
            // call are deleted again. A failure of that deletion is only logged.
            if (!theCreated.empty()) {
                try {
                    deleteZones(theCreated);
                } catch (const qvException& theCleanup) {
                    logRaw(2, fmt::format("Unable to delete the Wardex zones created before: {}", theCleanup.what()));
                }
            }
            // The inner handler has ended by now, so this passes on the error of createZone and
            // not that of the clean-up.
            throw;
        }
        // Noted only after createZone has succeeded, because deleteZones refuses the whole list if
        // one of its zones does not exist.
        theCreated.push_back(theZone.getZoneID());
        setZoneOptions(inView, theZone.getZoneID().name(), theRefreshOptions, false);
    }

    std::list<qvZoneID> theTaken;
    for (const qvWardexLevel theLevel : theUpdate) {
        const qvZoneID theID = idOf(theLevel);
        if (theRefresh) {
            theTaken.push_back(theID);
            continue;
        }
        const tyZonePtr theZone = getExistingZone(inView, theID.name());
        // Without a change of the refresh time, only zones whose action or CNAME domain differs
        // are rewritten; if none does, named is not reconfigured for them.
        if (theZone->getRPZActionOverride() != inSettings.action || theZone->getRPZCNAMEDomain() != inSettings.cnameDomain)
            theTaken.push_back(theID);
    }
    if (!theTaken.empty()) {
        const ResponsePolicySettings thePolicy{inSettings.action, inSettings.cnameDomain};
        // A pass-through entry goes in front of the others: taken out first and written anew.
        if (inSettings.action == kResponsePolicyPassthru)
            modelStep([&] {
                for (const qvZoneID& theID : theTaken) theConfig.removeResponsePolicyEntry(theID);
            });
        for (const qvZoneID& theID : theTaken) modelStep([&] { theConfig.setResponsePolicyEntry(theID, thePolicy); });
        if (theRefresh) {
            const nlohmann::json theOptions = {{"min-refresh-time", theRefreshText}, {"max-refresh-time", theRefreshText}};
            modelStep([&] {
                for (const qvZoneID& theID : theTaken) theConfig.setZoneStatement(theID, theOptions);
            });
        }
        // The descriptors follow after named has taken the change; if this throws, the map keeps
        // the old action.
        reconfig(true);
        for (const qvZoneID& theID : theTaken) publish(theID, inSettings.action, inSettings.cnameDomain);
    }

    if (!theDisable.empty()) {
        std::list<qvZoneID> theZones;
        for (const qvWardexLevel theLevel : theDisable)
            theZones.push_back(getExistingZone(inView, wardexZoneName(theLevel))->getZoneID());
        modelStep([&] {
            for (const qvZoneID& theID : theZones)
                theConfig.setResponsePolicyEntry(theID, ResponsePolicySettings{kFeedDisabled, std::string()});
        });
        reconfig(true);
        for (const qvZoneID& theID : theZones) publish(theID, kFeedDisabled, std::string());
        // Starts the quarter of an hour anew for all disabled zones, those disabled earlier
        // included.
        itsLastFeedCleanup = qvDateTime(true, false);
    }
}

void BIND9Delegate::cleanupDisabledWardexZones() {
    requireConfig();
    // For a level disabled at 10:00, a call at 10:10 compares 09:55 with 10:00 and returns; a call
    // at 10:16 compares 10:01 and goes on.
    if (qvDateTime("-15m") < itsLastFeedCleanup) return;
    std::list<qvZoneID> theZones;
    {
        // The names are collected under the shared lock and the zones deleted after its release,
        // since deleteZones takes the same lock exclusively and would block on it.
        std::shared_lock theLock(itsZonesLock);
        for (const auto& [theID, theZone] : itsZones)
            if (theZone && isWardexZone(*theZone) && !theZone->getIsAbsent() && !theZone->getIsRootHints() &&
                !theZone->getIsDynamic() && theZone->getRPZActionOverride() == kFeedDisabled)
                theZones.push_back(theID);
    }
    if (theZones.empty()) return;
    logRaw(6, fmt::format("Permanently deleting {} Wardex zones.", theZones.size()));
    deleteZones(theZones);
    // The key file serves the feeds of all views, so it is emptied only when the last feed zone is
    // gone.
    if (!hasWardexZone()) clearWardexIncludeFile();
}

// Removes zones from the configuration, the maps and the disk, in that order. The first loop
// checks each zone before anything is changed and notes the zone files, whose names are lost once
// the descriptors are erased.
void BIND9Delegate::deleteZones(const std::list<qvZoneID>& inZones) {
    qvBIND9Config& theConfig = requireConfig();
    std::vector<std::pair<std::string, std::string>> theFiles;
    for (const qvZoneID& theID : inZones) {
        const tyZonePtr theZone = lookupZone(theID);
        if (!theZone || theZone->getIsAbsent())
            throw qvException(4609, "The zone \"$z\" does not exist.", 'z', theID.displayName());
        if (!theZone->getZoneFile().empty() && theZone->getZoneType() != zt_include)
            theFiles.emplace_back(theID.name(), theZone->getZoneFile());
    }
    {
        qvStMutex theLock(&itsMutex);
        try {
            theConfig.parse(false);
            theConfig.removeZones(inZones);
            commitAndCheck(theConfig, false);
        } catch (const qvException&) {
            theConfig.revertChanges();
            throw;
        }
    }
    {
        std::unique_lock theLock(itsZonesLock);
        std::size_t theCount = 0;
        for (const qvZoneID& theID : inZones) theCount += itsZones.erase(theID);
        // A zone listed twice is erased only once, so the count falls short and the assertion
        // trips; the same happens if a zone left the map since the first loop.
        QV_ASSERT_AS(theCount == std::size(inZones), "count == std::size(zoneIdentifiers)");
    }
    {
        std::unique_lock theLock(itsZoneContainersLock);
        for (const qvZoneID& theID : inZones) itsZoneContainers.erase(theID);
    }
    for (const auto& [theName, theFile] : theFiles) {
        // Asked after the descriptors are erased, so the deleted zones no longer count as users: a
        // file shared among them goes, one that a remaining zone still reads stays.
        if (anyZoneMatches([&](const tyZone& inOther) { return inOther.getZoneFile() == theFile; })) continue;
        logRaw(6, fmt::format("Zone \"{}\" deleted, removing zone file \"{}\".", theName, theFile));
        removeZoneFiles(theFile, theFile + ".bak");
    }
    reconfig(true);
}

}  // namespace ty
