// Address pools, exclusion ranges and the permit list of a pool: create or update, delete, and
// the exclusion that is replaced by deleting the old range before creating the new one.
#include "commands/rkNResCommands.h"
#include "commands/rkNResListWriting.h"
#include "rkServerController.h"

#include "dhcp/qvDHCPTypes.h"
#include "dhcp/rkCommandTypes.h"
#include "dhcp/rkNetTypes.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "net/qvNetReader.h"

#include <exception>
#include <string>
#include <vector>

namespace {

// Two 16-bit numbers and an empty text.
constexpr std::uint32_t kSmallestPermit = 5;

qvIPRange readRange(qvNetReader& inReader) {
    qvIPRange theRange;
    theRange.first = inReader.readIPAddress();
    theRange.last = inReader.readIPAddress();
    return theRange;
}

}  // namespace

std::uint16_t rkNResSaveAddressPool::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const qvIPv6 theScope = inReader.readIPAddress();
    rkPool thePool;
    rkPool theOld;
    rkFailoverPeer thePeer;
    inReader >> thePool >> theOld >> thePeer;
    const bool theRemoveUnusedPeer = inReader.readUInt8() != 0;
    requestRead(inReader);
    std::string theText;
    if (theOld.itsFrom.isSet())
        controller().updatePool(theID, theScope, thePool, theOld, theText, thePeer, theRemoveUnusedPeer);
    else
        controller().createPool(theID, theScope, thePool, theText, thePeer);
    itsWriter.writeString(theText);
    return 0;
}

std::uint16_t rkNResDeleteAddressPool::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const qvIPv6 theScope = inReader.readIPAddress();
    rkPool thePool;
    inReader >> thePool;
    const bool theRemoveUnusedPeer = inReader.readUInt8() != 0;
    requestRead(inReader);
    controller().deletePool(theID, theScope, thePool, theRemoveUnusedPeer);
    return 0;
}

std::uint16_t rkNResSaveExcludeRange::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    rkScopeRef theScope;
    inReader >> theScope;
    const qvIPRange theNew = readRange(inReader);
    const qvIPRange theOld = readRange(inReader);
    requestRead(inReader);
    std::string theText;
    const bool theReplacing = theOld.first.isSet();
    if (theReplacing) controller().deleteExcludeRange(theID, theScope, theOld, theText);
    try {
        controller().createExcludeRange(theID, theScope, theNew, theText);
    } catch (...) {
        // The old exclusion was removed for the new one: without it its addresses would be leased.
        if (theReplacing) {
            try {
                std::string theIgnored;
                controller().createExcludeRange(theID, theScope, theOld, theIgnored);
            } catch (const std::exception& theError) {
                logPrintf(0, "SaveExcludeRange: the exclusion %s could not be restored: %s", theOld.toString(),
                          theError.what());
            }
        }
        throw;
    }
    itsWriter.writeString(theText);
    return 0;
}

std::uint16_t rkNResDeleteExcludeRange::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    rkScopeRef theScope;
    inReader >> theScope;
    const qvIPRange theRange = readRange(inReader);
    requestRead(inReader);
    std::string theText;
    controller().deleteExcludeRange(theID, theScope, theRange, theText);
    itsWriter.writeString(theText);
    return 0;
}

std::uint16_t rkNResGetPoolPermitList::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const qvIPv6 theScope = inReader.readIPAddress();
    rkPool thePool;
    inReader >> thePool;
    requestRead(inReader);
    std::vector<rkPoolPermit> thePermits;
    controller().getPoolPermitList(theID, theScope, thePool, thePermits);
    rkWriteList(itsWriter, thePermits);
    return 0;
}

std::uint16_t rkNResSetPoolPermitList::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const qvIPv6 theScope = inReader.readIPAddress();
    rkPool thePool;
    inReader >> thePool;
    std::vector<rkPoolPermit> thePermits;
    for (std::uint32_t n = inReader.readCount(kSmallestPermit); n > 0; --n) {
        rkPoolPermit thePermit;
        inReader >> thePermit;
        thePermits.push_back(std::move(thePermit));
    }
    requestRead(inReader);
    controller().setPoolPermitList(theID, theScope, thePool, thePermits);
    return 0;
}
