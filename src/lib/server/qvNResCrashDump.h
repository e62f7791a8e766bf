#pragma once
// CrashDump: writes a crash dump of the running daemon on demand and reports its path and time.

#include "net/qvNetResponse.h"

class qvNResCrashDump : public qvNetResponse {
public:
    static constexpr std::uint16_t kType = 14;

    std::uint16_t getType() const override { return kType; }
    const char* getTypeName() const override { return "qvNOT_CrashDump"; }
    const char* getName() const override { return "CrashDump"; }
    std::uint16_t readFromNet(qvNetReader& inReader) override;

    static qvNetResponse* create(std::uint16_t inType);

private:
    std::uint16_t fail(std::uint16_t inCode, const char* inText);
};
