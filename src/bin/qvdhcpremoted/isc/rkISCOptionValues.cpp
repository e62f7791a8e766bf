// Option values at every level of dhcpd.conf: the block an option location names, the values set
// there, replacing them, and the report of the scopes that carry or lack a value. Every value is
// read by its element type before it is formatted, so no request text can end a statement or
// open a block; all of them are checked before the first edit, and one write commits the option
// statements and the lease time together.

#include "isc/rkISCDHCPServerDelegate4.h"
#include "isc/qvISCDHCPParser.h"
#include "isc/rkISCTreeWalk.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringAddress.h"
#include "foundation/qvStringUtils.h"

#include <fmt/format.h>

#include <algorithm>

namespace {

using P = qvISCParser;

constexpr std::uint32_t kElementMask = ~static_cast<std::uint32_t>(qvFieldDef::type_array | qvFieldDef::type_struct);

// The option a value id belongs to: "space::code" without its ".n" parts.
std::string keyOf(const std::string& inID) {
    const std::size_t theSpace = inID.rfind("::");
    const std::size_t theDot = inID.find('.', theSpace == std::string::npos ? 0 : theSpace);
    return theDot == std::string::npos ? inID : inID.substr(0, theDot);
}

bool isElementOf(const std::string& inID, const std::string& inKey) {
    return inID.size() > inKey.size() + 1 && qvStringUtils::startsWith(inID, inKey) && inID[inKey.size()] == '.';
}

std::size_t findDefinition(const qvFieldDefList& inList, const std::string& inKey) {
    for (std::size_t i = 0; i < inList.size(); ++i)
        if (inList[i].itsID == inKey || isElementOf(inList[i].itsID, inKey)) return i;
    return inList.size();
}

bool isDeclaration(const qvISCNode& inNode) {
    return qvStringUtils::startsWith(qvStringUtils::toLower(inNode.value), "code");
}

// One element as its type reads it, then in its written form. Texts and hex strings have the
// dhcpd string rules of the formatter; every other type must read as that type and may hold
// nothing that ends a statement.
std::string formatElement(const qvFieldDef& inDefinition, const std::string& inValue, const std::string& inSample) {
    const std::uint32_t theType = inDefinition.itsType & kElementMask;
    if (theType != qvFieldDef::type_str && theType != qvFieldDef::type_hexstr) {
        qvFieldDef theElement = inDefinition;
        theElement.itsType = theType;
        theElement.validate(inValue, false);
    }
    std::string theText = rkISCDHCPServerDelegateCommon::formatFieldValue(theType, inValue, inSample);
    if (theType != qvFieldDef::type_str && theText.find_first_of(";{}#\"\\\r\n") != std::string::npos)
        throw qvException(2049, "The value \"$v\" is not valid for $n.", 'v', qvStringUtils::escapeDoubleQuotes(inValue),
                          'n', inDefinition.itsName);
    return theText;
}

// Policy filters and static routes: "address address", written as given.
std::string checkAddressPair(const std::string& inValue) {
    std::string theFirst, theSecond;
    if (!qvStringUtils::splitAtChar(inValue, theFirst, theSecond, ' ', true))
        throw qvException(2049, "$v is not a legal pair of IP addresses.", 'v', "\"" + inValue + "\"");
    rkISCDHCPServerDelegateCommon::checkAddressOrHostList(theFirst);
    rkISCDHCPServerDelegateCommon::checkAddressOrHostList(theSecond);
    if (theFirst.find(',') != std::string::npos || theSecond.find(',') != std::string::npos)
        throw qvException(2049, "$v is not a legal pair of IP addresses.", 'v', "\"" + inValue + "\"");
    return inValue;
}

std::string formatArrayElement(const std::string& inKey, const qvFieldDef& inDefinition, const std::string& inValue) {
    if (inKey == "::21" || inKey == "::33") return checkAddressPair(inValue);
    return formatElement(inDefinition, inValue, "");
}

struct Working {
    qvDHCPOptionValueList itsValues;
    std::vector<bool> itsUsed;
};

// The statement text of a structure from the working values of its members; empty for none
// given. ioGiven tells whether any value of the option was used.
void buildStructure(const qvFieldDefList& inDefinitions, std::size_t inHead, Working& ioWork, std::string& outText,
                    std::string& outDefaults, bool& outGiven) {
    const std::string& theKey = inDefinitions[inHead].itsID;
    std::string theValues, theDefaults;
    outGiven = false;
    for (std::size_t theIndex = 0; theIndex < ioWork.itsValues.size(); ++theIndex)
        if (!ioWork.itsUsed[theIndex] && ioWork.itsValues[theIndex].itsID == theKey) {
            ioWork.itsUsed[theIndex] = true;
            outGiven = true;
        }
    for (std::size_t m = inHead + 1; m < inDefinitions.size() && isElementOf(inDefinitions[m].itsID, theKey); ++m) {
        const qvFieldDef& theMember = inDefinitions[m];
        QV_ASSERT_AS(!theMember.isStruct(), "!defIter->isStruct()");
        const std::uint32_t theType = theMember.itsType & kElementMask;
        std::string theJoined;
        bool theFound = false;
        for (std::size_t theIndex = 0; theIndex < ioWork.itsValues.size(); ++theIndex) {
            if (ioWork.itsUsed[theIndex]) continue;
            const std::string& theID = ioWork.itsValues[theIndex].itsID;
            const bool theBelongs = theMember.isArray() ? isElementOf(theID, theMember.itsID) : theID == theMember.itsID;
            if (!theBelongs) continue;
            if (theFound) theJoined += ",";
            theJoined += formatElement(theMember, ioWork.itsValues[theIndex].itsValue, "");
            theFound = true;
            outGiven = true;
            ioWork.itsUsed[theIndex] = true;
        }
        const std::string theDefault = rkISCDHCPServerDelegateCommon::formatFieldValue(theType, theMember.itsDefaultValue, "");
        QV_ASSERT_AS(!theMember.isArray() || theMember.getArrayMin() == 0 || theFound,
                     "!defIter->isArray() || (defIter->getArrayMin() == 0) || theValue == theDefaultValue");
        theValues += " " + (theFound ? rkISCDHCPServerDelegateCommon::formatFieldValue(theType, theJoined, "") : theDefault);
        theDefaults += " " + theDefault;
    }
    outText = qvStringUtils::trim(theValues);
    outDefaults = qvStringUtils::trim(theDefaults);
}

}  // namespace

// ---- locating ------------------------------------------------------------------------------

namespace {

enum class BareRange { kRead, kConvert };

// The block of the location; invalid for a pool whose range stands bare in its subnet when read.
qvISCPosition locateBlock(rkISCDHCPServerDelegate4& ioDelegate, const rkOptionLocation& inLocation, BareRange inMode) {
    QV_ASSERT_AS(inLocation.itsPool.itsFrom.isLegal() == inLocation.itsPool.itsTo.isLegal(),
                 "pool.from.isLegal() == pool.to.isLegal()");
    QV_ASSERT_AS(!inLocation.itsPool.itsFrom.isLegal() || inLocation.itsScopeRef.itsAddress.isLegal(),
                 "!pool.from.isLegal() || scopeAddress.isLegal()");
    QV_ASSERT_AS(inLocation.itsPolicyName.empty(), "policyName.empty()");
    const qvIPv6& theScopeAddress = inLocation.itsScopeRef.itsAddress;
    if (inLocation.itsPool.itsFrom.isSet()) {
        const qvISCPosition theRange = ioDelegate.findRangeInScope(theScopeAddress, inLocation.itsPool);
        if (!theRange.valid())
            throw qvException(5381, "Pool with start address \"$a\" and end address \"$b\" not found on server.", 'a',
                              inLocation.itsPool.itsFrom.toString(true), 'b', inLocation.itsPool.itsTo.toString(true));
        qvISCPosition theBlock = theRange.parent();
        while (theBlock.valid() && theBlock->type != P::tokenPOOL && theBlock->type != P::tokenSUBNET)
            theBlock = theBlock.parent();
        if (!theBlock.valid() || theBlock->type == P::tokenPOOL) return theBlock;
        if (inMode == BareRange::kRead) return ioDelegate.invalidPosition();
        // Options of a bare range need a pool block around it.
        const std::string theValue = theRange->value;
        theRange->type = P::tokenPOOL;
        theRange->form = qvISCNode::kFormBlock;
        theRange->keyword = "pool";
        theRange->value.clear();
        ioDelegate.itsParserTree.appendChild(theRange, makeConfigNode(P::tokenRANGE, "range", "", theValue));
        ioDelegate.itsLookupMap.clear();
        return theRange;
    }
    if (!inLocation.itsReservation.itsName.empty()) {
        const qvISCPosition theHost = ioDelegate.findHost(inLocation.itsReservation.itsName);
        if (!theHost.valid())
            throw qvException(5385, "A reservation with the name \"$n\" not found on server.", 'n',
                              inLocation.itsReservation.itsName);
        return theHost;
    }
    if (!inLocation.itsGroupName.empty()) {
        const qvISCPosition theGroup = ioDelegate.findGroup(inLocation.itsGroupName);
        if (!theGroup.valid()) throw qvException(5379, "Group not found.");
        return theGroup;
    }
    if (theScopeAddress.isSet()) {
        const qvISCPosition theScope = ioDelegate.findScope(theScopeAddress);
        if (!theScope.valid())
            throw qvException(5380, "Scope with address \"$a\" not found on server.", 'a', theScopeAddress.toString(true));
        return theScope;
    }
    if (!inLocation.itsSuperscopeName.empty()) {
        const qvISCPosition theNetwork = ioDelegate.findSharedNetwork(inLocation.itsSuperscopeName);
        if (!theNetwork.valid())
            throw qv::ex::DHCPObjectNotFound(
                fmt::format("Superscope \"{}\" not found on server.", inLocation.itsSuperscopeName));
        return theNetwork;
    }
    QV_ASSERT_AS(!ioDelegate.itsParserTree.empty(), "iter.valid()");
    if (ioDelegate.itsParserTree.empty())
        throw qvException(1538, "Error opening file \"$f\".", 'f', ioDelegate.itsConfigFileName);
    return ioDelegate.itsParserTree.root();
}

// The lease-time statements of the block set to the seconds (removed for 0), in the tree only.
void editLeaseTime(rkISCDHCPServerDelegate4& ioDelegate, const qvISCPosition& inBlock, std::uint32_t inSeconds) {
    const std::string theText = std::to_string(inSeconds);
    std::vector<std::string> thePending{"default-lease-time", "max-lease-time"};
    qvISCTree::Node* theEnd = iscWalkEnd(inBlock);
    for (qvISCPosition theNode = inBlock.nextInOrder(); theNode.rawNode() != theEnd;) {
        const std::int32_t theType = theNode->type;
        if (theType != P::tokenDEFAULT_LEASE_TIME && theType != P::tokenMAX_LEASE_TIME) {
            theNode = theNode.nextInOrder();
            continue;
        }
        if (inSeconds == 0) {
            theNode = ioDelegate.itsParserTree.erase(theNode);
            continue;
        }
        theNode->value = theText;
        const char* theKeyword = theType == P::tokenDEFAULT_LEASE_TIME ? "default-lease-time" : "max-lease-time";
        thePending.erase(std::remove(thePending.begin(), thePending.end(), theKeyword), thePending.end());
        theNode = theNode.nextInOrder();
    }
    if (inSeconds != 0)
        for (const std::string& theKeyword : thePending)
            ioDelegate.itsParserTree.appendChild(inBlock,
                                                 makeConfigNode(P::lookupKeyword(theKeyword), theKeyword, "", theText));
    ioDelegate.itsLookupMap.clear();
}

// Formats every value once, so that a bad one is refused before the first edit.
void checkOptionValues(rkISCDHCPServerDelegate4& ioDelegate, const qvDHCPOptionValueList& inValues) {
    const qvFieldDefList& theDefinitions = ioDelegate.getOptionDefinitions();
    for (const qvDHCPOptionValue& theValue : inValues) {
        if (theValue.itsID == "::51") continue;
        const std::string theKey = keyOf(theValue.itsID);
        const std::size_t theIndex = findDefinition(theDefinitions, theKey);
        if (theIndex == theDefinitions.size()) continue;
        const qvFieldDef& theHead = theDefinitions[theIndex];
        if (theHead.isStruct()) {
            if (theValue.itsID == theKey) continue;
            const std::size_t theMember = findDefinition(theDefinitions, theValue.itsID.substr(0, theValue.itsID.find('.', theKey.size() + 1)));
            if (theMember < theDefinitions.size() && !theDefinitions[theMember].isStruct())
                formatElement(theDefinitions[theMember], theValue.itsValue, "");
        } else if (theHead.isArray()) {
            if (isElementOf(theValue.itsID, theKey)) formatArrayElement(theKey, theHead, theValue.itsValue);
        } else if (theValue.itsValue != theHead.itsDefaultValue) {
            // Booleans keep the file's style, but any style takes the same values.
            formatElement(theHead, theValue.itsValue, "");
        }
    }
}

// The statements of one block brought in line with the values, in the tree only.
void editOptionValues(rkISCDHCPServerDelegate4& ioDelegate, const qvISCPosition& inBlock,
                      const qvDHCPOptionValueList& inValues) {
    const qvFieldDefList& theDefinitions = ioDelegate.getOptionDefinitions();
    Working theWork{inValues, std::vector<bool>(inValues.size(), false)};
    qvISCTree& theTree = ioDelegate.itsParserTree;

    qvISCTree::Node* theEnd = iscWalkEnd(inBlock);
    for (qvISCPosition theNode = iscWalkFirst(inBlock); theNode.rawNode() != theEnd;) {
        if (theNode->type != P::tokenOPTION || isDeclaration(*theNode)) {
            theNode = iscWalkNext(theNode);
            continue;
        }
        const auto theName = ioDelegate.itsOptionIdByName.find(qvStringUtils::toLower(theNode->param));
        if (theName == ioDelegate.itsOptionIdByName.end()) {
            theNode = iscWalkNext(theNode);
            continue;
        }
        const std::string theKey = theName->second;
        const std::size_t theIndex = findDefinition(theDefinitions, theKey);
        if (theIndex == theDefinitions.size()) {
            QV_ASSERT_AS(false, "false");
            theNode = iscWalkNext(theNode);
            continue;
        }
        const qvFieldDef& theDefinition = theDefinitions[theIndex];
        bool theErase = false;
        if (theDefinition.isStruct()) {
            std::string theText, theDefaults;
            bool theGiven = false;
            buildStructure(theDefinitions, theIndex, theWork, theText, theDefaults, theGiven);
            if (theGiven) {
                if (theText == theDefaults)
                    theErase = true;
                else
                    theNode->value = theText;
            }
        } else if (theDefinition.isArray()) {
            std::string theJoined;
            bool theHeader = false;
            for (std::size_t i = 0; i < theWork.itsValues.size(); ++i) {
                if (theWork.itsUsed[i]) continue;
                const qvDHCPOptionValue& theValue = theWork.itsValues[i];
                if (theValue.itsID == theKey) {
                    theHeader = true;
                    theWork.itsUsed[i] = true;
                } else if (isElementOf(theValue.itsID, theKey)) {
                    if (!theJoined.empty()) theJoined += ",";
                    theJoined += formatArrayElement(theKey, theDefinition, theValue.itsValue);
                    theWork.itsUsed[i] = true;
                }
            }
            if (!theJoined.empty())
                theNode->value = theJoined;
            else if (theHeader)
                theErase = true;
        } else {
            for (std::size_t i = 0; i < theWork.itsValues.size(); ++i) {
                if (theWork.itsUsed[i] || theWork.itsValues[i].itsID != theKey) continue;
                const std::string& theText = theWork.itsValues[i].itsValue;
                if (theText == theDefinition.itsDefaultValue)
                    theErase = true;
                else
                    theNode->value = formatElement(theDefinition, theText, theNode->value);
                theWork.itsUsed[i] = true;
                break;
            }
        }
        theNode = theErase ? theTree.erase(theNode) : iscWalkNext(theNode);
    }

    for (std::size_t i = 0; i < theWork.itsValues.size(); ++i) {
        if (theWork.itsUsed[i] || !theWork.itsValues[i].itsFlag) continue;
        const qvDHCPOptionValue theValue = theWork.itsValues[i];
        const std::string theKey = keyOf(theValue.itsID);
        const std::size_t theIndex = findDefinition(theDefinitions, theKey);
        if (theIndex == theDefinitions.size()) {
            logPrintf(1, "Could not set DHCP option value for option %s. A matching option definition could not be found.",
                      theValue.itsID);
            continue;
        }
        const qvFieldDef& theDefinition = theDefinitions[theIndex];
        const std::string& theName = ioDelegate.itsOptionNameById[theKey];
        std::string theText;
        if (theDefinition.isStruct()) {
            std::string theDefaults;
            bool theGiven = false;
            buildStructure(theDefinitions, theIndex, theWork, theText, theDefaults, theGiven);
            if (theText == theDefaults) theText.clear();
        } else if (theDefinition.isArray()) {
            for (std::size_t j = i; j < theWork.itsValues.size(); ++j) {
                if (theWork.itsUsed[j]) continue;
                const qvDHCPOptionValue& theElement = theWork.itsValues[j];
                if (j == i && theElement.itsID == theKey) {
                    theWork.itsUsed[j] = true;
                    continue;
                }
                if (!isElementOf(theElement.itsID, theKey)) continue;
                if (!theText.empty()) theText += ",";
                theText += formatArrayElement(theKey, theDefinition, theElement.itsValue);
                theWork.itsUsed[j] = true;
            }
        } else {
            theWork.itsUsed[i] = true;
            if (theValue.itsValue != theDefinition.itsDefaultValue)
                theText = formatElement(theDefinition, theValue.itsValue, "");
        }
        theWork.itsUsed[i] = true;
        if (!theText.empty()) theTree.appendChild(inBlock, makeConfigNode(P::tokenOPTION, "option", theName, theText));
    }
}

}  // namespace

qvDHCPOptionValueList rkISCDHCPServerDelegate4::getOptions(const rkOptionLocation& inLocation) {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    qvDHCPOptionValueList theValues;
    const qvISCPosition theBlock = locateBlock(*this, inLocation, BareRange::kRead);
    if (theBlock.valid()) readOptionValues(theBlock, theValues);
    return theValues;
}

void rkISCDHCPServerDelegate4::writeOptionValues(const qvISCPosition& inBlock, const qvDHCPOptionValueList& inValues) {
    refreshOptionDefinitions(getOptionDefinitions());
    checkOptionValues(*this, inValues);
    EditGuard theGuard(*this);
    editOptionValues(*this, inBlock, inValues);
    writeConfig();
}

void rkISCDHCPServerDelegate4::setOptions(const rkOptionLocation& inLocation, const qvDHCPOptionValueList& inValues) {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    if (inValues.empty()) return;
    refreshOptionDefinitions(getOptionDefinitions());
    qvDHCPOptionValueList theOthers;
    const qvDHCPOptionValue* theLeaseTime = nullptr;
    for (const qvDHCPOptionValue& theValue : inValues) {
        if (theValue.itsID != "::51")
            theOthers.push_back(theValue);
        else if (!theLeaseTime)
            theLeaseTime = &theValue;
    }
    const std::uint32_t theSeconds =
        theLeaseTime && !theLeaseTime->itsValue.empty() ? qvStringUtils::strToUInt32(theLeaseTime->itsValue.c_str()) : 0;
    checkOptionValues(*this, theOthers);
    EditGuard theGuard(*this);
    const qvISCPosition theBlock = locateBlock(*this, inLocation, BareRange::kConvert);
    if (!theOthers.empty()) editOptionValues(*this, theBlock, theOthers);
    if (theLeaseTime) editLeaseTime(*this, theBlock, theSeconds);
    writeConfig();
}

void rkISCDHCPServerDelegate4::getScopeOptionsReport(std::uint32_t inOptionCode, const std::string& inFirstKey,
                                                     const std::string& inSecondKey, std::uint32_t inMode,
                                                     const std::string& inValue,
                                                     std::vector<rkScopeOptionsReportEntry>& outEntries) {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    const auto keyPart = [](const std::string& inText) {
        return qvStringUtils::equalString(inText, "Standard", false) ? std::string() : inText;
    };
    const std::string theKey = keyPart(inFirstKey) + ":" + keyPart(inSecondKey) + ":" + std::to_string(inOptionCode);
    qvFieldDefList theDefinitions;
    getOptionsInfo(theDefinitions, 4);
    const bool theKnown = std::any_of(theDefinitions.begin(), theDefinitions.end(), [&](const qvFieldDef& inDefinition) {
        return qvStringUtils::equalString(inDefinition.itsID, theKey, false);
    });
    const auto joined = [](const qvDHCPOptionValueList& inValues) {
        std::string theText;
        for (const qvDHCPOptionValue& theValue : inValues) {
            if (theValue.itsValue.empty()) continue;
            if (!theText.empty()) theText += ",";
            theText += theValue.itsValue;
        }
        return theText;
    };
    std::vector<std::string> theRequested;
    qvStringUtils::strToStrVector(inValue, theRequested, ',');
    for (std::string& theText : theRequested) theText = qvStringUtils::trim(theText);
    // The requested values one after the other among the values.
    const auto matches = [&](const qvDHCPOptionValueList& inValues) {
        if (theRequested.empty()) return true;
        for (std::size_t theStart = 0; theStart + theRequested.size() <= inValues.size(); ++theStart) {
            std::size_t n = 0;
            while (n < theRequested.size() &&
                   qvStringUtils::equalString(inValues[theStart + n].itsValue, theRequested[n], false))
                ++n;
            if (n == theRequested.size()) return true;
        }
        return false;
    };

    qvDHCPOptionValueList theGlobal;
    std::string theGlobalText;
    if (theKnown) {
        for (const qvDHCPOptionValue& theValue : getOptions(rkOptionLocation()))
            if (theValue.itsID == theKey || isElementOf(theValue.itsID, theKey)) theGlobal.push_back(theValue);
        theGlobalText = joined(theGlobal);
        if (inMode == 2 && !theGlobal.empty()) return;
    }
    // getOptions may have emptied the index on a parse; the subnets come from a fresh one.
    loadConfig();
    auto [theFirstEntry, theLastEntry] = itsLookupMap.equal_range(P::tokenSUBNET);
    for (auto theEntry = theFirstEntry; theEntry != theLastEntry; ++theEntry) {
        const qvISCPosition theScope = theEntry->second;
        rkScopeOptionsReportEntry theReport;
        qvIPv6 theLast;
        if (!parseSubnet(theScope->param, theScope->value, theReport.itsScopeAddress, theLast)) continue;
        qvStringUtils::rangeToCIDR(theReport.itsScopeAddress, theLast, theReport.itsScopeText);
        if (!theKnown) {
            outEntries.push_back(theReport);
            continue;
        }
        qvISCPosition theStatement = invalidPosition();
        if (theScope.hasChildren())
            for (qvISCPosition theNode = theScope.firstChild(); !(theNode == theScope.subtreeEnd()); ++theNode) {
                if (theNode->type != P::tokenOPTION || isDeclaration(*theNode)) continue;
                const auto theName = itsOptionIdByName.find(qvStringUtils::toLower(theNode->param));
                if (theName != itsOptionIdByName.end() && qvStringUtils::equalString(theName->second, theKey, false)) {
                    theStatement = theNode;
                    break;
                }
            }
        if (theStatement.valid()) {
            if (inMode == 2) continue;
            qvDHCPOptionValueList theValues;
            readOptionValue(theStatement, theValues);
            if (matches(theValues) != (inMode == 0)) continue;
            theReport.itsValueText = joined(theValues);
        } else if (inMode == 2) {
            // Neither set here nor globally.
        } else {
            if (matches(theGlobal) != (inMode == 0)) continue;
            theReport.itsValueText = theGlobalText;
            theReport.itsFlag = !theGlobalText.empty();
        }
        outEntries.push_back(theReport);
    }
}
