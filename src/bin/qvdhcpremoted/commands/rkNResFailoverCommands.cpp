// Failover relationships: create, change, list, read one, remove, move scopes out of one, the
// declared peers, and the replication and scope additions that no server offers.
#include "commands/rkNResCommands.h"
#include "commands/rkNResListWriting.h"
#include "rkServerController.h"

#include "dhcp/rkNetTypes.h"
#include "net/qvNetReader.h"

#include <string>
#include <vector>

namespace {

constexpr std::uint8_t kDefaultFamily = 4;

std::vector<qvIPv6> readAddresses(qvNetReader& inReader) {
    std::vector<qvIPv6> theAddresses;
    for (std::uint32_t n = inReader.readCount(16); n > 0; --n) theAddresses.push_back(inReader.readIPAddress());
    return theAddresses;
}

}  // namespace

std::uint16_t rkNResReplicateFailover::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const std::string theName = inReader.readString();
    const qvIPv6 theScope = inReader.readIPAddress();
    requestRead(inReader);
    if (theScope.isSet())
        controller().replicateFailoverForScope(theID, theScope);
    else if (!theName.empty())
        controller().replicateFailoverRelationship(theID, theName);
    else
        controller().replicateAllFailoverRelationships(theID);
    return 0;
}

std::uint16_t rkNResCreateFailoverRelationship::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    rkFailoverRelationship theRelationship;
    inReader >> theRelationship;
    requestRead(inReader);
    controller().createFailoverRelationship(theID, theRelationship);
    return 0;
}

std::uint16_t rkNResUpdateFailoverRelationship::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    rkFailoverRelationship theRelationship;
    inReader >> theRelationship;
    requestRead(inReader);
    controller().updateFailoverRelationship(theID, theRelationship);
    return 0;
}

std::uint16_t rkNResRemoveFailoverRelationship::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const std::string theName = inReader.readString();
    const std::uint32_t theMode = inReader.readUInt32();
    // Older central servers end the request before the family.
    const std::uint8_t theFamily = inReader.good() && inReader.remaining() > 0 ? inReader.readUInt8() : kDefaultFamily;
    requestRead(inReader);
    controller().removeFailoverRelationship(theID, theName, theMode, theFamily);
    return 0;
}

std::uint16_t rkNResGetFailoverRelationships::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    requestRead(inReader);
    std::vector<rkFailoverRelationship> theRelationships;
    controller().getFailoverRelationships(theID, theRelationships);
    rkWriteList(itsWriter, theRelationships);
    return 0;
}

std::uint16_t rkNResGetFailoverRelationship::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const std::string theName = inReader.readString();
    requestRead(inReader);
    rkFailoverRelationship theRelationship;
    controller().getFailoverRelationship(theID, theName, theRelationship);
    itsWriter << theRelationship;
    return 0;
}

std::uint16_t rkNResAddScopesToFailoverRelationship::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const std::string theName = inReader.readString();
    const std::vector<qvIPv6> theScopes = readAddresses(inReader);
    requestRead(inReader);
    controller().addScopesToFailoverRelationship(theID, theName, theScopes);
    return 0;
}

std::uint16_t rkNResRemoveScopesFromFailoverRelationship::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const std::string theName = inReader.readString();
    const std::vector<qvIPv6> theScopes = readAddresses(inReader);
    const std::uint32_t theMode = inReader.readUInt32();
    requestRead(inReader);
    controller().removeScopesFromFailoverRelationship(theID, theName, theScopes, theMode);
    return 0;
}

std::uint16_t rkNResGetFailoverPeers::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    requestRead(inReader);
    std::vector<rkFailoverPeer> thePeers;
    controller().getFailoverPeers(theID, thePeers);
    rkWriteList(itsWriter, thePeers);
    return 0;
}
