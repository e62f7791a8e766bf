// Registering, inspecting, restarting and removing servers, their service, properties, classes
// and backups, and the daemon's system settings.
#include "commands/rkNResCommands.h"
#include "rkServerController.h"

#include "datastruct/qvField.h"
#include "dhcp/rkCommandTypes.h"
#include "dhcp/rkNetTypes.h"
#include "foundation/qvIPv6.h"
#include "net/qvNetReader.h"
#include "settings/uloSystemSettings.h"

#include <string>
#include <vector>

namespace {

// What execute answers when the probe finds no server.
constexpr std::uint16_t kProbeFailed = 1281;

}  // namespace

std::uint16_t rkNResDHCPConfigBackup::execute(qvNetReader& inReader) {
    const auto [theID] = readRequest<std::uint32_t>(inReader);
    controller().backupConfiguration(theID, itsWriter);
    return 0;
}

std::uint16_t rkNResGetServiceStatus::execute(qvNetReader& inReader) {
    const auto [theID] = readRequest<std::uint32_t>(inReader);
    itsWriter.writeUInt32(static_cast<std::uint32_t>(controller().getServiceStatus(theID)));
    return 0;
}

std::uint16_t rkNResSetServiceStatus::execute(qvNetReader& inReader) {
    perform<std::uint32_t, std::uint32_t>(inReader, &rkServerController::setServiceStatus);
    return 0;
}

std::uint16_t rkNResGetSystemSettings::execute(qvNetReader& inReader) {
    requestRead(inReader);
    // Private values (the web proxy password, the CA private keys) never leave the daemon;
    // SetSystemSettings keeps them when they come back masked.
    controller().getSystemSettings()->writeToNetMasked(itsWriter);
    return 0;
}

std::uint16_t rkNResSetSystemSettings::execute(qvNetReader& inReader) {
    // The request is the whole set: what it does not name goes back to its default.
    uloSystemSettings theSettings;
    theSettings.readFromNet(inReader);
    checkConsumed(inReader);
    logRequestLine();
    theSettings.keepMaskedValues(*controller().getSystemSettings());
    controller().setSystemSettings(theSettings);
    return 0;
}

std::uint16_t rkNResGetServerPropertiesInfo::execute(qvNetReader& inReader) {
    const auto [theID] = readRequest<std::uint32_t>(inReader);
    writeFieldDefList(itsWriter, fetch<qvFieldDefList>(&rkServerController::getServerPropertiesInfo, theID, qvOut));
    return 0;
}

std::uint16_t rkNResGetServerProperties::execute(qvNetReader& inReader) {
    const auto [theID] = readRequest<std::uint32_t>(inReader);
    writeOptionValueList(itsWriter,
                         fetch<qvDHCPOptionValueList>(&rkServerController::getServerProperties, theID, qvOut));
    return 0;
}

std::uint16_t rkNResGetDHCPServerInfo::execute(qvNetReader& inReader) {
    // The record carries the server id; its connection texts are credentials and stay out of
    // every log line.
    auto [theInfo] = readRequest<rkServerInfo>(inReader);
    std::string theWarning;
    controller().addServer(theInfo, theWarning);
    itsWriter << theInfo;
    itsWriter.writeString(theWarning);
    return 0;
}

std::uint16_t rkNResSetServerProperties::execute(qvNetReader& inReader) {
    const auto [theID, theValues] = readRequest<std::uint32_t, qvDHCPOptionValueList>(inReader);
    itsWriter.writeBool(fetch<bool>(&rkServerController::setServerProperties, theID, theValues, qvOut));
    return 0;
}

std::uint16_t rkNResRestartServer::execute(qvNetReader& inReader) {
    perform<std::uint32_t>(inReader, &rkServerController::restartServer);
    return 0;
}

std::uint16_t rkNResRemoveServer::execute(qvNetReader& inReader) {
    perform<std::uint32_t>(inReader, &rkServerController::removeServer);
    return 0;
}

std::uint16_t rkNResProbeDHCPServer::execute(qvNetReader& inReader) {
    // The id is not used: the server is not registered.
    const auto [theUnused, theAddress, theText] = readRequest<std::uint32_t, qvIPv6, std::string>(inReader);
    rkServerInfo theInfo;
    // The probe reports no number of its own yet: it is sent as it started.
    const std::int32_t theNumber = -1;
    if (!controller().probeDHCPServer(theText, theAddress, theInfo)) return kProbeFailed;
    itsWriter << theInfo;
    itsWriter.writeUInt32(static_cast<std::uint32_t>(theNumber));
    return 0;
}

std::uint16_t rkNResGetPeerInfo::execute(qvNetReader& inReader) {
    const auto [theID, theFamily] = readRequest<std::uint32_t, std::uint8_t>(inReader);
    qvWriteList(itsWriter, fetch<std::vector<rkPeerInfo>>(&rkServerController::getPeerInfo, theID, qvOut, theFamily));
    return 0;
}

std::uint16_t rkNResGetVendorAndUserClasses::execute(qvNetReader& inReader) {
    const auto [theID, theFamily] = readRequest<std::uint32_t, std::uint8_t>(inReader);
    std::vector<rkDHCPClass> theVendorClasses;
    std::vector<rkDHCPClass> theUserClasses;
    controller().getVendorAndUserClasses(theID, theVendorClasses, theUserClasses, theFamily);
    qvWriteList(itsWriter, theVendorClasses);
    qvWriteList(itsWriter, theUserClasses);
    return 0;
}
