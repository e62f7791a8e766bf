#pragma once
// Connect: the protocol and version exchange that opens every connection. The reply is this
// daemon's version record; the request is empty or the client's option byte, which this daemon
// never allows.

#include "net/qvConnectInfo.h"
#include "net/qvNetResponse.h"

// This daemon's record: the claim (preference "FingerPrint"), platform, version, build, the
// identity texts and the update switch.
void fillLocalConnectInfo(qvConnectInfo& outInfo);

class qvNResConnect : public qvNetResponse {
public:
    static constexpr std::uint16_t kType = 2;

    qvNResConnect();

    std::uint16_t getType() const override { return kType; }
    const char* getTypeName() const override { return "qvNOT_Connect"; }
    const char* getName() const override { return "Connect"; }
    bool requiresLogin() const override { return false; }
    std::uint16_t readFromNet(qvNetReader& inReader) override;

    static qvNetResponse* create(std::uint16_t inType);

private:
    qvConnectInfo itsInfo;
};
