// The DHCP events of one scope's clients since a time: only a Meraki account keeps them.
#include "commands/rkNResCommands.h"
#include "rkMerakiServerDelegate.h"
#include "rkServerController.h"

#include "dhcp/qvDHCPLeaseTypes.h"
#include "dhcp/qvDHCPTypes.h"
#include "foundation/qvDateTime.h"
#include "foundation/qvException.h"
#include "net/qvNetReader.h"

std::uint16_t rkNResGetScopeLeaseHistory::execute(qvNetReader& inReader) {
    const auto [theID, theSince, theScope] = readRequest<std::uint32_t, qvDateTime, rkScopeRef>(inReader);
    const rkServerController::DelegatePointer theDelegate = controller().getServerDelegate(theID);
    auto* theMeraki = dynamic_cast<meraki::MerakiDelegate*>(theDelegate.get());
    if (theMeraki == nullptr)
        throw qv::ex::Exception<293>("Get scope lease history is only supported on Meraki servers");
    qvWriteList(itsWriter, theMeraki->getScopeLeaseHistory(theSince, theScope));
    return 0;
}
