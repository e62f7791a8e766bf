// Failover relationships: create, change, list, read one, remove, move scopes out of one, the
// declared peers, and the replication and scope additions that no server offers.
#include "commands/rkNResCommands.h"
#include "rkServerController.h"

#include "dhcp/rkNetTypes.h"
#include "net/qvNetReader.h"

#include <string>
#include <vector>

namespace {

constexpr std::uint8_t kDefaultFamily = 4;

}  // namespace

std::uint16_t rkNResReplicateFailover::execute(qvNetReader& inReader) {
    const auto [theID, theName, theScope] = readRequest<std::uint32_t, std::string, qvIPv6>(inReader);
    if (theScope.isSet())
        controller().replicateFailoverForScope(theID, theScope);
    else if (!theName.empty())
        controller().replicateFailoverRelationship(theID, theName);
    else
        controller().replicateAllFailoverRelationships(theID);
    return 0;
}

std::uint16_t rkNResCreateFailoverRelationship::execute(qvNetReader& inReader) {
    perform<std::uint32_t, rkFailoverRelationship>(inReader, &rkServerController::createFailoverRelationship);
    return 0;
}

std::uint16_t rkNResUpdateFailoverRelationship::execute(qvNetReader& inReader) {
    perform<std::uint32_t, rkFailoverRelationship>(inReader, &rkServerController::updateFailoverRelationship);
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
    const auto [theID] = readRequest<std::uint32_t>(inReader);
    qvWriteList(itsWriter, fetch<std::vector<rkFailoverRelationship>>(&rkServerController::getFailoverRelationships,
                                                                      theID, qvOut));
    return 0;
}

std::uint16_t rkNResGetFailoverRelationship::execute(qvNetReader& inReader) {
    const auto [theID, theName] = readRequest<std::uint32_t, std::string>(inReader);
    itsWriter << fetch<rkFailoverRelationship>(&rkServerController::getFailoverRelationship, theID, theName, qvOut);
    return 0;
}

std::uint16_t rkNResAddScopesToFailoverRelationship::execute(qvNetReader& inReader) {
    perform<std::uint32_t, std::string, std::vector<qvIPv6>>(inReader,
                 &rkServerController::addScopesToFailoverRelationship);
    return 0;
}

std::uint16_t rkNResRemoveScopesFromFailoverRelationship::execute(qvNetReader& inReader) {
    perform<std::uint32_t, std::string, std::vector<qvIPv6>, std::uint32_t>(inReader,
                 &rkServerController::removeScopesFromFailoverRelationship);
    return 0;
}

std::uint16_t rkNResGetFailoverPeers::execute(qvNetReader& inReader) {
    const auto [theID] = readRequest<std::uint32_t>(inReader);
    qvWriteList(itsWriter, fetch<std::vector<rkFailoverPeer>>(&rkServerController::getFailoverPeers, theID, qvOut));
    return 0;
}
