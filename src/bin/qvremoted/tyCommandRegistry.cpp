#include "tyCommandRegistry.h"

#include "commands/tyNResAdvancedOptionsCommands.h"
#include "commands/tyNResCacheScopeCommands.h"
#include "commands/tyNResConfigBackupCommands.h"
#include "commands/tyNResDNSSECCommands.h"
#include "commands/tyNResInitializeTimestampCache.h"
#include "commands/tyNResJsonCommand.h"
#include "commands/tyNResServerCommands.h"
#include "commands/tyNResServiceCommands.h"
#include "commands/tyNResWardexCommands.h"
#include "commands/tyNResZoneCommands.h"
#include "commands/tyNResZoneListCommands.h"
#include "commands/tyNResZoneOptionsCommands.h"

#include "foundation/qvLog.h"

namespace {

struct tyCommandRow {
    std::uint16_t itsType;
    qvResponseCreator itsCreator;
};

// In the registry's order; each family's rows join as its classes are built.
constexpr tyCommandRow kCommands[] = {
    {tyNResJsonCommand::tyNResJsonCommand_type, &tyNResJsonCommand::create},
    {tyNResGetSystemSettings::tyNResGetSystemSettings_type, &tyNResGetSystemSettings::create},
    {tyNResSetSystemSettings::tyNResSetSystemSettings_type, &tyNResSetSystemSettings::create},
    {tyNResGetServerPropertiesInfo::tyNResGetServerPropertiesInfo_type, &tyNResGetServerPropertiesInfo::create},
    {tyNResGetServerProperties::tyNResGetServerProperties_type, &tyNResGetServerProperties::create},
    {tyNResAddDNSServer::tyNResAddDNSServer_type, &tyNResAddDNSServer::create},
    {tyNResModifyDNSServer::tyNResModifyDNSServer_type, &tyNResModifyDNSServer::create},
    {tyNResServerStat::tyNResServerStat_type, &tyNResServerStat::create},
    {tyNResGetServerOptions::tyNResGetServerOptions_type, &tyNResGetServerOptions::create},
    {tyNResSetServerOptions::tyNResSetServerOptions_type, &tyNResSetServerOptions::create},
    {tyNResServerReload::tyNResServerReload_type, &tyNResServerReload::create},
    {tyNResGetDNSOptions::tyNResGetDNSOptions_type, &tyNResGetDNSOptions::create},
    {tyNResSetDNSOptions::tyNResSetDNSOptions_type, &tyNResSetDNSOptions::create},
    {tyNResGetAccessControlLists::tyNResGetAccessControlLists_type, &tyNResGetAccessControlLists::create},
    {tyNResGetTSIGKeys::tyNResGetTSIGKeys_type, &tyNResGetTSIGKeys::create},
    {tyNResGetServerFileNames::tyNResGetServerFileNames_type, &tyNResGetServerFileNames::create},
    {tyNResGetServerFile::tyNResGetServerFile_type, &tyNResGetServerFile::create},
    // DNSSEC
    {tyNResSignZone::tyNResSignZone_type, &tyNResSignZone::create},
    {tyNResUnsignZone::tyNResUnsignZone_type, &tyNResUnsignZone::create},
    {tyNResResignZone::tyNResResignZone_type, &tyNResResignZone::create},
    {tyNResCreateSigningKey::tyNResCreateSigningKey_type, &tyNResCreateSigningKey::create},
    {tyNResDeleteSigningKey::tyNResDeleteSigningKey_type, &tyNResDeleteSigningKey::create},
    {tyNResModifySigningKey::tyNResModifySigningKey_type, &tyNResModifySigningKey::create},
    {tyNResGetSigningKeys::tyNResGetSigningKeys_type, &tyNResGetSigningKeys::create},
    {tyNResGetKeyStorageProviders::tyNResGetKeyStorageProviders_type, &tyNResGetKeyStorageProviders::create},
    {tyNResGetSigningKeyState::tyNResGetSigningKeyState_type, &tyNResGetSigningKeyState::create},
    {tyNResSetSigningKeyState::tyNResSetSigningKeyState_type, &tyNResSetSigningKeyState::create},
    {tyNResValidateSigningParameters::tyNResValidateSigningParameters_type, &tyNResValidateSigningParameters::create},
    {tyNResRolloverSigningKey::tyNResRolloverSigningKey_type, &tyNResRolloverSigningKey::create},
    {tyNResPokeSigningKey::tyNResPokeSigningKey_type, &tyNResPokeSigningKey::create},
    {tyNResAssignKeymasterRole::tyNResAssignKeymasterRole_type, &tyNResAssignKeymasterRole::create},
    // timestamp cache
    {tyNResInitializeTimestampCache::tyNResInitializeTimestampCache_type, &tyNResInitializeTimestampCache::create},
    // Wardex
    {tyNResAddWardex::tyNResAddWardex_type, &tyNResAddWardex::create},
    {tyNResRemoveWardex::tyNResRemoveWardex_type, &tyNResRemoveWardex::create},
    {tyNResModifyWardex::tyNResModifyWardex_type, &tyNResModifyWardex::create},
    {tyNResCleanupDisabledWardexZones::tyNResCleanupDisabledWardexZones_type,
     &tyNResCleanupDisabledWardexZones::create},
    // zone read and change commands
    {tyNResGetZone::tyNResGetZone_type, &tyNResGetZone::create},
    {tyNResGetZoneIncrement::tyNResGetZoneIncrement_type, &tyNResGetZoneIncrement::create},
    {tyNResCreateZone::tyNResCreateZone_type, &tyNResCreateZone::create},
    {tyNResCreateZones::tyNResCreateZones_type, &tyNResCreateZones::create},
    {tyNResUpdateZone::tyNResUpdateZone_type, &tyNResUpdateZone::create},
    {tyNResDeleteZone::tyNResDeleteZone_type, &tyNResDeleteZone::create},
    {tyNResReloadZone::tyNResReloadZone_type, &tyNResReloadZone::create},
    {tyNResEnableZone::tyNResEnableZone_type, &tyNResEnableZone::create},
    {tyNResSetRecordAging::tyNResSetRecordAging_type, &tyNResSetRecordAging::create},
    // zone list, zone info and zone error commands
    {tyNResGetZoneList::tyNResGetZoneList_type, &tyNResGetZoneList::create},
    {tyNResGetZoneInfo::tyNResGetZoneInfo_type, &tyNResGetZoneInfo::create},
    {tyNResGetZoneErrors::tyNResGetZoneErrors_type, &tyNResGetZoneErrors::create},
    // service status and probing
    {tyNResGetServiceStatus::tyNResGetServiceStatus_type, &tyNResGetServiceStatus::create},
    {tyNResSetServiceStatus::tyNResSetServiceStatus_type, &tyNResSetServiceStatus::create},
    {tyNResProbeDNSServer::tyNResProbeDNSServer_type, &tyNResProbeDNSServer::create},
    // zone options
    {tyNResGetZoneOptions::tyNResGetZoneOptions_type, &tyNResGetZoneOptions::create},
    {tyNResSetZoneOptions::tyNResSetZoneOptions_type, &tyNResSetZoneOptions::create},
    {tyNResAdjustZoneTransfer::tyNResAdjustZoneTransfer_type, &tyNResAdjustZoneTransfer::create},
    // configuration backup and restore
    {tyNResConfigBackup::tyNResConfigBackup_type, &tyNResConfigBackup::create},
    {tyNResConfigRestore::tyNResConfigRestore_type, &tyNResConfigRestore::create},
    // advanced options
    {tyNResGetAdvancedServerOptions::tyNResGetAdvancedServerOptions_type, &tyNResGetAdvancedServerOptions::create},
    {tyNResSetAdvancedServerOptions::tyNResSetAdvancedServerOptions_type, &tyNResSetAdvancedServerOptions::create},
    {tyNResGetAdvancedZoneOptions::tyNResGetAdvancedZoneOptions_type, &tyNResGetAdvancedZoneOptions::create},
    {tyNResSetAdvancedZoneOptions::tyNResSetAdvancedZoneOptions_type, &tyNResSetAdvancedZoneOptions::create},
    // cache, query logging and scopes
    {tyNResGetDNSRecordsInCache::tyNResGetDNSRecordsInCache_type, &tyNResGetDNSRecordsInCache::create},
    {tyNResFlushEntryFromCache::tyNResFlushEntryFromCache_type, &tyNResFlushEntryFromCache::create},
    {tyNResEnableQueryLogging::tyNResEnableQueryLogging_type, &tyNResEnableQueryLogging::create},
    {tyNResGetDNSScopes::tyNResGetDNSScopes_type, &tyNResGetDNSScopes::create},
    {tyNResAddDNSScope::tyNResAddDNSScope_type, &tyNResAddDNSScope::create},
    {tyNResRemoveDNSScope::tyNResRemoveDNSScope_type, &tyNResRemoveDNSScope::create},
};

}  // namespace

void registerDNSCommands(qvResponseFactory& ioFactory) {
    for (const tyCommandRow& theRow : kCommands) {
        const bool theNew = ioFactory.emplace(theRow.itsType, theRow.itsCreator).second;
        QV_ASSERT_MSG(theNew, "a command type is registered twice");
    }
}
