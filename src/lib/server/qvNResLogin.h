#pragma once
// Login: binds the daemon to one central server and sets the connection's timing. The first
// central server that logs in claims the daemon by storing its fingerprint as the preference
// "FingerPrint"; every later Login must present the same one. The claim is checked as soon as
// the Login arrives: the right fingerprint is answered at once, whatever others tried before from
// the same address; only the answer to a failed attempt waits, on the connection's timer, never
// past its "LoginDeadline".

#include "foundation/qvTimer.h"
#include "net/qvNetResponse.h"

#include <string>

class qvNResLogin : public qvNetResponse {
public:
    static constexpr std::uint16_t kType = 1;
    static constexpr std::uint16_t kErrorSetFingerprint = 1031;
    static constexpr std::uint16_t kErrorOtherCentral = 1035;
    static constexpr const char* kFingerprintKey = "FingerPrint";

    std::uint16_t getType() const override { return kType; }
    const char* getTypeName() const override { return "qvNOT_Login"; }
    const char* getName() const override { return "Login"; }
    bool requiresLogin() const override { return false; }
    std::uint16_t readFromNet(qvNetReader& inReader) override;
    void queueOutput() override;
    // While the answer to a failed attempt waits: the time left. The handler asks before it takes
    // the object up again, so the failure becomes the answer here once the time is over.
    std::uint32_t getRemainingWaitTime() override;

    static qvNetResponse* create(std::uint16_t inType);
    // Equal bytes and length, in a time that does not depend on where they differ.
    static bool sameFingerprint(const std::string& inStored, const std::string& inGiven);

private:
    // Looks the claim up and, when there is none, stores it: one step under the preference mutex.
    std::uint16_t checkClaim(const std::string& inFingerprint);

    // The failure held back, and for how long from the timer's start (0: none).
    qvErrorMessage itsHeldFailure;
    std::uint32_t itsAnswerDelay = 0;
    qvTimer itsAnswerTimer{0};
};
