// The readers of the device's output: the prompt at the end of "terminal length 0", the pools,
// exclusions and properties of "show running-config", the counts of "show ip dhcp pool" and the
// automatic bindings of "show ip dhcp binding". Each replaces the model only when it read all.
#include "ios/rkIOSServerDelegate4.h"

#include "dhcp/qvDHCPOption.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "qvStreamReaders.h"
#include "runtime/qvMemMutex.h"

#include <fmt/format.h>

#include <cstdlib>

namespace {

bool equalNoCase(std::string_view inFirst, std::string_view inSecond) {
    if (inFirst.size() != inSecond.size()) return false;
    for (std::size_t i = 0; i < inFirst.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(inFirst[i])) != std::tolower(static_cast<unsigned char>(inSecond[i])))
            return false;
    return true;
}

bool startsWithNoCase(std::string_view inText, std::string_view inStart) {
    return inText.size() >= inStart.size() && equalNoCase(inText.substr(0, inStart.size()), inStart);
}

bool endsWithNoCase(std::string_view inText, std::string_view inEnd) {
    return inText.size() >= inEnd.size() && equalNoCase(inText.substr(inText.size() - inEnd.size()), inEnd);
}

// The words of one line: blanks are space and tab, a double-quoted text is one word without its
// quotes (an unbalanced quote runs to the end of the line, never into the next).
std::vector<std::string> lineWords(std::string_view inLine, bool inQuotes = true) {
    std::vector<std::string> theWords;
    std::size_t i = 0;
    while (i < inLine.size()) {
        while (i < inLine.size() && (inLine[i] == ' ' || inLine[i] == '\t')) ++i;
        if (i >= inLine.size()) break;
        std::string theWord;
        if (inQuotes && inLine[i] == '"') {
            const auto theEnd = inLine.find('"', i + 1);
            theWord = std::string(inLine.substr(i + 1, theEnd == std::string_view::npos ? std::string_view::npos
                                                                                       : theEnd - i - 1));
            i = theEnd == std::string_view::npos ? inLine.size() : theEnd + 1;
        } else {
            while (i < inLine.size() && inLine[i] != ' ' && inLine[i] != '\t') theWord += inLine[i++];
        }
        theWords.push_back(std::move(theWord));
    }
    return theWords;
}

// The raw text of the line from its first word on.
std::string restFromFirstWord(const std::string& inLine) {
    const auto theStart = inLine.find_first_not_of(" \t");
    return theStart == std::string::npos ? std::string() : inLine.substr(theStart);
}

// The raw text of the line from its n-th word (counted from 0) on.
std::string restFromWord(const std::string& inLine, std::size_t inIndex) {
    std::size_t i = 0;
    for (std::size_t theWord = 0;; ++theWord) {
        while (i < inLine.size() && (inLine[i] == ' ' || inLine[i] == '\t')) ++i;
        if (i >= inLine.size()) return std::string();
        if (theWord == inIndex) return inLine.substr(i);
        while (i < inLine.size() && inLine[i] != ' ' && inLine[i] != '\t') ++i;
    }
}

// A parse error in the lexer's words.
[[noreturn]] void expected(const char* inWhat, const std::string& inGot, std::uint32_t inLine) {
    throw qvException(1795, fmt::format("Error in file \"{}\" line {}. Expected \"{}\" got \"{}\" .", "", inLine,
                                        inWhat, inGot));
}

bool isDigits(const std::string& inText) {
    return !inText.empty() && inText.find_first_not_of("0123456789") == std::string::npos;
}

std::uint32_t toUInt(const std::string& inText) {
    return static_cast<std::uint32_t>(std::strtoul(inText.c_str(), nullptr, 10));
}

// Lines read one at a time with their numbers.
class LineSource {
public:
    explicit LineSource(std::istream& inStream) : itsStream(inStream) {}
    bool next(std::string& outLine) {
        outLine.clear();
        if (itsPending) {
            itsPending = false;
            outLine = itsSaved;
            return true;
        }
        if (!itsStream.good()) return false;
        const bool theComplete = readLine(itsStream, outLine);
        if (!theComplete && outLine.empty()) return false;
        ++itsNumber;
        return true;
    }
    void unread(const std::string& inLine) {
        itsSaved = inLine;
        itsPending = true;
    }
    std::uint32_t number() const { return itsNumber; }

private:
    std::istream& itsStream;
    std::string itsSaved;
    bool itsPending = false;
    std::uint32_t itsNumber = 0;
};

constexpr std::pair<const char*, const char*> kIOSOptionKeywords[] = {
    {"default-router", "::3"}, {"dns-server", "::6"},  {"domain-name", "::15"}, {"netbios-name-server", "::44"},
    {"netbios-node-type", "::46"}, {"lease", "::51"}, {"client-identifier", "::61"},
};

const char* optionIdOfKeyword(const std::string& inWord) {
    for (const auto& [theKeyword, theID] : kIOSOptionKeywords)
        if (equalNoCase(inWord, theKeyword)) return theID;
    return nullptr;
}

}  // namespace

const char* rkIOSKeywordOfOptionId(const std::string& inID) {
    for (const auto& [theKeyword, theID] : kIOSOptionKeywords)
        if (inID == theID) return theKeyword;
    return nullptr;
}

const qvFieldDef* rkIOSServerDelegate4::optionDefinition(const std::string& inID) const {
    for (const qvFieldDef& theDefinition : itsOptionsInfo)
        if (theDefinition.itsID == inID) return &theDefinition;
    return nullptr;
}

// ---- prompt -------------------------------------------------------------------------------

std::string rkIOSServerDelegate4::detectPrompt(const std::string& inOutput) {
    if (inOutput.empty()) return std::string();
    std::size_t theHash = inOutput.size() - 1;
    if (inOutput[theHash] == '\0') {
        if (theHash == 0) return std::string();
        --theHash;
    }
    if (inOutput[theHash] != '#') return std::string();
    std::string thePrompt;
    for (std::size_t i = theHash; i > 0; --i) {
        const char theChar = inOutput[i - 1];
        if (theChar == '\r' || theChar == '\n') break;
        if (theChar == '(')
            thePrompt.clear();
        else
            thePrompt.insert(thePrompt.begin(), theChar);
    }
    return thePrompt.empty() ? std::string() : thePrompt + "#";
}

// ---- the model ----------------------------------------------------------------------------

void rkIOSServerDelegate4::parseConfigIfNeeded() {
    ensureConnected(false);
    const std::string theAddress = addressText();
    if (configIsFresh()) {
        logPrintf(7, "rkIOSServerDelegate4::parseConfigIfNeeded for server %s using cache", theAddress);
        return;
    }
    logPrintf(7, "rkIOSServerDelegate4::parseConfigIfNeeded for server %s. Getting config from server.", theAddress);
    const std::string thePrompt = detectPrompt(runCommand("terminal length 0", false));
    if (!thePrompt.empty()) {
        if (!itsServerPrompt.empty() && itsServerPrompt != thePrompt)
            logPrintf(1, "rkIOSServerDelegate4::parseConfigIfNeeded server prompt has changed");
        itsServerPrompt = thePrompt;
        logPrintf(7, "rkIOSServerDelegate4::parseConfigIfNeeded setting prompt to \"%s\"", itsServerPrompt);
    } else {
        logPrintf(1, "rkIOSServerDelegate4::parseConfigIfNeeded unable to detect prompt");
        itsServerPrompt.clear();
        logPrintf(7, "rkIOSServerDelegate4::parseConfigIfNeeded setting prompt to empty");
    }

    logPrintf(7, "rkIOSServerDelegate4::parseConfigIfNeeded doing show running-config");
    rkIOSConfig theConfig;
    {
        std::istringstream theOutput = sendCommand("show running-config", false);
        theConfig = parseRunningConfig(theOutput);
    }
    if (!theConfig.sawEnd || theConfig.serverProperties.size() < 2)
        throw qvException(5376, fmt::format("Problems reading config for Cisco IOS server \"{}\".", theAddress));
    bool theSpaced = false;
    bool theDashed = false;
    for (const qvDHCPOptionValue& theValue : theConfig.serverProperties) {
        theSpaced = theSpaced || theValue.itsID == "ip domain name";
        theDashed = theDashed || theValue.itsID == "ip domain-name";
    }
    if (theSpaced && theDashed)
        throw qv::ex::DHCPError(fmt::format(
            "Cisco IOS server \"{}\" has both \"ip domain name\" and \"ip domain-name\" properties set.", theAddress));

    try {
        std::istringstream theOutput = sendCommand("show ip dhcp pool", true);
        for (const rkScope& theRecord : parsePoolStatistics(theOutput)) {
            const auto thePool = theConfig.networkPools.find(theRecord.itsAddress);
            if (thePool == theConfig.networkPools.end()) continue;
            thePool->second.scope.itsAvailable = theRecord.itsAvailable;
            thePool->second.scope.itsUsed = theRecord.itsUsed;
        }
    } catch (const qvException& theError) {
        if (theError.getCode() != 5376) throw;
    }

    itsNetworkPools = std::move(theConfig.networkPools);
    itsHostPools = std::move(theConfig.hostPools);
    itsExcludeRanges = std::move(theConfig.excludeRanges);
    itsServerProperties = std::move(theConfig.serverProperties);
    itsPoolNames.clear();
    for (const auto& [theKey, thePool] : itsNetworkPools) itsPoolNames.insert(thePool.scope.itsName);
    for (const auto& [theKey, thePool] : itsHostPools) itsPoolNames.insert(thePool.reservation.itsName);
    logPrintf(7, "rkIOSServerDelegate4::parseConfigIfNeeded DONE");
    itsConfigTimer.start();
}

rkIOSConfig rkIOSServerDelegate4::parseRunningConfig(std::istream& ioStream) {
    rkIOSConfig theConfig;
    LineSource theLines(ioStream);
    std::string theLine;
    const std::string theAddress = addressText();
    while (theLines.next(theLine)) {
        const std::vector<std::string> theWords = lineWords(theLine);
        if (theWords.empty()) continue;
        const std::string& theFirst = theWords[0];
        if (theWords.size() >= 3 && equalNoCase(theFirst, "ip") && equalNoCase(theWords[1], "dhcp") &&
            equalNoCase(theWords[2], "excluded-address")) {
            if (theWords.size() < 4) continue;
            rkIOSExcludeRange theRange;
            theRange.from = qvIPv6(theWords[3]);
            theRange.to = theWords.size() > 4 ? qvIPv6(theWords[4]) : theRange.from;
            if (theRange.from.isLegal() && theRange.to.isLegal()) theConfig.excludeRanges.push_back(theRange);
        } else if (theWords.size() >= 3 && equalNoCase(theFirst, "ip") && equalNoCase(theWords[1], "dhcp") &&
                   equalNoCase(theWords[2], "pool")) {
            if (theWords.size() < 4) continue;
            const std::string theName = restFromWord(theLine, 3);
            parsePool(theWords, theName, ioStream, theConfig);
        } else if (theWords.size() >= 3 && equalNoCase(theFirst, "ip") && equalNoCase(theWords[1], "domain") &&
                   equalNoCase(theWords[2], "name")) {
            if (theWords.size() > 3) theConfig.serverProperties.push_back({"ip domain name", theWords[3], false});
        } else if (theWords.size() >= 2 && equalNoCase(theFirst, "ip") && equalNoCase(theWords[1], "domain-name")) {
            if (theWords.size() > 2) theConfig.serverProperties.push_back({"ip domain-name", theWords[2], false});
        } else if (equalNoCase(theFirst, "hostname")) {
            if (theWords.size() > 1) theConfig.serverProperties.push_back({"hostname", theWords[1], false});
        } else if (equalNoCase(theFirst, "banner")) {
            const std::vector<std::string> theRaw = lineWords(theLine, false);
            if (theRaw.size() < 2) continue;
            std::string theText = restFromWord(theLine, 2);
            if (!startsWithNoCase(theText, "^C"))
                throw qvException(5376, fmt::format("Problems reading config for Cisco IOS server \"{}\". Unknown "
                                                    "banner delimiter \"{}\".",
                                                    theAddress, theText));
            if (theText.size() <= 2) theText.clear();
            while (!endsWithNoCase(theText, "^C")) {
                if (!theLines.next(theLine))
                    throw qvException(5376, fmt::format("Problems reading config for Cisco IOS server \"{}\". Missing "
                                                        "banner delimiter.",
                                                        theAddress));
                theText = restFromFirstWord(theLine);
            }
        } else if (equalNoCase(theFirst, "end")) {
            theConfig.sawEnd = true;
        }
    }
    return theConfig;
}

bool rkIOSServerDelegate4::parsePool(const std::vector<std::string>& /*inHeadWords*/, const std::string& inName,
                                     std::istream& ioStream, rkIOSConfig& ioConfig) {
    qvIPv6 theAddress;
    qvIPv6 theMask;
    bool theIsHost = false;
    bool theSawPlace = false;
    std::string theIdentifier;
    std::int32_t theIdentifierKind = qvReservationIdentifier::kMAC;
    bool theSawIdentifier = false;
    qvIPv6 theRangeFrom;
    qvIPv6 theRangeTo;
    bool theHasRange = false;
    std::string theClientName;
    qvDHCPOptionValueList theOptions;
    qvDHCPOptionValueList theProperties;

    std::string theLine;
    while (true) {
        if (!ioStream.good()) break;
        const bool theComplete = readLine(ioStream, theLine);
        if (!theComplete && theLine.empty()) break;
        const std::vector<std::string> theWords = lineWords(theLine);
        if (theWords.empty() || theWords[0] == "!") break;
        const std::string& theFirst = theWords[0];
        if (equalNoCase(theFirst, "network") || equalNoCase(theFirst, "host")) {
            theSawPlace = true;
            theIsHost = equalNoCase(theFirst, "host");
            theAddress = theWords.size() > 1 ? qvIPv6(theWords[1]) : qvIPv6();
            theMask = theWords.size() > 2 ? qvIPv6(theWords[2]) : qvIPv6();
        } else if (equalNoCase(theFirst, "hardware-address")) {
            if (theWords.size() < 2) continue;
            theIdentifier.clear();
            for (const char theChar : theWords[1])
                if (theChar != ' ' && theChar != '\t' && theChar != '-' && theChar != '.' && theChar != ':')
                    theIdentifier += static_cast<char>(std::tolower(static_cast<unsigned char>(theChar)));
            theIdentifierKind = qvReservationIdentifier::kMAC;
            theSawIdentifier = true;
        } else if (equalNoCase(theFirst, "client-identifier")) {
            if (theWords.size() < 2) continue;
            theIdentifier = theWords[1];
            theIdentifierKind = qvReservationIdentifier::kGeneric;
            theSawIdentifier = true;
        } else if (equalNoCase(theFirst, "address") && theWords.size() >= 4 && equalNoCase(theWords[1], "range")) {
            theRangeFrom = qvIPv6(theWords[2]);
            theRangeTo = qvIPv6(theWords[3]);
            theHasRange = true;
        } else if (equalNoCase(theFirst, "client-name") && theSawPlace && theIsHost) {
            if (theWords.size() > 1) theClientName = theWords[1];
        } else {
            addPoolValue(theWords, ioConfig, theOptions, theProperties);
        }
    }
    if (!theSawPlace || !theAddress.isLegal() || !theMask.isLegal()) return false;
    if (theIsHost) {
        rkIOSHostPool thePool;
        thePool.reservation.itsName = inName;
        thePool.reservation.itsAddresses = {theAddress};
        // A host pool without an identifier line is what a reservation written without one
        // leaves behind: it reads as a reservation with an empty identifier, not as a fault
        // that would make the whole device unreadable.
        if (theSawIdentifier)
            thePool.reservation.itsClientIdentifier = qvReservationIdentifier(theIdentifier, theIdentifierKind, true);
        thePool.reservation.itsDdnsHostName = theClientName;
        thePool.options = std::move(theOptions);
        thePool.properties = std::move(theProperties);
        ioConfig.hostPools[theAddress] = std::move(thePool);
        return true;
    }
    rkIOSNetworkPool thePool;
    rkScope& theScope = thePool.scope;
    theScope.itsAddress = theAddress;
    theScope.itsLastAddress = qvIPv6::broadcastAddress(theAddress, theMask);
    theScope.itsServerAddress = itsServerInfo.itsAddress;
    theScope.itsName = inName;
    theScope.itsDescription = "[[qvMagic]]";
    theScope.itsEnabled = 1;
    if (theHasRange && theScope.itsAddress <= theRangeFrom && theRangeFrom <= theScope.itsLastAddress &&
        theScope.itsAddress <= theRangeTo && theRangeTo <= theScope.itsLastAddress && theRangeFrom <= theRangeTo) {
        thePool.pool.itsFrom = theRangeFrom;
        thePool.pool.itsTo = theRangeTo;
    } else {
        thePool.pool.itsFrom = theScope.itsAddress;
        thePool.pool.itsTo = theScope.itsLastAddress;
        if (theScope.itsAddress.rangeSize(theScope.itsLastAddress) >= 2) {
            thePool.pool.itsFrom.increment(1);
            thePool.pool.itsTo.decrement(1);
        }
    }
    thePool.options = std::move(theOptions);
    thePool.properties = std::move(theProperties);
    ioConfig.networkPools[theAddress] = std::move(thePool);
    return true;
}

void rkIOSServerDelegate4::addPoolValue(const std::vector<std::string>& inWords, rkIOSConfig& /*ioConfig*/,
                                        qvDHCPOptionValueList& ioOptions, qvDHCPOptionValueList& ioProperties) {
    const std::string& theFirst = inWords[0];
    std::string theID;
    const qvFieldDef* theDefinition = nullptr;
    bool theIsOption = false;
    bool theHex = false;
    std::size_t theValueStart = 1;
    if (equalNoCase(theFirst, "option")) {
        if (inWords.size() < 2) return;
        const std::string& theCode = inWords[1];
        theID = "::" + theCode;
        theDefinition = optionDefinition(theID);
        std::size_t i = 2;
        if (i + 1 < inWords.size() && equalNoCase(inWords[i], "instance")) i += 2;
        if (i >= inWords.size()) return;
        const std::string& theForm = inWords[i];
        std::uint32_t theType = 0;
        if (equalNoCase(theForm, "ascii"))
            theType = qvFieldDef::type_str;
        else if (equalNoCase(theForm, "hex"))
            theType = qvFieldDef::type_hexstr;
        else if (equalNoCase(theForm, "ip"))
            theType = qvFieldDef::type_ip | qvFieldDef::type_array;
        else
            return;
        theHex = theType == qvFieldDef::type_hexstr;
        theValueStart = i + 1;
        if (theDefinition == nullptr) {
            theID = ":User defined:" + theCode;
            theDefinition = optionDefinition(theID);
            if (theDefinition == nullptr) {
                qvDHCPOptionInfo::pushBack(itsOptionsInfo,
                                           qvDHCPOptionInfo(theID, theType, "", "", false, false, 1, 4294967295LL));
                theDefinition = &itsOptionsInfo.back();
            } else if (theDefinition->itsType != 0 && theDefinition->itsType != theType) {
                logPrintf(0,
                          "Not supported in the Tollenby Suite: The user defined option %s does not have the same "
                          "type in all scope instances.",
                          theID);
                return;
            }
        }
        theIsOption = true;
    } else if (const char* theKeywordID = optionIdOfKeyword(theFirst);
               theKeywordID != nullptr && optionDefinition(theKeywordID) != nullptr) {
        theID = theKeywordID;
        theDefinition = optionDefinition(theID);
        theIsOption = true;
    } else {
        theID = theFirst;
    }
    qvDHCPOptionValueList& theTarget = theIsOption ? ioOptions : ioProperties;
    if (theDefinition != nullptr && theDefinition->isArray()) {
        theTarget.push_back({theID, std::string(), false});
        for (std::size_t i = theValueStart, n = 1; i < inWords.size(); ++i, ++n)
            theTarget.push_back({theID + "." + std::to_string(n), inWords[i], false});
        return;
    }
    std::string theValue;
    for (std::size_t i = theValueStart; i < inWords.size(); ++i) {
        if (!theValue.empty()) theValue += ' ';
        theValue += inWords[i];
    }
    if (theID == "import" && equalNoCase(theValue, "all")) {
        theValue = "1";
    } else if (theID == "::51" && !theValue.empty()) {
        if (equalNoCase(theValue, "infinite")) {
            theValue = "4294967295";
        } else {
            std::uint64_t theParts[3] = {0, 0, 0};
            for (std::size_t i = theValueStart, n = 0; i < inWords.size() && n < 3; ++i, ++n)
                theParts[n] = std::strtoull(inWords[i].c_str(), nullptr, 10);
            theValue = std::to_string(((theParts[0] * 24 + theParts[1]) * 60 + theParts[2]) * 60);
        }
    } else if (theHex && theDefinition != nullptr && theDefinition->itsType == qvFieldDef::type_int) {
        theValue = std::to_string(static_cast<std::int64_t>(std::strtoll(theValue.c_str(), nullptr, 16)));
    }
    theTarget.push_back({theID, theValue, false});
}

std::vector<rkScope> rkIOSServerDelegate4::parsePoolStatistics(std::istream& ioStream) {
    std::vector<rkScope> theRecords;
    LineSource theLines(ioStream);
    std::string theLine;
    while (theLines.next(theLine)) {
        std::vector<std::string> theWords = lineWords(theLine);
        if (theWords.empty() || !equalNoCase(theWords[0], "pool")) continue;
        if (theWords.size() < 2) expected("word", "", theLines.number());
        rkScope theScope;
        theScope.itsAvailable = 0;
        theScope.itsUsed = 0;
        std::uint32_t theLeasedLine = 0;
        std::uint32_t theTotalLine = 0;
        bool theSawLeased = false;
        bool theSawTotal = false;
        while (theLines.next(theLine)) {
            theWords = lineWords(theLine);
            if (theWords.empty()) break;
            const auto countAfter = [&](const char* inWhat) {
                if (theWords.size() < 2 || !equalNoCase(theWords[1], "addresses"))
                    expected("addresses", theWords.size() > 1 ? theWords[1] : "", theLines.number());
                if (theWords.size() < 3 || theWords[2] != ":")
                    expected(":", theWords.size() > 2 ? theWords[2] : "", theLines.number());
                if (theWords.size() < 4) expected("word", "", theLines.number());
                (void)inWhat;
                return toUInt(theWords[3]);
            };
            if (equalNoCase(theWords[0], "Total")) {
                theTotalLine = countAfter("Total");
                theScope.itsAvailable = theTotalLine;
                theSawTotal = true;
            } else if (equalNoCase(theWords[0], "Leased")) {
                theLeasedLine = countAfter("Leased");
                theScope.itsUsed = theLeasedLine;
                theSawLeased = true;
            } else if (equalNoCase(theWords[0], "Current")) {
                if (!theLines.next(theLine)) expected("word", "", theLines.number());
                theWords = lineWords(theLine);
                if (theWords.size() < 2) expected("word", "", theLines.number());
                if (theWords.size() < 3 || theWords[2] != "-")
                    expected("-", theWords.size() > 2 ? theWords[2] : "", theLines.number());
                if (theWords.size() < 4) expected("word", "", theLines.number());
                qvIPv6 theStart(theWords[1]);
                qvIPv6 theEnd(theWords[3]);
                if (theStart < theEnd) {
                    theScope.itsAddress = theStart.decrement(1);
                    theScope.itsLastAddress = theEnd.increment(1);
                }
                // The counts follow as "leased / excluded / total", each part a word or joined.
                std::string theCounts;
                for (std::size_t i = 4; i < theWords.size(); ++i) theCounts += theWords[i];
                std::vector<std::string> theNumbers;
                std::string thePart;
                for (const char theChar : theCounts) {
                    if (theChar == '/') {
                        theNumbers.push_back(thePart);
                        thePart.clear();
                    } else {
                        thePart += theChar;
                    }
                }
                if (!theCounts.empty()) theNumbers.push_back(thePart);
                if (!theNumbers.empty() && isDigits(theNumbers[0])) {
                    const std::uint32_t theLeased = toUInt(theNumbers[0]);
                    if (theSawLeased) QV_ASSERT_AS(theLeasedLine == theLeased, "theScope.used == theTmpUn32");
                    if (theScope.itsUsed == 0) theScope.itsUsed = theLeased;
                    for (std::size_t i = 1; i < theNumbers.size() && i < 3; ++i) {
                        if (!isDigits(theNumbers[i])) break;
                        const std::uint32_t theValue = toUInt(theNumbers[i]);
                        if (i == theNumbers.size() - 1 && theSawTotal)
                            QV_ASSERT_AS(theTotalLine == theValue, "theScope.available == theTmpUn32");
                        if (theScope.itsAvailable == 0) theScope.itsAvailable = theValue;
                    }
                }
                theRecords.push_back(theScope);
            }
        }
    }
    return theRecords;
}

std::vector<rkLease> rkIOSServerDelegate4::parseBindings(std::istream& ioStream) {
    std::vector<rkLease> theLeases;
    LineSource theLines(ioStream);
    std::string theLine;
    std::string theJoined;
    while (theLines.next(theLine)) {
        std::vector<std::string> theWords = lineWords(theLine);
        if (theWords.empty()) continue;
        qvIPv6 theAddress;
        if (!theAddress.setFromText(theWords[0].c_str()) || !theAddress.isSet()) continue;
        // A long identifier wraps: its part on the address line ends in "." and the rest
        // follows on indented lines below it. The device prints the expiry and the type on the
        // address line; a continuation that carries them itself comes after a bare first part.
        while (theWords.size() >= 2 && !theWords[1].empty() && theWords[1].back() == '.') {
            std::string theNext;
            if (!theLines.next(theNext)) break;
            const std::vector<std::string> theMore = lineWords(theNext);
            const bool theIndented = !theNext.empty() && (theNext[0] == ' ' || theNext[0] == '\t');
            if (!theIndented || theMore.empty() || (theMore.size() > 1 && theWords.size() > 2)) {
                theLines.unread(theNext);
                break;
            }
            theWords[1] += theMore[0];
            theWords.insert(theWords.end(), theMore.begin() + 1, theMore.end());
        }
        if (theWords.size() < 2) expected("word", "", theLines.number());
        if (theWords.size() < 3) expected("word", "", theLines.number());
        rkLease theLease;
        theLease.itsIP = theAddress;
        theLease.itsClientIdentifier = qvReservationIdentifier(theWords[1], qvReservationIdentifier::kGeneric, true);
        std::string theExpiry = theWords[2];
        std::string theType;
        for (std::size_t i = 3; i < theWords.size(); ++i) {
            if (i + 1 == theWords.size())
                theType = theWords[i];
            else
                theExpiry += " " + theWords[i];
        }
        if (!equalNoCase(theType, "Automatic")) continue;
        theLease.itsExpires = theExpiry;
        theLease.itsText2 = theType;
        theLeases.push_back(std::move(theLease));
    }
    return theLeases;
}

void rkIOSServerDelegate4::getScopeLeases(const qvIPv6& inScopeAddress, std::vector<rkLease>& outLeases) {
    parseConfigIfNeeded();
    const auto thePool = itsNetworkPools.find(inScopeAddress);
    if (thePool == itsNetworkPools.end()) return;
    const rkScope theScope = thePool->second.scope;
    std::istringstream theOutput = sendCommand("show ip dhcp binding", true);
    for (rkLease& theLease : parseBindings(theOutput))
        if (theScope.itsAddress <= theLease.itsIP && theLease.itsIP <= theScope.itsLastAddress)
            outLeases.push_back(std::move(theLease));
}
