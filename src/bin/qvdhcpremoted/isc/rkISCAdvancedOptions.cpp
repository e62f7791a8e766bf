// The configuration files as raw texts. Only the files the configuration is made of are
// written (the names come from the request and the daemon runs as root), each through a new
// file renamed over the old, and a set that fails its parse or the server's own test is put
// back with the modification times the central server compares against.

#include "isc/rkISCDHCPServerDelegate4.h"
#include "isc/qvISCDHCPParser.h"
#include "isc/qvISCDHCPWriter.h"
#include "isc/qvISCFileReplace.h"
#include "isc/qvISCServerRestartThread.h"
#include "foundation/qvException.h"
#include "foundation/qvFileIdentity.h"
#include "foundation/qvLog.h"
#include "foundation/qvStream.h"
#include "foundation/qvStringUtils.h"
#include "runtime/qvMemMutex.h"

#include <cctype>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kCheckFailed = "dhcpd.conf failed dhcpd -t check.  Server output: \"$e\".";
constexpr const char* kNotAConfigFile = "\"$f\" is not one of the server's configuration files.";
constexpr const char* kIncludeOutside = "The include of \"$f\" names a file outside the configuration directory.";

// Links resolved; a file that does not exist yet is resolved as far as its path exists.
std::string resolvedPath(const std::string& inPath) {
    std::error_code theError;
    const fs::path thePath = fs::weakly_canonical(fs::absolute(inPath, theError), theError);
    return theError ? std::string() : thePath.lexically_normal().string();
}

bool isInside(const std::string& inPath, const std::string& inDirectory) {
    if (inDirectory.empty() || inPath.size() <= inDirectory.size()) return false;
    if (inPath.compare(0, inDirectory.size(), inDirectory) != 0) return false;
    return inDirectory.back() == '/' || inPath[inDirectory.size()] == '/';
}

// The file names of the include statements of a text as dhcpd reads it: comments from "#" to
// the line's end, strings in double quotes with backslash escapes, "include" as a word.
std::vector<std::string> includedNames(const std::string& inText) {
    std::vector<std::string> theNames;
    bool theAfterInclude = false;
    std::size_t i = 0;
    while (i < inText.size()) {
        const char c = inText[i];
        if (c == '#') {
            while (i < inText.size() && inText[i] != '\n') ++i;
        } else if (c == '"') {
            std::string theString;
            ++i;
            while (i < inText.size() && inText[i] != '"') {
                if (inText[i] == '\\' && i + 1 < inText.size()) ++i;
                theString += inText[i++];
            }
            ++i;
            if (theAfterInclude) theNames.push_back(theString);
            theAfterInclude = false;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') {
            std::size_t theEnd = i;
            while (theEnd < inText.size() && (std::isalnum(static_cast<unsigned char>(inText[theEnd])) ||
                                             inText[theEnd] == '-' || inText[theEnd] == '_'))
                ++theEnd;
            std::string theWord = inText.substr(i, theEnd - i);
            for (char& theChar : theWord) theChar = static_cast<char>(std::tolower(static_cast<unsigned char>(theChar)));
            theAfterInclude = theWord == "include";
            i = theEnd;
        } else {
            if (!std::isspace(static_cast<unsigned char>(c))) theAfterInclude = false;
            ++i;
        }
    }
    return theNames;
}

// The file's modification time as the record carries it: the UTC date and the time of day to
// the millisecond.
void recordTime(const qvFileIdentity& inIdentity, qvDate& outDate, qvTime& outTime) {
    const std::time_t theSeconds = static_cast<std::time_t>(inIdentity.modifiedSeconds());
    std::tm theTime{};
    ::gmtime_r(&theSeconds, &theTime);
    outDate = qvDate(static_cast<unsigned>(theTime.tm_mday), static_cast<unsigned>(theTime.tm_mon + 1),
                     static_cast<unsigned>(theTime.tm_year + 1900));
    outTime = qvTime(static_cast<unsigned>(theTime.tm_hour), static_cast<unsigned>(theTime.tm_min),
                     static_cast<unsigned>(theTime.tm_sec),
                     static_cast<unsigned>(inIdentity.modifiedNanoseconds() / 1000000));
}

bool sameRecordTime(const qvFileIdentity& inIdentity, const orvoFileRecord& inRecord) {
    qvDate theDate;
    qvTime theTime;
    recordTime(inIdentity, theDate, theTime);
    return theDate.getDayNumber() == inRecord.itsModDate.getDayNumber() &&
           theTime.toMilliseconds() == inRecord.itsModTime.toMilliseconds();
}

std::vector<std::uint8_t> digestOf(std::string_view inText) {
    qvFileIdentity::ContentDigest theDigest;
    theDigest.update(inText);
    return theDigest.final();
}

}  // namespace

// The configuration's own files in the order of the include index, each once; dhcpd.conf first.
static std::vector<std::string> configurationFiles(const qvISCNodeIndex& inIndex) {
    std::vector<std::string> theFiles;
    std::set<std::string> theTaken;
    auto [theFirst, theLast] = inIndex.equal_range(qvISCParser::tokenINCLUDE);
    for (auto theEntry = theFirst; theEntry != theLast; ++theEntry) {
        const std::string theName = qvStringUtils::unquoteString(theEntry->second->value);
        if (theTaken.insert(theName).second) theFiles.push_back(theName);
    }
    return theFiles;
}

void rkISCDHCPServerDelegate4::getAdvancedServerOptions(std::vector<orvoFileRecord>& outFiles) {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    // What was handed out stays here: the record's millisecond time cannot tell a write in the
    // same millisecond, nor one that put an older time back.
    itsOptionFilesAsRead.clear();
    for (const std::string& theFile : configurationFiles(itsLookupMap)) {
        orvoFileRecord theRecord;
        qvFileIdentity theIdentity;
        if (!qvStream::readFileAsRead(theFile, theRecord.value, theIdentity)) {
            if (!qvFileIdentity::ofPath(theFile).exists())
                throw qvException(1544, "Error getting file information for \"$f\".", 'f', theFile);
            throw qvException(1540, "Error reading from file \"$f\".", 'f', theFile);
        }
        recordTime(theIdentity, theRecord.itsModDate, theRecord.itsModTime);
        theRecord.itsName = theFile;
        itsOptionFilesAsRead[theFile] = FileAsRead{theIdentity, digestOf(theRecord.value)};
        outFiles.push_back(std::move(theRecord));
    }
}

bool rkISCDHCPServerDelegate4::isAsHandedOut(const orvoFileRecord& inRecord, qvFileIdentity& outChecked) const {
    const qvFileIdentity theNow = qvFileIdentity::ofPath(inRecord.itsName);
    if (!theNow.exists())
        throw qvException(1544, "Error getting file information for \"$f\".", 'f', inRecord.itsName);
    outChecked = theNow;
    if (!sameRecordTime(theNow, inRecord)) return false;
    // A record of a read this daemon made is held against the content that read handed out; one
    // it did not make (the daemon was started since) has only its time.
    const auto theKept = itsOptionFilesAsRead.find(inRecord.itsName);
    if (theKept == itsOptionFilesAsRead.end() || !sameRecordTime(theKept->second.itsIdentity, inRecord)) return true;
    std::string theText;
    return qvStream::readFileAsRead(inRecord.itsName, theText, outChecked) && digestOf(theText) == theKept->second.itsDigest;
}

void rkISCDHCPServerDelegate4::setAdvancedServerOptions(const std::vector<orvoFileRecord>& inFiles) {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    const std::vector<std::string> theFiles = configurationFiles(itsLookupMap);
    std::set<std::string> theResolved;
    for (const std::string& theFile : theFiles) theResolved.insert(resolvedPath(theFile));
    const std::string theDirectory =
        theFiles.empty() ? std::string() : fs::path(resolvedPath(theFiles.front())).parent_path().string();

    // What each file was when found as handed out is what its replacement is held to.
    std::vector<qvFileIdentity> theChecked(inFiles.size());
    for (std::size_t i = 0; i < inFiles.size(); ++i) {
        const orvoFileRecord& theRecord = inFiles[i];
        const std::string theTarget = resolvedPath(theRecord.itsName);
        if (theTarget.empty() || !theResolved.count(theTarget))
            throw qvException(2049, kNotAConfigFile, 'f', theRecord.itsName);
        if (!isAsHandedOut(theRecord, theChecked[i]))
            throw qvException(5393, "The server contains a newer version of server options.");
    }
    // What a new text includes comes back through the next read and in the parse and test
    // messages: only the configuration's own files and the files of its directory.
    for (const orvoFileRecord& theRecord : inFiles)
        for (const std::string& theName : includedNames(theRecord.value)) {
            const std::string theTarget = resolvedPath(theName);
            if (theTarget.empty() || (!theResolved.count(theTarget) && !isInside(theTarget, theDirectory)))
                throw qvException(2049, kIncludeOutside, 'f', theName);
        }

    // The texts go in place first, each by one exchange held to the file as checked, the old file
    // kept as its backup; then the tree parsed from them is written over them as every edit is.
    qvISCFileSet theRecordFiles;
    std::unique_ptr<qvISCFileSet> theTreeFiles;
    try {
        for (std::size_t i = 0; i < inFiles.size(); ++i)
            theRecordFiles.add(inFiles[i].itsName, theChecked[i])
                .write(inFiles[i].value.data(), static_cast<std::streamsize>(inFiles[i].value.size()));
        theRecordFiles.commit();
        clearConfig();
        loadConfig();
        theTreeFiles = std::make_unique<qvISCFileSet>(&theRecordFiles);
        qvISCDHCPWriter theWriter;
        theWriter.write(itsParserTree, *theTreeFiles);
        theTreeFiles->commit();

        std::ostringstream theOutput;
        int theStatus = 0;
        if (!testConfig(theStatus, theOutput)) {
            logPrintf(0, "rkISCDHCPServerDelegate4::setAdvancedServerOptions Config check not run, script returned %i.",
                      theStatus);
            throw qvException(8193, kCheckFailed, 'e', std::string("Checking config failed"));
        }
        if (theStatus != 0) {
            logPrintf(0, "rkISCDHCPServerDelegate4::setAdvancedServerOptions Config file check failed, script returned %i.",
                      theStatus);
            throw qvException(8193, kCheckFailed, 'e', theOutput.str());
        }
        logText(5, "rkISCDHCPServerDelegate4::setAdvancedServerOptions Config file good.");
        qvISCServerRestartThread::requestRestart();
    } catch (...) {
        const std::string theReason = iscInFlightReason();
        // Put back only over the daemon's own writes: a file another writer changed meanwhile
        // is kept, and the answer names it.
        std::vector<std::string> theChanged;
        try {
            if (theTreeFiles) revertConfigFiles(*theTreeFiles, theChanged);
            revertConfigFiles(theRecordFiles, theChanged);
        } catch (const std::exception& theError) {
            logPrintf(0, "rkISCDHCPServerDelegate4::setAdvancedServerOptions %s", theError.what());
        }
        clearConfig();
        if (!theChanged.empty())
            throw qvException(5393, kKeptAfterRefusal, 'f', qvStringUtils::strVectorToStr(theChanged, ","), 'e',
                              theReason);
        throw;
    }
}
