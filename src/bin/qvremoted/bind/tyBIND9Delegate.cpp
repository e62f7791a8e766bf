/*
 * Starts the BIND 9 delegate and turns named.conf into the two things later operations work from:
 * the zone list and a server record of paths, keys and views. At start-up initialize settles the
 * paths, creates the configuration model and calls readConfiguration, which runs parseNamedConf
 * and then readIncludeZones on local containers and installs the outcome at the end. The model is
 * guarded by itsMutex, while the server record is swapped whole under a small lock of its own, so
 * a reader keeps a consistent snapshot. A version number taken at the start of a read decides
 * whether its result may still be installed.
 */
#include "bind/tyBIND9Delegate.h"

#include "bind/tyNamedUtils.h"
#include "tyPreferenceAccess.h"
#include "tyServer.h"
#include "tyServerController.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStream.h"
#include "foundation/qvStringUtils.h"
#include "parser/qvMasterFileIncludeParser.h"
#include "runtime/qvThread.h"

#include <fmt/format.h>

#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace {

// Null on a thread that qvThread does not know; the readers take a null event as a read that
// cannot be interrupted.
qvEvent* currentStopEvent() {
    qvThread* theThread = qvThread::getCurrentThread();
    return theThread ? theThread->getStopEvent() : nullptr;
}

// A file name as a zone name: no blanks, control characters, non-ASCII bytes or parentheses.
std::string includeCandidateName(const std::string& inFile) {
    // For example "shared (1).db" gives "shared1.db.". A name made only of dropped characters
    // stays empty and gets no dot.
    std::string theName;
    for (const char c : qvStream::getFileName(inFile)) {
        const auto theByte = static_cast<unsigned char>(c);
        if (theByte <= ' ' || theByte > 126 || c == '(' || c == ')') continue;
        theName += c;
    }
    if (!theName.empty() && theName.back() != '.') theName += '.';
    return theName;
}

std::string zoneText(const tyZone& inZone) {
    return fmt::format("<{},{},{},{}>", inZone.getZoneType(), inZone.getZoneID().view(), inZone.getZoneID().name(),
                       inZone.getZoneFile());
}

// Include zones carry no view, which is why makeIncludeZoneName looks for clashes among the zones
// without a view. The dependents are the zones whose data comes from this file.
tyZone makeIncludeZone(const std::string& inName, const std::string& inFile, const std::set<qvZoneID>& inDependents) {
    tyZone theZone(std::string(), inName, std::string(), zt_include, 1, std::string(), 0, inFile, std::string(),
                   std::string(), 0, 0, 0, 1, 0);
    theZone.setEnabled(1);
    theZone.setDependentZones(inDependents);
    return theZone;
}

// A non-object, a missing key and a value that is not a string all give the empty string, so
// callers treat a wrongly typed option like an unset one.
std::string jsonText(const nlohmann::json& inOptions, const char* inKey) {
    if (!inOptions.is_object()) return std::string();
    const auto it = inOptions.find(inKey);
    return it != inOptions.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// named's working directory (empty when the options name none) and its dump file, as the
// options statement names them.
std::pair<std::string, std::string> dumpLocation(const qvBIND9Config& inConfig, const nlohmann::json& inOptions) {
    // The caller holds the model's mutex, since fullPath is called on the model directly here.
    std::string theDirectory;
    if (inOptions.is_object() && inOptions.contains("directory") && inOptions["directory"].is_string())
        theDirectory = inConfig.fullPath(jsonText(inOptions, "directory"));
    const std::string theDump = jsonText(inOptions, "dump-file");
    return {theDirectory, inConfig.fullPath(theDump.empty() ? std::string("named_dump.db") : theDump)};
}

}  // namespace

namespace ty {

std::pair<std::string, std::string> BIND9Delegate::currentDumpLocation() {
    qvBIND9Config& theConfig = requireConfig();
    // One lock spans the parse and the lookup, so the directory and dump file belong to the
    // configuration just parsed.
    qvStMutex theLock(&itsMutex);
    theConfig.parse(false);
    return dumpLocation(theConfig, theConfig.getOptionsStatement());
}

// Installs a record with version 1 so that getNamedServerInfo has something to return before the
// first read. itsConfigVersion starts at 1 too, so the first successful read finds equal versions
// and installs version 2.
BIND9Delegate::BIND9Delegate(const tyServerInfo& inInfo) : tyServerDelegate(inInfo) {
    auto theInfo = std::make_shared<tyNamedServerInfo>();
    theInfo->itsVersion = 1;
    itsNamedServerInfo = std::move(theInfo);
    itsServerInfo.serverType = 2;
    itsServerInfo.serviceCode = 64;
    itsServerInfo.productName = "BIND 9";
    itsServerInfo.useTTLDirective = 1;
    itsServerInfo.keepRecordsAsGiven = 1;
}

// The model goes last, before the base: it refers to the base's mutex.
BIND9Delegate::~BIND9Delegate() {
    itsNamedServerInfo.reset();
    itsConfig.reset();
}

// Without a server instance everything stays empty, as dynamic_cast of a null pointer is null. The
// data path needs only a qvServer, the other two a tyServer.
BIND9Delegate::DaemonOptions BIND9Delegate::daemonOptions() const {
    DaemonOptions theOptions;
    if (const auto* theServer = dynamic_cast<const tyServer*>(qvServer::serverInstance())) {
        theOptions.itsConfigFile = theServer->getConfigFile();
        theOptions.itsRootDirectory = theServer->getRootDir();
    }
    if (const qvServer* theServer = qvServer::serverInstance()) theOptions.itsDataPath = theServer->getDataPath();
    return theOptions;
}

// Hands out a shared pointer, so a caller can go on reading its record after a newer one was
// installed. Values that must agree should come from one call, not from several.
std::shared_ptr<const tyNamedServerInfo> BIND9Delegate::getNamedServerInfo() const {
    std::lock_guard theLock(itsNamedServerInfoLock);
    return itsNamedServerInfo;
}

void BIND9Delegate::installNamedServerInfo(std::shared_ptr<const tyNamedServerInfo> inInfo) {
    std::lock_guard theLock(itsNamedServerInfoLock);
    itsNamedServerInfo = std::move(inInfo);
}

// The command line wins over the "ConfigFile" preference, which wins over kDefaultConfigFile. The
// result includes the root directory, so code that wants the name as named sees it has to take the
// root off again.
std::string BIND9Delegate::getConfigFileName() {
    std::string theName = itsConfigFileOption;
    if (theName.empty())
        readDaemonPreferences([&](const qvProperties& inPreferences) { theName = inPreferences.getValue("ConfigFile"); });
    if (theName.empty()) theName = kDefaultConfigFile;
    return qvStream::addRootDirectory(itsRootDirectory, theName);
}

bool BIND9Delegate::initialize() {
    // Opened before all else, so that whatever the later steps on this thread send over rndc draws
    // on a single deadline.
    const RndcDeadline theDeadline(*this);
    const DaemonOptions theOptions = daemonOptions();
    // getConfigFileName reads this member and itsRootDirectory, so both must be set before the
    // model is created below.
    itsConfigFileOption = theOptions.itsConfigFile;
    itsDataPath = theOptions.itsDataPath;
    findCheckconf();
    findCheckzone();
    itsRootDirectory = theOptions.itsRootDirectory.empty() ? std::string() : qvStream::absolutePath(theOptions.itsRootDirectory);
    // The model shares the delegate's mutex and gets the file name without the root;
    // parseNamedConf hands it the root separately before each parse.
    itsConfig = std::make_unique<qvBIND9Config>(itsMutex, itsServerInfo.name,
                                                qvStream::removeRootDirectory(itsRootDirectory, getConfigFileName()));
    itsControlScript = getControlScript();

    // Also false when the thread was asked to stop, so a stop request during start-up ends the
    // initialisation here.
    const bool theResult = readConfiguration(currentStopEvent());
    if (!theResult) return false;

    adjustServerTransferOnStartup();

    const qvVersionNumber theVersion = getServerVersion();
    if (!theVersion.invalid) {
        // Readers may hold the current record, so a changed copy replaces it. Copy and swap stay
        // under one lock, or a record installed in between would be lost. installNamedServerInfo
        // cannot be called here: it takes the same non-recursive mutex and would deadlock.
        std::lock_guard theLock(itsNamedServerInfoLock);
        auto theInfo = std::make_shared<tyNamedServerInfo>(*itsNamedServerInfo);
        theInfo->itsServerVersion = theVersion;
        itsNamedServerInfo = std::move(theInfo);
    }

    bool theExpand = false;
    readDaemonPreferences(
        [&](const qvProperties& inPreferences) { theExpand = inPreferences.getBoolWord("ExpandControlStatements", false); });
    itsServerInfo.expandControlStatements = theExpand ? 1 : 0;

    itsDisabledZonesFile = qvStream::joinPath(itsDataPath, namedUtils::kDisabledZonesFileName);
    if (itsServerInfo.isLocal) {
        // A qvException from the disabled zones list is logged and start-up goes on; other
        // exception types leave initialize.
        try {
            loadDisabledZones();
        } catch (const qvException& theError) {
            logPrintf(0, "Loading disabled zones failed because of exception: %s", theError.what());
        }
    }
    return theResult;
}

// Reads into local containers and installs them only if no other read finished meanwhile. If two
// reads start at version 3, the first to finish installs version 4; the second compares its 3 with
// 4, drops its result and still returns true. False means failure or a stop request.
bool BIND9Delegate::readConfiguration(qvEvent* inStopEvent) {
    try {
        logText(5, "BIND9Delegate: Starting to read configuration");
        tyNamedServerInfo theInfo;
        theInfo.itsVersion = getNamedServerInfo()->itsVersion;
        std::vector<tyZone> theZones;
        if (!parseNamedConf(theInfo, theZones)) return false;
        bool theIncludeZones = true;
        readDaemonPreferences([&](const qvProperties& inPreferences) {
            theIncludeZones = inPreferences.getBoolWord("AllowIncludeZones", true);
        });
        if (theIncludeZones && !readIncludeZones(theInfo, theZones, inStopEvent)) return false;

        // Comparing, counting up and installing happen under one lock, so two reads that started
        // from the same version cannot both pass the test.
        qvStMutex theLock(&itsMutex);
        const std::shared_ptr<const tyNamedServerInfo> theCurrent = getNamedServerInfo();
        if (theInfo.itsVersion == theCurrent->itsVersion) {
            ++itsConfigVersion;
            theInfo.itsVersion = static_cast<std::int32_t>(itsConfigVersion);
            logPrintf(4, "tyServerControl - replacing containers, version %i > %i", theInfo.itsVersion,
                      theCurrent->itsVersion);
            installNamedServerInfo(std::make_shared<const tyNamedServerInfo>(theInfo));
            mergeNewZoneList(theZones, true);
        } else {
            logPrintf(1, "readConfiguration - ignoring configure just read, new is an older version %i < %i",
                      theInfo.itsVersion, static_cast<std::int32_t>(itsConfigVersion));
        }
        logText(5, "BIND9Delegate: Done reading configuration");
        // The result is already decided at this point: a stop event set late gives false although
        // the new configuration may have been installed.
        return inStopEvent == nullptr || !inStopEvent->isSet();
    } catch (const std::exception& theError) {
        logPrintf(0, "Error occured while reading BIND server configuration: %s", theError.what());
        return false;
    }
}

// Failures leave as exceptions, which readConfiguration logs; the return value is true whenever
// the end is reached. The mutex is taken anew for each step, so other threads can reach the model
// in between, and everything needed later is copied out.
bool BIND9Delegate::parseNamedConf(tyNamedServerInfo& outInfo, std::vector<tyZone>& outZones) {
    logText(4, fmt::format("Starting BIND9 parser - parsing datafile \"{}\".", getConfigFileName()));
    if (!itsConfig) throw qv::ex::Exception<261>("The configuration model is not initialised");
    qvBIND9Config& theConfig = *itsConfig;
    std::list<tyZone> theZones;
    {
        qvStMutex theLock(&itsMutex);
        theConfig.setRootDirectory(itsRootDirectory);
    }
    {
        qvStMutex theLock(&itsMutex);
        theConfig.parse(false);
    }
    {
        qvStMutex theLock(&itsMutex);
        theZones = theConfig.getZones();
    }
    // readIncludeZones addresses zones by index, which the model's list does not offer.
    outZones.assign(std::make_move_iterator(theZones.begin()), std::make_move_iterator(theZones.end()));
    // Asked once, so that the zone texts are not built when the level is filtered out.
    const bool theLogZones = !logLevelFiltered(7);
    for (const tyZone& theZone : outZones)
        if (theLogZones) logText(7, "adding " + zoneText(theZone) + ".");

    nlohmann::json theOptions;
    nlohmann::json theLogging;
    std::set<std::string, qvStringUtils::LessNoCase> theViews;
    bool theHasViews = false;
    {
        // Fetched under one lock so that options, logging, keys and views describe the same state
        // of the model.
        qvStMutex theLock(&itsMutex);
        theHasViews = !theConfig.views.empty();
        theOptions = theConfig.getOptionsStatement();
        theLogging = theConfig.loggingToJson();
        outInfo.itsKeys = theConfig.keys;
        theViews = theConfig.getViewNames();
    }
    // With views, each view can have hints of its own and no single file stands for the server, so
    // the member stays unset. Otherwise the first zone named "." counts, whatever its type.
    if (!theHasViews) {
        for (const tyZone& theZone : outZones) {
            if (theZone.getZoneID().name() == ".") {
                outInfo.itsRootHintsFile = theZone.getZoneFile();
                break;
            }
        }
    }

    // Locks for itself and is therefore used outside the locked blocks; dumpLocation, which runs
    // under the caller's lock, calls the model directly.
    const auto theFullPath = [&](const std::string& inName) {
        qvStMutex theLock(&itsMutex);
        return theConfig.fullPath(inName);
    };
    {
        qvStMutex theLock(&itsMutex);
        std::tie(outInfo.itsDirectory, outInfo.itsDumpFile) = dumpLocation(theConfig, theOptions);
    }
    if (!outInfo.itsDirectory.empty()) {
        // The working directory belongs to the whole process, so the change reaches every thread.
        // It is made only when the daemon runs on the fallback data path, and only then does an
        // unavailable directory abort the parse.
        if (itsDataPath == tyServer::kFallbackDataPath) {
            logText(1, fmt::format("Changing into directory {}", outInfo.itsDirectory));
            if (!qvStream::changeDirectory(outInfo.itsDirectory))
                throw qvException(1793, "Directory \"$d\" defined in option statement is not available - bailing out.",
                                  'd', outInfo.itsDirectory);
        }
    }
    const std::string thePidFile = jsonText(theOptions, "pid-file");
    if (!thePidFile.empty()) outInfo.itsPidFile = theFullPath(thePidFile);
    const auto theFileOption = [&](const char* inKey, const char* inDefault) {
        const std::string theName = jsonText(theOptions, inKey);
        return theFullPath(theName.empty() ? std::string(inDefault) : theName);
    };
    outInfo.itsStatisticsFile = theFileOption("statistics-file", "named.stats");
    outInfo.itsMemStatisticsFile = theFileOption("memstatistics-file", "named.memstats");

    if (theLogging.is_object() && theLogging.contains("channel")) {
        for (const auto& theChannel : theLogging["channel"]) {
            if (!theChannel.is_object() || !theChannel.contains("file") || !theChannel["file"].is_string()) continue;
            std::string theName = theChannel["file"].get<std::string>();
            // The file member can hold more than the name: for "named.log" size 5m with the quotes
            // at 0 and 10, substr(1, 9) gives named.log. Text without quotes is taken whole, and a
            // single quote gives an empty name.
            const std::size_t theFirst = theName.find('"');
            if (theFirst != std::string::npos) {
                const std::size_t theLast = theName.rfind('"');
                theName = theLast > theFirst ? theName.substr(theFirst + 1, theLast - theFirst - 1) : std::string();
            }
            const std::string thePath = theFullPath(theName);
            // Only files that exist now are listed; a log that named creates later appears with
            // the next read.
            if (qvStream::fileExist(thePath)) outInfo.itsLogFiles.push_back(thePath);
        }
    }

    if (outInfo.itsKeys.empty()) logText(0, "No keys defined.");
    qvTSigKey theKey;
    // The usual rndc port, kept unless the rndc configuration names another. A missing key is only
    // logged, and the record then keeps its default control key and port.
    std::uint16_t thePort = 953;
    bool theHasKey = false;
    {
        qvStMutex theLock(&itsMutex);
        theHasKey = theConfig.readRndcConfiguration(theKey, thePort);
    }
    if (theHasKey) {
        outInfo.itsControlKey = theKey;
        outInfo.itsControlPort = thePort;
    } else {
        logText(0, "No keys found for control.");
    }

    // The view "internal" is given the name "internal_this_view_file_does_not_exist.txt", a
    // placeholder rather than a file to open.
    for (const std::string& theView : theViews) outInfo.itsViewFiles[theView] = theView + kViewFileSuffix;
    outInfo.itsHasViews = theHasViews;

    // With no "pid-file" option the usual places are tried under the root directory and the first
    // existing file wins. If none exists, for instance because named is not running, the first
    // candidate is recorded, so later code still has a path.
    if (outInfo.itsPidFile.empty()) {
        static const char* const kPidFiles[] = {"/var/run/named.pid", "/var/run/bind/run/named.pid",
                                                "/var/run/named/named.pid"};
        for (const char* theCandidate : kPidFiles) {
            const std::string thePath = qvStream::addRootDirectory(itsRootDirectory, theCandidate);
            if (qvStream::fileExist(thePath)) {
                outInfo.itsPidFile = thePath;
                break;
            }
        }
        if (outInfo.itsPidFile.empty()) {
            outInfo.itsPidFile = qvStream::addRootDirectory(itsRootDirectory, kPidFiles[0]);
            logText(5, "Pid file not found");
        }
    }
    logText(5, fmt::format("Using pid file \"{}\".", outInfo.itsPidFile));
    logText(4, fmt::format("Parser done, zones = {}, views = {}.", outZones.size(), theViews.size()));
    return true;
}

// Each try appends to the previous one: if "shared.db." is taken it tries "shared.db.1", then
// "shared.db.12". The name grows every time, so the loop ends. The caller must register the
// returned name before asking for the next, or two zones could get the same one.
std::string BIND9Delegate::makeIncludeZoneName(const std::map<qvZoneID, std::size_t>& inZones,
                                               const std::string& inFileName) {
    std::string theName = includeCandidateName(inFileName);
    for (std::uint32_t theCounter = 1; inZones.count(qvZoneID(std::string(), theName)); ++theCounter)
        theName += std::to_string(theCounter);
    return theName;
}

// Adds zones for files that several master zones use and for files that master files include.
// Returns false only when the stop event is set, which is looked at once per listed zone; the
// zones may then be incomplete and the caller drops them.
bool BIND9Delegate::readIncludeZones(tyNamedServerInfo& ioInfo, std::vector<tyZone>& ioZones, qvEvent* inStopEvent) {
    logText(5, "BIND9Delegate: Starting to read include zones");
    qvMasterFileIncludeParser theParser;
    theParser.setRootDirectory(itsRootDirectory);
    theParser.setWorkingDirectory(qvStream::removeRootDirectory(itsRootDirectory, ioInfo.itsDirectory));
    // Keyed by the path text, so one file spelled in two ways counts as two files.
    std::map<std::string, std::set<qvZoneID>> theFileUsers;
    std::map<qvZoneID, std::size_t> theIdentities;
    const std::size_t theListed = ioZones.size();
    for (std::size_t i = 0; i < theListed; ++i) {
        if (inStopEvent && inStopEvent->isSet()) return false;
        const tyZone& theZone = ioZones[i];
        // Zones of every type are registered, not just masters, because a new include zone's name
        // must not clash with any of them.
        theIdentities[theZone.getZoneID()] = i;
        if (theZone.getZoneType() != zt_master) continue;
        // A zone file that cannot be parsed costs only its own includes: the zone still counts as
        // a user of its file below.
        try {
            theParser.addZone(theZone.getZoneID(), theZone.getZoneFile());
        } catch (const qvException& theError) {
            logPrintf(0, "Include parser failed while parsing zone file \"%s\", exception: %s", theZone.getZoneFile(),
                      theError.what());
        }
        if (!theZone.getZoneFile().empty()) theFileUsers[theZone.getZoneFile()].insert(theZone.getZoneID());
    }

    const bool theLogZones = !logLevelFiltered(7);
    std::size_t theAdded = 0;
    for (const auto& [theFile, theUsers] : theFileUsers) {
        if (theUsers.size() < 2) continue;
        if (theLogZones) {
            std::string theNames;
            for (const qvZoneID& theUser : theUsers) theNames += (theNames.empty() ? "" : ", ") + theUser.displayName();
            logText(7, fmt::format("Found a shared zonefile \"{}\". {} zones using it <{}>", theFile, theUsers.size(),
                                   theNames));
        }
        // A user named after the file becomes the source, and no include zone is needed. If
        // "example.com." and "example.net." share the file "example.com", then "example.com." is
        // the source of "example.net.". The test looks at the file's users only; a zone of that
        // name with another file does not qualify.
        const qvZoneID theCandidate(std::string(), includeCandidateName(theFile));
        qvZoneID theInclude;
        if (theUsers.count(theCandidate)) {
            theInclude = theCandidate;
            if (theLogZones) logText(7, "using " + zoneText(ioZones[theIdentities[theCandidate]]) + " for shared zone file.");
        } else {
            tyZone theZone = makeIncludeZone(makeIncludeZoneName(theIdentities, theFile), theFile, theUsers);
            theInclude = theZone.getZoneID();
            // The size before the push is the index the new zone will have. The log line must also
            // come before the move, which empties theZone.
            theIdentities[theInclude] = ioZones.size();
            if (theLogZones) logText(7, "adding " + zoneText(theZone) + ".");
            ioZones.push_back(std::move(theZone));
            ++theAdded;
        }
        for (const qvZoneID& theUser : theUsers) {
            // Taken only after the push above, which may reallocate the vector and would leave an
            // earlier reference dangling. Every user was registered in the first loop, so the
            // lookup adds no entry.
            tyZone& theZone = ioZones[theIdentities[theUser]];
            theZone.setSharedZoneFileZones(theUsers);
            // The source zone itself gets no source, or it would refer to itself.
            if (!(theUser == theInclude)) theZone.setSourceZone(theInclude);
        }
    }

    // Runs after the shared files, so an included file with the same base name as a shared one is
    // the one that gets the counter.
    for (const auto& [theFile, theUsers] : theParser.itsZonesByInclude) {
        tyZone theZone = makeIncludeZone(makeIncludeZoneName(theIdentities, theFile), theFile, theUsers);
        theIdentities[theZone.getZoneID()] = ioZones.size();
        if (theLogZones)
            logText(7, fmt::format("adding {}. Number of dependent zones: {}", zoneText(theZone), theUsers.size()));
        ioZones.push_back(std::move(theZone));
        ++theAdded;
    }
    // The added zones are in no view, and a configuration with views has no entry for that case
    // yet. An existing entry is kept.
    if (theAdded > 0 && !ioInfo.itsViewFiles.count(std::string())) ioInfo.itsViewFiles[std::string()] = std::string();
    logText(5, fmt::format("BIND9Delegate: Done reading include zones. Found {} include zones(s). Added {}.",
                           theParser.itsZonesByInclude.size(), theAdded));
    return true;
}

// An absent list is filled only on request; a present one gets localhost at its end unless it is
// already there in any letter case. For example "acl1 TAB acl2" becomes "acl1 TAB acl2 TAB
// localhost".
bool BIND9Delegate::ensureLocalhostTransfer(qvProperties& ioOptions, bool inAddWhenAbsent) {
    std::list<std::string> theList;
    if (!ioOptions.getList("allow-transfer", theList, '\t')) {
        if (!inAddWhenAbsent) return false;
        ioOptions.setValue("allow-transfer", "localhost");
        return true;
    }
    // Trims a copy, so the elements go back into the options as they were written.
    for (std::string theElement : theList) {
        qvStringUtils::trim(theElement, ' ');
        if (qvStringUtils::equalStringNoCase(theElement, "localhost")) return false;
    }
    theList.push_back("localhost");
    ioOptions.setValue("allow-transfer", qvStringUtils::strListToStr(theList, '\t'));
    return true;
}

tyZonePtr BIND9Delegate::getExistingZone(const std::string& inView, const std::string& inZone) const {
    return findZone(qvZoneID(inView, inZone));
}

// The predicate runs with the zone map locked for reading, so it must not call anything that locks
// the map again. Empty entries are skipped, and the search stops at the first match.
bool BIND9Delegate::anyZoneMatches(const std::function<bool(const tyZone&)>& inPredicate) const {
    std::shared_lock theLock(itsZonesLock);
    for (const auto& [theID, theZone] : itsZones)
        if (theZone && inPredicate(*theZone)) return true;
    return false;
}

// Throws on every call, before anything is changed, so code working through the base class must be
// ready for 2310.
void BIND9Delegate::setServerOptions(const qvProperties&, bool) {
    throw qvException(2310, "Server options can only be set through the Velmora web application");
}

// Does nothing: for this server no step comes before a record change, and neither argument is
// looked at.
void BIND9Delegate::beforeRecordChange(const qvRecordChangeList::Entry&, const std::string&) {}

}  // namespace ty
