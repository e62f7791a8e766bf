#include "commands/tyNResDNSSECCommands.h"

#include "tyServerController.h"

#include "foundation/qvGUID.h"
#include "foundation/qvLog.h"
#include "foundation/qvMessage.h"
#include "foundation/qvStringEscape.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"
#include "settings/orvoDNSNetForms.h"

#include <string>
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

// A plain line at level 3 with the zone, the client and, where the line names one, the key.
void logZoneLine(tyNetResponse& inCommand, const char* inText, const tyZoneRequest& inRequest,
                 const std::string* inKey = nullptr) {
    if (logLevelFiltered(3)) return;
    // Zone and key name are the peer's texts: escaped, they cannot break the line.
    const std::string theZone = qvStringUtils::escapeControlChars(inRequest.itsZone);
    qvMessage theMessage = inKey ? qvMessage(inText, 'z', theZone, 'g', qvStringUtils::escapeControlChars(*inKey), 'd',
                                             inCommand.getClientDescription())
                                 : qvMessage(inText, 'z', theZone, 'd', inCommand.getClientDescription());
    logWriteMessage(3, theMessage);
}

tyServerController& controller() { return tyServerController::instance(); }

// Only a key read by name is named in the command's log lines.
const std::string* loggedKey(const std::string& inKey) { return &inKey; }
template <typename T>
const std::string* loggedKey(const T&) { return nullptr; }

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

// Every DNSSEC command reads the zone request and its own argument, logs the request, has the controller
// do the work and logs the outcome; only the argument, the work and the answer differ.
template <typename Read, typename Run>
std::uint16_t runZoneCommand(tyNetResponse& inCommand, qvNetReader& inReader, const char* inAsked,
                             const char* inDone, Read inRead, Run inRun) {
    const tyZoneRequest theRequest = readZoneRequest(inReader);
    const auto theArgument = inRead(inReader);
    logZoneLine(inCommand, inAsked, theRequest, loggedKey(theArgument));
    TY_CHECK_CONSUMED(inReader);
    inRun(theRequest, theArgument);
    logZoneLine(inCommand, inDone, theRequest, loggedKey(theArgument));
    return 0;
}

}  // namespace

std::uint16_t tyNResSignZone::execute(qvNetReader& inReader) {
    return runZoneCommand(*this, inReader, "Sign zone \"$z\" request from [$d].", "Zone \"$z\" signed by [$d].",
                          readNothing, [this](const tyZoneRequest& inRequest, tyNoArgument) {
                              controller().signZone(inRequest.itsServerID, inRequest.itsContext, inRequest.itsZone);
                              itsWriter.clear();
                          });
}

std::uint16_t tyNResUnsignZone::execute(qvNetReader& inReader) {
    return runZoneCommand(*this, inReader, "Unsign zone \"$z\" request from [$d].", "Zone \"$z\" unsigned by [$d].",
                          readNothing, [this](const tyZoneRequest& inRequest, tyNoArgument) {
                              controller().unsignZone(inRequest.itsServerID, inRequest.itsContext, inRequest.itsZone);
                              itsWriter.clear();
                          });
}

std::uint16_t tyNResResignZone::execute(qvNetReader& inReader) {
    return runZoneCommand(*this, inReader, "Resign zone \"$z\" request from [$d].", "Zone \"$z\" resigned by [$d].",
                          readNothing, [this](const tyZoneRequest& inRequest, tyNoArgument) {
                              controller().resignZone(inRequest.itsServerID, inRequest.itsContext, inRequest.itsZone);
                              itsWriter.clear();
                          });
}

std::uint16_t tyNResCreateSigningKey::execute(qvNetReader& inReader) {
    return runZoneCommand(
        *this, inReader, "Creation of zone signing key descriptors for \"$z\" request from [$d].",
        "Creation of zone signing key descriptors for Zone \"$z\" by [$d].", readValue<tyZoneSigningKeyDescriptor>,
        [this](const tyZoneRequest& inRequest, const tyZoneSigningKeyDescriptor& inKey) {
            tyZoneSigningKeyDescriptor theResult;
            controller().createSigningKey(inRequest.itsServerID, inRequest.itsContext, inRequest.itsZone, inKey,
                                          theResult);
            itsWriter << theResult;
        });
}

std::uint16_t tyNResDeleteSigningKey::execute(qvNetReader& inReader) {
    return runZoneCommand(*this, inReader, "Deletion of zone signing key descriptors for \"$z\" request from [$d].",
                          "Deletion of zone signing key descriptors for Zone \"$z\" by [$d].", readKeyId,
                          [this](const tyZoneRequest& inRequest, const qvGUID& inKeyId) {
                              tyZoneSigningKeyDescriptor theResult;
                              controller().deleteSigningKey(inRequest.itsServerID, inRequest.itsContext,
                                                            inRequest.itsZone, inKeyId, theResult);
                              itsWriter << theResult;
                          });
}

std::uint16_t tyNResModifySigningKey::execute(qvNetReader& inReader) {
    return runZoneCommand(
        *this, inReader, "Modification of zone signing key descriptors for \"$z\" request from [$d].",
        "Modification of zone signing key descriptors for Zone \"$z\" by [$d].", readValue<tyZoneSigningKeyDescriptor>,
        [this](const tyZoneRequest& inRequest, const tyZoneSigningKeyDescriptor& inKey) {
            tyZoneSigningKeyDescriptor theResult;
            controller().modifySigningKey(inRequest.itsServerID, inRequest.itsContext, inRequest.itsZone, inKey,
                                          theResult);
            itsWriter << theResult;
        });
}

std::uint16_t tyNResGetSigningKeys::execute(qvNetReader& inReader) {
    return runZoneCommand(*this, inReader, "Enum zone signing key descriptors for \"$z\" request from [$d].",
                          "Enum zone signing key descriptors for \"$z\" request from [$d], successful.", readNothing,
                          [this](const tyZoneRequest& inRequest, tyNoArgument) {
                              std::vector<tyZoneSigningKeyDescriptor> theKeys;
                              controller().getSigningKeys(inRequest.itsServerID, inRequest.itsContext,
                                                          inRequest.itsZone, theKeys);
                              itsWriter << theKeys;
                          });
}

std::uint16_t tyNResGetKeyStorageProviders::execute(qvNetReader& inReader) {
    return runZoneCommand(*this, inReader, "Enum key storage providers for \"$z\" request from [$d].",
                          "Enum key storage providers for \"$z\" request from [$d], successful.", readNothing,
                          [this](const tyZoneRequest& inRequest, tyNoArgument) {
                              std::vector<std::string> theProviders;
                              controller().getKeyStorageProviders(inRequest.itsServerID, inRequest.itsContext,
                                                                  inRequest.itsZone, theProviders);
                              itsWriter.writeUInt32(static_cast<std::uint32_t>(theProviders.size()));
                              for (const std::string& theProvider : theProviders) itsWriter.writeString(theProvider);
                          });
}

std::uint16_t tyNResGetSigningKeyState::execute(qvNetReader& inReader) {
    return runZoneCommand(*this, inReader, "Get zone signing key descriptor state for \"$z\" request from [$d].",
                          "Get zone signing key descriptor state for \"$z\" request from [$d], successful.", readKeyId,
                          [this](const tyZoneRequest& inRequest, const qvGUID& inKeyId) {
                              tyZoneSigningKeyState theState;
                              controller().getSigningKeyState(inRequest.itsServerID, inRequest.itsContext,
                                                              inRequest.itsZone, inKeyId, theState);
                              itsWriter << theState;
                          });
}

std::uint16_t tyNResSetSigningKeyState::execute(qvNetReader& inReader) {
    return runZoneCommand(*this, inReader, "Set zone signing key descriptor state for \"$z\" request from [$d].",
                          "Zone signing key descriptor state for \"$z\" changed by [$d].",
                          readValue<tyZoneSigningKeyState>,
                          [this](const tyZoneRequest& inRequest, const tyZoneSigningKeyState& inState) {
                              tyZoneSigningKeyState theResult;
                              controller().setSigningKeyState(inRequest.itsServerID, inRequest.itsContext,
                                                              inRequest.itsZone, inState, theResult);
                              itsWriter << theResult;
                          });
}

std::uint16_t tyNResValidateSigningParameters::execute(qvNetReader& inReader) {
    return runZoneCommand(*this, inReader, "Zone signing parameter validation for \"$z\" request from [$d].",
                          "Zone signing parameter validation for \"$z\" request from [$d], successful.", readNothing,
                          [this](const tyZoneRequest& inRequest, tyNoArgument) {
                              qvGUID theKeyId(false);
                              std::string theText;
                              std::uint32_t theNumber = 0;
                              controller().validateSigningParameters(inRequest.itsServerID, inRequest.itsContext,
                                                                     inRequest.itsZone, theKeyId, theText, theNumber);
                              itsWriter.writeGUID(theKeyId);
                              itsWriter.writeString(theText);
                              itsWriter.writeUInt32(theNumber);
                          });
}

std::uint16_t tyNResRolloverSigningKey::execute(qvNetReader& inReader) {
    return runZoneCommand(*this, inReader, "Rollover key \"$g\" in zone \"$z\" request from [$d].",
                          "Rollover key \"$g\" in zone \"$z\" queued by [$d].", readKeyName,
                          [this](const tyZoneRequest& inRequest, const std::string& inKey) {
                              controller().rolloverSigningKey(inRequest.itsServerID, inRequest.itsContext,
                                                              inRequest.itsZone, inKey);
                              itsWriter.clear();
                          });
}

std::uint16_t tyNResPokeSigningKey::execute(qvNetReader& inReader) {
    return runZoneCommand(*this, inReader, "Poke rollover \"$g\" in zone \"$z\" request from [$d].",
                          "Poke rollover \"$g\" in zone \"$z\" queued by [$d].", readKeyName,
                          [this](const tyZoneRequest& inRequest, const std::string& inKey) {
                              controller().pokeSigningKey(inRequest.itsServerID, inRequest.itsContext,
                                                          inRequest.itsZone, inKey);
                              itsWriter.clear();
                          });
}

std::uint16_t tyNResAssignKeymasterRole::execute(qvNetReader& inReader) {
    return runZoneCommand(*this, inReader, "Assign keymaster role for \"$z\" request from [$d].",
                          "Assign keymaster role for \"$z\" request from [$d], successful.", readFlag,
                          [this](const tyZoneRequest& inRequest, bool inFlag) {
                              controller().assignKeymasterRole(inRequest.itsServerID, inRequest.itsContext,
                                                               inRequest.itsZone, inFlag);
                              itsWriter.clear();
                          });
}
