#include "runtime/qvIniFile.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvProperties.h"
#include "foundation/qvStringCompare.h"

#include <istream>
#include <ostream>
#include <regex>
#include <sstream>

#include <fmt/format.h>

namespace {

using IniError = qv::ex::Exception<772>;

constexpr std::string_view kDatabaseKey = "Database";
constexpr std::string_view kDatabaseTypeKey = "DatabaseType";

bool isBlank(char inChar) { return qvStringUtils::isWhiteSpace(inChar); }

bool isBlankLine(std::string_view inLine) {
    for (char c : inLine)
        if (!isBlank(c)) return false;
    return true;
}

std::size_t firstNonBlank(std::string_view inLine) {
    std::size_t i = 0;
    while (i < inLine.size() && isBlank(inLine[i])) ++i;
    return i;
}

bool isCommentStart(char inChar) { return inChar == ';' || inChar == '#'; }

// The name of a section header line; throws IniError.
std::string readSectionHeader(std::string_view inLine) {
    const std::string theLine = qvStringUtils::trim(inLine);
    const std::size_t theClose = theLine.find(']');
    if (theClose == std::string::npos) throw IniError("Missing section header bracket");
    const std::string theAfter = theLine.substr(theClose + 1);
    const std::string theAfterTrimmed = qvStringUtils::trimLeft(theAfter);
    if (!theAfterTrimmed.empty() && !isCommentStart(theAfterTrimmed[0]))
        throw IniError(fmt::format("Unexpected data \"{}\" following section header", theAfter));
    const std::size_t theOpen = theLine.find('[');
    const std::string theName = qvStringUtils::trim(std::string_view(theLine).substr(theOpen + 1, theClose - theOpen - 1));
    if (theName.empty()) throw IniError("Anonymous sections not allowed");
    if (!isValidININame(theName)) throw IniError(fmt::format("Section name \"{}\" contains invalid characters", theName));
    return theName;
}

// The value of the text after '=', trimmed: cut at the first comment outside quotes, then
// unquoted when it starts with a quote.
std::string readValue(std::string_view inRaw) {
    std::size_t theEnd = inRaw.size();
    bool theQuoted = false;
    for (std::size_t i = 0; i < inRaw.size(); ++i) {
        const char c = inRaw[i];
        if (c == '\\') {
            ++i;
        } else if (c == '"') {
            theQuoted = !theQuoted;
        } else if (!theQuoted && isCommentStart(c)) {
            theEnd = i;
            break;
        }
    }
    const std::string_view theText = inRaw.substr(0, theEnd);
    if (theText.empty() || theText[0] != '"') return std::string(theText);
    std::string theValue;
    for (std::size_t i = 1; i < theText.size(); ++i) {
        const char c = theText[i];
        if (c == '\\') {
            if (++i < theText.size()) theValue += theText[i];
        } else if (c == '"') {
            break;
        } else {
            theValue += c;
        }
    }
    return theValue;
}

void readLine(std::string_view inLine, std::string& ioSection, qvProperties& ioProperties,
              std::set<std::string>& ioSections) {
    const std::size_t theFirst = firstNonBlank(inLine);
    if (inLine[theFirst] == '[') {
        ioSection = readSectionHeader(inLine);
        ioSections.insert(ioSection);
        return;
    }
    const std::size_t theEquals = inLine.find('=');
    if (theEquals == std::string_view::npos) throw IniError("Missing assignment operator");
    const std::string theKey = qvStringUtils::trim(inLine.substr(0, theEquals));
    if (!isValidININame(theKey))
        throw IniError(fmt::format("Preference name \"{}\" contains invalid characters", theKey));
    const std::string theValue = readValue(qvStringUtils::trim(inLine.substr(theEquals + 1)));
    if (!ioSection.empty())
        ioProperties.setValue(ioSection + theKey, theValue);
    else if (qvStringUtils::equalStringNoCase(theKey, kDatabaseKey))
        ioProperties.setValue(kDatabaseTypeKey, theValue);
    else
        ioProperties.setValue(theKey, theValue);
}

bool needsQuotes(std::string_view inValue) {
    if (!inValue.empty() && inValue[0] == '"') return true;
    for (char c : inValue)
        if (isBlank(c) || isCommentStart(c)) return true;
    return false;
}

std::string valueForm(std::string_view inValue) {
    if (!needsQuotes(inValue)) return std::string(inValue);
    std::string theForm = "\"";
    for (char c : inValue) {
        if (c == '"' || c == '\\') theForm += '\\';
        theForm += c;
    }
    theForm += '"';
    return theForm;
}

}  // namespace

bool isValidININame(std::string_view inName) {
    static const std::regex kNamePattern("[A-Za-z]+[A-Za-z0-9-]*", std::regex::ECMAScript);
    return std::regex_match(inName.begin(), inName.end(), kNamePattern);
}

bool readINIPreferences(qvProperties& ioProperties, std::set<std::string>& ioSections, std::istream& inInput,
                        int* outBadLines) {
    ioProperties.setChanged(false);
    if (outBadLines) *outBadLines = 0;
    std::string theSection;
    if (!inInput) return true;
    std::string theLine;
    int theLineNumber = 0;
    while (std::getline(inInput, theLine)) {
        ++theLineNumber;
        if (isBlankLine(theLine) || isCommentStart(theLine[firstNonBlank(theLine)])) continue;
        try {
            readLine(theLine, theSection, ioProperties, ioSections);
        } catch (const IniError& e) {
            logRaw(2, fmt::format("Error while reading INI file in line {}: {}", theLineNumber, e.what()));
            if (outBadLines) ++*outBadLines;
        } catch (...) {
            logRaw(2, "Unexpected exception while reading INI file.");
            if (outBadLines) ++*outBadLines;
        }
    }
    return true;
}

bool writeINIPreferences(const qvProperties& inProperties, const std::set<std::string>& inSections,
                         std::ostream& outOutput) {
    std::string theFreePart;
    std::string theSectionPart;
    std::string theLastSection;
    std::string theKey;
    std::string theValue;
    for (std::int32_t i = 0; inProperties.getAt(i, theKey, theValue); ++i) {
        if (theValue.find_first_of("\r\n") != std::string::npos) {
            logRaw(2, fmt::format("Preference \"{}\" is not written to the INI file: its value holds a line end.", theKey));
            continue;
        }
        const std::string* theSection = nullptr;
        for (const std::string& s : inSections) {
            // A key that is only the section name would be written without a key, which no
            // reader takes; it goes with the entries outside the sections.
            if (theKey.size() > s.size() && qvStringUtils::startsWith(std::string_view(theKey), s, false)) {
                theSection = &s;
                break;
            }
        }
        const std::string theWrittenKey = theSection ? theKey.substr(theSection->size()) : theKey;
        if (!isValidININame(theWrittenKey) ||
            (!theSection && qvStringUtils::equalStringNoCase(theWrittenKey, kDatabaseKey))) {
            logRaw(2, fmt::format("Preference \"{}\" is not written to the INI file: its name cannot be read back.", theKey));
            continue;
        }
        std::string& thePart = theSection ? theSectionPart : theFreePart;
        if (theSection) {
            if (*theSection != theLastSection) {
                theSectionPart += "\n[" + *theSection + "]\n";
                theLastSection = *theSection;
            }
        } else {
            theLastSection.clear();
        }
        thePart += theWrittenKey + " = " + valueForm(theValue) + "\n";
    }
    outOutput << theFreePart << theSectionPart;
    return static_cast<bool>(outOutput);
}

std::string toINIString(const qvProperties& inProperties, const std::set<std::string>& inSections) {
    std::ostringstream theStream;
    if (!writeINIPreferences(inProperties, inSections, theStream)) return std::string();
    return theStream.str();
}

bool fromINIString(qvProperties& ioProperties, std::set<std::string>& ioSections, const char* inText) {
    if (!inText) return false;
    std::istringstream theStream{std::string(inText)};
    return readINIPreferences(ioProperties, ioSections, theStream);
}
