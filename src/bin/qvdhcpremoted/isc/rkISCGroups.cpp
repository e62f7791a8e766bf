// Host groups. dhcpd.conf gives a group no name, so each carries its name in a comment that is
// its first statement; groups are found only through the index. Naming, creating and renaming
// only add nodes or change a node's text, so every indexed position stays valid and the index is
// kept across the write.

#include "isc/rkISCDHCPServerDelegate4.h"
#include "isc/qvISCDHCPParser.h"
#include "rkStaticTables.h"

#include "foundation/qvAddressExceptions.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"

namespace {

using P = qvISCParser;

bool isNamingComment(const qvISCNode& inNode) {
    return inNode.type == kISCNodeComment && qvStringUtils::startsWith(inNode.value, kGroupNameMarker);
}

std::string nameOf(const qvISCPosition& inGroup) {
    if (!inGroup.hasChildren()) return std::string();
    const std::string& theValue = inGroup.firstChild()->value;
    const std::size_t thePrefix = std::char_traits<char>::length(kGroupNameMarker);
    return theValue.size() >= thePrefix ? theValue.substr(thePrefix) : std::string();
}

std::size_t depthOf(qvISCPosition inNode) {
    std::size_t theDepth = 0;
    for (inNode = inNode.parent(); inNode.valid(); inNode = inNode.parent()) ++theDepth;
    return theDepth;
}

// A line break or any other control character would end the naming comment early.
void checkGroupName(const std::string& inName) {
    for (const char theChar : inName)
        if (static_cast<unsigned char>(theChar) < 0x20 || theChar == 0x7f)
            throw qvException(2049, "Control characters are not allowed in group names.");
}

qvISCNode namingComment(const std::string& inName) {
    return makeConfigNode(kISCNodeComment, "#", "", std::string(kGroupNameMarker) + inName, 0);
}

}  // namespace

void rkISCDHCPServerDelegate4::getGroupList(std::vector<rkGroup>& outGroups) {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    EditGuard theGuard(*this);
    std::uint32_t theCounter = 1;
    bool theChanged = false;
    std::vector<rkGroup> theGroups;
    auto [theFirst, theLast] = itsLookupMap.equal_range(P::tokenGROUP);
    for (auto theEntry = theFirst; theEntry != theLast; ++theEntry) {
        const qvISCPosition theGroup = theEntry->second;
        if (!theGroup.hasChildren() || !isNamingComment(*theGroup.firstChild())) {
            std::string theName = "Group " + std::to_string(theCounter);
            while (findGroup(theName).valid()) theName = "Group " + std::to_string(++theCounter);
            if (theGroup.hasChildren())
                itsParserTree.insertBefore(theGroup.firstChild(), namingComment(theName));
            else
                itsParserTree.appendChild(theGroup, namingComment(theName));
            ++theCounter;
            theChanged = true;
        }
        qvISCPosition theParentGroup = theGroup.parent();
        while (theParentGroup.valid() && theParentGroup->type != P::tokenGROUP) theParentGroup = theParentGroup.parent();
        qvISCPosition theSubnet = theGroup.parent();
        while (theSubnet.valid() && theSubnet->type != P::tokenSUBNET && theSubnet->type != P::tokenSUBNET6)
            theSubnet = theSubnet.parent();
        rkGroup theRecord;
        if (theSubnet.valid()) {
            if (theSubnet->type == P::tokenSUBNET6) continue;
            if (theParentGroup.valid() && depthOf(theParentGroup) <= depthOf(theSubnet))
                theParentGroup = invalidPosition();
            qvIPv6 theLastAddress;
            if (!parseSubnet(theSubnet->param, theSubnet->value, theRecord.itsScopeAddress, theLastAddress)) continue;
        } else {
            theRecord.itsScopeAddress = qvIPv6(0, 0, 0, 0);
        }
        theRecord.itsServerAddress = serverInfo().itsAddress;
        theRecord.itsGroupName = nameOf(theGroup);
        if (theParentGroup.valid()) {
            QV_ASSERT_AS(theParentGroup.hasChildren() && isNamingComment(*theParentGroup.firstChild()),
                         "!parentIter.valid() || qvStringUtils::startsWith(parentIter.firstChild()->value, "
                         "kGroupNamePrefix, true)");
            theRecord.itsParentGroupName = nameOf(theParentGroup);
        }
        theGroups.push_back(std::move(theRecord));
    }
    if (theChanged) writeConfig();
    outGroups.insert(outGroups.end(), theGroups.begin(), theGroups.end());
}

void rkISCDHCPServerDelegate4::createGroup(const rkGroup& inGroup) {
    QV_ASSERT_AS(!inGroup.itsGroupName.empty(), "!inGroup.groupName.empty()");
    checkGroupName(inGroup.itsGroupName);
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    if (findGroup(inGroup.itsGroupName).valid())
        throw qvException(5376, "Group with name \"$g\" already exists on server.", 'g', inGroup.itsGroupName);
    qvISCPosition theParent;
    if (!inGroup.itsParentGroupName.empty()) {
        theParent = findGroup(inGroup.itsParentGroupName);
        if (!theParent.valid()) throw qvException(5376, "Parent group not found.");
    } else if (inGroup.itsScopeAddress.isSet() && !inGroup.itsScopeAddress.isZero()) {
        theParent = requireScope(inGroup.itsScopeAddress);
    } else {
        if (itsParserTree.empty()) throw qvException(1538, "Error opening file \"$f\".", 'f', itsConfigFileName);
        theParent = itsParserTree.root();
    }
    EditGuard theGuard(*this);
    const qvISCPosition theGroup = itsParserTree.appendChild(theParent, makeConfigNode(P::tokenGROUP, "group", "", "", 1));
    itsParserTree.appendChild(theGroup, namingComment(inGroup.itsGroupName));
    itsLookupMap.emplace(P::tokenGROUP, theGroup);
    writeConfig();
}

void rkISCDHCPServerDelegate4::updateGroup(const rkGroup& inNewGroup, const rkGroup& inOldGroup) {
    QV_ASSERT_AS(inNewGroup.itsServerAddress == inOldGroup.itsServerAddress,
                 "inGroup.serverAddress == inOldGroup.serverAddress");
    QV_ASSERT_AS(inNewGroup.itsGroupID == inOldGroup.itsGroupID, "inGroup.groupID == inOldGroup.groupID");
    QV_ASSERT_AS(inNewGroup.itsParentGroupID == inOldGroup.itsParentGroupID,
                 "inGroup.parentGroupID == inOldGroup.parentGroupID");
    QV_ASSERT_AS(inNewGroup.itsParentGroupName == inOldGroup.itsParentGroupName,
                 "qvStringUtils::equalString(inGroup.parentGroupName, inOldGroup.parentGroupName, true)");
    if (inNewGroup.itsGroupName == inOldGroup.itsGroupName) return;
    checkGroupName(inNewGroup.itsGroupName);
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    if (findGroup(inNewGroup.itsGroupName).valid())
        throw qvException(5376, "Group with name \"$g\" already exists on server.", 'g', inNewGroup.itsGroupName);
    const qvISCPosition theGroup = findGroup(inOldGroup.itsGroupName);
    if (!theGroup.valid()) throw qvException(5379, "Group not found.");
    EditGuard theGuard(*this);
    theGroup.firstChild()->value = std::string(kGroupNameMarker) + inNewGroup.itsGroupName;
    writeConfig();
}

std::vector<qvDHCPReservation> rkISCDHCPServerDelegate4::getGroupReservations(const std::string& inGroupName) {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    const qvISCPosition theGroup = findGroup(inGroupName);
    if (!theGroup.valid()) throw qvException(5379, "Group not found.");
    return getHostsUnder(theGroup);
}
