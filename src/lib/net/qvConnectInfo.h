#pragma once
// The version record of the Connect exchange: protocol number, whether a central server already
// claimed the daemon, platform and version texts, build number, identity texts and flags.
// Older peers stop after field 5 or after field 11; reading takes what is there.

#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

#include <cstdint>
#include <string>

struct qvConnectInfo {
    static constexpr std::uint16_t kProtocolNumber = 9504;
    static constexpr std::uint8_t kKindCode = 12;
    static constexpr std::uint8_t kFormatMarker = 1;

    std::uint16_t protocol = kProtocolNumber;
    bool claimed = false;
    std::uint8_t kind = kKindCode;
    std::string platform;
    std::uint8_t format = kFormatMarker;
    std::string version;
    bool updatable = true;
    std::uint32_t buildNumber = 0;
    bool notReady = false;
    std::string identity;
    bool optionFlag = false;
    std::string serverGUID;

    void write(qvNetWriter& outWriter) const;
    void read(qvNetReader& inReader);
};
