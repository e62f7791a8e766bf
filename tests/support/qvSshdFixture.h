#pragma once
// Debian's sshd for tests, with the router stand-in (ios_standin.py) as the forced command of a
// test user. sshd runs in a mount namespace of its own over bind-mounted copies of passwd,
// shadow and group that hold the test user, and a fresh /run: the machine's files never change.
// Password authentication only, on a free port of 127.0.0.1 and 127.0.0.2, with its own ed25519
// host key.

#include "support/qvNamedFixture.h"
#include "support/qvTestSupport.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace qvtest {

class SshdServer {
public:
    static constexpr const char* kUser = "iosuser";
    static constexpr const char* kPassword = "login-pw";

    // The login the stand-in accepts: the test user's name and password.
    explicit SshdServer(std::string inUser = kUser, std::string inPassword = kPassword);
    ~SshdServer();
    SshdServer(const SshdServer&) = delete;
    SshdServer& operator=(const SshdServer&) = delete;

    // The stand-in's device state ("knobs", "hostname", "domain", "pools", "excluded",
    // "bindings", "banners", "extra"); written by setState, read back by state.
    void setState(const nlohmann::json& inState);
    nlohmann::json state() const;
    // Each line the stand-in received, with the mode it was in, in order.
    nlohmann::json recordedLines() const;
    void clearRecord();

    bool start(std::string* outError = nullptr);
    void stop();

    std::uint16_t port() const { return itsPort; }
    // "ssh-ed25519 AAAA..." of the host key.
    std::string hostPublicKey() const;
    // A known-hosts file holding the given lines; its path.
    std::string writeKnownHosts(const std::string& inLines) const;
    // The lines that trust this server at both addresses.
    std::string knownHostsLine() const;
    const TempDir& dir() const { return itsDir; }
    std::string logText() const;

private:
    std::string itsUser;
    std::string itsPassword;
    TempDir itsDir;
    std::uint16_t itsPort = 0;
    BackgroundProcess itsProcess;
};

}  // namespace qvtest
