// The process-wide lock of a cloud zone: one holder per zone of a provider, whatever the case
// of the key; the holder may take it again; a wait ends at its limit with 4630.

#include "tyCloudZoneLock.h"

#include "foundation/qvException.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>

namespace {

using namespace std::chrono_literals;

// The code a lock taken on another thread ends with, 0 when it is taken.
int codeOnAnotherThread(const char* inProvider, const char* inKey) {
    return std::async(std::launch::async,
                      [&] {
                          try {
                              const tyCloudZoneLock theLock(inProvider, inKey, "z.example.", 50ms);
                              return 0;
                          } catch (const qvException& e) {
                              return static_cast<int>(e.getCode());
                          }
                      })
        .get();
}

TEST(tyCloudZoneLock, OneHolderPerZone) {
    std::optional<tyCloudZoneLock> theHeld;
    theHeld.emplace("route53", "Z1ABC", "z.example.");
    {
        const tyCloudZoneLock theAgain("route53", "z1abc", "z.example.");  // the holder's own thread
    }
    EXPECT_EQ(codeOnAnotherThread("route53", "z1ABC"), 4630);
    EXPECT_EQ(codeOnAnotherThread("route53", "Z2"), 0);
    EXPECT_EQ(codeOnAnotherThread("azure", "Z1ABC"), 0);
    try {
        std::async(std::launch::async, [] { const tyCloudZoneLock theLock("route53", "Z1ABC", "z.example.", 50ms); }).get();
        ADD_FAILURE() << "the lock was taken twice";
    } catch (const qvException& e) {
        EXPECT_EQ(std::string(e.what()).rfind(
                      "Unable to lock zone \"z.example.\": another change of the zone did not end within ", 0),
                  0u)
            << e.what();
    }
    theHeld.reset();
    EXPECT_EQ(codeOnAnotherThread("route53", "Z1ABC"), 0);
}

}  // namespace
