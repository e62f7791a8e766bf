#include "isc/rkISCDHCPServerDelegate4.h"

#include "isc/qvISCDHCPParser.h"
#include "isc/qvISCLeasesParser.h"
#include "isc/isc_lease_parser.h"
#include "isc/qvISCServerRestartThread.h"
#include "isc/rkISCTreeWalk.h"
#include "isc/rkOmshellClient.h"
#include "rkStaticTables.h"

#include "dhcp/qvDHCPOption.h"
#include "dhcp/qvReservationIdentifier.h"
#include "foundation/qvAddressExceptions.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"
#include "net/qvIPEndpoint.h"
#include "net/qvNetWriter.h"

#include <fmt/format.h>

#include <algorithm>
#include <arpa/inet.h>
#include <exception>

namespace {

using P = qvISCParser;

constexpr const char* kLeaseFileOpenFailed = "Error opening file \"$f\".";

}  // namespace

rkISCDHCPServerDelegate4::rkISCDHCPServerDelegate4(const rkServerInfo& inServerInfo) : rkServerDelegate(inServerInfo) {
    itsServerInfo.itsServerType = DHCPServerType::iscDHCP;
    itsServerInfo.itsCloudType = static_cast<qv::CloudType>(kCloudType);
    qvStMutex theLock(getConfigMutex());
    rebuildOptionDefinitions();
}

rkISCDHCPServerDelegate4::~rkISCDHCPServerDelegate4() = default;

qvMemMutex* rkISCDHCPServerDelegate4::getConfigMutex() { return &gISCConfigMutex; }

const std::set<std::int32_t>& rkISCDHCPServerDelegate4::getIndexedStatementTypes() {
    // Filled on first use, which happens under the configuration mutex.
    if (kISCStatementCodes.empty())
        kISCStatementCodes = {P::tokenALLOW,         P::tokenCLASS,   P::tokenDENY,     P::tokenFAILOVER,
                              P::tokenFIXED_ADDRESS, P::tokenGROUP,   P::tokenINCLUDE,  P::tokenKEY,
                              P::tokenLEASE_FILE_NAME, P::tokenOMAPI_KEY, P::tokenOMAPI_PORT, P::tokenRANGE,
                              P::tokenSHARED_NETWORK, P::tokenSUBCLASS, P::tokenSUBNET};
    return kISCStatementCodes;
}

void rkISCDHCPServerDelegate4::rebuildOptionDefinitions() {
    rkISCDHCPServerDelegateCommon::rebuildOptionDefinitions();
    // Option 160 has no dhcpd.conf form of its own; its name stays known to the maps.
    qvFieldDefList& theList = getOptionDefinitions();
    theList.erase(std::remove_if(theList.begin(), theList.end(),
                                 [](const qvFieldDef& inDefinition) {
                                     return inDefinition.itsID == "::160" ||
                                            qvStringUtils::startsWith(inDefinition.itsID, "::160.");
                                 }),
                  theList.end());
}

qvFieldDefList& rkISCDHCPServerDelegate4::getOptionDefinitions() { return itsOptionsInfo; }

// ---- start-up ----------------------------------------------------------------------------------

bool rkISCDHCPServerDelegate4::initialize() {
    {
        qvStMutex theLock(getConfigMutex());
        setDefaultConfigFileName(kDefaultConfigFile);
        setDefaultLeaseFileName(locateLeaseFile());
        setDefaultRestartScriptName(kDefaultRestartScript);
    }
    if (itsServerPropertiesInfo.empty()) {
        fillServerPropertiesInfo(itsServerPropertiesInfo);
        fillDelegateServerPropertiesInfo(itsServerPropertiesInfo);
    }
    if (itsScopePropertiesInfo.empty()) {
        fillScopePropertiesInfo(itsScopePropertiesInfo);
        fillDelegateScopePropertiesInfo(itsScopePropertiesInfo);
    }
    try {
        qvISCLeasesParser4 theParser;
        if (!theParser.setInputFile(itsLeaseFileName)) {
            logPrintf(0, "Error opening file \"%s\".", itsLeaseFileName);
            return false;
        }
        if (!theParser.parse(nullptr)) {
            logPrintf(0, "Unable to start. File: \"%s\" has unsupported format, please contact Brindlemark Technical "
                         "Support at %s.",
                      itsLeaseFileName, qvSupportAddress());
            return false;
        }
    } catch (const qvException& theError) {
        logText(0, theError.what());
        return false;
    } catch (const std::exception&) {
        logText(0, "Error parsing ISC configuration files.");
        return false;
    }
    qvISCServerRestartThread::setRestartScriptName(itsRestartScriptName);
    qvISCServerRestartThread::setMutex(getConfigMutex());
    if (getScopeList().empty()) addScopeForFirstInterface();
    return true;
}

void rkISCDHCPServerDelegate4::addScopeForFirstInterface() {
    const std::vector<qvNetInterface> theInterfaces = qvIPEndpoint::getInterfaces(false, true);
    if (theInterfaces.empty()) return;
    const qvNetInterface& theInterface = theInterfaces.front();
    // Interface prefixes of mapped addresses count the 96 bits in front of them.
    std::uint16_t theLength = theInterface.itsPrefixLength;
    if (theInterface.itsAddress.isIPv4() && theLength <= 32) theLength = static_cast<std::uint16_t>(theLength + 96);
    const qvIPRange theRange{theInterface.itsAddress.firstAddressOfPrefix(theLength),
                             theInterface.itsAddress.lastAddressOfPrefix(theLength)};
    const std::string theText = theRange.toString();
    logText(3, fmt::format("Automatically adding the subnet {} \"{}\"to ISC dhcp config", theText, theInterface.itsName));
    rkScope theScope;
    theScope.itsAddress = theRange.first;
    theScope.itsLastAddress = theRange.last;
    try {
        createScope(theScope);
        setServiceStatus(1);
    } catch (const qvException& theError) {
        logText(1, fmt::format("Unable to automatically add subnet \"{}\" - {}", theText, theError.what()));
    }
}

// ---- server and service ------------------------------------------------------------------------

void rkISCDHCPServerDelegate4::getServerInfo(rkServerInfo& outInfo) {
    rkServerDelegate::getServerInfo(outInfo);
    outInfo.itsRunning = qvISCServerRestartThread::isServerRunning();
}

int rkISCDHCPServerDelegate4::getServiceStatus() { return qvISCServerRestartThread::isServerRunning() ? 1 : 2; }

void rkISCDHCPServerDelegate4::setServiceStatus(std::uint32_t inAction) {
    // The restart thread logs the script's status; the central server hears of the failure too.
    if (inAction == 1) {
        if (!qvISCServerRestartThread::startServer()) throw qvException(5376, "Unable to start the DHCP server.");
    } else if (inAction == 2 || inAction == 3) {
        if (!qvISCServerRestartThread::stopServer()) throw qvException(5376, "Unable to stop the DHCP server.");
    }
}

void rkISCDHCPServerDelegate4::restartServer() { qvISCServerRestartThread::restartNow(); }

// ---- forwarded ---------------------------------------------------------------------------------

void rkISCDHCPServerDelegate4::getServerProperties(qvDHCPOptionValueList& outValues) {
    rkISCDHCPServerDelegateCommon::getServerProperties(outValues);
}

void rkISCDHCPServerDelegate4::setServerProperties(const qvDHCPOptionValueList& inValues, bool& outFlag) {
    rkISCDHCPServerDelegateCommon::setServerProperties(inValues, outFlag);
}

void rkISCDHCPServerDelegate4::getVendorAndUserClasses(std::vector<rkDHCPClass>& outVendorClasses,
                                                       std::vector<rkDHCPClass>& outUserClasses, std::uint8_t) {
    rkISCDHCPServerDelegateCommon::getVendorAndUserClasses(outVendorClasses, outUserClasses);
}

void rkISCDHCPServerDelegate4::getOptionsInfo(qvFieldDefList& outDefinitions, std::uint8_t) {
    rkISCDHCPServerDelegateCommon::getOptionsInfo(getOptionDefinitions(), outDefinitions);
}

void rkISCDHCPServerDelegate4::createOptionInfo(const qvFieldDef& inDefinition, std::uint8_t) {
    rkISCDHCPServerDelegateCommon::createOptionInfo(getOptionDefinitions(), inDefinition);
}

void rkISCDHCPServerDelegate4::updateOptionInfo(const qvFieldDef& inDefinition, std::uint8_t) {
    rkISCDHCPServerDelegateCommon::updateOptionInfo(getOptionDefinitions(), inDefinition);
}

void rkISCDHCPServerDelegate4::deleteOptionInfo(const qvFieldDef& inDefinition, std::uint8_t) {
    rkISCDHCPServerDelegateCommon::deleteOptionInfo(getOptionDefinitions(), inDefinition);
}

void rkISCDHCPServerDelegate4::getFailoverPeers(std::vector<rkFailoverPeer>& outPeers) {
    rkISCDHCPServerDelegateCommon::getFailoverPeers(outPeers);
}

void rkISCDHCPServerDelegate4::backupConfiguration(qvNetWriter& ioWriter) {
    rkISCDHCPServerDelegateCommon::backupConfiguration(ioWriter);
}

void rkISCDHCPServerDelegate4::deleteGroup(const rkGroup& inGroup, bool inForce) {
    rkISCDHCPServerDelegateCommon::deleteGroup(inGroup.itsGroupName, inForce);
}

// ---- leases ----------------------------------------------------------------------------------

void rkISCDHCPServerDelegate4::getAllLeases(std::vector<rkLease>& outLeases, std::uint8_t inIPVersion) {
    iscGetAllLeases(*this, outLeases, inIPVersion);
}

void rkISCDHCPServerDelegate4::writeAllLeases(qvNetWriter& ioWriter, std::uint8_t inIPVersion) {
    if (inIPVersion == 6) {
        ioWriter.writeUInt32(0);
        return;
    }
    iscWriteAllLeases(getLeaseFileName(), ioWriter);
}

std::vector<rkLease> rkISCDHCPServerDelegate4::getLeases(const rkScopeRef& inScope) {
    qvIPv6 theFirst, theLast;
    {
        qvStMutex theLock(getConfigMutex());
        loadConfig();
        const qvISCPosition theSubnet = findScope(inScope.itsAddress);
        if (!theSubnet.valid() || !parseSubnet(theSubnet->param, theSubnet->value, theFirst, theLast))
            throw qv::ex::ScopeNotFound(inScope.itsAddress);
        QV_ASSERT_AS(theFirst == inScope.itsAddress, "theFromAddress == scope.range.from");
    }
    return iscLeasesInRange(getLeaseFileName(), theFirst.toIPv4(), theLast.toIPv4());
}

void rkISCDHCPServerDelegate4::deleteLease(const qvIPv6& inScopeAddress, const qvIPv6& inLeaseAddress) {
    std::uint32_t thePort = 0;
    std::string theKeyName, theSecret;
    if (!getOmapiSettings(thePort, theKeyName, theSecret)) throw qvException(5387, "OMAPI key not found.");
    // Released in a failover pool, free otherwise; an address in no pool of the scope is 8194.
    const bool theFailover = isPoolInFailOver(inScopeAddress, inLeaseAddress);
    // The dialogue runs without the configuration mutex: it may take seconds.
    rkOmshellClient::freeOrReleaseLease("127.0.0.1", thePort, theKeyName, theSecret, inLeaseAddress.toIPv4().toString(),
                                        theFailover);
}

// ---- classes -----------------------------------------------------------------------------------

void rkISCDHCPServerDelegate4::getClassNames(std::vector<std::string>& outNames) {
    qvStMutex theLock(getConfigMutex());
    rkISCDHCPServerDelegateCommon::getClassNames(outNames);
}

void rkISCDHCPServerDelegate4::getSubclasses(const std::string& inClassName, std::vector<std::string>& outSubclasses) {
    qvStMutex theLock(getConfigMutex());
    std::vector<std::string> theClasses;
    rkISCDHCPServerDelegateCommon::getClassNames(theClasses);
    if (std::find(theClasses.begin(), theClasses.end(), inClassName) == theClasses.end())
        throw qvException(5376, "Class $n not found.", 'n', qvStringUtils::quoteString(inClassName));
    outSubclasses.clear();
    auto [theFirst, theLast] = itsLookupMap.equal_range(P::tokenSUBCLASS);
    for (auto theEntry = theFirst; theEntry != theLast; ++theEntry) {
        std::string theClass, theMatch;
        if (splitSubclassValue(theEntry->second->value, theClass, theMatch) &&
            qvStringUtils::equalString(theClass, inClassName, false))
            outSubclasses.push_back(theMatch);
    }
}

void rkISCDHCPServerDelegate4::setSubclasses(const std::string& inClassName,
                                             const std::vector<std::string>& inSubclasses) {
    qvStMutex theLock(getConfigMutex());
    loadConfig();
    rkISCDHCPServerDelegateCommon::setSubclasses(inClassName, inSubclasses);
}

// ---- lookups -----------------------------------------------------------------------------------

bool rkISCDHCPServerDelegate4::parseRange(const std::string& inValue, qvIPv6& outFrom, qvIPv6& outTo) {
    const std::vector<std::string> theWords = qvStringUtils::splitWords(inValue);
    std::size_t theIndex = 0;
    if (theIndex < theWords.size() && qvStringUtils::equalString(theWords[theIndex], "dynamic-bootp", false)) ++theIndex;
    if (theIndex >= theWords.size()) return false;
    outFrom = qvIPv6(theWords[theIndex]);
    outTo = theIndex + 1 < theWords.size() ? qvIPv6(theWords[theIndex + 1]) : outFrom;
    return outFrom.isSet() && outTo.isSet() && outFrom.isIPv4() && outTo.isIPv4() && outFrom <= outTo;
}

bool rkISCDHCPServerDelegate4::parseAddressList(const std::string& inText, std::vector<qvIPv6>& outAddresses) {
    const std::size_t theStart = inText.find_first_not_of(' ');
    if (theStart != std::string::npos && inText.find(',') == std::string::npos) {
        // The usual one address: no list to make.
        const qvIPv6 theAddress(inText.substr(theStart, inText.find_last_not_of(' ') + 1 - theStart));
        if (!theAddress.isSet() || !theAddress.isIPv4()) return false;
        outAddresses.push_back(theAddress);
        return true;
    }
    std::vector<std::string> theItems;
    qvStringUtils::strToStrVector(inText, theItems, ',', false, -1);
    for (std::string& theItem : theItems) {
        qvStringUtils::trim(theItem, ' ');
        const qvIPv6 theAddress(theItem);
        if (!theAddress.isSet() || !theAddress.isIPv4()) return false;
        outAddresses.push_back(theAddress);
    }
    return true;
}

qvISCPosition rkISCDHCPServerDelegate4::findScope(const qvIPv6& inScopeAddress) {
    const std::string theText = inScopeAddress.toString(true);
    auto [theFirst, theLast] = itsLookupMap.equal_range(P::tokenSUBNET);
    for (auto theEntry = theFirst; theEntry != theLast; ++theEntry)
        if (qvStringUtils::equalString(theEntry->second->param, theText, false)) return theEntry->second;
    return invalidPosition();
}

qvISCPosition rkISCDHCPServerDelegate4::requireScope(const qvIPv6& inScopeAddress) {
    qvISCPosition theScope = findScope(inScopeAddress);
    if (!theScope.valid())
        throw qvException(5380, "Scope with address \"$a\" not found on server.", 'a', inScopeAddress.toString(true));
    return theScope;
}

qvISCPosition rkISCDHCPServerDelegate4::findOverlappingRange(const qvIPRange& inRange, const qvIPRange& inExcept) {
    auto [theFirst, theLast] = itsLookupMap.equal_range(P::tokenRANGE);
    for (auto theEntry = theFirst; theEntry != theLast; ++theEntry) {
        qvIPv6 theFrom, theTo;
        if (!parseRange(theEntry->second->value, theFrom, theTo)) continue;
        if (theFrom <= inRange.last && inRange.first <= theTo && (theFrom != inExcept.first || theTo != inExcept.last))
            return theEntry->second;
    }
    return invalidPosition();
}

bool rkISCDHCPServerDelegate4::findRangesContaining(const std::vector<qvIPv6>& inAddresses,
                                                    std::vector<rkPool>& outPools,
                                                    std::vector<qvISCPosition>& outRanges) {
    auto [theFirst, theLast] = itsLookupMap.equal_range(P::tokenRANGE);
    for (auto theEntry = theFirst; theEntry != theLast; ++theEntry) {
        qvIPv6 theFrom, theTo;
        if (!parseRange(theEntry->second->value, theFrom, theTo)) continue;
        for (const qvIPv6& theAddress : inAddresses) {
            if (theFrom <= theAddress && theAddress <= theTo) {
                outRanges.push_back(theEntry->second);
                rkPool thePool;
                thePool.itsFrom = theFrom;
                thePool.itsTo = theTo;
                outPools.push_back(thePool);
                break;
            }
        }
    }
    return !outPools.empty();
}

qvISCPosition rkISCDHCPServerDelegate4::findRangeInScope(const qvIPv6& inScopeAddress, const rkPool& inPool) {
    const qvISCPosition theScope = findScope(inScopeAddress);
    if (!theScope.valid()) return invalidPosition();
    const qvISCPosition theEnd = theScope.subtreeEnd();
    if (!theScope.hasChildren()) return invalidPosition();
    for (qvISCPosition theNode = theScope.firstChild(); !(theNode == theEnd); ++theNode) {
        qvIPv6 theFrom, theTo;
        if (theNode->type == P::tokenRANGE && parseRange(theNode->value, theFrom, theTo) && theFrom == inPool.itsFrom &&
            theTo == inPool.itsTo)
            return theNode;
    }
    return invalidPosition();
}

// ---- statement readers -------------------------------------------------------------------------

qvISCPosition rkISCDHCPServerDelegate4::findPoolFailover(const qvISCPosition& inPoolOrRange) {
    QV_ASSERT_AS(inPoolOrRange->type == P::tokenRANGE || inPoolOrRange->type == P::tokenPOOL,
                 "(inPoolIter->type == qvISCDHCPParser::tokenRANGE) || (inPoolIter->type == qvISCDHCPParser::tokenPOOL)");
    qvISCPosition theBlock = inPoolOrRange->type == P::tokenPOOL ? inPoolOrRange : inPoolOrRange.parent();
    while (theBlock.valid() && theBlock->type != P::tokenSUBNET && theBlock->type != P::tokenPOOL)
        theBlock = theBlock.parent();
    QV_ASSERT_AS(theBlock.valid(), "iter.valid()");
    if (!theBlock.valid() || theBlock->type != P::tokenPOOL || !theBlock.hasChildren()) return invalidPosition();
    const qvISCPosition theEnd = theBlock.subtreeEnd();
    for (qvISCPosition theNode = theBlock.firstChild(); !(theNode == theEnd); ++theNode)
        if (theNode->type == P::tokenFAILOVER) return theNode;
    return invalidPosition();
}

std::vector<rkPool> rkISCDHCPServerDelegate4::getScopePools(const qvISCPosition& inScope) {
    QV_ASSERT_AS(inScope.valid() && inScope->type == P::tokenSUBNET,
                 "inScopeIter.valid() && (inScopeIter->type == qvISCDHCPParser::tokenSUBNET)");
    std::vector<rkPool> thePools;
    if (!inScope.hasChildren()) return thePools;
    const qvISCPosition theEnd = inScope.subtreeEnd();
    for (qvISCPosition theNode = inScope.firstChild(); !(theNode == theEnd); ++theNode) {
        if (theNode->type != P::tokenRANGE) continue;
        rkPool thePool;
        if (!parseRange(theNode->value, thePool.itsFrom, thePool.itsTo)) continue;
        const qvISCPosition theFailover = findPoolFailover(theNode);
        if (theFailover.valid()) thePool.itsFailoverPeer = qvStringUtils::unquoteString(theFailover->value);
        thePools.push_back(thePool);
    }
    return thePools;
}

std::vector<qvDHCPReservation> rkISCDHCPServerDelegate4::getHostsUnder(const qvISCPosition& inBlock) {
    std::vector<qvDHCPReservation> theHosts;
    iscWalkBlock(inBlock, [&](const qvISCPosition& inNode) {
        if (inNode->type == P::tokenHOST) theHosts.push_back(readHostReservation(inNode));
        return true;
    });
    return theHosts;
}

qvDHCPReservation rkISCDHCPServerDelegate4::readHostReservation(const qvISCPosition& inHost) {
    QV_ASSERT_AS(inHost->type == P::tokenHOST, "inRoot->type == qvISCDHCPParser::tokenHOST");
    qvDHCPReservation theReservation;
    theReservation.itsClientIdentifier = qvReservationIdentifier("", qvReservationIdentifier::kMAC, false);
    theReservation.itsName = inHost->value;
    if (!inHost.hasChildren()) return theReservation;
    const qvISCPosition theEnd = inHost.subtreeEnd();
    for (qvISCPosition theNode = inHost.firstChild(); !(theNode == theEnd); ++theNode) {
        const qvISCNode& theStatement = *theNode;
        switch (theStatement.type) {
            case P::tokenFIXED_ADDRESS: parseAddressList(theStatement.value, theReservation.itsAddresses); break;
            case P::tokenHARDWARE:
                if (qvStringUtils::equalString(theStatement.param, "ethernet", false))
                    theReservation.itsClientIdentifier =
                        qvReservationIdentifier(theStatement.value, qvReservationIdentifier::kMAC, true);
                break;
            case P::tokenOPTION:
                if (qvStringUtils::equalString(theStatement.param, "dhcp-client-identifier", false))
                    theReservation.itsClientIdentifier =
                        qvReservationIdentifier(theStatement.value, qvReservationIdentifier::kClientID, true);
                break;
            case P::tokenDDNS_HOSTNAME: theReservation.itsDdnsHostName = qvStringUtils::unquoteString(theStatement.value); break;
            case P::tokenFILENAME: theReservation.itsFilename = qvStringUtils::unquoteString(theStatement.value); break;
            case P::tokenSERVER_NAME: theReservation.itsServerName = qvStringUtils::unquoteString(theStatement.value); break;
            case P::tokenNEXT_SERVER: theReservation.itsNextServer = theStatement.value; break;
            default: break;
        }
    }
    return theReservation;
}

qvISCPosition rkISCDHCPServerDelegate4::findHostByAddress(const qvIPv6& inAddress) {
    if (itsParserTree.empty()) return invalidPosition();
    for (qvISCPosition theNode = itsParserTree.root(); theNode.valid(); ++theNode) {
        if (theNode->type != P::tokenFIXED_ADDRESS) continue;
        std::vector<qvIPv6> theAddresses;
        if (!parseAddressList(theNode->value, theAddresses)) continue;
        if (std::find(theAddresses.begin(), theAddresses.end(), inAddress) == theAddresses.end()) continue;
        for (qvISCPosition theUp = theNode.parent(); theUp.valid(); theUp = theUp.parent())
            if (theUp->type == P::tokenHOST) return theUp;
    }
    return invalidPosition();
}

void rkISCDHCPServerDelegate4::collectFixedAddresses(std::vector<std::uint32_t>& outAddresses) {
    outAddresses.clear();
    std::vector<qvIPv6> theAddresses;
    auto [theFirst, theLast] = itsLookupMap.equal_range(P::tokenFIXED_ADDRESS);
    for (auto theEntry = theFirst; theEntry != theLast; ++theEntry) {
        theAddresses.clear();
        if (!parseAddressList(theEntry->second->value, theAddresses)) continue;
        qvISCPosition theHost = theEntry->second.parent();
        while (theHost.valid() && theHost->type != P::tokenHOST) theHost = theHost.parent();
        if (!theHost.valid()) continue;
        QV_ASSERT_AS(theHost->type == P::tokenHOST, "reservationIter->type == qvISCDHCPParser::tokenHOST");
        for (const qvIPv6& theAddress : theAddresses) outAddresses.push_back(ntohl(theAddress.toIPv4().get()));
    }
    std::sort(outAddresses.begin(), outAddresses.end());
    outAddresses.erase(std::unique(outAddresses.begin(), outAddresses.end()), outAddresses.end());
}
