#include "runtime/qvPreferences.h"

#include "foundation/qvLog.h"
#include "foundation/qvPlatform.h"
#include "foundation/qvStream.h"
#include "foundation/qvStringCompare.h"
#include "foundation/qvXMLUtil.h"
#include "runtime/qvIniFile.h"

#include <cerrno>
#include <filesystem>
#include <istream>
#include <ostream>
#include <sstream>
#include <sys/stat.h>

#include <fmt/format.h>

namespace {

constexpr std::string_view kDatabaseKey = "Database";
constexpr std::string_view kDatabaseTypeKey = "DatabaseType";
constexpr const char* kHexDigits = "0123456789ABCDEF";

bool isNameChar(int inChar) {
    return (inChar >= 'A' && inChar <= 'Z') || (inChar >= 'a' && inChar <= 'z') || (inChar >= '0' && inChar <= '9') ||
           inChar == '-' || inChar == '.' || inChar == ':' || inChar == '_';
}

void appendCharReference(std::string& ioText, unsigned char inByte) {
    ioText += "&#x";
    ioText += kHexDigits[inByte >> 4];
    ioText += kHexDigits[inByte & 0x0F];
    ioText += ';';
}

std::string encodeValue(const std::string& inValue) {
    std::string theText;
    theText.reserve(inValue.size() + 16);
    // Every '&' is escaped, one that begins "&#x" too: copied through, it would come back from the
    // file as the character it names, and the value would change at each save.
    for (const char theChar : inValue) {
        const unsigned char c = static_cast<unsigned char>(theChar);
        switch (c) {
            case '&': theText += "&amp;"; break;
            case '<': theText += "&lt;"; break;
            case '>': theText += "&gt;"; break;
            case '"': theText += "&quot;"; break;
            case '\'': theText += "&apos;"; break;
            case '\\': appendCharReference(theText, c); break;
            case '\t': theText += '\t'; break;
            default:
                if (c < 0x20)
                    appendCharReference(theText, c);
                else
                    theText += static_cast<char>(c);
        }
    }
    return theText;
}

void skipWhiteSpace(std::istream& ioInput) {
    while (ioInput) {
        const int c = ioInput.peek();
        if (c == std::char_traits<char>::eof() || !qvStringUtils::isWhiteSpace(static_cast<char>(c))) return;
        ioInput.get();
    }
}

bool expect(std::istream& ioInput, std::string_view inText) {
    for (char c : inText) {
        if (ioInput.get() != static_cast<unsigned char>(c)) return false;
    }
    return true;
}

// "<!--" has been read up to the '!': the rest of the comment, to its "-->".
bool skipComment(std::istream& ioInput) {
    if (!expect(ioInput, "!--")) return false;
    int thePrevious = 0;
    for (;;) {
        const int c = ioInput.get();
        if (c == std::char_traits<char>::eof()) return false;
        if (c == '-' && thePrevious == '-') return ioInput.get() == '>';
        thePrevious = c;
    }
}

// The XML reader; outStoppedEarly tells that it ended at a '<' it does not read, leaving text
// behind that is not white space.
bool readXML(qvProperties& ioProperties, std::istream& ioInput, bool* outStoppedEarly) {
    if (outStoppedEarly) *outStoppedEarly = false;
    ioProperties.setChanged(false);
    skipWhiteSpace(ioInput);
    constexpr int kEof = std::char_traits<char>::eof();
    for (;;) {
        if (!ioInput || ioInput.peek() == kEof) return true;
        if (ioInput.peek() != '<') return false;
        ioInput.get();
        if (ioInput.peek() == '!') {
            if (!skipComment(ioInput)) return false;
            skipWhiteSpace(ioInput);
            continue;
        }
        if (!isNameChar(ioInput.peek())) {
            ioInput.unget();
            if (outStoppedEarly) *outStoppedEarly = true;
            return true;
        }
        std::string theName;
        for (;;) {
            const int c = ioInput.peek();
            if (c == kEof) return false;
            if (!isNameChar(c)) break;
            theName += static_cast<char>(ioInput.get());
        }
        skipWhiteSpace(ioInput);
        if (!expect(ioInput, "value")) return false;
        skipWhiteSpace(ioInput);
        if (!expect(ioInput, "=")) return false;
        skipWhiteSpace(ioInput);
        if (!expect(ioInput, "\"")) return false;
        std::string theValue;
        for (;;) {
            const int c = ioInput.get();
            if (c == kEof) return false;
            if (c == '"') break;
            theValue += static_cast<char>(c);
        }
        if (theValue.find('&') != std::string::npos) theValue = qvXMLUtil::decodeEntities(theValue, 1);
        skipWhiteSpace(ioInput);
        if (!expect(ioInput, "/>")) return false;
        if (qvStringUtils::equalStringNoCase(theName, kDatabaseKey))
            ioProperties.setValue(kDatabaseTypeKey, theValue);
        else
            ioProperties.setValue(theName, theValue);
        skipWhiteSpace(ioInput);
    }
}

bool isAbsent(const std::string& inPath) {
    struct stat theStatus {};
    return ::stat(inPath.c_str(), &theStatus) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

// ---- XML form -------------------------------------------------------------------------------

bool writeXMLPreferences(const qvProperties& inProperties, std::ostream& outOutput, bool inLineFeeds) {
    std::string theKey;
    std::string theValue;
    for (std::int32_t i = 0; inProperties.getAt(i, theKey, theValue); ++i) {
        outOutput << '<' << theKey << " value=\"" << encodeValue(theValue) << "\" />";
        if (inLineFeeds) outOutput << std::endl;
    }
    return static_cast<bool>(outOutput);
}

bool readXMLPreferences(qvProperties& ioProperties, std::istream& inInput) {
    return readXML(ioProperties, inInput, nullptr);
}

std::string toXMLString(const qvProperties& inProperties, bool inLineFeeds) {
    std::ostringstream theStream;
    if (!writeXMLPreferences(inProperties, theStream, inLineFeeds)) return std::string();
    return theStream.str();
}

bool fromXMLString(qvProperties& ioProperties, const char* inText) {
    if (!inText) return false;
    std::istringstream theStream{std::string(inText)};
    return readXMLPreferences(ioProperties, theStream);
}

std::ostream& operator<<(std::ostream& outOutput, const qvProperties& inProperties) {
    writeXMLPreferences(inProperties, outOutput, true);
    return outOutput;
}

// ---- qvPreferences --------------------------------------------------------------------------

qvPreferences::qvPreferences(bool inReadOnce, bool inAutoSave)
    : itsMutex(sourceLocationText(__FILE__, __LINE__)), itsReadOnce(inReadOnce), itsAutoSave(inAutoSave) {}

void qvPreferences::setFileName(const std::string& inPath) {
    qvStMutex theLock(&itsMutex);
    itsFileName = inPath;
}

std::string qvPreferences::getFileName() {
    qvStMutex theLock(&itsMutex);
    return itsFileName;
}

bool qvPreferences::fileExists() {
    qvStMutex theLock(&itsMutex);
    return qvStream::fileExist(itsFileName);
}

bool qvPreferences::readPreferences() {
    if (itsFileName.empty()) return false;
    if (itsReadOnce && itsReadCount != 0) return true;
    // Once the file's times are safely older than a look at it, its status alone tells a later
    // write apart: its content need not be read again on every look.
    if (itsLooked && itsIdentity.exists() && itsIdentity.matchesSettling(itsFileName)) return true;
    const std::string theOpenMessage = fmt::format("qvPreferences:readPreferences open file \"{}\". Current dir \"{}\".",
                                                   itsFileName, qvStream::getCurrentDirectory());
    std::string theText;
    qvFileIdentity theIdentity;
    if (!qvStream::readFileAsRead(itsFileName, theText, theIdentity)) {
        logRaw(9, theOpenMessage);
        // What is not there cannot be lost; a file that is there but unreadable must not be
        // replaced by what we happen to hold.
        itsWriteAllowed = isAbsent(itsFileName);
        if (itsWriteAllowed) {
            itsIdentity = qvFileIdentity();
            itsLooked = true;
        }
        return true;
    }
    itsIdentity = std::move(theIdentity);
    itsLooked = true;
    std::istringstream theInput(theText);
    itsProperties.clear();
    bool theStoppedEarly = false;
    if (readXML(itsProperties, theInput, &theStoppedEarly)) {
        ++itsReadCount;
        itsWriteAllowed = !theStoppedEarly;
        logRaw(9, theOpenMessage);
        return true;
    }
    if (itsProperties.getCount() > 0) {
        logRaw(2, fmt::format("Preference file \"{}\" is not valid XML and only a portion of the contents were read.",
                              itsFileName));
        itsWriteAllowed = false;
        return false;
    }
    itsSections.clear();
    int theBadLines = 0;
    readINIPreferences(itsProperties, itsSections, theInput, &theBadLines);
    if (itsProperties.getCount() > 0) itsIniFormat = true;
    ++itsReadCount;
    itsWriteAllowed = theBadLines == 0;
    logRaw(9, theOpenMessage);
    return true;
}

bool qvPreferences::writePreferences() {
    itsChangedSinceRead = false;
    if (itsFileName.empty()) return false;
    if (!itsWriteAllowed) {
        logRaw(2, fmt::format("Preference file \"{}\" was not read completely and is not written.", itsFileName));
        return false;
    }
    const auto theChanged = [this] {
        itsChangedSinceRead = true;
        logRaw(2, fmt::format("Preference file \"{}\" changed since it was read and is not written.", itsFileName));
        return false;
    };
    // Only what was read may be replaced or removed: a file nobody looked at is as unknown as
    // one that changed.
    if (!itsLooked) return theChanged();
    // Under the mutex that serialises our writes: no write of ours is still using one.
    qvStream::removeStaleTemporaries(itsFileName);
    const bool theEmpty = itsProperties.getCount() == 0;
    // Removing a link would leave the old entries in the file it leads to, and the next write
    // would put a file of its own in the link's place: that file is emptied instead, which the
    // reader takes for no preferences, as it takes a missing file. A link to nothing stays so.
    if (theEmpty && (!itsIdentity.exists() || !qvStream::isSymbolicLink(itsFileName))) {
        if (!itsIdentity.matches(itsFileName)) return theChanged();
        if (std::filesystem::exists(itsFileName)) qvStream::deleteFile(itsFileName);
        itsIdentity = qvFileIdentity();
        return false;
    }
    const std::string theContent = theEmpty         ? std::string()
                                   : itsIniFormat ? toINIString(itsProperties, std::set<std::string>(itsSections))
                                                  : toXMLString(itsProperties, true);
    // Our own write is no change to read back: its identity is what the next look compares.
    const int theError = qvStream::writeFileReplacingIfUnchanged(itsFileName, theContent, 0600, itsIdentity, itsIdentity);
    if (theError == ECANCELED) return theChanged();
    if (theError == EBUSY)
        logRaw(2, fmt::format("Preference file \"{}\" is held open for writing by another program and is not written.",
                              itsFileName));
    // No entries: false, as when the file is removed.
    return theError == 0 && !theEmpty;
}

bool qvPreferences::readPreferencesLocked() {
    qvStMutex theLock(&itsMutex);
    return readPreferences();
}

bool qvPreferences::save(bool inForce) {
    qvStMutex theLock(&itsMutex);
    if (inForce || itsProperties.isChanged()) return writePreferences();
    return true;
}

template <typename Change>
bool qvPreferences::changeAndSave(Change&& inChange) {
    // A writer that keeps changing the file between our read and our write wins in the end:
    // after a few tries the change is given up rather than forced over theirs.
    constexpr int kTries = 3;
    for (int theTry = 0; theTry < kTries; ++theTry) {
        readPreferences();
        inChange();
        if (!itsAutoSave) return true;
        if (writePreferences()) return true;
        if (!itsChangedSinceRead) return false;
    }
    return false;
}

bool qvPreferences::setPreference(const std::string& inKey, const std::string& inValue) {
    qvStMutex theLock(&itsMutex);
    return changeAndSave([&] { itsProperties.setValue(inKey, inValue); });
}

bool qvPreferences::setPreference(const std::string& inKey, bool inValue) {
    return setPreference(inKey, std::string(inValue ? "1" : "0"));
}

void qvPreferences::removePreference(const std::string& inKey) {
    qvStMutex theLock(&itsMutex);
    changeAndSave([&] { itsProperties.removeKey(inKey); });
}

bool qvPreferences::getPreferences(qvProperties& outProperties) {
    qvStMutex theLock(&itsMutex);
    if (!readPreferences()) return false;
    outProperties = itsProperties;
    return true;
}
