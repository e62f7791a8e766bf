// Class names and subclasses (ISC), client classes (Kea; the controller refuses the others) and
// policies with their enforcement switch.
#include "commands/rkNResCommands.h"
#include "commands/rkNResListWriting.h"
#include "rkServerController.h"

#include "dhcp/qvDHCPTypes.h"
#include "dhcp/rkCommandTypes.h"
#include "net/qvNetReader.h"

#include <string>
#include <vector>

namespace {

// The smallest text on the wire: its terminating NUL.
constexpr std::uint32_t kSmallestText = 1;

void writeTexts(qvNetWriter& ioWriter, const std::vector<std::string>& inTexts) {
    ioWriter.writeUInt32(static_cast<std::uint32_t>(inTexts.size()));
    for (const std::string& theText : inTexts) ioWriter.writeString(theText);
}

}  // namespace

std::uint16_t rkNResGetClassNames::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    requestRead(inReader);
    std::vector<std::string> theNames;
    controller().getClassNames(theID, theNames);
    writeTexts(itsWriter, theNames);
    return 0;
}

std::uint16_t rkNResGetSubclasses::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const std::string theClass = inReader.readString();
    requestRead(inReader);
    std::vector<std::string> theValues;
    controller().getSubclasses(theID, theClass, theValues);
    writeTexts(itsWriter, theValues);
    return 0;
}

std::uint16_t rkNResSetSubclasses::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const std::string theClass = inReader.readString();
    std::vector<std::string> theValues;
    for (std::uint32_t n = inReader.readCount(kSmallestText); n > 0; --n) theValues.push_back(inReader.readString());
    requestRead(inReader);
    controller().setSubclasses(theID, theClass, theValues);
    return 0;
}

std::uint16_t rkNResGetClientClassByScope::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    rkScope theScope;
    inReader >> theScope;
    requestRead(inReader);
    itsWriter.writeString(controller().getClientClassByScope(theID, theScope));
    return 0;
}

std::uint16_t rkNResGetClientClassByPool::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    rkPool thePool;
    inReader >> thePool;
    const qvIPv6 theScope = inReader.readIPAddress();
    requestRead(inReader);
    itsWriter.writeString(controller().getClientClassByPool(theID, thePool, theScope));
    return 0;
}

std::uint16_t rkNResGetClientClassBySuperscope::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const std::string theName = inReader.readString();
    const std::uint8_t theVersion = inReader.readUInt8();
    requestRead(inReader);
    itsWriter.writeString(controller().getClientClassBySuperscope(theID, theName, theVersion));
    return 0;
}

std::uint16_t rkNResGetClientClasses::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const std::uint8_t theVersion = inReader.readUInt8();
    requestRead(inReader);
    rkWriteList(itsWriter, controller().getClientClasses(theID, theVersion));
    return 0;
}

std::uint16_t rkNResCreateClientClass::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    rkClientClass theClass;
    inReader >> theClass;
    qvDHCPOptionValueList theOptions;
    readPropertyValueList(inReader, theOptions);
    const std::uint8_t theVersion = inReader.readUInt8();
    requestRead(inReader);
    controller().createClientClass(theID, theClass, theOptions, theVersion);
    itsWriter << theClass;
    return 0;
}

std::uint16_t rkNResRemoveClientClass::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    rkClientClass theClass;
    inReader >> theClass;
    const std::uint8_t theVersion = inReader.readUInt8();
    requestRead(inReader);
    controller().removeClientClass(theID, theClass, theVersion);
    return 0;
}

std::uint16_t rkNResUpdateClientClass::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    rkClientClass theClass;
    inReader >> theClass;
    const std::string thePrevious = inReader.readString();
    const std::uint8_t theVersion = inReader.readUInt8();
    requestRead(inReader);
    controller().updateClientClass(theID, theClass, thePrevious, theVersion);
    return 0;
}

std::uint16_t rkNResAssignClientClassToScope::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    rkScope theScope;
    inReader >> theScope;
    const std::string theClass = inReader.readString();
    requestRead(inReader);
    controller().assignClientClassToScope(theID, theScope, theClass);
    return 0;
}

std::uint16_t rkNResAssignClientClassToPool::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    rkPool thePool;
    inReader >> thePool;
    const std::string theClass = inReader.readString();
    const qvIPv6 theScope = inReader.readIPAddress();
    requestRead(inReader);
    controller().assignClientClassToPool(theID, thePool, theClass, theScope);
    return 0;
}

std::uint16_t rkNResAssignClientClassToSuperscope::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const std::string theSuperscope = inReader.readString();
    const std::string theClass = inReader.readString();
    const std::uint8_t theVersion = inReader.readUInt8();
    requestRead(inReader);
    controller().assignClientClassToSuperscope(theID, theSuperscope, theClass, theVersion);
    return 0;
}

std::uint16_t rkNResGetPolicyEnforcement::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const qvIPv6 theScope = inReader.readIPAddress();
    requestRead(inReader);
    itsWriter.writeBool(controller().getPolicyEnforcement(theID, theScope));
    return 0;
}

std::uint16_t rkNResSetPolicyEnforcement::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const qvIPv6 theScope = inReader.readIPAddress();
    const bool theEnforce = inReader.readBool();
    requestRead(inReader);
    controller().setPolicyEnforcement(theID, theScope, theEnforce);
    return 0;
}

std::uint16_t rkNResGetPolicies::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const qvIPv6 theScope = inReader.readIPAddress();
    requestRead(inReader);
    std::vector<rkPolicy> thePolicies;
    controller().getPolicies(theID, theScope, thePolicies);
    rkWriteList(itsWriter, thePolicies);
    return 0;
}

std::uint16_t rkNResCreatePolicy::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const qvIPv6 theScope = inReader.readIPAddress();
    rkPolicy thePolicy;
    inReader >> thePolicy;
    requestRead(inReader);
    controller().createPolicy(theID, theScope, thePolicy);
    return 0;
}

std::uint16_t rkNResUpdatePolicy::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const qvIPv6 theScope = inReader.readIPAddress();
    const std::string thePrevious = inReader.readString();
    rkPolicy thePolicy;
    inReader >> thePolicy;
    requestRead(inReader);
    controller().updatePolicy(theID, theScope, thePrevious, thePolicy);
    return 0;
}

std::uint16_t rkNResDeletePolicy::execute(qvNetReader& inReader) {
    const std::uint32_t theID = inReader.readUInt32();
    const qvIPv6 theScope = inReader.readIPAddress();
    const std::string theName = inReader.readString();
    requestRead(inReader);
    controller().deletePolicy(theID, theScope, theName);
    return 0;
}
