// The DNS options of the local server at server, view and zone level: the two conversions of the
// document and the delegate operations that read all three levels and write the server and zone
// levels (no operation writes a view).

#include "bind/tyBIND9DNSOptions.h"
#include "bind/tyBIND9Delegate.h"

#include "bind/qvBIND9NameTables.h"
#include "foundation/qvException.h"
#include "foundation/qvIPv6.h"
#include "foundation/qvLog.h"
#include "foundation/qvStreamLexer.h"
#include "foundation/qvStringAddress.h"
#include "foundation/qvStringUtils.h"

#include <fmt/format.h>

using json = nlohmann::json;

namespace ty {

namespace {

constexpr const char* kPredefined[] = {"any", "none", "localhost", "localnets"};

bool isPredefined(const std::string& inWord) {
    for (const char* theName : kPredefined)
        if (qvStringUtils::equalStringNoCase(inWord, theName)) return true;
    return false;
}

std::string lowered(const std::string& inText) {
    std::string theText = inText;
    for (char& c : theText)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return theText;
}

json entry(bool inNegated, const std::string& inType, const std::string* inValue) {
    json theEntry = json::object();
    theEntry["access"] = inNegated ? "deny" : "allow";
    theEntry["type"] = inType;
    if (inValue) theEntry["value"] = *inValue;
    return theEntry;
}

void configureElementLexer(qvStreamLexer& ioLexer) {
    ioLexer.itsCharClasses[static_cast<unsigned char>(' ')] = qvCustomStreamLexer::kBlank;
    ioLexer.itsCharClasses[static_cast<unsigned char>('\t')] = qvCustomStreamLexer::kBlank;
    ioLexer.itsCharClasses[static_cast<unsigned char>('!')] = qvCustomStreamLexer::kSingleChar;
    ioLexer.itsCharClasses[static_cast<unsigned char>('{')] = qvCustomStreamLexer::kSingleChar;
    ioLexer.itsReportComments = false;
    ioLexer.itsReportEndOfLine = false;
    ioLexer.itsEscapes = false;
    ioLexer.itsStripQuotes = true;
    ioLexer.itsKeepLineEnds = true;
    ioLexer.itsQuoteChar = '"';
}

// A prefix has its length: a full dotted quad alone is an address (or, all zero, a name). IPv6
// prefixes are taken as named.conf writes them, compressed or not.
bool isSubnetText(const std::string& inText) {
    const std::size_t theSlash = inText.find('/');
    if (theSlash == std::string::npos) return false;
    if (qvStringUtils::isCIDRText(inText) || qvStringUtils::isIPv4Prefix(inText)) return true;
    const std::string theAddress = inText.substr(0, theSlash);
    const std::string theLength = inText.substr(theSlash + 1);
    if (theAddress.find(':') == std::string::npos || theLength.empty() || theLength.size() > 3) return false;
    for (const char c : theLength)
        if (c < '0' || c > '9') return false;
    qvIPv6 theValue;
    return std::stoi(theLength) <= 128 && theValue.setFromText(theAddress.c_str());
}

// An address, a prefix or the name of a list, for a word that is no predefined list or key.
json classifyWord(bool inNegated, const std::string& inWord, bool inLast, const std::string& inElement) {
    qvIPv6 theAddress;
    if (theAddress.setFromText(inWord.c_str()) && theAddress.isSet()) return entry(inNegated, "ipaddress", &inWord);
    if (isSubnetText(inWord)) return entry(inNegated, "subnet", &inWord);
    const std::string theName = inLast ? inWord : inElement;
    return entry(inNegated, "acl", &theName);
}

json elementToJson(const std::string& inElement) {
    qvStreamLexer theLexer(inElement);
    configureElementLexer(theLexer);
    bool theNegated = false;
    std::int32_t theToken = theLexer.getNextToken();
    if (theToken == '!') {
        theNegated = true;
        theToken = theLexer.getNextToken();
    }
    if (theToken != tokenWord) return inElement;
    const std::string theWord = theLexer.getTokenText();
    if (isPredefined(theWord)) return entry(theNegated, lowered(theWord), nullptr);
    std::int32_t theNext = theLexer.getNextToken();
    if (qvStringUtils::equalStringNoCase(theWord, "key")) {
        if (theNext == tokenWord) {
            const std::string theKey = theLexer.getTokenText();
            return entry(theNegated, "key", &theKey);
        }
        if (theNext == tokenEndOfFile) return classifyWord(theNegated, theWord, true, inElement);
        const std::string theFollowing = theLexer.getTokenText();
        theNext = theLexer.getNextToken();
        return classifyWord(theNegated, theFollowing, theNext == tokenEndOfFile, inElement);
    }
    return classifyWord(theNegated, theWord, theNext == tokenEndOfFile, inElement);
}

[[noreturn]] void refuseEntry(const json& inEntry, const std::string& inWhy) {
    throw qv::ex::Exception<261>(fmt::format("Invalid `AddressMatchElement` {}: {}", inEntry.dump(), inWhy));
}

// A name that named.conf must read back as the one name: nothing that ends, opens or quotes.
void checkName(const json& inEntry, const std::string& inName) {
    if (inName.empty()) refuseEntry(inEntry, "the name is empty");
    for (const char c : inName)
        if (c == '"' || c == '{' || c == '}' || c == ';' || c == '\r' || c == '\n' || c == '\0' || c == '\\')
            refuseEntry(inEntry, "the name holds a quote, brace, \";\", backslash or line break");
}

std::string entryToText(const json& inEntry) {
    const bool theNegated = inEntry.at("access").get<std::string>() != "allow";
    const std::string theType = inEntry.at("type").get<std::string>();
    std::string theText = theNegated ? "!" : "";
    for (const char* theName : kPredefined)
        if (theType == theName) return theText + theType;
    if (theType != "acl" && theType != "key" && theType != "subnet" && theType != "ipaddress")
        throw qv::ex::Exception<261>(fmt::format("Unknown `AddressMatchElement` type {}", theType));
    const std::string theValue = inEntry.at("value").get<std::string>();
    if (theType == "acl") {
        checkName(inEntry, theValue);
        return theText + quoteIfNeeded(theValue);
    }
    if (theType == "key") {
        checkName(inEntry, theValue);
        return theText + "key " + quoteIfNeeded(theValue);
    }
    if (theType == "ipaddress") {
        qvIPv6 theAddress;
        if (!theAddress.setFromText(theValue.c_str()) || !theAddress.isSet())
            refuseEntry(inEntry, "the value is no IP address");
    } else if (!isSubnetText(theValue)) {
        refuseEntry(inEntry, "the value is no subnet");
    }
    return theText + theValue;
}

// The zone writer reads these under their own names.
bool keepsItsName(const std::string& inKey) {
    return inKey == "rpz" || inKey == "rpzActionOverride" || inKey == "rpzCNAMEDomain" || inKey == "dynamic";
}

}  // namespace

std::string bindKeyToAPI(const std::string& inKey) {
    std::string theKey;
    for (std::size_t i = 0; i < inKey.size(); ++i) {
        if (inKey[i] == '-' && i + 1 < inKey.size()) {
            const char c = inKey[++i];
            theKey += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        } else if (inKey[i] != '-') {
            theKey += inKey[i];
        }
    }
    return theKey;
}

std::string apiKeyToBIND(const std::string& inKey) {
    std::string theKey;
    for (const char c : inKey) {
        if (c >= 'A' && c <= 'Z') {
            theKey += '-';
            theKey += static_cast<char>(c - 'A' + 'a');
        } else {
            theKey += c;
        }
    }
    return theKey;
}

std::optional<bool> parseYesNo(const std::string& inText) {
    for (const char* theWord : {"yes", "true", "1"})
        if (qvStringUtils::equalStringNoCase(inText, theWord)) return true;
    for (const char* theWord : {"no", "false", "0"})
        if (qvStringUtils::equalStringNoCase(inText, theWord)) return false;
    return std::nullopt;
}

std::string quoteIfNeeded(const std::string& inText) {
    return inText.find_first_of(" \t\n\v\f\r") == std::string::npos ? inText : qvStringUtils::quoteString(inText);
}

json addressMatchListToJson(const json& inList) {
    json theResult = json::array();
    for (const json& theElement : inList) {
        if (theElement.is_array()) return "unparsable";
        theResult.push_back(elementToJson(theElement.get<std::string>()));
    }
    return theResult;
}

json convertOptionsFromBIND(const json& inOptions) {
    logRaw(7, "Options from BIND:\n" + inOptions.dump());
    json theResult = json::object();
    if (!inOptions.is_object()) return theResult;
    for (const auto& [theKey, theValue] : inOptions.items()) {
        const std::string theAPIKey = bindKeyToAPI(theKey);
        json& theTarget = theResult[theAPIKey];
        if (kACLOptionNames.count(theAPIKey) && theValue.is_array()) {
            theTarget = addressMatchListToJson(theValue);
        } else if (theKey == "notify" && theValue.is_string()) {
            const std::string theText = theValue.get<std::string>();
            if (qvStringUtils::equalStringNoCase(theText, "master-only") ||
                qvStringUtils::equalStringNoCase(theText, "primary-only")) {
                theTarget = "primaryOnly";
            } else if (const auto theFlag = parseYesNo(theText)) {
                theTarget = *theFlag ? "yes" : "no";
            } else if (qvStringUtils::equalStringNoCase(theText, "explicit")) {
                theTarget = "explicit";
            } else {
                logRaw(2, fmt::format("Unable to parse `notify` value \"{}\"", theText));
                theTarget = theValue;
            }
        } else if (theKey == "recursion" && theValue.is_string()) {
            const std::string theText = theValue.get<std::string>();
            if (const auto theFlag = parseYesNo(theText)) {
                theTarget = *theFlag;
            } else {
                logRaw(2, fmt::format("Unable to parse `recursion` value \"{}\"", theText));
                theTarget = theValue;
            }
        } else if (theKey == "masters") {
            theResult.erase(theAPIKey);
            theResult["primaries"] = theValue;
        } else if (theKey == "type" && theValue == json("master")) {
            theTarget = "primary";
        } else if (theKey == "type" && theValue == json("slave")) {
            theTarget = "secondary";
        } else {
            theTarget = theValue;
        }
    }
    return theResult;
}

json convertOptionsFromAPI(const json& inOptions) {
    logRaw(7, "Options from API:\n" + inOptions.dump());
    json theResult;
    if (!inOptions.is_object()) return theResult;
    for (const auto& [theKey, theValue] : inOptions.items()) {
        const std::string theTarget = keepsItsName(theKey) ? theKey : apiKeyToBIND(theKey);
        if (kACLOptionNames.count(theKey) && theValue.is_array()) {
            for (const json& theElement : theValue)
                theResult[theTarget].push_back(theElement.is_object() ? json(entryToText(theElement)) : theElement);
        } else if (theKey == "recursion" && theValue.is_boolean()) {
            theResult[theTarget] = theValue.get<bool>() ? "yes" : "no";
        } else if (theKey == "primaries") {
            theResult["primaries"] = nullptr;
            theResult["masters"] = theValue;
        } else if (theKey == "notify" && theValue == json("primaryOnly")) {
            theResult["notify"] = "master-only";
        } else {
            theResult[theTarget] = theValue;
        }
    }
    return theResult;
}

// ---- the delegate's operations ---------------------------------------------------------------

json BIND9Delegate::getServerDNSOptions() {
    qvBIND9Config& theConfig = requireConfig();
    {
        qvStMutex theLock(&itsMutex);
        theConfig.parse(false);
    }
    json theOptions;
    {
        qvStMutex theLock(&itsMutex);
        theOptions = theConfig.getOptionsStatement();
    }
    return convertOptionsFromBIND(theOptions);
}

json BIND9Delegate::getViewDNSOptions(const std::string& inView) {
    qvBIND9Config& theConfig = requireConfig();
    {
        qvStMutex theLock(&itsMutex);
        theConfig.parse(false);
    }
    json theOptions;
    {
        qvStMutex theLock(&itsMutex);
        if (!theConfig.getViewNames().count(inView))
            throw qv::ex::Exception<276>(fmt::format("View \"{}\" does not exist", inView));
        theOptions = theConfig.getViewOptions(inView);
    }
    return convertOptionsFromBIND(theOptions);
}

json BIND9Delegate::getDNSOptions(const qvZoneIdentifier& inZone) {
    qvBIND9Config& theConfig = requireConfig();
    {
        qvStMutex theLock(&itsMutex);
        theConfig.parse(false);
    }
    json theOptions;
    {
        qvStMutex theLock(&itsMutex);
        if (!theConfig.hasZone(inZone))
            throw qv::ex::Exception<276>(fmt::format("Zone \"{}\" does not exist", inZone.name()));
        theOptions = theConfig.getZoneStatement(inZone);
    }
    return convertOptionsFromBIND(theOptions);
}

json BIND9Delegate::setServerDNSOptions(const json& inOptions) {
    qvBIND9Config& theConfig = requireConfig();
    json theReadBack;
    {
        qvStMutex theLock(&itsMutex);
        try {
            theConfig.parse(false);
            theConfig.setOptionsStatement(convertOptionsFromAPI(inOptions));
            theReadBack = theConfig.getOptionsStatement();
            commitAndCheck(theConfig, false);
        } catch (const std::exception&) {
            // A refused entry or value is found before the first edit; anything later leaves
            // edits behind that must not stay queued.
            theConfig.revertChanges();
            throw;
        }
    }
    reconfig(true);
    return convertOptionsFromBIND(theReadBack);
}

tyDNSOptionsResult BIND9Delegate::setDNSOptions(const qvZoneIdentifier& inZone, const json& inOptions) {
    qvBIND9Config& theConfig = requireConfig();
    applyZoneOptions(inZone, convertOptionsFromAPI(inOptions));
    tyDNSOptionsResult theResult;
    qvStMutex theLock(&itsMutex);
    theResult.itsOptions = convertOptionsFromBIND(theConfig.getZoneStatement(inZone));
    theResult.itsStatus.itsFirstFlag = theConfig.hasUpdateKey(inZone);
    theResult.itsStatus.itsSecondFlag = theConfig.isResponsePolicyZone(inZone);
    if (theResult.itsStatus.itsSecondFlag) {
        const ResponsePolicySettings theSettings = theConfig.getResponsePolicySettings(inZone);
        theResult.itsStatus.itsValue = theSettings.action;
        theResult.itsStatus.itsText = theSettings.cnameDomain;
    }
    return theResult;
}

}  // namespace ty
