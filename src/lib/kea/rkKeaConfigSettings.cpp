// Server-level parameters, the lease database and control socket settings, the version text and
// the high-availability setup.
#include "kea/rkKeaConfig.h"

#include "foundation/qvJson.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"
#include "kea/rkKeaTables.h"

#include <algorithm>
#include <regex>

namespace {

using json = nlohmann::json;

// A member of "control-socket" as an optional string; empty when the object or member is missing.
std::string controlSocketMember(const json& inRoot, const char* inKey) {
    if (!inRoot.is_object()) return std::string();
    const auto theSocket = inRoot.find("control-socket");
    if (theSocket == inRoot.end() || !theSocket->is_object()) return std::string();
    const auto theMember = theSocket->find(inKey);
    return theMember == theSocket->end() ? std::string() : theMember->get<std::string>();
}

// The socket name when the type is unix in any case; false after the warning for another type.
bool readSocketSetting(const json& inRoot, std::string& ioType, std::string& ioName) {
    ioType = controlSocketMember(inRoot, "socket-type");
    if (ioType.empty()) return false;
    if (!qvStringUtils::equalString(ioType, "unix", false)) {
        logPrintf(1, "Unknown socket type \"%s\". The only socket type supported is \"unix\".", ioType);
        return false;
    }
    ioName = controlSocketMember(inRoot, "socket-name");
    return true;
}

void readNumber(const json& inRoot, const char* inKey, std::uint32_t& ioValue) {
    ioValue = qv::json::memberUInt32(inRoot, inKey, ioValue);
}

void writeIfSet(json& ioValue, const std::string& inKey, std::uint32_t inNumber) {
    if (inNumber != kKeaNotSet) ioValue[inKey] = inNumber;
}

constexpr struct {
    const char* name;
    std::int32_t code;
} kLeaseDatabaseTypes[] = {
    {"memfile", rkKeaLeaseDatabase::kMemfile},
    {"mysql", rkKeaLeaseDatabase::kMySQL},
    {"postgresql", rkKeaLeaseDatabase::kPostgreSQL},
    {"cql", rkKeaLeaseDatabase::kCQL},
};

const std::regex& versionPattern() {
    // Compiled once; several delegates may detect their versions at the same time.
    static const std::regex kPattern(R"(^(\d+)(?:\.(\d+)(?:\.(\d+))?)?.*$)", std::regex::ECMAScript);
    return kPattern;
}

}  // namespace

void rkKeaConfig::readCommonGlobalParameters(const json& inRoot, rkKeaGlobalParameters& ioParameters) {
    ioParameters.itsServerTag = inRoot.value("server-tag", std::string());
    if (inRoot.contains("valid-lifetime")) ioParameters.itsValidLifetime = qv::json::toUInt32(inRoot.at("valid-lifetime"));
    else logText(1, "No valid lifetime found.");
    readNumber(inRoot, "max-valid-lifetime", ioParameters.itsMaxValidLifetime);
    readNumber(inRoot, "min-valid-lifetime", ioParameters.itsMinValidLifetime);
    readNumber(inRoot, "renew-timer", ioParameters.itsRenewTimer);
    readNumber(inRoot, "rebind-timer", ioParameters.itsRebindTimer);
    readNumber(inRoot, "decline-probation-period", ioParameters.itsDeclineProbationPeriod);
    readSocketSetting(inRoot, ioParameters.itsControlSocketType, ioParameters.itsControlSocketName);
}

void rkKeaConfig::readGlobalParameters4(const json& inRoot, rkKeaGlobalParameters4& ioParameters) {
    try {
        readCommonGlobalParameters(inRoot, ioParameters);
        ioParameters.itsNextServer = inRoot.value("next-server", std::string());
        if (ioParameters.itsNextServer == "0.0.0.0") ioParameters.itsNextServer.clear();
        ioParameters.itsEchoClientId = inRoot.value("echo-client-id", ioParameters.itsEchoClientId);
        ioParameters.itsMatchClientId = inRoot.value("match-client-id", ioParameters.itsMatchClientId);
    } catch (const json::out_of_range& theError) {
        throw qv::ex::DHCPError(fmt::format("Missing property element, {}", theError.what()));
    }
}

void rkKeaConfig::readGlobalParameters6(const json& inRoot, rkKeaGlobalParameters6& ioParameters) {
    try {
        readCommonGlobalParameters(inRoot, ioParameters);
        readNumber(inRoot, "preferred-lifetime", ioParameters.itsPreferredLifetime);
        readNumber(inRoot, "max-preferred-lifetime", ioParameters.itsMaxPreferredLifetime);
        readNumber(inRoot, "min-preferred-lifetime", ioParameters.itsMinPreferredLifetime);
    } catch (const json::out_of_range& theError) {
        throw qv::ex::DHCPError(fmt::format("Missing property element, {}", theError.what()));
    }
}

void rkKeaConfig::commonGlobalParametersToJson(json& outValue, const rkKeaGlobalParameters& inParameters,
                                               const std::string& inSuffix) {
    outValue = json::object();
    if (!inParameters.itsServerTag.empty()) outValue["server-tag" + inSuffix] = inParameters.itsServerTag;
    outValue["valid-lifetime" + inSuffix] = inParameters.itsValidLifetime;
    writeIfSet(outValue, "max-valid-lifetime" + inSuffix, inParameters.itsMaxValidLifetime);
    writeIfSet(outValue, "min-valid-lifetime" + inSuffix, inParameters.itsMinValidLifetime);
    writeIfSet(outValue, "renew-timer" + inSuffix, inParameters.itsRenewTimer);
    writeIfSet(outValue, "rebind-timer" + inSuffix, inParameters.itsRebindTimer);
    outValue["decline-probation-period" + inSuffix] = inParameters.itsDeclineProbationPeriod;
    if (!inParameters.itsControlSocketType.empty())
        outValue["control-socket-type" + inSuffix] = inParameters.itsControlSocketType;
    if (!inParameters.itsControlSocketName.empty())
        outValue["control-socket-name" + inSuffix] = inParameters.itsControlSocketName;
}

void rkKeaConfig::globalParametersToJson4(json& outValue, const rkKeaGlobalParameters4& inParameters) {
    commonGlobalParametersToJson(outValue, inParameters, std::string());
    outValue["next-server"] = inParameters.itsNextServer;
    outValue["echo-client-id"] = inParameters.itsEchoClientId;
    outValue["match-client-id"] = inParameters.itsMatchClientId;
}

void rkKeaConfig::globalParametersToJson6(json& outValue, const rkKeaGlobalParameters6& inParameters) {
    const std::string theSuffix = " (v6)";
    commonGlobalParametersToJson(outValue, inParameters, theSuffix);
    writeIfSet(outValue, "preferred-lifetime" + theSuffix, inParameters.itsPreferredLifetime);
    writeIfSet(outValue, "max-preferred-lifetime" + theSuffix, inParameters.itsMaxPreferredLifetime);
    writeIfSet(outValue, "min-preferred-lifetime" + theSuffix, inParameters.itsMinPreferredLifetime);
}

void rkKeaConfig::readLeaseDatabase(const json& inRoot, rkKeaLeaseDatabase& ioDatabase) {
    if (!inRoot.is_object()) return;
    const auto theDatabase = inRoot.find("lease-database");
    if (theDatabase == inRoot.end()) return;
    ioDatabase.itsName = theDatabase->value("name", ioDatabase.itsName);
    const std::string theType = qvStringUtils::toLower(theDatabase->value("type", std::string()));
    ioDatabase.itsType = rkKeaLeaseDatabase::kUnknown;
    for (const auto& theRow : kLeaseDatabaseTypes)
        if (theType == theRow.name) ioDatabase.itsType = theRow.code;
    if (ioDatabase.itsType == rkKeaLeaseDatabase::kUnknown)
        logPrintf(5, "Unknown Kea backend database type: \"%s\".", theType);
}

void rkKeaConfig::readControlSocket(const json& inRoot, rkKeaControlSocket& ioSocket) {
    readSocketSetting(inRoot, ioSocket.itsSocketType, ioSocket.itsSocketName);
}

void rkKeaConfig::readKeaVersion(const json& inValue, rkKeaVersion& ioVersion) {
    try {
        const std::string& theText = inValue.get_ref<const std::string&>();
        const std::string theLine = theText.substr(0, theText.find('\n'));
        std::smatch theMatch;
        if (!std::regex_match(theLine, theMatch, versionPattern())) return;
        ioVersion.itsMajor = std::stoi(theMatch[1].str());
        if (theMatch[2].matched) ioVersion.itsMinor = std::stoi(theMatch[2].str());
        if (theMatch[3].matched) ioVersion.itsPatch = std::stoi(theMatch[3].str());
    } catch (const std::exception& theError) {
        if (!logLevelFiltered(6)) logText(6, fmt::format("Error while parsing Kea version: \"{}\" ", theError.what()));
    }
}

nlohmann::json rkKeaConfig::familyRootKey(int inFamily) { return json(inFamily == 6 ? "Dhcp6" : "Dhcp4"); }

bool rkKeaConfig::isThisServerPeer(const json& inEntry, const rkKeaHAPeer& inPeer) {
    if (!inEntry.is_object()) return false;
    const auto theName = inEntry.find("this-server-name");
    return theName != inEntry.end() && *theName == json(inPeer.itsName);
}

void rkKeaConfig::readHighAvailability(const json& inRoot, rkKeaHAConfig& ioConfig) {
    bool theLeaseCommands = false;
    const json* theList = nullptr;
    if (inRoot.is_object()) {
        if (const auto theHooks = inRoot.find("hooks-libraries"); theHooks != inRoot.end() && theHooks->is_array()) {
            for (const json& theHook : *theHooks) {
                if (!theHook.is_object() || !theHook.contains("library")) continue;
                const std::string& thePath = theHook.at("library").get_ref<const std::string&>();
                if (!theLeaseCommands && qvStringUtils::endsWith(thePath, kKeaHookLibraries.at(kKeaHookLeaseCommands), false))
                    theLeaseCommands = true;
                if (!qvStringUtils::endsWith(thePath, kKeaHookLibraries.at(kKeaHookHA), false)) continue;
                const auto theParameters = theHook.find("parameters");
                if (theParameters == theHook.end() || !theParameters->is_object()) continue;
                const auto theHA = theParameters->find("high-availability");
                // A later HA library replaces an earlier one, as it does in Kea.
                if (theHA != theParameters->end() && theHA->is_array()) theList = &*theHA;
            }
        }
    }
    if (!theLeaseCommands)
        logText(5, "The lease commands hooks library (lease_cmds) has not been loaded. Leases will not appear in Velmora.");
    if (!theList || theList->empty()) return;
    if (theList->size() > 1) logText(0, "More than one HA setup detected in config. Ignoring all but first.");

    const json& theEntry = theList->front();
    if (!theEntry.is_object()) return;
    const auto thePeerList = theEntry.find("peers");
    if (thePeerList == theEntry.end() || !thePeerList->is_array() || thePeerList->empty()) return;

    std::vector<rkKeaHAPeer> thePeers;
    thePeers.reserve(thePeerList->size());
    for (const json& theElement : *thePeerList) {
        if (!theElement.is_object() || !theElement.contains("url") || !theElement.contains("name")) continue;
        rkKeaHAPeer& thePeer = thePeers.emplace_back();
        thePeer.itsName = theElement.at("name").get<std::string>();
        thePeer.itsURL = theElement.at("url").get<std::string>();
        thePeer.itsRole = keaHARoleCode(theElement.value("role", std::string()));
        thePeer.itsState = kHAStateUnknown;
        thePeer.itsBasicAuthUser = theElement.value("basic-auth-user", std::string());
        thePeer.itsBasicAuthPassword = theElement.value("basic-auth-password", std::string());
    }
    // Kea refuses such a setup itself; taking it as no setup keeps the reader within what it has.
    if (!theEntry.contains("this-server-name") || !theEntry.contains("mode") || thePeers.size() < 2) {
        logText(0, "Incomplete HA setup in config (this-server-name, mode or two peers missing). Ignoring it.");
        return;
    }
    std::stable_sort(thePeers.begin(), thePeers.end(),
                     [](const rkKeaHAPeer& inFirst, const rkKeaHAPeer& inSecond) { return inFirst.itsRole < inSecond.itsRole; });

    rkKeaHAConfig theConfig;
    theConfig.itsThisServerIsPrimary =
        theEntry.at("this-server-name").get<std::string>() == thePeers.front().itsName && thePeers.front().isPrimary();
    if (const auto theName = theEntry.find("name"); theName != theEntry.end())
        theConfig.itsName = theName->get<std::string>();
    else
        theConfig.itsName = fmt::format("{}-{}", thePeers[0].itsName, thePeers[1].itsName);
    theConfig.itsMode = keaHAModeCode(theEntry.at("mode").get<std::string>());
    const auto theControl = theEntry.find("config-control");
    theConfig.itsUsesConfigDatabase =
        theControl != theEntry.end() && theControl->is_object() && theControl->contains("config-databases");
    if (!theConfig.itsThisServerIsPrimary) {
        const auto theOwn = std::find_if(thePeers.begin(), thePeers.end(),
                                         [&theEntry](const rkKeaHAPeer& inPeer) { return isThisServerPeer(theEntry, inPeer); });
        if (theOwn != thePeers.end()) std::swap(*theOwn, thePeers.front());
    }
    theConfig.itsPeers = std::move(thePeers);
    ioConfig = std::move(theConfig);
}
