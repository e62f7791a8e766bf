// The write operations: short sequences of configuration lines typed into the shell, ended by
// saving the running configuration. Every line of a sequence is rendered and checked before the
// first goes out: the device acts on a line break, a control character or a "?" at once, so no
// request text may carry one into a line.
#include "ios/rkIOSServerDelegate4.h"

#include "datastruct/qvField.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringAddress.h"
#include "foundation/qvStringEscape.h"
#include "foundation/qvStringNumbers.h"
#include "runtime/qvMemMutex.h"

#include <fmt/format.h>

const char* rkIOSKeywordOfOptionId(const std::string& inID);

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

// One line to send and the request field it carries, for the error that refuses it.
struct Line {
    std::string itsText;
    std::string itsField;
};

void checkLines(const std::vector<Line>& inLines) {
    for (const Line& theLine : inLines)
        for (const char theChar : theLine.itsText) {
            const auto theByte = static_cast<unsigned char>(theChar);
            if (theByte < 0x20 || theByte == 0x7F || theChar == '?')
                throw qv::ex::Exception<2049>(fmt::format(
                    "'{}' must not contain line breaks, control characters or '?'", theLine.itsField));
        }
}

// A line break in a request text is refused even where the text would go out as hex digits:
// the request, not only the line, must be free of them.
void checkRequestText(const std::string& inText, const std::string& inField) {
    if (inText.find_first_of("\r\n") != std::string::npos)
        throw qv::ex::Exception<2049>(
            fmt::format("'{}' must not contain line breaks, control characters or '?'", inField));
}

void checkRequestValues(const qvDHCPOptionValueList& inValues) {
    for (const qvDHCPOptionValue& theValue : inValues) {
        checkRequestText(theValue.itsID, "id");
        checkRequestText(theValue.itsValue, theValue.itsID);
    }
}

std::string textOf(const qvIPv6& inAddress) { return inAddress.toString(true); }

// IOS takes a hardware address only in its dotted form.
std::string dottedMAC(const qvReservationIdentifier& inIdentifier) {
    const std::string theDigits = qvStringUtils::stripMACSeparators(inIdentifier.toString());
    if (theDigits.size() != 12 || theDigits.find_first_not_of("0123456789abcdef") != std::string::npos)
        throw qv::ex::InvalidReservationIdentifier("hardware address", inIdentifier.toString());
    return theDigits.substr(0, 4) + "." + theDigits.substr(4, 4) + "." + theDigits.substr(8, 4);
}

bool isPrintable(const std::string& inText) {
    for (const char theChar : inText) {
        const auto theByte = static_cast<unsigned char>(theChar);
        if (theByte < 32 || theByte > 126) return false;
    }
    return true;
}

}  // namespace

// ---- rendering ----------------------------------------------------------------------------

std::map<std::string, std::string> rkIOSServerDelegate4::buildOptionCommands(const qvDHCPOptionValueList& inValues) {
    std::map<std::string, std::string> theMap;
    for (const qvDHCPOptionValue& theEntry : inValues) {
        if (!theEntry.itsFlag) continue;
        std::string theKey = stripNumericSuffix(theEntry.itsID);
        std::string theValue = theEntry.itsValue;
        if (const char* theKeyword = rkIOSKeywordOfOptionId(theKey)) theKey = theKeyword;
        if (equalNoCase(theKey, "import")) {
            bool theFlag = false;
            qvStringUtils::strToBool(theValue.c_str(), theFlag);
            if (theFlag) {
                theValue = "all";
            } else {
                theKey = "import all";
                theValue.clear();
            }
        } else if (equalNoCase(theKey, "lease") && !theValue.empty()) {
            std::uint32_t theSeconds = 0;
            if (!qvStringUtils::strToUInt32(theValue.c_str(), theSeconds)) {
                theValue = "0";
            } else if (theSeconds == 4294967295u) {
                theValue = "infinite";
            } else {
                const std::uint64_t theMinutes = (static_cast<std::uint64_t>(theSeconds) + 30) / 60;
                const std::uint64_t theDays = theMinutes / 1440;
                const std::uint64_t theHours = (theMinutes % 1440) / 60;
                const std::uint64_t theRest = theMinutes % 60;
                if (theHours == 0 && theRest == 0)
                    theValue = std::to_string(theDays);
                else if (theRest == 0)
                    theValue = fmt::format("{} {}", theDays, theHours);
                else
                    theValue = fmt::format("{} {} {}", theDays, theHours, theRest);
            }
        }
        std::string theForm;
        const bool theBuiltIn = startsWithNoCase(theKey, "::");
        const bool theUserDefined = !theBuiltIn && startsWithNoCase(theKey, ":User defined:");
        const qvFieldDef* theDefinition = (theBuiltIn || theUserDefined) ? optionDefinition(theKey) : nullptr;
        if (theDefinition != nullptr && theDefinition->isStruct()) {
            theDefinition = optionDefinition(theEntry.itsID);
            if (theDefinition == nullptr) {
                QV_ASSERT_TEXT("fieldDef");
                continue;
            }
        }
        if (theDefinition != nullptr) {
            theKey = "option " + theKey.substr(theBuiltIn ? 2 : 14);
            const std::uint32_t theType = theDefinition->itsType;
            if ((theType & (qvFieldDef::type_ip_or_host | qvFieldDef::type_ip)) != 0) {
                theForm = "ip";
            } else if ((theType & (qvFieldDef::type_str | qvFieldDef::type_hexstr)) != 0) {
                if (isPrintable(theValue)) {
                    if (theValue.find(' ') != std::string::npos) theValue = qvStringUtils::quoteString(theValue);
                    theForm = (theType & qvFieldDef::type_str) != 0 ? "ascii" : "hex";
                } else {
                    std::string theHex;
                    for (const char theChar : theValue) theHex += fmt::format(" {:02X}", static_cast<unsigned char>(theChar));
                    theValue = theHex;
                    theForm = "hex";
                }
            } else {
                std::int32_t theNumber = 0;
                if (qvStringUtils::strToInt32(theValue.c_str(), theNumber)) {
                    theValue = fmt::format("{:x}", static_cast<std::uint32_t>(theNumber));
                    if (theValue.size() % 2 != 0) theValue.insert(theValue.begin(), '0');
                } else {
                    theValue.clear();
                }
                theForm = "hex";
            }
            if (theForm == "hex") {
                std::erase(theValue, '.');
                if (theValue.size() % 2 != 0) theValue.insert(theValue.begin(), '0');
            }
        }
        const auto theFound = theMap.find(theKey);
        if (theFound == theMap.end()) {
            if (!theValue.empty() && !theForm.empty()) theValue = theForm + " " + theValue;
            theMap.emplace(theKey, theValue);
        } else if (!theValue.empty()) {
            if (!theFound->second.empty())
                theFound->second += " " + theValue;
            else
                theFound->second = (theForm.empty() ? std::string() : theForm + " ") + theValue;
        }
    }
    return theMap;
}

namespace {

std::vector<Line> mapLines(const std::map<std::string, std::string>& inMap) {
    std::vector<Line> theLines;
    for (const auto& [theKey, theValue] : inMap)
        theLines.push_back({theValue.empty() ? "no " + theKey + " " : theKey + " " + theValue, theKey});
    return theLines;
}

}  // namespace

void rkIOSServerDelegate4::writeGlobalCommands(const qvDHCPOptionValueList& inValues) {
    checkRequestValues(inValues);
    for (const qvDHCPOptionValue& theValue : inValues)
        if (theValue.itsFlag && theValue.itsID != "hostname" && theValue.itsID != "ip domain name" &&
            theValue.itsID != "ip domain-name")
            throw qv::ex::Exception<2049>(fmt::format("'{}' is not a property of this server", theValue.itsID));
    const std::vector<Line> theLines = mapLines(buildOptionCommands(inValues));
    if (theLines.empty()) return;
    checkLines(theLines);
    itsConfigTimer.clear();
    {
        runCommand("configure terminal");
        rkIOSConfigModeGuard theGuard(*this);
        for (const Line& theLine : theLines) {
            const std::string theReply = runCommand(theLine.itsText);
            // A new host name is a new prompt, which the configuration prompt of the reply
            // already shows: the old one would end no read before the time limit.
            if (theLine.itsField == "hostname") {
                const std::string thePrompt = detectPrompt(theReply);
                if (!thePrompt.empty()) itsServerPrompt = thePrompt;
            }
        }
    }
    write_config();
}

void rkIOSServerDelegate4::writePoolOptions(const std::string& inPoolName, const qvDHCPOptionValueList& inValues) {
    checkRequestValues(inValues);
    // Only what this pool may hold: defined options, "import" and the lines the pool already has.
    const rkIOSNetworkPool* theNetwork = nullptr;
    const rkIOSHostPool* theHost = hostPoolNamed(inPoolName);
    for (const auto& [theAddress, thePool] : itsNetworkPools)
        if (thePool.scope.itsName == inPoolName) theNetwork = &thePool;
    for (const qvDHCPOptionValue& theValue : inValues) {
        if (!theValue.itsFlag) continue;
        const std::string theID = stripNumericSuffix(theValue.itsID);
        if (theID == "import" || optionDefinition(theID) != nullptr || optionDefinition(theValue.itsID) != nullptr)
            continue;
        bool theKnown = false;
        const auto known = [&](const qvDHCPOptionValueList& inList) {
            for (const qvDHCPOptionValue& theHad : inList) theKnown = theKnown || theHad.itsID == theID;
        };
        if (theNetwork != nullptr) known(theNetwork->properties);
        if (theHost != nullptr) known(theHost->properties);
        if (!theKnown) throw qv::ex::Exception<2049>(fmt::format("'{}' is not an option of this server", theValue.itsID));
    }
    const std::vector<Line> theLines = mapLines(buildOptionCommands(inValues));
    if (theLines.empty()) return;
    std::vector<Line> theAll{{"ip dhcp pool " + inPoolName, "name"}};
    theAll.insert(theAll.end(), theLines.begin(), theLines.end());
    checkLines(theAll);
    itsConfigTimer.clear();
    {
        runCommand("configure terminal");
        rkIOSConfigModeGuard theGuard(*this);
        runCommand(theAll[0].itsText);
        theGuard.itsInPool = true;
        for (std::size_t i = 1; i < theAll.size(); ++i) runCommand(theAll[i].itsText);
    }
    write_config();
}

void rkIOSServerDelegate4::setServerProperties(const qvDHCPOptionValueList& inValues, bool& outFlag) {
    qvStMutex theLock(&itsDelegateMutex);
    outFlag = false;
    writeGlobalCommands(inValues);
}

void rkIOSServerDelegate4::setReservationOptions(const std::string& inName, const qvDHCPOptionValueList& inValues) {
    parseConfigIfNeeded();
    if (hostPoolNamed(inName) == nullptr) throw qvException(5382, fmt::format("Host \"{}\" not found on server.", inName));
    writePoolOptions(inName, inValues);
}

void rkIOSServerDelegate4::setScopeOptions(const qvIPv6& inScopeAddress, const qvDHCPOptionValueList& inValues) {
    parseConfigIfNeeded();
    const std::string theName = networkPoolAt(inScopeAddress).scope.itsName;
    writePoolOptions(theName, inValues);
}

void rkIOSServerDelegate4::setOptions(const rkOptionLocation& inLocation, const qvDHCPOptionValueList& inValues) {
    qvStMutex theLock(&itsDelegateMutex);
    QV_ASSERT_AS(inLocation.itsGroupName.empty(), "groupName.empty()");
    QV_ASSERT_AS(inLocation.itsPolicyName.empty(), "policyName.empty()");
    QV_ASSERT_AS(!inLocation.itsPool.itsFrom.isLegal() && !inLocation.itsPool.itsTo.isLegal(),
                 "!pool.from.isLegal() && !pool.to.isLegal()");
    if (!inLocation.itsReservation.itsName.empty()) {
        setReservationOptions(inLocation.itsReservation.itsName, inValues);
        return;
    }
    if (!inLocation.itsScopeRef.itsAddress.isLegal())
        throw qvException(5376, "Editing DHCP options for a Cisco server is not supported on Cisco.");
    setScopeOptions(inLocation.itsScopeRef.itsAddress, inValues);
}

void rkIOSServerDelegate4::writeScopeProperties(const qvIPv6& inScopeAddress, const qvDHCPOptionValueList& inValues) {
    parseConfigIfNeeded();
    const std::string theName = networkPoolAt(inScopeAddress).scope.itsName;
    writePoolOptions(theName, inValues);
}

void rkIOSServerDelegate4::setScopeProperties(const qvIPv6& inScopeAddress, const qvDHCPOptionValueList& inValues) {
    qvStMutex theLock(&itsDelegateMutex);
    writeScopeProperties(inScopeAddress, inValues);
}

// ---- scopes -------------------------------------------------------------------------------

void rkIOSServerDelegate4::writeScope(const rkScope& inScope, bool inIsCreate) {
    if (inIsCreate) {
        parseConfigIfNeeded();
        if (itsPoolNames.count(inScope.itsName) != 0)
            throw qvException(5383, "Unable to create because a reservation or a scope with the same name already exists.");
    }
    const qvIPv6& theFirst = inScope.itsAddress;
    const qvIPv6& theLast = inScope.itsLastAddress;
    const std::uint16_t thePrefix = theFirst.getCIDRPrefixLength(theLast);
    if (thePrefix > 128 || theFirst.firstAddressOfPrefix(thePrefix) != theFirst ||
        theFirst.firstAddressOfPrefix(thePrefix).lastAddressOfPrefix(thePrefix) != theLast)
        throw qvException(5376, "Unable to create scope, illegal address space.");
    std::string theMask;
    if (theFirst.isIPv4() && theLast.isIPv4()) {
        const std::uint8_t* theA = theFirst.getAddress();
        const std::uint8_t* theB = theLast.getAddress();
        theMask = fmt::format("{}.{}.{}.{}", 255 - (theA[12] ^ theB[12]), 255 - (theA[13] ^ theB[13]),
                              255 - (theA[14] ^ theB[14]), 255 - (theA[15] ^ theB[15]));
    } else {
        theMask = textOf(theLast);
    }
    const std::string theNetwork = textOf(theFirst) + " " + theMask;
    const std::vector<Line> theLines = {{"ip dhcp pool " + inScope.itsName, "name"},
                                        {"import all", "import"},
                                        {"network " + theNetwork, "network"}};
    checkLines(theLines);
    itsConfigTimer.clear();
    {
        runCommand("configure terminal");
        rkIOSConfigModeGuard theGuard(*this);
        runCommand(theLines[0].itsText);
        theGuard.itsInPool = true;
        runCommand(theLines[1].itsText);
        const std::string theReply = runCommand(theLines[2].itsText);
        if (theReply.find("is an invalid network") != std::string::npos) {
            runCommand("exit", false);
            theGuard.itsInPool = false;
            runCommand("no ip dhcp pool " + inScope.itsName);
            throw qv::ex::DHCPError(
                fmt::format("Unable to create DHCP Scope on Cisco IOS: \"{} is an invalid network\"", theNetwork));
        }
    }
    write_config();
}

void rkIOSServerDelegate4::createScope(const rkScope& inScope) {
    qvStMutex theLock(&itsDelegateMutex);
    writeScope(inScope, true);
}

void rkIOSServerDelegate4::updateScope(const rkScope& inNewScope, const rkScope&, bool, bool) {
    qvStMutex theLock(&itsDelegateMutex);
    writeScope(inNewScope, false);
}

void rkIOSServerDelegate4::deleteScope(const rkScope& inScope) {
    qvStMutex theLock(&itsDelegateMutex);
    parseConfigIfNeeded();
    const auto theKnown = itsNetworkPools.find(inScope.itsAddress);
    if (theKnown == itsNetworkPools.end() || theKnown->second.scope.itsName != inScope.itsName)
        throw qvException(5380, fmt::format("Scope with address \"{}\" not found on server.",
                                            textOf(inScope.itsAddress)));
    const rkScopeRef theRange{inScope.itsAddress, inScope.itsLastAddress, std::string()};
    const std::vector<qvIPRange> theExclusions = getExcludeRanges(theRange);
    const std::vector<qvDHCPReservation> theReservations = getReservations(theRange);
    std::vector<Line> theLines;
    for (const qvIPRange& theExclusion : theExclusions)
        theLines.push_back({"no ip dhcp excluded-address " + textOf(theExclusion.first) + " " +
                                textOf(theExclusion.last),
                            "range"});
    for (const qvDHCPReservation& theReservation : theReservations)
        theLines.push_back({"no ip dhcp pool " + theReservation.itsName, "name"});
    theLines.push_back({"no ip dhcp pool " + inScope.itsName, "name"});
    checkLines(theLines);
    itsConfigTimer.clear();
    {
        runCommand("configure terminal");
        rkIOSConfigModeGuard theGuard(*this);
        for (const qvIPRange& theExclusion : theExclusions) removeExcludeRange(theExclusion, false);
        for (const qvDHCPReservation& theReservation : theReservations) removePool(theReservation.itsName, false);
        removePool(inScope.itsName, false);
    }
    write_config();
}

void rkIOSServerDelegate4::enableScopes(const std::vector<qvIPv6>&, bool) {
    logPrintf(0, "rkIOSServerDelegate4::enableScopes is not implemented on Cisco");
}

void rkIOSServerDelegate4::createPool(const qvIPv6&, const rkPool&, std::string&, const rkFailoverPeer&) {
    logPrintf(0, "rkIOSServerDelegate4::createPool is not implemented on Cisco");
}

void rkIOSServerDelegate4::updatePool(const qvIPv6&, const rkPool&, const rkPool&, std::string&, const rkFailoverPeer&,
                                      bool) {
    logPrintf(0, "rkIOSServerDelegate4::updatePool is not implemented on Cisco");
}

void rkIOSServerDelegate4::deletePool(const qvIPv6&, const rkPool&, bool) {
    logPrintf(0, "rkIOSServerDelegate4::deletePool is not implemented on Cisco");
}

// ---- exclusions and pools -----------------------------------------------------------------

void rkIOSServerDelegate4::createExcludeRange(const rkScopeRef&, const qvIPRange& inRange, std::string&) {
    qvStMutex theLock(&itsDelegateMutex);
    const std::string theLine = "ip dhcp excluded-address " + textOf(inRange.first) + " " + textOf(inRange.last);
    checkLines({{theLine, "range"}});
    itsConfigTimer.clear();
    {
        runCommand("configure terminal");
        rkIOSConfigModeGuard theGuard(*this);
        runCommand(theLine);
    }
    write_config();
}

void rkIOSServerDelegate4::removeExcludeRange(const qvIPRange& inRange, bool inOwnMode) {
    const std::string theLine =
        "no ip dhcp excluded-address " + textOf(inRange.first) + " " + textOf(inRange.last);
    if (!inOwnMode) {
        runCommand(theLine);
        return;
    }
    itsConfigTimer.clear();
    {
        runCommand("configure terminal");
        rkIOSConfigModeGuard theGuard(*this);
        runCommand(theLine);
    }
    write_config();
}

void rkIOSServerDelegate4::deleteExcludeRange(const rkScopeRef&, const qvIPRange& inRange, std::string&) {
    qvStMutex theLock(&itsDelegateMutex);
    removeExcludeRange(inRange, true);
}

void rkIOSServerDelegate4::forgetPool(const std::string& inName) {
    itsPoolNames.erase(inName);
    for (auto theHost = itsHostPools.begin(); theHost != itsHostPools.end(); ++theHost)
        if (theHost->second.reservation.itsName == inName) {
            itsHostPools.erase(theHost);
            break;
        }
}

void rkIOSServerDelegate4::removePool(const std::string& inName, bool inOwnMode) {
    const std::string theLine = "no ip dhcp pool " + inName;
    if (!inOwnMode) {
        runCommand(theLine);
        forgetPool(inName);
        return;
    }
    checkLines({{theLine, "name"}});
    itsConfigTimer.clear();
    {
        runCommand("configure terminal");
        rkIOSConfigModeGuard theGuard(*this);
        runCommand(theLine);
    }
    write_config();
    forgetPool(inName);
}

// ---- reservations -------------------------------------------------------------------------

namespace {

// The lines of a host pool, rendered and checked; the name check against the model is the
// caller's.
std::vector<Line> reservationLines(const qvDHCPReservation& inReservation) {
    checkRequestText(inReservation.itsName, "name");
    checkRequestText(inReservation.itsClientIdentifier.toString(), "clientIdentifier");
    checkRequestText(inReservation.itsDdnsHostName, "ddnsHostName");
    if (inReservation.itsName.size() > 236) throw qv::ex::Exception<2049>("'name' must not exceed 236 characters");
    if (inReservation.itsAddresses.empty())
        throw qvException(2049,
                          fmt::format("Not allowed to clear addresses from reservation \"{}\"", inReservation.itsName));
    std::vector<Line> theLines = {{"ip dhcp pool " + inReservation.itsName, "name"},
                                  {"host " + textOf(inReservation.itsAddresses.front()), "addresses"},
                                  {"no client-identifier", ""},
                                  {"no hardware-address", ""}};
    const qvReservationIdentifier& theIdentifier = inReservation.itsClientIdentifier;
    if (!theIdentifier.value().empty()) {
        switch (theIdentifier.kind()) {
            case qvReservationIdentifier::kMAC:
                theLines.push_back({"hardware-address " + dottedMAC(theIdentifier), "clientIdentifier"});
                break;
            case qvReservationIdentifier::kGeneric:
            case qvReservationIdentifier::kDUID:
                theLines.push_back({"client-identifier " + qvStringUtils::stripMACSeparators(theIdentifier.toString()),
                                    "clientIdentifier"});
                break;
            default: QV_ASSERT_TEXT("false"); break;
        }
        if (!inReservation.itsDdnsHostName.empty()) {
            theLines.push_back({"client-name " + inReservation.itsDdnsHostName, "ddnsHostName"});
        } else {
            theLines.push_back({"client-name x", ""});
            theLines.push_back({"no client-name ", ""});
        }
    }
    checkLines(theLines);
    return theLines;
}

}  // namespace

void rkIOSServerDelegate4::writeReservation(const qvDHCPReservation& inReservation, bool inIsCreate) {
    const std::vector<Line> theLines = reservationLines(inReservation);
    if (inIsCreate) {
        parseConfigIfNeeded();
        if (itsPoolNames.count(inReservation.itsName) != 0)
            throw qvException(5385, "Unable to create because a reservation or a scope with the same name already exists.");
    }
    itsConfigTimer.clear();
    {
        runCommand("configure terminal");
        rkIOSConfigModeGuard theGuard(*this);
        runCommand(theLines[0].itsText);
        theGuard.itsInPool = true;
        for (std::size_t i = 1; i < theLines.size(); ++i) runCommand(theLines[i].itsText);
    }
    if (!inReservation.itsClientIdentifier.value().empty()) write_config();
}

void rkIOSServerDelegate4::createReservation(const rkScopeRef&, const std::string&,
                                             const qvDHCPReservation& inReservation, std::string&) {
    qvStMutex theLock(&itsDelegateMutex);
    writeReservation(inReservation, true);
}

void rkIOSServerDelegate4::saveReservation(const rkScopeRef&, const std::string&,
                                           const qvDHCPReservation& inNewReservation,
                                           const qvDHCPReservation& inOldReservation, std::string&) {
    qvStMutex theLock(&itsDelegateMutex);
    // Everything about the new pool is checked before the old one goes.
    reservationLines(inNewReservation);
    if (inOldReservation.itsName != inNewReservation.itsName) {
        parseConfigIfNeeded();
        if (itsPoolNames.count(inNewReservation.itsName) != 0)
            throw qvException(5385, "Unable to create because a reservation or a scope with the same name already exists.");
        removePool(inOldReservation.itsName, true);
    }
    writeReservation(inNewReservation, false);
}

void rkIOSServerDelegate4::deleteReservation(const rkScopeRef&, const std::string&,
                                             const qvDHCPReservation& inReservation, std::string&) {
    qvStMutex theLock(&itsDelegateMutex);
    removePool(inReservation.itsName, true);
}

void rkIOSServerDelegate4::deleteLease(const qvIPv6&, const qvIPv6& inLeaseAddress) {
    qvStMutex theLock(&itsDelegateMutex);
    clearBinding(inLeaseAddress);
}
