// Address pools, exclusion ranges and the permit list of a pool: create or update, delete, and
// the exclusion that is replaced by deleting the old range before creating the new one.
#include "commands/rkNResCommands.h"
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

std::uint16_t rkNResSaveAddressPool::execute(qvNetReader& inReader) {
    const auto [theID, theScope, thePool, theOld, thePeer, theRemoveUnusedPeer] =
        readRequest<std::uint32_t, qvIPv6, rkPool, rkPool, rkFailoverPeer, bool>(inReader);
    std::string theText;
    if (theOld.itsFrom.isSet())
        controller().updatePool(theID, theScope, thePool, theOld, theText, thePeer, theRemoveUnusedPeer);
    else
        controller().createPool(theID, theScope, thePool, theText, thePeer);
    itsWriter.writeString(theText);
    return 0;
}

std::uint16_t rkNResDeleteAddressPool::execute(qvNetReader& inReader) {
    perform<std::uint32_t, qvIPv6, rkPool, bool>(inReader, &rkServerController::deletePool);
    return 0;
}

std::uint16_t rkNResSaveExcludeRange::execute(qvNetReader& inReader) {
    const auto [theID, theScope, theNew, theOld] =
        readRequest<std::uint32_t, rkScopeRef, qvIPRange, qvIPRange>(inReader);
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
    const auto [theID, theScope, theRange] = readRequest<std::uint32_t, rkScopeRef, qvIPRange>(inReader);
    itsWriter.writeString(
        fetch<std::string>(&rkServerController::deleteExcludeRange, theID, theScope, theRange, qvOut));
    return 0;
}

std::uint16_t rkNResGetPoolPermitList::execute(qvNetReader& inReader) {
    const auto [theID, theScope, thePool] = readRequest<std::uint32_t, qvIPv6, rkPool>(inReader);
    qvWriteList(itsWriter, fetch<std::vector<rkPoolPermit>>(&rkServerController::getPoolPermitList, theID, theScope,
                                                            thePool, qvOut));
    return 0;
}

std::uint16_t rkNResSetPoolPermitList::execute(qvNetReader& inReader) {
    perform<std::uint32_t, qvIPv6, rkPool, std::vector<rkPoolPermit>>(inReader, &rkServerController::setPoolPermitList);
    return 0;
}
