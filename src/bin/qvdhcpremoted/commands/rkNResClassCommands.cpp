// Class names and subclasses (ISC), client classes (Kea; the controller refuses the others) and
// policies with their enforcement switch.
#include "commands/rkNResCommands.h"
#include "rkServerController.h"

#include "dhcp/qvDHCPTypes.h"
#include "dhcp/rkCommandTypes.h"
#include "net/qvNetReader.h"

#include <string>
#include <vector>

std::uint16_t rkNResGetClassNames::execute(qvNetReader& inReader) {
    const auto [theID] = readRequest<std::uint32_t>(inReader);
    qvWriteList(itsWriter, fetch<std::vector<std::string>>(&rkServerController::getClassNames, theID, qvOut));
    return 0;
}

std::uint16_t rkNResGetSubclasses::execute(qvNetReader& inReader) {
    const auto [theID, theClass] = readRequest<std::uint32_t, std::string>(inReader);
    qvWriteList(itsWriter, fetch<std::vector<std::string>>(&rkServerController::getSubclasses, theID, theClass, qvOut));
    return 0;
}

std::uint16_t rkNResSetSubclasses::execute(qvNetReader& inReader) {
    perform<std::uint32_t, std::string, std::vector<std::string>>(inReader, &rkServerController::setSubclasses);
    return 0;
}

std::uint16_t rkNResGetClientClassByScope::execute(qvNetReader& inReader) {
    const auto [theID, theScope] = readRequest<std::uint32_t, rkScope>(inReader);
    itsWriter.writeString(controller().getClientClassByScope(theID, theScope));
    return 0;
}

std::uint16_t rkNResGetClientClassByPool::execute(qvNetReader& inReader) {
    const auto [theID, thePool, theScope] = readRequest<std::uint32_t, rkPool, qvIPv6>(inReader);
    itsWriter.writeString(controller().getClientClassByPool(theID, thePool, theScope));
    return 0;
}

std::uint16_t rkNResGetClientClassBySuperscope::execute(qvNetReader& inReader) {
    const auto [theID, theName, theVersion] = readRequest<std::uint32_t, std::string, std::uint8_t>(inReader);
    itsWriter.writeString(controller().getClientClassBySuperscope(theID, theName, theVersion));
    return 0;
}

std::uint16_t rkNResGetClientClasses::execute(qvNetReader& inReader) {
    const auto [theID, theVersion] = readRequest<std::uint32_t, std::uint8_t>(inReader);
    qvWriteList(itsWriter, controller().getClientClasses(theID, theVersion));
    return 0;
}

std::uint16_t rkNResCreateClientClass::execute(qvNetReader& inReader) {
    auto [theID, theClass, theOptions, theVersion] =
        readRequest<std::uint32_t, rkClientClass, qvDHCPOptionValueList, std::uint8_t>(inReader);
    // The reply shows the class as the delegate left it.
    controller().createClientClass(theID, theClass, theOptions, theVersion);
    itsWriter << theClass;
    return 0;
}

std::uint16_t rkNResRemoveClientClass::execute(qvNetReader& inReader) {
    perform<std::uint32_t, rkClientClass, std::uint8_t>(inReader, &rkServerController::removeClientClass);
    return 0;
}

std::uint16_t rkNResUpdateClientClass::execute(qvNetReader& inReader) {
    perform<std::uint32_t, rkClientClass, std::string, std::uint8_t>(inReader, &rkServerController::updateClientClass);
    return 0;
}

std::uint16_t rkNResAssignClientClassToScope::execute(qvNetReader& inReader) {
    perform<std::uint32_t, rkScope, std::string>(inReader, &rkServerController::assignClientClassToScope);
    return 0;
}

std::uint16_t rkNResAssignClientClassToPool::execute(qvNetReader& inReader) {
    perform<std::uint32_t, rkPool, std::string, qvIPv6>(inReader, &rkServerController::assignClientClassToPool);
    return 0;
}

std::uint16_t rkNResAssignClientClassToSuperscope::execute(qvNetReader& inReader) {
    perform<std::uint32_t, std::string, std::string, std::uint8_t>(inReader,
                 &rkServerController::assignClientClassToSuperscope);
    return 0;
}

std::uint16_t rkNResGetPolicyEnforcement::execute(qvNetReader& inReader) {
    const auto [theID, theScope] = readRequest<std::uint32_t, qvIPv6>(inReader);
    itsWriter.writeBool(controller().getPolicyEnforcement(theID, theScope));
    return 0;
}

std::uint16_t rkNResSetPolicyEnforcement::execute(qvNetReader& inReader) {
    perform<std::uint32_t, qvIPv6, bool>(inReader, &rkServerController::setPolicyEnforcement);
    return 0;
}

std::uint16_t rkNResGetPolicies::execute(qvNetReader& inReader) {
    const auto [theID, theScope] = readRequest<std::uint32_t, qvIPv6>(inReader);
    qvWriteList(itsWriter, fetch<std::vector<rkPolicy>>(&rkServerController::getPolicies, theID, theScope, qvOut));
    return 0;
}

std::uint16_t rkNResCreatePolicy::execute(qvNetReader& inReader) {
    perform<std::uint32_t, qvIPv6, rkPolicy>(inReader, &rkServerController::createPolicy);
    return 0;
}

std::uint16_t rkNResUpdatePolicy::execute(qvNetReader& inReader) {
    perform<std::uint32_t, qvIPv6, std::string, rkPolicy>(inReader, &rkServerController::updatePolicy);
    return 0;
}

std::uint16_t rkNResDeletePolicy::execute(qvNetReader& inReader) {
    perform<std::uint32_t, qvIPv6, std::string>(inReader, &rkServerController::deletePolicy);
    return 0;
}
