#include "commands/tyNResDNSSECCommands.h"

#include "tyServerController.h"

#include "foundation/qvGUID.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"
#include "settings/orvoDNSNetForms.h"

#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace {

// What every DNSSEC request begins with after the server id.
struct tyZoneRequest {
    std::uint32_t itsServerID;
    std::string itsContext;
    std::string itsZone;
};

tyZoneRequest readZoneRequest(qvNetReader& inReader) {
    tyZoneRequest theRequest;
    theRequest.itsServerID = inReader.readUInt32();
    theRequest.itsContext = inReader.readString();
    theRequest.itsZone = inReader.readString();
    return theRequest;
}

// The argument a command reads after the zone request; commands without one read none.
struct tyNoArgument {};
tyNoArgument readNothing(qvNetReader&) { return {}; }

template <typename T>
T readValue(qvNetReader& inReader) {
    T theValue;
    inReader >> theValue;
    return theValue;
}

qvGUID readKeyId(qvNetReader& inReader) {
    qvGUID theKeyId(false);
    inReader.readGUID(theKeyId);
    return theKeyId;
}

std::string readKeyName(qvNetReader& inReader) { return inReader.readString(); }
bool readFlag(qvNetReader& inReader) { return inReader.readBool(); }

// The argument as the controller operations take it after the zone request: nothing, or itself.
std::tuple<> operationArguments(tyNoArgument) { return {}; }
template <typename T>
std::tuple<const T&> operationArguments(const T& inArgument) {
    return std::tie(inArgument);
}

// Where a line names the key a command read by name: $g.
char keyLetter(const std::string&) { return 'g'; }
template <typename T>
char keyLetter(const T&) {
    return 0;
}
const std::string& keyText(const std::string& inKey) { return inKey; }
template <typename T>
const std::string& keyText(const T&) {
    static const std::string theNone;
    return theNone;
}

// The controller operation with the zone request and the argument; with a Result, the output it
// hands back last is the reply, and without one the reply is empty.
template <typename Result, typename Argument, typename Operation>
void callOperation(qvNetWriter& ioWriter, Operation inOperation, const tyZoneRequest& inRequest,
                   const Argument& inArgument) {
    tyServerController& theController = tyServerController::instance();
    const auto theArguments = std::tuple_cat(std::tie(inRequest.itsServerID, inRequest.itsContext, inRequest.itsZone),
                                             operationArguments(inArgument));
    if constexpr (std::is_void_v<Result>) {
        std::apply([&](const auto&... inArguments) { std::invoke(inOperation, theController, inArguments...); },
                   theArguments);
        ioWriter.clear();
    } else {
        Result theResult = Result();
        std::apply(
            [&](const auto&... inArguments) { std::invoke(inOperation, theController, inArguments..., theResult); },
            theArguments);
        ioWriter << theResult;
    }
}

}  // namespace

template <typename Result, typename Read, typename Work>
std::uint16_t tyDNSSECCommand::runZoneCommand(qvNetReader& inReader, const char* inAsked, const char* inDone,
                                              Read inRead, Work inWork) {
    const tyZoneRequest theRequest = readZoneRequest(inReader);
    const auto theArgument = inRead(inReader);
    logZone(3, false, inAsked, theRequest.itsZone, keyLetter(theArgument), keyText(theArgument));
    checkConsumed(inReader);
    if constexpr (std::is_member_function_pointer_v<Work>)
        callOperation<Result>(itsWriter, inWork, theRequest, theArgument);
    else
        inWork(theRequest);
    logZone(3, false, inDone, theRequest.itsZone, keyLetter(theArgument), keyText(theArgument));
    return 0;
}

std::uint16_t tyNResSignZone::execute(qvNetReader& inReader) {
    return runZoneCommand<void>(inReader, "Sign zone \"$z\" request from [$d].", "Zone \"$z\" signed by [$d].",
                                readNothing, &tyServerController::signZone);
}

std::uint16_t tyNResUnsignZone::execute(qvNetReader& inReader) {
    return runZoneCommand<void>(inReader, "Unsign zone \"$z\" request from [$d].", "Zone \"$z\" unsigned by [$d].",
                                readNothing, &tyServerController::unsignZone);
}

std::uint16_t tyNResResignZone::execute(qvNetReader& inReader) {
    return runZoneCommand<void>(inReader, "Resign zone \"$z\" request from [$d].", "Zone \"$z\" resigned by [$d].",
                                readNothing, &tyServerController::resignZone);
}

std::uint16_t tyNResCreateSigningKey::execute(qvNetReader& inReader) {
    return runZoneCommand<tyZoneSigningKeyDescriptor>(
        inReader, "Creation of zone signing key descriptors for \"$z\" request from [$d].",
        "Creation of zone signing key descriptors for Zone \"$z\" by [$d].", readValue<tyZoneSigningKeyDescriptor>,
        &tyServerController::createSigningKey);
}

std::uint16_t tyNResDeleteSigningKey::execute(qvNetReader& inReader) {
    return runZoneCommand<tyZoneSigningKeyDescriptor>(
        inReader, "Deletion of zone signing key descriptors for \"$z\" request from [$d].",
        "Deletion of zone signing key descriptors for Zone \"$z\" by [$d].", readKeyId,
        &tyServerController::deleteSigningKey);
}

std::uint16_t tyNResModifySigningKey::execute(qvNetReader& inReader) {
    return runZoneCommand<tyZoneSigningKeyDescriptor>(
        inReader, "Modification of zone signing key descriptors for \"$z\" request from [$d].",
        "Modification of zone signing key descriptors for Zone \"$z\" by [$d].", readValue<tyZoneSigningKeyDescriptor>,
        &tyServerController::modifySigningKey);
}

std::uint16_t tyNResGetSigningKeys::execute(qvNetReader& inReader) {
    return runZoneCommand<std::vector<tyZoneSigningKeyDescriptor>>(
        inReader, "Enum zone signing key descriptors for \"$z\" request from [$d].",
        "Enum zone signing key descriptors for \"$z\" request from [$d], successful.", readNothing,
        &tyServerController::getSigningKeys);
}

std::uint16_t tyNResGetKeyStorageProviders::execute(qvNetReader& inReader) {
    return runZoneCommand<void>(inReader, "Enum key storage providers for \"$z\" request from [$d].",
                                "Enum key storage providers for \"$z\" request from [$d], successful.", readNothing,
                                [this](const tyZoneRequest& inRequest) {
                                    qvWriteList(itsWriter, fetch<std::vector<std::string>>(
                                                               &tyServerController::getKeyStorageProviders,
                                                               inRequest.itsServerID, inRequest.itsContext,
                                                               inRequest.itsZone, qvOut));
                                });
}

std::uint16_t tyNResGetSigningKeyState::execute(qvNetReader& inReader) {
    return runZoneCommand<tyZoneSigningKeyState>(
        inReader, "Get zone signing key descriptor state for \"$z\" request from [$d].",
        "Get zone signing key descriptor state for \"$z\" request from [$d], successful.", readKeyId,
        &tyServerController::getSigningKeyState);
}

std::uint16_t tyNResSetSigningKeyState::execute(qvNetReader& inReader) {
    return runZoneCommand<tyZoneSigningKeyState>(
        inReader, "Set zone signing key descriptor state for \"$z\" request from [$d].",
        "Zone signing key descriptor state for \"$z\" changed by [$d].", readValue<tyZoneSigningKeyState>,
        &tyServerController::setSigningKeyState);
}

std::uint16_t tyNResValidateSigningParameters::execute(qvNetReader& inReader) {
    return runZoneCommand<void>(inReader, "Zone signing parameter validation for \"$z\" request from [$d].",
                                "Zone signing parameter validation for \"$z\" request from [$d], successful.",
                                readNothing, [this](const tyZoneRequest& inRequest) {
                                    qvGUID theKeyId(false);
                                    std::string theText;
                                    std::uint32_t theNumber = 0;
                                    controller().validateSigningParameters(inRequest.itsServerID, inRequest.itsContext,
                                                                           inRequest.itsZone, theKeyId, theText,
                                                                           theNumber);
                                    itsWriter.writeGUID(theKeyId);
                                    itsWriter.writeString(theText);
                                    itsWriter.writeUInt32(theNumber);
                                });
}

std::uint16_t tyNResRolloverSigningKey::execute(qvNetReader& inReader) {
    return runZoneCommand<void>(inReader, "Rollover key \"$g\" in zone \"$z\" request from [$d].",
                                "Rollover key \"$g\" in zone \"$z\" queued by [$d].", readKeyName,
                                &tyServerController::rolloverSigningKey);
}

std::uint16_t tyNResPokeSigningKey::execute(qvNetReader& inReader) {
    return runZoneCommand<void>(inReader, "Poke rollover \"$g\" in zone \"$z\" request from [$d].",
                                "Poke rollover \"$g\" in zone \"$z\" queued by [$d].", readKeyName,
                                &tyServerController::pokeSigningKey);
}

std::uint16_t tyNResAssignKeymasterRole::execute(qvNetReader& inReader) {
    return runZoneCommand<void>(inReader, "Assign keymaster role for \"$z\" request from [$d].",
                                "Assign keymaster role for \"$z\" request from [$d], successful.", readFlag,
                                &tyServerController::assignKeymasterRole);
}
