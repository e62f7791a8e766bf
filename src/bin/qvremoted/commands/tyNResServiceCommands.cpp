#include "commands/tyNResServiceCommands.h"

#include "tyPreferenceAccess.h"
#include "tyServerController.h"

#include "dns/qvRecordCollection.h"
#include "dns/qvRecordTypes.h"
#include "dns/qvZoneTransferrer.h"
#include "foundation/qvLog.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"
#include "settings/orvoDNSNetForms.h"

#include <fmt/format.h>

#include <array>

namespace {

constexpr std::int32_t kRunning = 1;
constexpr std::int32_t kDown = 2;
constexpr std::uint16_t kProbeFailed = 1281;
constexpr const char* kHealthCheckZoneKey = "ServiceHealthCheckZone";

// Generic and the clouds: their delegate's answer stands, nothing listens on port 53 for them.
constexpr std::array<std::int32_t, 5> kUnprobedTypes = {5, 6, 7, 8, 10};

bool isUnprobedType(std::int32_t inType) {
    for (const std::int32_t theType : kUnprobedTypes)
        if (theType == inType) return true;
    return false;
}

std::string absoluteZone(std::string inZone) {
    if (inZone.empty() || inZone.back() != '.') inZone += '.';
    return inZone;
}

// The preference as the file holds it now; the root zone when it cannot be read.
std::string healthCheckZone() {
    std::string theZone;
    readDaemonPreferences(
        [&](const qvProperties& inPreferences) { theZone = inPreferences.getString(kHealthCheckZoneKey); });
    return theZone.empty() ? std::string(".") : theZone;
}

// The status of a server whose delegate says it runs: down when it answers neither the NS query
// for a zone it serves nor the one for the health-check zone.
std::int32_t probedStatus(std::uint32_t inServerID, const tyServerInfo& inInfo) {
    if (isUnprobedType(inInfo.serverType)) return kRunning;
    const std::string theAddress = inInfo.queryAddress.toString(true);
    qvZoneTransferrer theTransferrer(inInfo.queryAddress, tyNResGetServiceStatus::kProbePort,
                                     tyNResGetServiceStatus::kProbeTimeout);
    tyZone theFirst;
    if (tyServerController::instance().getFirstZone(inServerID, theFirst)) {
        const std::string theZone = absoluteZone(theFirst.getZoneID().name());
        if (tyNResGetServiceStatus::probeService(theTransferrer, theZone, false)) return kRunning;
        logText(1, fmt::format("Server listening on \"{}\" failed to answer a non-recursive NS query for random zone : "
                               "\"{}\".",
                               theAddress, theZone));
    }
    const std::string theZone = absoluteZone(healthCheckZone());
    if (tyNResGetServiceStatus::probeService(theTransferrer, theZone, false)) return kRunning;
    logText(1, fmt::format("Server listening on \"{}\" failed to answer a NS query for zone: \"{}\". Assumed to be "
                           "offline.",
                           theAddress, theZone));
    return kDown;
}

}  // namespace

bool tyNResGetServiceStatus::probeService(qvZoneTransferrer& inTransferrer, const std::string& inZone,
                                          bool inRecursion) {
    try {
        for (int theAttempt = 0; theAttempt < kProbeAttempts; ++theAttempt) {
            qvRecordCollection theAnswer;
            if (inTransferrer.query(inZone, kNSRecord, inRecursion ? 1 : 0, theAnswer)) return true;
            const qvErrorMessage& theError = inTransferrer.getLastError();
            const qvErrorCode theCode = theError.getErrorValue();
            // A DNS answer, however bad, comes from a running server.
            if (theCode >= 2305 && theCode <= 2311) {
                logText(6, fmt::format("Server answered: \"{}\". Assumed alive, but might be incorrectly configured",
                                       theError.text()));
                return true;
            }
        }
    } catch (const std::exception&) {
    }
    return false;
}

std::uint16_t tyNResGetServiceStatus::execute(qvNetReader& inReader) {
    const auto [theServerID] = readRequest<std::uint32_t>(inReader);
    std::int32_t theStatus = controller().getServiceStatus(theServerID);
    const tyServerInfo theInfo = fetch<tyServerInfo>(&tyServerController::getServerInfo, theServerID, qvOut);
    if (theStatus == kRunning) theStatus = probedStatus(theServerID, theInfo);
    itsWriter.writeInt32(theStatus);
    return 0;
}

std::uint16_t tyNResSetServiceStatus::execute(qvNetReader& inReader) {
    const auto [theServerID, theStatus] = readRequest<std::uint32_t, std::uint32_t>(inReader);
    controller().setServiceStatus(theServerID, static_cast<std::int32_t>(theStatus));
    itsWriter.clear();
    return 0;
}

std::uint16_t tyNResProbeDNSServer::execute(qvNetReader& inReader) {
    const auto [theName] = readRequest<std::string>(inReader);
    tyServerInfo theInfo;
    std::uint32_t theStatus = 0;
    std::uint16_t theResult = 0;
    if (!controller().probeDNSServer(theName, theInfo, theStatus)) {
        theStatus = 0xFFFFFFFFu;
        theResult = kProbeFailed;
    }
    itsWriter << theInfo;
    itsWriter.writeUInt32(theStatus);
    return theResult;
}
