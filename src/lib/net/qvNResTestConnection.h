#pragma once
// TestConnection: an echo for measuring the connection. The request is an echo flag and a blob;
// the reply is the blob when the flag is set, else an empty blob.

#include "net/qvNetResponse.h"

class qvNResTestConnection : public qvThreadedNetResponse {
public:
    static constexpr std::uint16_t kType = 44;

    std::uint16_t getType() const override { return kType; }
    const char* getTypeName() const override { return "qvNOT_TestConnection"; }
    const char* getName() const override { return "TestConnection"; }
    std::uint16_t execute(qvNetReader& inReader) override;
    bool answersAtOnce() const override { return true; }

    static qvNetResponse* create(std::uint16_t inType);
};
