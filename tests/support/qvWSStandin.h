#pragma once
// The DNS web-service stand-in (ws_standin.py) as a child process: an Akamai Edge DNS or an NS1
// API over HTTPS on 127.0.0.1 with a certificate of a throw-away CA, a second HTTPS listener that
// only records, and a plain-HTTP control port. Killed and reaped on destruction.

#include "support/qvHTTPStandin.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace qvtest {

class WSStandin {
public:
    // inService: "akamai" or "ns1"; inSettings is merged into the stand-in's settings.
    explicit WSStandin(const std::string& inService, const nlohmann::json& inSettings = nlohmann::json::object());
    ~WSStandin();
    WSStandin(const WSStandin&) = delete;
    WSStandin& operator=(const WSStandin&) = delete;

    // "localhost:port": the certificate names localhost only.
    std::string host() const { return "localhost:" + std::to_string(itsPort); }
    std::string otherHost() const { return "localhost:" + std::to_string(itsOtherPort); }
    std::uint16_t port() const { return itsPort; }
    std::string caFile() const { return itsPKI->caFile(); }
    nlohmann::json control(const std::string& inPath, const nlohmann::json& inBody = nullptr) const;
    nlohmann::json requests() const { return control("/requests"); }
    void clear() const { control("/clear", nlohmann::json::object()); }
    void reset() const { control("/reset", nlohmann::json::object()); }
    void config(const nlohmann::json& inSettings) const { control("/config", inSettings); }
    void script(const nlohmann::json& inReplies) const { control("/script", inReplies); }
    void seed(const nlohmann::json& inZone) const { control("/seed", inZone); }

private:
    std::unique_ptr<TestPKI> itsPKI;
    std::string itsDirectory;
    std::uint16_t itsPort = 0;
    std::uint16_t itsOtherPort = 0;
    std::uint16_t itsControlPort = 0;
    int itsPid = -1;
};

}  // namespace qvtest
