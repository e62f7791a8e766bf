#include "commands/tyNResServerCommands.h"

#include "tyServerController.h"

#include "bind/tyBIND9Delegate.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvProperties.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"
#include "settings/orvoDNSNetForms.h"
#include "settings/uloSystemSettings.h"

#include <optional>
#include <string>
#include <vector>

std::uint16_t tyNResAddDNSServer::execute(qvNetReader& inReader) {
    auto [theInfo] = readRequest<tyServerInfo>(inReader);
    controller().addServer(theInfo);
    itsWriter.clear();
    itsWriter << theInfo;
    return 0;
}

std::uint16_t tyNResModifyDNSServer::execute(qvNetReader& inReader) {
    auto [theInfo] = readRequest<tyServerInfo>(inReader);
    controller().modifyServer(theInfo);
    itsWriter.clear();
    return 0;
}

std::uint16_t tyNResServerStat::execute(qvNetReader& inReader) {
    const auto [theServerID] = readPlainRequest<std::uint32_t>(inReader, "Request from [$d].");
    itsWriter.writeProperties(fetch<qvProperties>(&tyServerController::getServerStatus, theServerID, qvOut));
    return 0;
}

std::uint16_t tyNResGetServerOptions::execute(qvNetReader& inReader) {
    const auto [theServerID] = readRequest<std::uint32_t>(inReader);
    itsWriter.writeProperties(fetch<qvProperties>(&tyServerController::getServerOptions, theServerID, qvOut));
    return 0;
}

std::uint16_t tyNResSetServerOptions::execute(qvNetReader& inReader) {
    const auto [theServerID, theFlag, theOptions] =
        readPlainRequest<std::uint32_t, bool, qvProperties>(inReader, "Set server options request from [$d].");
    controller().setServerOptions(theServerID, theOptions, theFlag);
    itsWriter.clear();
    logPlain("Server options changed by [$d].");
    return 0;
}

std::uint16_t tyNResServerReload::execute(qvNetReader& inReader) {
    const auto [theServerID, theFlag] =
        readPlainRequest<std::uint32_t, bool>(inReader, "Reload server request from [$d].");
    controller().reloadServer(theServerID, theFlag);
    itsWriter.clear();
    logPlain("Server reloaded by [$d].");
    return 0;
}

namespace {

// The BIND 9 delegate of the server, or the refusal of a BIND-only path.
template <typename Refusal>
ty::BIND9Delegate& bindDelegate(const tyServerController::DelegatePtr& inDelegate, const char* inText) {
    auto* theBind = dynamic_cast<ty::BIND9Delegate*>(inDelegate.get());
    if (!theBind) throw Refusal(inText);
    return *theBind;
}

constexpr const char* kOnlyBIND = "This request is only supported on BIND";
constexpr const char* kOnlyBINDServers = "This request is currently only supported for BIND servers.";

}  // namespace

std::uint16_t tyNResGetSystemSettings::execute(qvNetReader& inReader) {
    logRequest();
    checkConsumed(inReader);
    // Private values never leave the daemon; SetSystemSettings keeps them when they come back
    // masked.
    controller().getSystemSettings()->writeToNetMasked(itsWriter);
    return 0;
}

std::uint16_t tyNResSetSystemSettings::execute(qvNetReader& inReader) {
    uloSystemSettings theSettings;
    inReader >> theSettings;
    checkConsumed(inReader);
    logRequest();
    // A private setting that comes back as the mask GetSystemSettings sent keeps its value.
    theSettings.keepMaskedValues(*controller().getSystemSettings());
    controller().setSystemSettings(theSettings);
    itsWriter.clear();
    return 0;
}

std::uint16_t tyNResGetServerPropertiesInfo::execute(qvNetReader& inReader) {
    const auto [theServerID] = readRequest<std::uint32_t>(inReader);
    writeFieldDefList(itsWriter,
                      fetch<qvFieldDefList>(&tyServerController::getServerPropertiesInfo, theServerID, qvOut));
    return 0;
}

std::uint16_t tyNResGetServerProperties::execute(qvNetReader& inReader) {
    const auto [theServerID] = readRequest<std::uint32_t>(inReader);
    writeOptionValueList(
        itsWriter, fetch<std::vector<qvFieldValue>>(&tyServerController::getServerProperties, theServerID, qvOut));
    return 0;
}

std::uint16_t tyNResGetDNSOptions::execute(qvNetReader& inReader) {
    const auto [theServerID, theZone] = readRequest<std::uint32_t, std::optional<qvZoneIdentifier>>(inReader);
    const auto theDelegate = controller().getDelegate(theServerID);
    nlohmann::json theOptions;
    if (theZone && !theZone->name().empty()) {
        theOptions = theDelegate->getDNSOptions(*theZone);
    } else {
        ty::BIND9Delegate& theBind = bindDelegate<qv::ex::Exception<261>>(theDelegate, kOnlyBIND);
        theOptions = theZone ? theBind.getViewDNSOptions(theZone->view()) : theBind.getServerDNSOptions();
    }
    itsWriter.writeJson(theOptions);
    return 0;
}

std::uint16_t tyNResSetDNSOptions::execute(qvNetReader& inReader) {
    const auto [theServerID, theZone, theOptions] =
        readRequest<std::uint32_t, qvZoneIdentifier, nlohmann::json>(inReader);
    const auto theDelegate = controller().getDelegate(theServerID);
    if (theZone.isUninitialized()) {
        ty::BIND9Delegate& theBind = bindDelegate<qv::ex::Exception<261>>(theDelegate, kOnlyBIND);
        itsWriter.writeJson(theBind.setServerDNSOptions(theOptions));
        return 0;
    }
    const tyDNSOptionsResult theResult = theDelegate->setDNSOptions(theZone, theOptions);
    itsWriter.writeJson(theResult.itsOptions);
    itsWriter << theResult.itsStatus;
    return 0;
}

std::uint16_t tyNResGetAccessControlLists::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    const auto theDelegate = controller().getDelegate(theServerID);
    ty::BIND9Delegate& theBind = bindDelegate<qv::ex::Exception<517>>(theDelegate, kOnlyBINDServers);
    qvWriteList(itsWriter, theBind.getAccessControlListNames());
    return 0;
}

std::uint16_t tyNResGetTSIGKeys::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    const std::string theView = inReader.readString();
    const auto theDelegate = controller().getDelegate(theServerID);
    ty::BIND9Delegate& theBind = bindDelegate<qv::ex::Exception<517>>(theDelegate, kOnlyBINDServers);
    qvWriteList(itsWriter, theBind.getTSIGKeyNames(theView));
    return 0;
}

std::uint16_t tyNResGetServerFileNames::execute(qvNetReader& inReader) {
    const auto [theServerID] = readPlainRequest<std::uint32_t>(inReader, "Request from [$d].");
    // The names as the server's configuration gives them; GetServerFile finds a file by them.
    qvWriteList(itsWriter, controller().getServerFileNames(theServerID, false));
    return 0;
}

std::uint16_t tyNResGetServerFile::execute(qvNetReader& inReader) {
    const auto [theServerID, theName] = readPlainRequest<std::uint32_t, std::string>(inReader, "Request from [$d].");
    const std::string theContents = controller().getServerFile(theServerID, theName);
    // The reply carries the contents as one text, which would end at the first NUL byte: such a
    // file is refused rather than sent cut short.
    if (theContents.find('\0') != std::string::npos)
        throw qv::ex::FileOpenError("Failed to read file \"{}\". {}", theName,
                                    "The file holds a NUL byte, which the reply cannot carry.");
    itsWriter.writeString(theContents);
    return 0;
}
