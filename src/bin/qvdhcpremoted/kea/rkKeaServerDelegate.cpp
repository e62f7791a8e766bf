#include "kea/rkKeaServerDelegate.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringCompare.h"
#include "foundation/qvStringNumbers.h"
#include "http/qvHTTP.h"
#include "http/qvHTTPDeadline.h"
#include "http/qvHTTPRequests.h"
#include "kea/rkKeaControl.h"
#include "kea/rkKeaDeadline.h"
#include "net/qvTLSEndpoint.h"
#include "net/qvTLSPolicy.h"
#include "rkStaticTables.h"
#include "runtime/qvEvent.h"
#include "runtime/qvMemMutex.h"
#include "runtime/qvPreferences.h"
#include "server/qvServer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

using json = nlohmann::json;

constexpr std::int32_t kListCommands = 10;
constexpr std::int32_t kVersionGet = 17;

bool isEmptyAnswer(const json& inValue) {
    return inValue.is_null() || ((inValue.is_object() || inValue.is_array()) && inValue.empty());
}

// A host that would reshape the URL carrying the credentials: a path, user part, query,
// fragment, port or blank inside it. A bracketed IPv6 literal may hold colons.
bool isUsableHost(const std::string& inHost) {
    if (inHost.empty()) return false;
    const bool theBracketed = inHost.size() > 2 && inHost.front() == '[' && inHost.back() == ']';
    const std::string_view theInner =
        theBracketed ? std::string_view(inHost).substr(1, inHost.size() - 2) : std::string_view(inHost);
    return std::none_of(theInner.begin(), theInner.end(), [&](char inChar) {
        return inChar == '/' || inChar == '@' || inChar == '?' || inChar == '#' || inChar == '[' || inChar == ']' ||
               (inChar == ':' && !theBracketed) || std::isspace(static_cast<unsigned char>(inChar));
    });
}

std::string urlHost(const std::string& inAddressText) {
    return inAddressText.find(':') != std::string::npos ? "[" + inAddressText + "]" : inAddressText;
}

std::string bareHost(const std::string& inHost) {
    if (inHost.size() > 2 && inHost.front() == '[' && inHost.back() == ']') return inHost.substr(1, inHost.size() - 2);
    return inHost;
}

bool isLoopbackHost(const std::string& inHost) {
    const std::string theBare = bareHost(inHost);
    if (qvStringUtils::equalStringNoCase(theBare, "localhost")) return true;
    const qvIPv6 theAddress(theBare);
    return theAddress.isSet() && theAddress.isLoopback();
}

const std::string& commandName(std::int32_t inCommand) { return kKeaCommandNames.at(inCommand); }

// The agent's own limit, or the daemon's limit of every HTTP request when that is shorter.
std::int32_t agentRequestLimit(qvPreferences* inPreferences) {
    constexpr std::int32_t kLimit = rkKeaServerDelegate::kAgentTimeout;
    if (!inPreferences) return kLimit;
    qvStMutex theLock(inPreferences->getMutex());
    if (!inPreferences->readPreferences()) return kLimit;
    return std::min(kLimit, inPreferences->getProperties().getIntClamped(
                                qv::http::kRequestTimeoutPreference, qv::http::kDefaultRequestTimeout,
                                qv::http::kMinRequestTimeout, qv::http::kMaxRequestTimeout));
}

}  // namespace

// ---- hook sets --------------------------------------------------------------------------

rkKeaHookSet rkKeaHookSet::fromCommands(const std::set<std::string>& inCommands, int inFamily, bool inPremium) {
    rkKeaHookSet theSet;
    theSet.leaseCommands = inCommands.count(inFamily == 6 ? "lease6-get-all" : "lease4-get-all") > 0;
    if (inPremium) {
        theSet.subnetCommands = inCommands.count(inFamily == 6 ? "subnet6-list" : "subnet4-list") > 0;
        theSet.hostCommands = inCommands.count("reservation-get-all") > 0;
        theSet.classCommands = inCommands.count("class-list") > 0;
    }
    return theSet;
}

std::string rkKeaHookSet::text() const {
    std::vector<const char*> theNames;
    if (leaseCommands) theNames.push_back("lease_cmds");
    if (subnetCommands) theNames.push_back("subnet_cmds");
    if (hostCommands) theNames.push_back("host_cmds");
    if (classCommands) theNames.push_back("class_cmds");
    return fmt::format("\"{}\"", fmt::join(theNames, ", "));
}

// ---- construction -----------------------------------------------------------------------

rkKeaServerDelegate::rkKeaServerDelegate(const rkServerInfo& inInfo, qvPreferences* inPreferences)
    : rkServerDelegate(inInfo),
      itsPreferences(inPreferences),
      itsSocket4(nullptr, rkKeaUtils::kControlSocketTimeout),
      itsSocket6(nullptr, rkKeaUtils::kControlSocketTimeout) {
    if (!itsPreferences) {
        if (qvServer* theServer = qvServer::serverInstance()) itsPreferences = &theServer->getPreferences();
    }
    itsServerInfo.itsServerType = DHCPServerType::kea;
    itsServerInfo.itsServerSubType = 50;

    const bool theLocal = itsServerInfo.itsLocal;
    if (theLocal && itsServerInfo.itsConnectionTexts[0].empty()) {
        detectControlSocket(4);
        if (managesIPv6()) detectControlSocket(6);
    }
    if (std::optional<rkKeaHAPeer> theAgent = detectControlAgent()) {
        logText(4, fmt::format("Detected usable Control Agent: \"{}\".", theAgent->itsURL));
        itsTransport = kKeaTransportAgent;
        itsHAState4.addPeer(*theAgent);
        if (managesIPv6()) itsHAState6.addPeer(*theAgent);
    }
    if (theLocal && itsTransport == kKeaTransportNone)
        throw qv::ex::Exception<772>("Unable to connect to Kea Control Agent.");
    if (!theLocal && itsTransport != kKeaTransportAgent)
        throw qv::ex::Exception<772>(
            "Unable to connect to Control Agent for Kea DHCP server in a Velmora Agent-free setup.");
    detectKeaVersion();
    detectHooks();
}

rkKeaServerDelegate::~rkKeaServerDelegate() = default;

std::string rkKeaServerDelegate::preference(const char* inKey, const std::string& inDefault) const {
    if (!itsPreferences) return inDefault;
    qvStMutex theLock(itsPreferences->getMutex());
    if (!itsPreferences->readPreferences()) return inDefault;
    return itsPreferences->getProperties().getString(inKey, inDefault);
}

bool rkKeaServerDelegate::preferenceFlag(const char* inKey, bool inDefault) const {
    if (!itsPreferences) return inDefault;
    qvStMutex theLock(itsPreferences->getMutex());
    if (!itsPreferences->readPreferences()) return inDefault;
    // The value, not whether the key is there: a plain bool lvalue would pick the overload that
    // answers the latter, and "0" would read as on.
    bool theValue = inDefault;
    itsPreferences->getProperties().getBool(inKey, theValue);
    return theValue;
}

void rkKeaServerDelegate::recordControlSocket(int inFamily, const std::string& inPath) {
    qvStMutex theLock(&itsDelegateMutex);
    getConfig(inFamily).setGlobalParameters(json{{"control-socket-name", inPath}});
}

void rkKeaServerDelegate::detectControlSocket(int inFamily) {
    const std::string theDefault = fmt::format("/tmp/kea{}-ctrl-socket", inFamily);
    const std::string thePreferred =
        preference(inFamily == 6 ? "keaControlChannelSocketName6" : "keaControlChannelSocketName", theDefault);
    const std::string thePath = rkKeaUtils::findControlSocket(thePreferred, inFamily);
    if (thePath.empty()) return;
    recordControlSocket(inFamily, thePath);
    if (!checkControlSocket(inFamily)) return;
    logPrintf(4, "Detected usable Control Channel: \"%s\".", thePath);
    itsTransport = kKeaTransportSocket;
}

bool rkKeaServerDelegate::checkControlSocket(int inFamily) {
    json theAnswer;
    try {
        theAnswer = sendCommandViaControlSocket(kVersionGet, inFamily, json());
    } catch (const qvException& theError) {
        std::string thePath;
        {
            qvStMutex theLock(&itsDelegateMutex);
            thePath = getConfig(inFamily).getControlSocket().itsSocketName;
        }
        logPrintf(5, "Checking Control Channel (%s) failed: %s", thePath, theError.what());
        return false;
    }
    return !isEmptyAnswer(theAnswer);
}

std::optional<rkKeaHAPeer> rkKeaServerDelegate::detectControlAgent() {
    const bool theLocal = itsServerInfo.itsLocal;
    std::string theDefaultHost = "127.0.0.1";
    if (!theLocal)
        theDefaultHost = itsServerInfo.itsAddress.isSet() ? urlHost(itsServerInfo.itsAddress.toString(true))
                                                           : itsServerInfo.itsName;
    const std::string theHost = preference("keaControlAgentHost", theDefaultHost);
    const std::string thePortText = preference("keaControlAgentPort", "8000");
    std::uint16_t thePort = 0;
    if (!qvStringUtils::strToUInt16(thePortText.c_str(), thePort) ||
        !std::all_of(thePortText.begin(), thePortText.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        logText(1, fmt::format("Kea Control Agent port \"{}\" is no port number; not used.", thePortText));
        return std::nullopt;
    }

    std::set<std::string> theCandidates{theHost};
    if (!theLocal) {
        std::string theName = itsServerInfo.itsName;
        if (!theName.empty() && theName.back() == '.') theName.pop_back();
        theCandidates.insert(theName);
    }
    for (const std::string& theCandidate : theCandidates) {
        if (!isUsableHost(theCandidate)) {
            if (!theCandidate.empty())
                logText(1, fmt::format("Kea Control Agent host \"{}\" would change the agent's URL; not tried.",
                                       theCandidate));
            continue;
        }
        for (const char* theScheme : {"https", "http"}) {
            rkKeaHAPeer thePeer;
            thePeer.itsName = itsServerInfo.itsName;
            thePeer.itsURL = fmt::format("{}://{}:{}", theScheme, theCandidate, thePortText);
            thePeer.itsRole = kHARoleUnknown;
            thePeer.itsState = kHAStateUnknown;
            if (!itsServerInfo.itsConnectionTexts[0].empty()) {
                thePeer.itsBasicAuthUser = itsServerInfo.itsConnectionTexts[0];
                thePeer.itsBasicAuthPassword = itsServerInfo.itsConnectionTexts[1];
            }
            bool theNoAnswer = false;
            if (checkControlAgent(thePeer, &theNoAnswer)) return thePeer;
            // What let a whole exchange pass unanswered (accepting and never answering, or an
            // agent whose service stopped) would do the same over http: not asked again.
            if (theNoAnswer) {
                logText(4, fmt::format("Kea Control Agent at \"{}\" did not answer in time; not trying it further.",
                                       thePeer.itsURL));
                break;
            }
            // An agent that speaks TLS but failed (its certificate, most often) is never asked
            // again in the clear: that would hand the password to whoever forged it.
            if (theScheme == std::string_view("https") && speaksTLS(theCandidate, thePort)) {
                logText(4, fmt::format("Kea Control Agent at \"{}\" answers TLS; not trying http.", thePeer.itsURL));
                break;
            }
        }
    }
    return std::nullopt;
}

bool rkKeaServerDelegate::speaksTLS(const std::string& inHost, std::uint16_t inPort) const {
    // Only the handshake: nothing is sent, so the permissive policy risks no secret.
    kea::control::Deadline theDeadline(kAgentTimeout);
    qvTLSEndpoint theEndpoint(gKeaTLSPolicy, theDeadline.event(), kAgentTimeout);
    const bool theTLS = theEndpoint.connectToHost(bareHost(inHost).c_str(), inPort) == 0;
    theEndpoint.close();
    return theTLS;
}

bool rkKeaServerDelegate::checkControlAgent(const rkKeaHAPeer& inPeer, bool* outNoAnswer) {
    json theAnswer;
    try {
        theAnswer = sendControlAgentCommand(inPeer.itsURL, inPeer.itsBasicAuthUser, inPeer.itsBasicAuthPassword,
                                            kVersionGet, 4, json());
    } catch (const qvException& theError) {
        if (outNoAnswer) *outNoAnswer = dynamic_cast<const kea::control::ex::NoAnswer*>(&theError) != nullptr;
        logText(4, fmt::format("Checking Kea Control Agent (DHCPv4) at \"{}\" failed: {}", inPeer.itsURL,
                               theError.what()));
        return false;
    }
    if (isEmptyAnswer(theAnswer)) return false;
    if (!managesIPv6()) return true;
    try {
        theAnswer = sendControlAgentCommand(inPeer.itsURL, inPeer.itsBasicAuthUser, inPeer.itsBasicAuthPassword,
                                            kVersionGet, 6, json());
    } catch (const kea::control::ex::UnableToForward& theError) {
        logText(4, fmt::format("Kea Control Agent at \"{}\" is failing to communicate with its DHCPv6 service: {}",
                               inPeer.itsURL, theError.what()));
        throw qv::ex::Exception<2049>(
            "The Kea Control Agent is failing to communicate with its DHCPv6 service. Either fix the configuration "
            "problem or exclude management of DHCPv6 for this service.");
    } catch (const qvException& theError) {
        logText(4, fmt::format("Checking Kea Control Agent (DHCPv6) at \"{}\" failed: {}", inPeer.itsURL,
                               theError.what()));
        return false;
    }
    return !isEmptyAnswer(theAnswer);
}

void rkKeaServerDelegate::detectKeaVersion() {
    const json theAnswer = sendCommand(kVersionGet, 4, json());
    if (theAnswer.is_object()) {
        const auto theExtended = theAnswer.find("extended");
        if (theExtended != theAnswer.end() && theExtended->is_string())
            rkKeaConfig::readKeaVersion(*theExtended, itsVersion);
    }
    if (itsVersion.itsMajor == 0 && itsVersion.itsMinor == 0 && itsVersion.itsPatch == 0)
        QV_ASSERT_TEXT("!kea_version.isUnknown()");
}

void rkKeaServerDelegate::detectHooks() {
    const bool thePremium = preferenceFlag("UseKeaPremiumHooks", false);
    for (const int theFamily : {4, 6}) {
        if (theFamily == 6 && !managesIPv6()) break;
        std::set<std::string>& theCommands = theFamily == 6 ? itsCommands6 : itsCommands4;
        rkKeaHookSet& theHooks = theFamily == 6 ? itsHooks6 : itsHooks4;
        theCommands = sendCommand(kListCommands, theFamily, json()).get<std::set<std::string>>();
        theHooks = rkKeaHookSet();
        if (theCommands.empty()) {
            logText(0, fmt::format("Failed to get list of supported commands from Kea DHCPv{} service.", theFamily));
            continue;
        }
        theHooks = rkKeaHookSet::fromCommands(theCommands, theFamily, thePremium);
    }
    if (!thePremium) return;
    if (!itsHooks4.hasPremium() && !itsHooks6.hasPremium()) {
        logText(4, "No premium Kea hook libraries detected.");
        return;
    }
    for (const int theFamily : {4, 6}) {
        if (theFamily == 6 && !managesIPv6()) break;
        const rkKeaHookSet& theOwn = hooks(theFamily);
        const rkKeaHookSet& theOther = hooks(theFamily == 6 ? 4 : 6);
        if (!theOwn.hasPremium() && theOther.hasPremium()) {
            logText(1, fmt::format("Premium Kea hook libraries only detected for for DHCPv{}.", theFamily == 6 ? 4 : 6));
            continue;
        }
        for (const rkKeaHAPeer& thePeer : getHAState(theFamily).getPeers()) {
            const json theAnswer = sendControlAgentCommand(thePeer.itsURL, thePeer.itsBasicAuthUser,
                                                           thePeer.itsBasicAuthPassword, kListCommands, theFamily, json());
            const rkKeaHookSet thePeerHooks =
                rkKeaHookSet::fromCommands(theAnswer.get<std::set<std::string>>(), theFamily, true);
            if (thePeerHooks == theOwn) continue;
            logText(0, fmt::format("Mismatch in installed Kea hooks {} (primary) vs. {} (peer), detected when examining: "
                                   "\"{}\" (DHCPv{}).",
                                   theOwn.text(), thePeerHooks.text(), thePeer.itsName, theFamily));
        }
    }
}

// ---- initialize -------------------------------------------------------------------------

bool rkKeaServerDelegate::initialize() {
    if (!itsInitialized) {
        try {
            loadConfiguration();
        } catch (const qvException& theError) {
            logPrintf(0, "Error parsing Kea configuration: \"%s\"", theError.what());
            return false;
        }
        itsInitialized = true;
        return true;
    }
    if (itsTransport != kKeaTransportAgent) return true;
    const std::optional<rkKeaHAPeer> theAgent = detectControlAgent();
    if (!theAgent) {
        logText(0, "Error re-establishing connection to Control Agent");
        return false;
    }
    itsHAState4.setLocalPeer(*theAgent);
    if (managesIPv6())
        itsHAState6.setLocalPeer(*theAgent);
    else
        itsHAState6.clear();
    return true;
}

// ---- control channel --------------------------------------------------------------------

rkKeaServerDelegate::json rkKeaServerDelegate::sendCommand(std::int32_t inCommand, int inFamily, const json& inArguments,
                                                           const json::parser_callback_t& inReader) {
    switch (itsTransport) {
        case kKeaTransportAgent: return sendCommandViaControlAgent(inCommand, inFamily, inArguments, inReader);
        case kKeaTransportSocket: return sendCommandViaControlSocket(inCommand, inFamily, inArguments, inReader);
        default: return json::object();
    }
}

rkKeaServerDelegate::json rkKeaServerDelegate::sendCommandViaControlAgent(std::int32_t inCommand, int inFamily,
                                                                          const json& inArguments,
                                                                          const json::parser_callback_t& inReader) {
    const std::vector<rkKeaHAPeer> thePeers = getHAState(inFamily).getPeers();
    if (thePeers.empty()) throw kea::control::ex::UnableToForward("Missing connection information");
    const rkKeaHAPeer& theFirst = thePeers.front();
    return sendControlAgentCommand(theFirst.itsURL, theFirst.itsBasicAuthUser, theFirst.itsBasicAuthPassword, inCommand,
                                   inFamily, inArguments, inReader);
}

rkKeaServerDelegate::json rkKeaServerDelegate::sendControlAgentCommand(const std::string& inURL, const std::string& inUser,
                                                                       const std::string& inPassword,
                                                                       std::int32_t inCommand, int inFamily,
                                                                       const json& inArguments,
                                                                       const json::parser_callback_t& inReader) {
    const json theBody = kea::control::requestBody(commandName(inCommand), inArguments, inFamily);
    return kea::control::agentReplyArguments(postToControlAgent(inURL, theBody, inUser, inPassword, inReader));
}

std::shared_ptr<qvTLSLocalPolicy> rkKeaServerDelegate::agentTLSPolicy() const {
    if (preferenceFlag("keaControlAgentTLSPermissive", false))
        return std::dynamic_pointer_cast<qvTLSLocalPolicy>(gKeaTLSPolicy);
    const std::string theCAFile = preference("keaControlAgentCAFile", std::string());
    if (theCAFile.empty()) return defaultTLSLocalPolicy();
    return std::make_shared<qvTLSLocalPolicy>(qvTLSLocalPolicy::kVerifyStrict, theCAFile);
}

void rkKeaServerDelegate::warnOnClearCredentials(const std::string& inURL, const std::string& inUser) {
    if (inUser.empty() || !qvStringUtils::startsWithNoCase(inURL, "http://")) return;
    std::string theHost, thePort, thePath;
    qvHTTP::splitURL(inURL, theHost, thePort, thePath);
    if (isLoopbackHost(theHost) || itsClearCredentialsWarned.exchange(true)) return;
    logText(1, fmt::format("Kea Control Agent credentials go to \"{}\" without TLS.", inURL));
}

rkKeaServerDelegate::json rkKeaServerDelegate::postToControlAgent(const std::string& inURL, const json& inBody,
                                                                  const std::string& inUser,
                                                                  const std::string& inPassword,
                                                                  const json::parser_callback_t& inReader) {
    qvHTTPHeaderMap theHeaders;
    theHeaders["Content-Type"] = "application/json";
    if (!inUser.empty()) theHeaders["Authorization"] = kea::control::basicAuthorization(inUser, inPassword);
    const std::string theText = kea::control::encodeRequest(inBody);
    warnOnClearCredentials(inURL, inUser);

    std::string theReply;
    std::uint16_t theStatus = 0;
    // The one deadline of the request: its event ends whatever wait the request is in, the
    // connection's included, so the HTTP client applies no request limit of its own, and its
    // connection time-out is never shorter.
    const std::int32_t theLimit = agentRequestLimit(itsPreferences);
    kea::control::Deadline theDeadline(theLimit);
    try {
        qvMultiEvent theStop(theDeadline.event());
        qvHTTPRequests theClient(agentTLSPolicy(), &theStop, kAgentTimeout);
        theClient.useCallerDeadline();
        theStatus = theClient.sendRequest(qvHTTPMethod::kPost, inURL, theHeaders, {}, theText, theReply, false, true);
    } catch (const qvException& theError) {
        if (theDeadline.expired())
            throw kea::control::ex::NoAnswer(fmt::format("the Kea Control Agent at \"{}\"", inURL), theLimit);
        if (theError.getCode() == 515 || theError.getCode() == 518)
            throw kea::control::ex::UnableToForward(theError.what());
        throw;
    }
    if (theStatus < 200 || theStatus > 202) {
        const std::string theError = std::string("HTTP error: ") + httpStatusText(theStatus);
        logPrintf(7, "throwIfHTTPError - %i - %s", 523, theError);
        throw qvException(523, theError);
    }
    return kea::control::decodeReply(theReply, "control agent", inReader);
}

rkKeaServerDelegate::json rkKeaServerDelegate::sendCommandViaControlSocket(std::int32_t inCommand, int inFamily,
                                                                           const json& inArguments,
                                                                           const json::parser_callback_t& inReader) {
    const json theBody = kea::control::requestBody(commandName(inCommand), inArguments, std::nullopt);
    const std::string theText = kea::control::encodeRequest(theBody);
    std::string theReplyText;
    {
        qvStMutex theLock(&itsDelegateMutex);
        const std::string thePath = getConfig(inFamily).getControlSocket().itsSocketName;
        theReplyText =
            rkKeaUtils::exchangeOverControlSocket(inFamily == 6 ? itsSocket6 : itsSocket4, thePath, theText);
    }
    const json theReply = kea::control::decodeReply(theReplyText, "control channel", inReader);
    kea::control::checkResultElement(theReply);
    kea::control::raiseOnResultCode(theReply);
    if (inCommand == kVersionGet) {
        if (const auto theText = theReply.find("text"); theText != theReply.end()) return *theText;
    }
    if (const auto theArguments = theReply.find("arguments"); theArguments != theReply.end()) return *theArguments;
    return json::object();
}

// ---- passthrough ------------------------------------------------------------------------

rkKeaServerDelegate::json rkKeaServerDelegate::sendKeaCommand(const json& inCommand) {
    if (itsTransport != kKeaTransportAgent) throw qvException(523, "No API endpoint available for this Kea server");
    const std::string theName = inCommand.at("command").get<std::string>();
    const auto theEntry = std::find_if(kKeaCommandNames.begin(), kKeaCommandNames.end(),
                                       [&](const auto& inRow) { return inRow.second == theName; });
    if (theEntry == kKeaCommandNames.end()) throw qvException(2049, "Invalid REST Command");
    int theFamily = 4;
    if (const auto theService = inCommand.find("service");
        theService != inCommand.end() && theService->is_array() && !theService->empty()) {
        const std::string theText = theService->front().get<std::string>();
        if (qvStringUtils::equalStringNoCase(theText, "dhcp6")) theFamily = 6;
    }
    if (kea::control::isModifyingKeaCommand(theName)) invalidateConfigCache(theFamily);
    const json theArguments = inCommand.contains("arguments") ? inCommand.at("arguments") : json();
    return sendCommandViaControlAgent(theEntry->first, theFamily, theArguments);
}

// ---- accessors --------------------------------------------------------------------------

bool rkKeaServerDelegate::supportsCommand(std::int32_t inCommand, int inFamily) const {
    const std::set<std::string>& theCommands = inFamily == 6 ? itsCommands6 : itsCommands4;
    return theCommands.count(commandName(inCommand)) > 0;
}

bool rkKeaServerDelegate::isReplicatingPrimary(const rkKeaHAState& inState) const {
    return inState.replicateConfig() && itsTransport == kKeaTransportAgent && inState.hasMultiplePeers() &&
           inState.isLocalPrimary();
}

void rkKeaServerDelegate::requireLeaseCommands() const {
    if (itsHooks4.leaseCommands || itsHooks6.leaseCommands) return;
    throw qvException(2308, "The Kea lease commands hook (lease_cmds) needs to be installed on the service to be able "
                            "to work with leases.");
}

void rkKeaServerDelegate::invalidateConfigCache(int inFamily) {
    qvStMutex theLock(&itsDelegateMutex);
    rkKeaConfig& theConfig = getConfig(inFamily);
    theConfig.itsConfigHash.clear();
    theConfig.itsLoaded = false;
}
