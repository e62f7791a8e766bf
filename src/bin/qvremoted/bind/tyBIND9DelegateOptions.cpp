// Server options as properties, the configuration files themselves as advanced server options
// (with the root hints files), the server's log files, and the names of its access lists and
// keys.

#include "bind/tyBIND9Delegate.h"

#include "bind/tyNamedUtils.h"
#include "runtime/qvPreferences.h"
#include "server/qvServer.h"

#include "foundation/qvException.h"
#include "foundation/qvFileIdentity.h"
#include "foundation/qvLog.h"
#include "foundation/qvStream.h"
#include "foundation/qvStringUtils.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <tuple>

using json = nlohmann::json;

namespace ty {

namespace {

// Lists and logging channels hold numbers wherever named.conf has a bare number; they travel
// as their decimal text, like any other word of the list.
std::string elementText(const json& inValue) {
    // Unsigned is tested first because is_number_integer() is true for unsigned values too, and
    // 18446744073709551615 read as signed would come out as -1. Any other value must be a string:
    // get<std::string>() throws on a boolean, a null or a nested value.
    if (inValue.is_number_unsigned()) return std::to_string(inValue.get<std::uint64_t>());
    if (inValue.is_number_integer()) return std::to_string(inValue.get<std::int64_t>());
    return inValue.get<std::string>();
}

// Tabs separate the elements because an element can contain spaces itself. An empty list gives an
// empty text.
std::string joinTab(const std::vector<std::string>& inParts) {
    std::string theText;
    for (std::size_t i = 0; i < inParts.size(); ++i) {
        if (i) theText += '\t';
        theText += inParts[i];
    }
    return theText;
}

// A configuration file as the central server edits it: its text and its time as read, to the
// millisecond, which the model holds the file to when the text comes back.
void readConfigFileRecord(const std::string& inName, const std::string& inPath, std::vector<tyFileRecord>& ioRecords) {
    tyFileRecord theRecord;
    qvFileIdentity theIdentity;
    if (!qvStream::readFileAsRead(inPath, theRecord.value, theIdentity))
        throw qvException(1540, "Error reading from file \"$f\".", 'f', inPath);
    // The time comes from the identity that the read itself returned, so it belongs to this text
    // even if the file changes right after.
    std::tie(theRecord.itsModDate, theRecord.itsModTime) = modificationOf(theIdentity);
    theRecord.itsName = inName;
    ioRecords.push_back(std::move(theRecord));
}

std::vector<std::uint8_t> digestOf(std::string_view inText) {
    qvFileIdentity::ContentDigest theDigest;
    theDigest.update(inText);
    return theDigest.final();
}

// Compares day and milliseconds, which is all the precision a record keeps.
bool sameRecordTime(const std::pair<qvDate, qvTime>& inModification, const tyFileRecord& inRecord) {
    return inModification.first.getDayNumber() == inRecord.itsModDate.getDayNumber() &&
           inModification.second.toMilliseconds() == inRecord.itsModTime.toMilliseconds();
}

void setModification(qvProperties& ioOptions, const std::pair<qvDate, qvTime>& inModification) {
    // The day goes out relative to 36524, so day number 36530 is sent as 6. The cast to a signed
    // type lets an earlier day come out negative and not wrap.
    ioOptions.setValue("modDate", std::to_string(static_cast<std::int64_t>(inModification.first.getDayNumber()) - 36524));
    ioOptions.setValue("modTime", std::to_string(inModification.second.toMilliseconds()));
}

}  // namespace

// Checks only that the model exists. It takes no lock, so callers must hold itsMutex while they
// use the reference.
qvBIND9Config& BIND9Delegate::requireConfig() const {
    if (!itsConfig) throw qv::ex::Exception<261>("The configuration model is not initialised");
    return *itsConfig;
}

// Writes a nested value as one line: array elements are joined by tabs, and object members become
// "key value" pairs joined the same way. {"file": "a.log", "size": 5} gives "file a.log", a tab
// and "size 5".
std::string BIND9Delegate::jsonToText(const json& inValue) {
    if (inValue.is_array()) {
        std::vector<std::string> theParts;
        for (const json& theElement : inValue)
            theParts.push_back(theElement.is_array() || theElement.is_object() ? jsonToText(theElement)
                                                                                : elementText(theElement));
        return joinTab(theParts);
    }
    if (inValue.is_object()) {
        std::vector<std::string> theParts;
        for (const auto& [theKey, theMember] : inValue.items())
            theParts.push_back(fmt::format("{} {}", theKey, jsonToText(theMember)));
        return joinTab(theParts);
    }
    return elementText(inValue);
}

// Sets one property per member and does not split nested objects further; those become a single
// text through jsonToText. With the prefix "channel", the member "default_log" is stored as
// "channel:default_log". A scalar at the top sets nothing.
void BIND9Delegate::jsonToProperties(const json& inJson, qvProperties& ioOptions, const std::string& inPrefix) {
    if (!inJson.is_object() && !inJson.is_array()) return;
    for (const auto& [theMemberKey, theValue] : inJson.items()) {
        const std::string theKey = inPrefix.empty() ? theMemberKey : inPrefix + ":" + theMemberKey;
        if (theValue.is_string()) {
            ioOptions.setValue(theKey, theValue.get<std::string>());
        } else if (theValue.is_boolean()) {
            ioOptions.setValue(theKey, theValue.get<bool>() ? "1" : "0");
        } else if (theValue.is_number_integer()) {
            // This branch takes signed and unsigned integers. A floating-point value matches none
            // of the branches and gets no property.
            ioOptions.setValue(theKey, elementText(theValue));
        } else if (theValue.is_null()) {
            ioOptions.setValue(theKey, "");
        } else if (theValue.is_array()) {
            std::vector<std::string> theParts;
            // The elements of a list have to be strings or integers here, since elementText does
            // not descend into nested values.
            for (const json& theElement : theValue) theParts.push_back(elementText(theElement));
            ioOptions.setValue(theKey, joinTab(theParts));
        } else if (theValue.is_object()) {
            ioOptions.setValue(theKey, jsonToText(theValue));
        }
    }
}

void BIND9Delegate::getServerOptions(qvProperties& outOptions) {
    qvBIND9Config& theConfig = requireConfig();
    json theOptions;
    {
        qvStMutex theLock(&itsMutex);
        // Brings the model up to date first; the options, the logging and the modification time
        // below are then read from it.
        theConfig.parse(false);
    }
    {
        qvStMutex theLock(&itsMutex);
        // Copied out under the lock and turned into properties after it is released, so itsMutex
        // is held only while the model is in use.
        theOptions = theConfig.getOptionsStatement();
    }
    jsonToProperties(theOptions, outOptions, std::string());
    json theLogging;
    {
        qvStMutex theLock(&itsMutex);
        theLogging = theConfig.loggingToJson();
    }
    // Channels and categories get a prefix each, so a channel and a category of the same name do
    // not overwrite one another.
    if (theLogging.is_object()) {
        if (theLogging.contains("channel")) jsonToProperties(theLogging["channel"], outOptions, "channel");
        if (theLogging.contains("category")) jsonToProperties(theLogging["category"], outOptions, "category");
    }
    outOptions.setValue("serverType", std::to_string(itsServerInfo.serverType));
    outOptions.setValue("AdvancedOptions", itsCheckconf ? "1" : "0");
    outOptions.setValue("AdvancedZoneOptions", itsCheckzone ? "1" : "0");
    outOptions.setValue("available-interfaces", namedUtils::availableInterfaces());
    std::pair<qvDate, qvTime> theModification;
    {
        qvStMutex theLock(&itsMutex);
        theModification = theConfig.getLastModification();
    }
    setModification(outOptions, theModification);
}

// The root hints are the zone "." of type hint in the given view. The result is true exactly when
// outFile holds a path; it is cleared first, so a false never leaves an old one behind.
bool BIND9Delegate::getRootHintsFile(const std::string& inView, std::string& outFile) {
    outFile.clear();
    const qvZoneID theID(qvStringUtils::unquoteString(inView), ".");
    const tyZonePtr theZone = lookupZone(theID);
    // Absent and disabled zones are turned away on the map's entry, before getExistingZone is
    // asked for them.
    if (!theZone || theZone->getIsAbsent() || !theZone->getEnabled() || theZone->getZoneType() != zt_hint) return false;
    const tyZonePtr theCurrent = getExistingZone(theID.view(), theID.name());
    // The type is tested again because this is a second lookup, whose zone need not be the entry
    // checked above.
    if (theCurrent->getZoneType() == zt_hint) outFile = qvStringUtils::unquoteString(theCurrent->getZoneFile());
    return !outFile.empty();
}

std::vector<std::string> BIND9Delegate::rootHintsNames() {
    qvBIND9Config& theConfig = requireConfig();
    std::set<std::string, qvStringUtils::LessNoCase> theViews;
    {
        qvStMutex theLock(&itsMutex);
        theViews = theConfig.getViewNames();
    }
    // A configuration without views keeps its hints under the empty view name, so the loop must
    // run once for that.
    if (theViews.empty()) theViews.insert(std::string());
    std::vector<std::string> theNames;
    for (const std::string& theView : theViews) {
        std::string theFile;
        if (!getRootHintsFile(theView, theFile)) continue;
        std::string theName;
        {
            qvStMutex theLock(&itsMutex);
            theName = theConfig.toConfigPath(theFile);
        }
        // Views that share a hints file add its name only once.
        if (std::find(theNames.begin(), theNames.end(), theName) == theNames.end()) theNames.push_back(theName);
    }
    return theNames;
}

// Compares the files marked as changed with the names from rootHintsNames. Both sides use the form
// that toConfigPath gives, the same that getAdvancedServerOptions hands out. The answer decides
// which validation commitAndCheck runs.
bool BIND9Delegate::rootHintsChanged(const std::vector<tyFileRecord>& inFiles) {
    const std::vector<std::string> theNames = rootHintsNames();
    for (const tyFileRecord& theFile : inFiles) {
        if (!theFile.itsFlag || std::find(theNames.begin(), theNames.end(), theFile.itsName) == theNames.end())
            continue;
        logText(5, "Root hints have been changed. Preforming longer validation of config");
        return true;
    }
    return false;
}

void BIND9Delegate::getAdvancedServerOptions(std::vector<tyFileRecord>& outFiles) {
    qvBIND9Config& theConfig = requireConfig();
    bool theGenerated = false;
    std::vector<std::string> thePaths;
    {
        qvStMutex theLock(&itsMutex);
        theConfig.parse(false);
    }
    {
        qvStMutex theLock(&itsMutex);
        theGenerated = theConfig.generatedFileIndex >= 0;
        thePaths = theConfig.getFileNames();
    }
    for (const std::string& thePath : thePaths) {
        std::string theName;
        {
            qvStMutex theLock(&itsMutex);
            theName = theConfig.toConfigPath(thePath);
        }
        if (theGenerated) {
            const std::size_t theSlash = theName.rfind('/');
            // With a generated file in the model, only files directly in "conf" are handed out:
            // "conf/options.conf" passes, while "named.conf" has no slash and "conf/sub/a.conf"
            // has the directory "conf/sub", so both are left out.
            if (theSlash == std::string::npos || theName.substr(0, theSlash) != "conf") continue;
        }
        readConfigFileRecord(theName, thePath, outFiles);
        // Remembers what was handed out, so that fileAsHandedOut can later tell whether the file
        // on disk is still the one that was edited.
        keepHandedOut(thePath, outFiles.back());
    }
    std::set<std::string, qvStringUtils::LessNoCase> theViews;
    {
        qvStMutex theLock(&itsMutex);
        theViews = theConfig.getViewNames();
    }
    if (theViews.empty()) theViews.insert(std::string());
    std::set<std::string> theAdded;
    for (const std::string& theView : theViews) {
        std::string theFile;
        if (!getRootHintsFile(theView, theFile)) continue;
        std::string theName;
        {
            qvStMutex theLock(&itsMutex);
            theName = theConfig.toConfigPath(theFile);
        }
        // One record per file, even when several views use the same hints.
        if (!theAdded.insert(theName).second) continue;
        readConfigFileRecord(theName, theFile, outFiles);
        keepHandedOut(theFile, outFiles.back());
    }
}

void BIND9Delegate::keepHandedOut(const std::string& inPath, const tyFileRecord& inRecord) {
    // The digest is computed before the lock is taken, so hashing a large file does not hold up
    // others. A later hand-out of the same path replaces this entry.
    FileHandedOut theKept{{inRecord.itsModDate, inRecord.itsModTime}, digestOf(inRecord.value)};
    qvStMutex theLock(&itsMutex);
    itsFilesHandedOut[inPath] = std::move(theKept);
}

// Returns the identity of the file when its text is still the one handed out, and throws
// FileModified when it is not or cannot be read. Without a value nothing was compared: the path
// was not handed out, or the record carries another time than the last hand-out.
std::optional<qvFileIdentity> BIND9Delegate::fileAsHandedOut(const tyFileRecord& inRecord, const std::string& inPath) {
    std::vector<std::uint8_t> theHandedOut;
    {
        qvStMutex theLock(&itsMutex);
        const auto theKept = itsFilesHandedOut.find(inPath);
        if (theKept == itsFilesHandedOut.end() || !sameRecordTime(theKept->second.itsModification, inRecord))
            return std::nullopt;
        // Copied, because another hand-out can replace the entry once the lock is released.
        theHandedOut = theKept->second.itsDigest;
    }
    // An edit that keeps the size and puts the time back passes the record's time, and the
    // model, parsed again, holds it already: only the text handed out tells it.
    std::string theText;
    qvFileIdentity theIdentity;
    if (!qvStream::readFileAsRead(inPath, theText, theIdentity) || digestOf(theText) != theHandedOut)
        throw qv::ex::patcher::FileModified(inPath);
    return theIdentity;
}

void BIND9Delegate::setAdvancedServerOptions(const std::vector<tyFileRecord>& inFiles) {
    qvBIND9Config& theConfig = requireConfig();
    // Worked out before any edit, from the zones as they stand now.
    const bool theRootHints = rootHintsChanged(inFiles);
    {
        // One lock spans the parse, all edits and the commit, so nobody else sees the model with
        // only some of the files changed. The inner lock below and the one in fileAsHandedOut take
        // itsMutex again on this thread, so this depends on a mutex that can be re-entered.
        qvStMutex theLock(&itsMutex);
        try {
            theConfig.parse(false);
            for (const tyFileRecord& theFile : inFiles) {
                // Files without the flag are left alone and are not checked for changes either.
                if (!theFile.itsFlag) continue;
                std::string thePath;
                {
                    qvStMutex thePathLock(&itsMutex);
                    thePath = theConfig.fullPath(theFile.itsName);
                }
                const std::optional<qvFileIdentity> theChecked = fileAsHandedOut(theFile, thePath);
                // Without a checked identity the model gets a null pointer and has only the
                // record's date and time to go by.
                theConfig.setFileContent(thePath, theFile.itsModDate, theFile.itsModTime, theFile.value,
                                         theChecked ? &*theChecked : nullptr);
            }
            commitAndCheck(theConfig, theRootHints);
        } catch (const std::exception&) {
            // One refused file or a failed check drops the edits of all files, so a set is taken
            // over whole or not at all.
            theConfig.revertChanges();
            throw;
        }
    }
    // Runs after the lock is released, as it waits for named. If it throws, the files are already
    // committed and stay that way.
    reconfig(true);
}

std::vector<std::string> BIND9Delegate::getServerFileNames(bool inLocalPaths) {
    // The record keeps the channels' files as full paths already, and only those that opened.
    const std::vector<std::string>& thePaths = getNamedServerInfo()->itsLogFiles;
    if (inLocalPaths) return thePaths;
    std::vector<std::string> theNames;
    for (const std::string& thePath : thePaths) {
        // Without local paths only the last part is given: "/var/log/named/query.log" becomes
        // "query.log".
        const std::size_t theSlash = thePath.rfind('/');
        theNames.push_back(theSlash == std::string::npos ? thePath : thePath.substr(theSlash + 1));
    }
    return theNames;
}

std::set<std::string> BIND9Delegate::getAccessControlListNames() {
    qvBIND9Config& theConfig = requireConfig();
    qvStMutex theLock(&itsMutex);
    // Reads the model as it was last parsed; unlike getServerOptions, this does not parse it
    // again.
    return theConfig.getAclNames();
}

std::set<std::string> BIND9Delegate::getTSIGKeyNames(const std::string& inView) {
    qvBIND9Config& theConfig = requireConfig();
    qvStMutex theLock(&itsMutex);
    return theConfig.getKeyNames(inView);
}

void BIND9Delegate::adjustServerTransferOnStartup() {
    if (!namedUtils::adjustZTOnStartup()) return;
    try {
        qvProperties theOptions;
        getServerOptions(theOptions);
        // When this returns true, the list to write is the one now in theOptions, so it is read
        // back from there.
        if (ensureLocalhostTransfer(theOptions, false)) {
            std::vector<std::string> theList;
            // Splits at the tab that joinTab put between the elements.
            theOptions.getVector("allow-transfer", theList, '\t');
            json theJson = json::object();
            // Made an array before the loop, so that the option stays a list even without
            // elements.
            theJson["allow-transfer"] = json::array();
            for (const std::string& theElement : theList) theJson["allow-transfer"].push_back(theElement);
            qvBIND9Config& theConfig = requireConfig();
            {
                qvStMutex theLock(&itsMutex);
                try {
                    theConfig.setOptionsStatement(theJson);
                    commitAndCheck(theConfig, false);
                } catch (const qvException&) {
                    theConfig.revertChanges();
                    throw;
                }
            }
            reconfig(true);
        }
    } catch (const qvException& theError) {
        // A qvException ends here in the log, so a failed adjustment does not stop the startup.
        logPrintf(0, "Failed to adjust zone transfer during startup: %s", theError.what());
    }
    // Reached after a logged failure as well as after success, so the adjustment is not tried
    // again at the next start.
    if (qvServer* theServer = qvServer::serverInstance())
        theServer->getPreferences().setPreference("adjustZTOnStartup", "0");
}

}  // namespace ty
