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

#include <set>
#include <string>
#include <vector>

// The consumption check: only reported, and only while level 6 is logged.
#define TY_CHECK_CONSUMED(inReader) QV_ASSERT(inReader.good() && (inReader.count() == inReader.size()))

std::uint16_t tyNResAddDNSServer::execute(qvNetReader& inReader) {
    tyServerInfo theInfo;
    inReader >> theInfo;
    logRequest();
    TY_CHECK_CONSUMED(inReader);
    tyServerController::instance().addServer(theInfo);
    itsWriter.clear();
    itsWriter << theInfo;
    return 0;
}

std::uint16_t tyNResModifyDNSServer::execute(qvNetReader& inReader) {
    tyServerInfo theInfo;
    inReader >> theInfo;
    logRequest();
    TY_CHECK_CONSUMED(inReader);
    tyServerController::instance().modifyServer(theInfo);
    itsWriter.clear();
    return 0;
}

std::uint16_t tyNResServerStat::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    logPlain("Request from [$d].");
    TY_CHECK_CONSUMED(inReader);
    qvProperties theStatus;
    tyServerController::instance().getServerStatus(theServerID, theStatus);
    itsWriter.writeProperties(theStatus);
    return 0;
}

std::uint16_t tyNResGetServerOptions::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    logRequest();
    TY_CHECK_CONSUMED(inReader);
    qvProperties theOptions;
    tyServerController::instance().getServerOptions(theServerID, theOptions);
    itsWriter.writeProperties(theOptions);
    return 0;
}

std::uint16_t tyNResSetServerOptions::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    const bool theFlag = inReader.readBool();
    qvProperties theOptions;
    inReader.readProperties(theOptions);
    logPlain("Set server options request from [$d].");
    TY_CHECK_CONSUMED(inReader);
    tyServerController::instance().setServerOptions(theServerID, theOptions, theFlag);
    itsWriter.clear();
    logPlain("Server options changed by [$d].");
    return 0;
}

std::uint16_t tyNResServerReload::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    const bool theFlag = inReader.readBool();
    logPlain("Reload server request from [$d].");
    TY_CHECK_CONSUMED(inReader);
    tyServerController::instance().reloadServer(theServerID, theFlag);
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

void writeNames(qvNetWriter& ioWriter, const std::set<std::string>& inNames) {
    ioWriter.writeUInt32(static_cast<std::uint32_t>(inNames.size()));
    for (const std::string& theName : inNames) ioWriter.writeString(theName);
}

constexpr const char* kOnlyBIND = "This request is only supported on BIND";
constexpr const char* kOnlyBINDServers = "This request is currently only supported for BIND servers.";

}  // namespace

std::uint16_t tyNResGetSystemSettings::execute(qvNetReader& inReader) {
    logRequest();
    TY_CHECK_CONSUMED(inReader);
    // Private values never leave the daemon; SetSystemSettings keeps them when they come back
    // masked.
    tyServerController::instance().getSystemSettings()->writeToNetMasked(itsWriter);
    return 0;
}

std::uint16_t tyNResSetSystemSettings::execute(qvNetReader& inReader) {
    uloSystemSettings theSettings;
    inReader >> theSettings;
    TY_CHECK_CONSUMED(inReader);
    logRequest();
    // A private setting that comes back as the mask GetSystemSettings sent keeps its value.
    theSettings.keepMaskedValues(*tyServerController::instance().getSystemSettings());
    tyServerController::instance().setSystemSettings(theSettings);
    itsWriter.clear();
    return 0;
}

std::uint16_t tyNResGetServerPropertiesInfo::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    logRequest();
    TY_CHECK_CONSUMED(inReader);
    qvFieldDefList theDefinitions;
    tyServerController::instance().getServerPropertiesInfo(theServerID, theDefinitions);
    writeFieldDefList(itsWriter, theDefinitions);
    return 0;
}

std::uint16_t tyNResGetServerProperties::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    logRequest();
    TY_CHECK_CONSUMED(inReader);
    std::vector<qvFieldValue> theValues;
    tyServerController::instance().getServerProperties(theServerID, theValues);
    writeOptionValueList(itsWriter, theValues);
    return 0;
}

std::uint16_t tyNResGetDNSOptions::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    const bool theHasZone = inReader.readBool();
    qvZoneIdentifier theZone;
    if (theHasZone) inReader >> theZone;
    logRequest();
    TY_CHECK_CONSUMED(inReader);
    const auto theDelegate = tyServerController::instance().getDelegate(theServerID);
    nlohmann::json theOptions;
    if (theHasZone && !theZone.name().empty()) {
        theOptions = theDelegate->getDNSOptions(theZone);
    } else {
        ty::BIND9Delegate& theBind = bindDelegate<qv::ex::Exception<261>>(theDelegate, kOnlyBIND);
        theOptions = theHasZone ? theBind.getViewDNSOptions(theZone.view()) : theBind.getServerDNSOptions();
    }
    itsWriter.writeJson(theOptions);
    return 0;
}

std::uint16_t tyNResSetDNSOptions::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    qvZoneIdentifier theZone;
    inReader >> theZone;
    nlohmann::json theOptions;
    inReader.readJson(theOptions);
    logRequest();
    TY_CHECK_CONSUMED(inReader);
    const auto theDelegate = tyServerController::instance().getDelegate(theServerID);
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
    const auto theDelegate = tyServerController::instance().getDelegate(theServerID);
    ty::BIND9Delegate& theBind = bindDelegate<qv::ex::Exception<517>>(theDelegate, kOnlyBINDServers);
    writeNames(itsWriter, theBind.getAccessControlListNames());
    return 0;
}

std::uint16_t tyNResGetTSIGKeys::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    const std::string theView = inReader.readString();
    const auto theDelegate = tyServerController::instance().getDelegate(theServerID);
    ty::BIND9Delegate& theBind = bindDelegate<qv::ex::Exception<517>>(theDelegate, kOnlyBINDServers);
    writeNames(itsWriter, theBind.getTSIGKeyNames(theView));
    return 0;
}

std::uint16_t tyNResGetServerFileNames::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    logPlain("Request from [$d].");
    TY_CHECK_CONSUMED(inReader);
    // The names as the server's configuration gives them; GetServerFile finds a file by them.
    const std::vector<std::string> theNames = tyServerController::instance().getServerFileNames(theServerID, false);
    itsWriter.writeUInt32(static_cast<std::uint32_t>(theNames.size()));
    for (const std::string& theName : theNames) itsWriter.writeString(theName);
    return 0;
}

std::uint16_t tyNResGetServerFile::execute(qvNetReader& inReader) {
    const std::uint32_t theServerID = inReader.readUInt32();
    const std::string theName = inReader.readString();
    logPlain("Request from [$d].");
    TY_CHECK_CONSUMED(inReader);
    const std::string theContents = tyServerController::instance().getServerFile(theServerID, theName);
    // The reply carries the contents as one text, which would end at the first NUL byte: such a
    // file is refused rather than sent cut short.
    if (theContents.find('\0') != std::string::npos)
        throw qv::ex::FileOpenError("Failed to read file \"{}\". {}", theName,
                                    "The file holds a NUL byte, which the reply cannot carry.");
    itsWriter.writeString(theContents);
    return 0;
}
