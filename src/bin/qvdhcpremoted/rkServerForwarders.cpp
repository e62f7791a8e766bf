#include "rkServerController.h"

// Each forwarder holds its copy of the delegate pointer for the call only; the lookup has released
// the map lock before the delegate runs.

int rkServerController::getServiceStatus(std::uint32_t inServerID) {
    return getServerDelegate(inServerID)->getServiceStatus();
}

void rkServerController::setServiceStatus(std::uint32_t inServerID, std::uint32_t inAction) {
    getServerDelegate(inServerID)->setServiceStatus(inAction);
}

void rkServerController::restartServer(std::uint32_t inServerID) {
    getServerDelegate(inServerID)->restartServer();
}

void rkServerController::getServerPropertiesInfo(std::uint32_t inServerID, qvFieldDefList& outDefinitions) {
    getServerDelegate(inServerID)->getServerPropertiesInfo(outDefinitions);
}

void rkServerController::getServerProperties(std::uint32_t inServerID, qvDHCPOptionValueList& outValues) {
    getServerDelegate(inServerID)->getServerProperties(outValues);
}

void rkServerController::getServerPropertiesAsJson(std::uint32_t inServerID, nlohmann::json& outDocument) {
    getServerDelegate(inServerID)->getServerPropertiesAsJson(outDocument);
}

void rkServerController::setServerProperties(std::uint32_t inServerID, const qvDHCPOptionValueList& inValues, bool& outFlag) {
    getServerDelegate(inServerID)->setServerProperties(inValues, outFlag);
}

void rkServerController::setServerPropertiesFromJson(std::uint32_t inServerID, const nlohmann::json& inDocument, bool& outFlag) {
    getServerDelegate(inServerID)->setServerPropertiesFromJson(inDocument, outFlag);
}

void rkServerController::getVendorAndUserClasses(std::uint32_t inServerID, std::vector<rkDHCPClass>& outVendorClasses, std::vector<rkDHCPClass>& outUserClasses, std::uint8_t inIPVersion) {
    getServerDelegate(inServerID)->getVendorAndUserClasses(outVendorClasses, outUserClasses, inIPVersion);
}

void rkServerController::getOptionsInfo(std::uint32_t inServerID, qvFieldDefList& outDefinitions, std::uint8_t inIPVersion) {
    getServerDelegate(inServerID)->getOptionsInfo(outDefinitions, inIPVersion);
}

void rkServerController::createOptionInfo(std::uint32_t inServerID, const qvFieldDef& inDefinition, std::uint8_t inIPVersion) {
    getServerDelegate(inServerID)->createOptionInfo(inDefinition, inIPVersion);
}

void rkServerController::updateOptionInfo(std::uint32_t inServerID, const qvFieldDef& inDefinition, std::uint8_t inIPVersion) {
    getServerDelegate(inServerID)->updateOptionInfo(inDefinition, inIPVersion);
}

void rkServerController::deleteOptionInfo(std::uint32_t inServerID, const qvFieldDef& inDefinition, std::uint8_t inIPVersion) {
    getServerDelegate(inServerID)->deleteOptionInfo(inDefinition, inIPVersion);
}

qvDHCPOptionValueList rkServerController::getOptions(std::uint32_t inServerID, const rkOptionLocation& inLocation) {
    return getServerDelegate(inServerID)->getOptions(inLocation);
}

void rkServerController::setOptions(std::uint32_t inServerID, const rkOptionLocation& inLocation, const qvDHCPOptionValueList& inValues) {
    getServerDelegate(inServerID)->setOptions(inLocation, inValues);
}

void rkServerController::getAdvancedServerOptions(std::uint32_t inServerID, std::vector<orvoFileRecord>& outFiles) {
    getServerDelegate(inServerID)->getAdvancedServerOptions(outFiles);
}

void rkServerController::setAdvancedServerOptions(std::uint32_t inServerID, const std::vector<orvoFileRecord>& inFiles) {
    getServerDelegate(inServerID)->setAdvancedServerOptions(inFiles);
}

void rkServerController::getPeerInfo(std::uint32_t inServerID, std::vector<rkPeerInfo>& outPeers, std::uint8_t inIPVersion) {
    getServerDelegate(inServerID)->getPeerInfo(outPeers, inIPVersion);
}

void rkServerController::getFailoverPeers(std::uint32_t inServerID, std::vector<rkFailoverPeer>& outPeers) {
    getServerDelegate(inServerID)->getFailoverPeers(outPeers);
}

void rkServerController::getClassNames(std::uint32_t inServerID, std::vector<std::string>& outNames) {
    getServerDelegate(inServerID)->getClassNames(outNames);
}

void rkServerController::getSubclasses(std::uint32_t inServerID, const std::string& inClassName, std::vector<std::string>& outSubclasses) {
    getServerDelegate(inServerID)->getSubclasses(inClassName, outSubclasses);
}

void rkServerController::setSubclasses(std::uint32_t inServerID, const std::string& inClassName, const std::vector<std::string>& inSubclasses) {
    getServerDelegate(inServerID)->setSubclasses(inClassName, inSubclasses);
}

void rkServerController::backupConfiguration(std::uint32_t inServerID, qvNetWriter& ioWriter) {
    getServerDelegate(inServerID)->backupConfiguration(ioWriter);
}

void rkServerController::createFailoverRelationship(std::uint32_t inServerID, const rkFailoverRelationship& inRelationship) {
    getServerDelegate(inServerID)->createFailoverRelationship(inRelationship);
}

void rkServerController::updateFailoverRelationship(std::uint32_t inServerID, const rkFailoverRelationship& inRelationship) {
    getServerDelegate(inServerID)->updateFailoverRelationship(inRelationship);
}

void rkServerController::removeFailoverRelationship(std::uint32_t inServerID, const std::string& inName, std::uint32_t inDisposition, std::uint8_t inIPVersion) {
    getServerDelegate(inServerID)->removeFailoverRelationship(inName, inDisposition, inIPVersion);
}

void rkServerController::getFailoverRelationships(std::uint32_t inServerID, std::vector<rkFailoverRelationship>& outRelationships) {
    getServerDelegate(inServerID)->getFailoverRelationships(outRelationships);
}

void rkServerController::getFailoverRelationship(std::uint32_t inServerID, const std::string& inName, rkFailoverRelationship& outRelationship) {
    getServerDelegate(inServerID)->getFailoverRelationship(inName, outRelationship);
}

void rkServerController::addScopesToFailoverRelationship(std::uint32_t inServerID, const std::string& inName, const std::vector<qvIPv6>& inScopes) {
    getServerDelegate(inServerID)->addScopesToFailoverRelationship(inName, inScopes);
}

void rkServerController::removeScopesFromFailoverRelationship(std::uint32_t inServerID, const std::string& inName, const std::vector<qvIPv6>& inScopes, std::uint32_t inDisposition) {
    getServerDelegate(inServerID)->removeScopesFromFailoverRelationship(inName, inScopes, inDisposition);
}

void rkServerController::replicateAllFailoverRelationships(std::uint32_t inServerID) {
    getServerDelegate(inServerID)->replicateAllFailoverRelationships();
}

void rkServerController::replicateFailoverRelationship(std::uint32_t inServerID, const std::string& inName) {
    getServerDelegate(inServerID)->replicateFailoverRelationship(inName);
}

void rkServerController::replicateFailoverForScope(std::uint32_t inServerID, const qvIPv6& inScopeAddress) {
    getServerDelegate(inServerID)->replicateFailoverForScope(inScopeAddress);
}

std::vector<rkScope> rkServerController::getScopeList(std::uint32_t inServerID) {
    return getServerDelegate(inServerID)->getScopeList();
}

void rkServerController::createScope(std::uint32_t inServerID, const rkScope& inScope) {
    getServerDelegate(inServerID)->createScope(inScope);
}

void rkServerController::getScope(std::uint32_t inServerID, const qvIPv6& inScopeAddress, rkScope& outScope) {
    getServerDelegate(inServerID)->getScope(inScopeAddress, outScope);
}

void rkServerController::updateScope(std::uint32_t inServerID, const rkScope& inNewScope, const rkScope& inOldScope, bool inFlag1, bool inFlag2) {
    getServerDelegate(inServerID)->updateScope(inNewScope, inOldScope, inFlag1, inFlag2);
}

void rkServerController::enableScopes(std::uint32_t inServerID, const std::vector<qvIPv6>& inScopes, bool inEnable) {
    getServerDelegate(inServerID)->enableScopes(inScopes, inEnable);
}

void rkServerController::deleteScope(std::uint32_t inServerID, const rkScope& inScope) {
    getServerDelegate(inServerID)->deleteScope(inScope);
}

void rkServerController::getScopeErrors(std::uint32_t inServerID, std::vector<rkScopeError>& ioErrors) {
    getServerDelegate(inServerID)->getScopeErrors(ioErrors);
}

bool rkServerController::isScopeErrorCheckValid(std::uint32_t inServerID) {
    return getServerDelegate(inServerID)->isScopeErrorCheckValid();
}

void rkServerController::getScopePropertiesInfo(std::uint32_t inServerID, qvFieldDefList& outDefinitions) {
    getServerDelegate(inServerID)->getScopePropertiesInfo(outDefinitions);
}

void rkServerController::getScopeProperties(std::uint32_t inServerID, const qvIPv6& inScopeAddress, qvDHCPOptionValueList& outValues) {
    getServerDelegate(inServerID)->getScopeProperties(inScopeAddress, outValues);
}

void rkServerController::setScopeProperties(std::uint32_t inServerID, const qvIPv6& inScopeAddress, const qvDHCPOptionValueList& inValues) {
    getServerDelegate(inServerID)->setScopeProperties(inScopeAddress, inValues);
}

void rkServerController::getScopeOptionsReport(std::uint32_t inServerID, std::uint32_t inOptionCode, const std::string& inFirstKey, const std::string& inSecondKey, std::uint32_t inMode, const std::string& inValue, std::vector<rkScopeOptionsReportEntry>& outEntries) {
    getServerDelegate(inServerID)->getScopeOptionsReport(inOptionCode, inFirstKey, inSecondKey, inMode, inValue, outEntries);
}

void rkServerController::reconcileScope(std::uint32_t inServerID, const qvIPv6& inScopeAddress, bool inFlag, std::vector<rkReconcileEntry>& outEntries) {
    getServerDelegate(inServerID)->reconcileScope(inScopeAddress, inFlag, outEntries);
}

std::vector<rkPool> rkServerController::getPools(std::uint32_t inServerID, const rkScopeRef& inScope) {
    return getServerDelegate(inServerID)->getPools(inScope);
}

void rkServerController::createPool(std::uint32_t inServerID, const qvIPv6& inScopeAddress, const rkPool& inPool, std::string& outText, const rkFailoverPeer& inPeer) {
    getServerDelegate(inServerID)->createPool(inScopeAddress, inPool, outText, inPeer);
}

void rkServerController::updatePool(std::uint32_t inServerID, const qvIPv6& inScopeAddress, const rkPool& inNewPool, const rkPool& inOldPool, std::string& outText, const rkFailoverPeer& inPeer, bool inRemoveUnusedPeer) {
    getServerDelegate(inServerID)->updatePool(inScopeAddress, inNewPool, inOldPool, outText, inPeer, inRemoveUnusedPeer);
}

void rkServerController::deletePool(std::uint32_t inServerID, const qvIPv6& inScopeAddress, const rkPool& inPool, bool inRemoveUnusedPeer) {
    getServerDelegate(inServerID)->deletePool(inScopeAddress, inPool, inRemoveUnusedPeer);
}

void rkServerController::getPoolPermitList(std::uint32_t inServerID, const qvIPv6& inScopeAddress, const rkPool& inPool, std::vector<rkPoolPermit>& outPermits) {
    getServerDelegate(inServerID)->getPoolPermitList(inScopeAddress, inPool, outPermits);
}

void rkServerController::setPoolPermitList(std::uint32_t inServerID, const qvIPv6& inScopeAddress, const rkPool& inPool, const std::vector<rkPoolPermit>& inPermits) {
    getServerDelegate(inServerID)->setPoolPermitList(inScopeAddress, inPool, inPermits);
}

std::vector<qvIPRange> rkServerController::getExcludeRanges(std::uint32_t inServerID, const rkScopeRef& inScope) {
    return getServerDelegate(inServerID)->getExcludeRanges(inScope);
}

void rkServerController::createExcludeRange(std::uint32_t inServerID, const rkScopeRef& inScope, const qvIPRange& inRange, std::string& outText) {
    getServerDelegate(inServerID)->createExcludeRange(inScope, inRange, outText);
}

void rkServerController::deleteExcludeRange(std::uint32_t inServerID, const rkScopeRef& inScope, const qvIPRange& inRange, std::string& outText) {
    getServerDelegate(inServerID)->deleteExcludeRange(inScope, inRange, outText);
}

std::vector<qvDHCPReservation> rkServerController::getAllReservations(std::uint32_t inServerID) {
    return getServerDelegate(inServerID)->getAllReservations();
}

std::vector<qvDHCPReservation> rkServerController::getReservations(std::uint32_t inServerID, const rkScopeRef& inScope) {
    return getServerDelegate(inServerID)->getReservations(inScope);
}

void rkServerController::createReservation(std::uint32_t inServerID, const rkScopeRef& inScope, const std::string& inGroupName, const qvDHCPReservation& inReservation, std::string& outText) {
    getServerDelegate(inServerID)->createReservation(inScope, inGroupName, inReservation, outText);
}

void rkServerController::saveReservation(std::uint32_t inServerID, const rkScopeRef& inScope, const std::string& inGroupName, const qvDHCPReservation& inNewReservation, const qvDHCPReservation& inOldReservation, std::string& outText) {
    getServerDelegate(inServerID)->saveReservation(inScope, inGroupName, inNewReservation, inOldReservation, outText);
}

void rkServerController::deleteReservation(std::uint32_t inServerID, const rkScopeRef& inScope, const std::string& inGroupName, const qvDHCPReservation& inReservation, std::string& outText) {
    getServerDelegate(inServerID)->deleteReservation(inScope, inGroupName, inReservation, outText);
}

void rkServerController::getAllLeases(std::uint32_t inServerID, std::vector<rkLease>& outLeases, std::uint8_t inIPVersion) {
    getServerDelegate(inServerID)->getAllLeases(outLeases, inIPVersion);
}

void rkServerController::writeAllLeases(std::uint32_t inServerID, qvNetWriter& ioWriter, std::uint8_t inIPVersion) {
    getServerDelegate(inServerID)->writeAllLeases(ioWriter, inIPVersion);
}

std::vector<rkLease> rkServerController::getLeases(std::uint32_t inServerID, const rkScopeRef& inScope) {
    return getServerDelegate(inServerID)->getLeases(inScope);
}

std::optional<rkLease> rkServerController::getLease(std::uint32_t inServerID, const qvIPv6& inAddress) {
    return getServerDelegate(inServerID)->getLease(inAddress);
}

void rkServerController::createLeases(std::uint32_t inServerID, const qvIPv6& inScopeAddress, const std::vector<rkLease>& inLeases) {
    getServerDelegate(inServerID)->createLeases(inScopeAddress, inLeases);
}

void rkServerController::deleteLease(std::uint32_t inServerID, const qvIPv6& inScopeAddress, const qvIPv6& inLeaseAddress) {
    getServerDelegate(inServerID)->deleteLease(inScopeAddress, inLeaseAddress);
}

void rkServerController::getLeaseHistory(std::uint32_t inServerID, const qvDateTime& inSince, std::vector<rkLeaseHistoryEntry>& outEntries) {
    getServerDelegate(inServerID)->getLeaseHistory(inSince, outEntries);
}

void rkServerController::getSingleOption(std::uint32_t inServerID, std::uint32_t inNumber, const qvIPv6& inFirst, const qvIPv6& inSecond, qvDHCPOptionValue& outValue, std::uint8_t inByte) {
    getServerDelegate(inServerID)->getSingleOption(inNumber, inFirst, inSecond, outValue, inByte);
}

void rkServerController::setSingleOption(std::uint32_t inServerID, std::uint32_t inNumber, const qvIPv6& inFirst, const qvIPv6& inSecond, const qvDHCPOptionValue& inValue, std::uint8_t inByte) {
    getServerDelegate(inServerID)->setSingleOption(inNumber, inFirst, inSecond, inValue, inByte);
}

void rkServerController::getGroupList(std::uint32_t inServerID, std::vector<rkGroup>& outGroups) {
    getServerDelegate(inServerID)->getGroupList(outGroups);
}

void rkServerController::createGroup(std::uint32_t inServerID, const rkGroup& inGroup) {
    getServerDelegate(inServerID)->createGroup(inGroup);
}

void rkServerController::updateGroup(std::uint32_t inServerID, const rkGroup& inNewGroup, const rkGroup& inOldGroup) {
    getServerDelegate(inServerID)->updateGroup(inNewGroup, inOldGroup);
}

void rkServerController::deleteGroup(std::uint32_t inServerID, const rkGroup& inGroup, bool inForce) {
    getServerDelegate(inServerID)->deleteGroup(inGroup, inForce);
}

bool rkServerController::getPolicyEnforcement(std::uint32_t inServerID, const qvIPv6& inScopeAddress) {
    return getServerDelegate(inServerID)->getPolicyEnforcement(inScopeAddress);
}

void rkServerController::setPolicyEnforcement(std::uint32_t inServerID, const qvIPv6& inScopeAddress, bool inEnforce) {
    getServerDelegate(inServerID)->setPolicyEnforcement(inScopeAddress, inEnforce);
}

void rkServerController::getPolicies(std::uint32_t inServerID, const qvIPv6& inScopeAddress, std::vector<rkPolicy>& outPolicies) {
    getServerDelegate(inServerID)->getPolicies(inScopeAddress, outPolicies);
}

void rkServerController::createPolicy(std::uint32_t inServerID, const qvIPv6& inScopeAddress, const rkPolicy& inPolicy) {
    getServerDelegate(inServerID)->createPolicy(inScopeAddress, inPolicy);
}

void rkServerController::updatePolicy(std::uint32_t inServerID, const qvIPv6& inScopeAddress, const std::string& inPreviousName, const rkPolicy& inPolicy) {
    getServerDelegate(inServerID)->updatePolicy(inScopeAddress, inPreviousName, inPolicy);
}

void rkServerController::deletePolicy(std::uint32_t inServerID, const qvIPv6& inScopeAddress, const std::string& inName) {
    getServerDelegate(inServerID)->deletePolicy(inScopeAddress, inName);
}

void rkServerController::getScopeInfoList(std::uint32_t inServerID, std::vector<rkScopeInfo>& outScopes, std::vector<rkFailoverRelationship>& outRelationships, std::vector<rkLease>& outLeases, std::vector<rkClientClass>& outClassesV4, std::vector<rkClientClass>& outClassesV6) {
    getServerDelegate(inServerID)->getScopeInfoList(outScopes, outRelationships, outLeases, outClassesV4, outClassesV6);
}

std::string rkServerController::getClientClassByScope(std::uint32_t inServerID, const rkScope& inScope) {
    return keaDelegate(inServerID)->getClientClassByScope(inScope);
}

std::string rkServerController::getClientClassByPool(std::uint32_t inServerID, const rkPool& inPool, const qvIPv6& inScopeAddress) {
    return keaDelegate(inServerID)->getClientClassByPool(inPool, inScopeAddress);
}

std::string rkServerController::getClientClassBySuperscope(std::uint32_t inServerID, const std::string& inSuperscope, std::uint8_t inIPVersion) {
    return keaDelegate(inServerID)->getClientClassBySuperscope(inSuperscope, inIPVersion);
}

std::vector<rkClientClass> rkServerController::getClientClasses(std::uint32_t inServerID, std::uint8_t inIPVersion) {
    return keaDelegate(inServerID)->getClientClasses(inIPVersion);
}

void rkServerController::createClientClass(std::uint32_t inServerID, rkClientClass& ioClass, const qvDHCPOptionValueList& inOptions, std::uint8_t inIPVersion) {
    keaDelegate(inServerID)->createClientClass(ioClass, inOptions, inIPVersion);
}

void rkServerController::removeClientClass(std::uint32_t inServerID, const rkClientClass& inClass, std::uint8_t inIPVersion) {
    keaDelegate(inServerID)->removeClientClass(inClass, inIPVersion);
}

void rkServerController::assignClientClassToScope(std::uint32_t inServerID, const rkScope& inScope, const std::string& inClassName) {
    keaDelegate(inServerID)->assignClientClassToScope(inScope, inClassName);
}

void rkServerController::assignClientClassToPool(std::uint32_t inServerID, const rkPool& inPool, const std::string& inClassName, const qvIPv6& inScopeAddress) {
    keaDelegate(inServerID)->assignClientClassToPool(inPool, inClassName, inScopeAddress);
}

void rkServerController::assignClientClassToSuperscope(std::uint32_t inServerID, const std::string& inSuperscope, const std::string& inClassName, std::uint8_t inIPVersion) {
    keaDelegate(inServerID)->assignClientClassToSuperscope(inSuperscope, inClassName, inIPVersion);
}

void rkServerController::updateClientClass(std::uint32_t inServerID, const rkClientClass& inClass, const std::string& inPreviousName, std::uint8_t inIPVersion) {
    keaDelegate(inServerID)->updateClientClass(inClass, inPreviousName, inIPVersion);
}

nlohmann::json rkServerController::sendKeaCommand(std::uint32_t inServerID, const nlohmann::json& inCommand) {
    return getServerDelegate(inServerID)->sendKeaCommand(inCommand);
}

void rkServerController::getIPFromClientIdentifierReport(std::uint32_t inServerID, const std::string& inIdentifier, std::vector<qvDHCPReservation>& outReservations, std::vector<rkLeaseAddress>& outLeases) {
    getServerDelegate(inServerID)->getIPFromClientIdentifierReport(inIdentifier, outReservations, outLeases);
}

void rkServerController::removeSuperscope(std::uint32_t inServerID, const std::string& inSuperscope) {
    getServerDelegate(inServerID)->removeSuperscope(inSuperscope);
}
