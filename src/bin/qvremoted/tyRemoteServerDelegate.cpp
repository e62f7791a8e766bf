#include "tyRemoteServerDelegate.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "runtime/qvMemMutex.h"

namespace {

constexpr const char* kReloadRefused = "Reloading server is not supported for this type of server.";
constexpr const char* kEnableRefused = "Enabling/Disabling zone is not supported for this type of server.";
constexpr const char* kCloudServiceInfo = "cloudServiceInfo";

// The one read-only property a cloud account shows: what it holds, as a JSON text.
qvFieldDef cloudServiceInfoDefinition(const char* inName) {
    qvFieldDef theDefinition;
    theDefinition.itsID = kCloudServiceInfo;
    theDefinition.itsName = inName;
    theDefinition.itsType = qvFieldDef::type_str;
    theDefinition.itsReadOnly = true;
    theDefinition.itsMandatory = false;
    theDefinition.itsMinimum = 1;
    theDefinition.itsMaximum = 4294967295LL;
    theDefinition.itsArrayMin = 0;
    theDefinition.itsArrayMax = 4294967295u;
    return theDefinition;
}

}  // namespace

qvException tyRemoteServerDelegate::createZoneRefusal(const std::string& inZoneName,
                                                      const std::string& inReason) const {
    return qvException(4612, "Unable to create zone \"$z\" on server \"$s\". $e", 'z', inZoneName, 's',
                       itsServerInfo.name, 'e', inReason);
}

void tyRemoteServerDelegate::refuseDynamicZone(const tyZone& inZone) const {
    if (inZone.getUpdateMode() == 3 || inZone.getIsDynamic())
        throw createZoneRefusal(inZone.getZoneID().name(), "Dynamic zones are not supported.");
}

void tyRemoteServerDelegate::getServerStatus(qvProperties&) {}
void tyRemoteServerDelegate::getServerOptions(qvProperties&) {}
void tyRemoteServerDelegate::setServerOptions(const qvProperties&, bool) {}
void tyRemoteServerDelegate::setServiceStatus(std::int32_t) {}
void tyRemoteServerDelegate::getZoneOptions(const std::string&, const std::string&, qvProperties&) {}
void tyRemoteServerDelegate::setZoneOptions(const std::string&, const std::string&, const qvProperties&, bool) {}
void tyRemoteServerDelegate::adjustZoneTransfer(const std::string&, const std::string&, bool&) {}
void tyRemoteServerDelegate::backupConfiguration(tyFileRecord&) {}
void tyRemoteServerDelegate::restoreConfiguration(const tyFileRecord&) {}
bool tyRemoteServerDelegate::readConfiguration(qvEvent*) { return true; }

void tyRemoteServerDelegate::reloadServer(bool) { throw qvException(771, kReloadRefused); }

void tyRemoteServerDelegate::flushEntryFromCache(const std::string&, const std::string&, bool) {
    throw qvException(771, kReloadRefused);
}

void tyRemoteServerDelegate::reloadZone(const std::string&, const std::string&) {
    throw qvException(771, kReloadRefused);
}

void tyRemoteServerDelegate::enableZone(const std::string&, const std::string&, bool) {
    throw qvException(771, kEnableRefused);
}

void tyRemoteServerDelegate::getZoneIncrement(const qvZoneIdentifier& inZone, const qvResourceRecord&,
                                              qvRecordChangeList&, bool, tyZoneModInfo&, bool&, bool) {
    throw qvException(4645, "Zone increment not supported for zone \"" + inZone.displayName() + "\".");
}

void tyRemoteServerDelegate::writeZoneFile(const tyZonePtr&, const qvRecordCollection&, bool) {
    QV_ASSERT_TEXT("false");
}

std::uint16_t tyRemoteServerDelegate::getModInfo(const tyZonePtr&, tyZoneModInfo&) {
    QV_ASSERT_TEXT("false");
    return 0;
}

void tyRemoteServerDelegate::addDynamicRecord(const tyZonePtr&, const qvResourceRecord&) { QV_ASSERT_TEXT("false"); }
void tyRemoteServerDelegate::deleteDynamicRecord(const tyZonePtr&, const qvResourceRecord&) { QV_ASSERT_TEXT("false"); }
void tyRemoteServerDelegate::modifyDynamicRecord(const tyZonePtr&, const qvResourceRecord&, const qvResourceRecord&) {
    QV_ASSERT_TEXT("false");
}

void tyCloudServerDelegate::getServerPropertiesInfo(qvFieldDefList& outDefinitions) {
    qvStMutex theLock(&itsMutex);
    if (itsServerPropertiesInfo.empty()) itsServerPropertiesInfo.push_back(cloudServiceInfoDefinition(itsServiceInfoName));
    outDefinitions = itsServerPropertiesInfo;
}

void tyCloudServerDelegate::getServerProperties(std::vector<qvFieldValue>& outValues) {
    qvStMutex theLock(&itsMutex);
    const std::string theText = buildCloudServiceInfo();
    outValues.push_back(qvFieldValue{kCloudServiceInfo, theText, false});
}
