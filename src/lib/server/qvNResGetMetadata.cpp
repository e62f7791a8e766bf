#include "server/qvNResGetMetadata.h"

#include "foundation/qvLog.h"
#include "foundation/qvPlatform.h"
#include "foundation/qvVersionData.h"
#include "net/qvConnectInfo.h"
#include "server/qvProcess.h"
#include "server/qvServer.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace {

// What does not depend on the daemon; every execution fills its own copy.
const nlohmann::json& metadataTemplate() {
    static const nlohmann::json kTemplate = {
        {"apiBase", "/api/v1"},
        {"apiSpec", "/openapi.json"},
        {"description", "Pondra"},
        {"name", "Pondra"},
        {"platform", {{"arch", "x86_64"}, {"container", false}}},
        {"status", "healthy"},
    };
    return kTemplate;
}

std::string lowered(std::string inText) {
    std::transform(inText.begin(), inText.end(), inText.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return inText;
}

}  // namespace

std::string qvNResGetMetadata::typeOfDaemon(const std::string& inDisplayName) {
    static constexpr std::array<std::pair<const char*, const char*>, 5> kTypes = {{
        {"dns", "dns"}, {"dhcp", "dhcp"}, {"updater", "updater"}, {"central", "central"}, {"web", "webService"}}};
    const std::string theName = lowered(inDisplayName);
    for (const auto& [theWord, theType] : kTypes)
        if (theName.find(theWord) != std::string::npos) return theType;
    return "unknown";
}

std::uint16_t qvNResGetMetadata::execute(qvNetReader& inReader) {
    logRequest();
    QV_ASSERT(inReader.good() && (inReader.count() == inReader.size()));
    nlohmann::json theDocument = metadataTemplate();
    theDocument["version"] = getVersionString();
    theDocument["protocol"] =
        fmt::format("{:x}.{:x}", qvConnectInfo::kProtocolNumber >> 8, qvConnectInfo::kProtocolNumber & 0xFF);
    theDocument["build"] = getShortCommitId();
    const qvProcess* theProcess = qvProcess::instance();
    theDocument["type"] = typeOfDaemon(theProcess ? theProcess->getDisplayName() : std::string());
    qvServer* theServer = qvServer::serverInstance();
    theDocument["uid"] = theServer ? theServer->getPreferenceGUID() : std::string();
    theDocument["updatable"] = qvServer::isUpdatable();
    theDocument["platform"]["os"] = getPlatformText();
    theDocument["platform"]["uid"] = theServer ? theServer->loadServerGUID() : std::string();
    itsWriter.clear();
    itsWriter.writeJson(theDocument);
    return 0;
}

qvNetResponse* qvNResGetMetadata::create(std::uint16_t /*inType*/) { return new qvNResGetMetadata; }
