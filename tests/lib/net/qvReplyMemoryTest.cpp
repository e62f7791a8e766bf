// What a running command is charged, and where: the work meter against accounts of its own.

#include "net/qvReplyMemory.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr std::uint64_t kMiB = 1u << 20;

// A command charged to a lane with a cap counts there no more than the cap, whatever it grows
// to; the rest counts in the overflow account, which also takes its reply when that is larger
// than the cap. Ending the work gives back exactly what it charged but the reply, which stays
// charged where it goes.
TEST(qvWorkMeter, ChargesItsLaneUpToTheCapAndTheRestToTheOverflow) {
    struct Case {
        const char* itsName;
        bool itsOverflow;
        std::uint64_t itsReply;
        bool itsReplyToOverflow;
    };
    for (const Case& theCase : {Case{"a small reply stays in the lane", true, kMiB, false},
                                Case{"a larger reply goes to the overflow", true, 2 * kMiB + 1, true},
                                Case{"without an overflow all stays", false, 8 * kMiB, false}}) {
        SCOPED_TRACE(theCase.itsName);
        auto theLane = std::make_shared<qvReplyAccount>();
        auto theOverflow = std::make_shared<qvReplyAccount>();
        qvWorkMeter theMeter;
        theMeter.start({theLane, theCase.itsOverflow ? theOverflow : nullptr, 2 * kMiB}, kMiB);
        EXPECT_EQ(theLane->held(), kMiB);
        {
            const qvAllocationMeter::Scope theScope(&theMeter);
            std::vector<std::unique_ptr<char[]>> theBlocks;
            for (int i = 0; i < 6; ++i) theBlocks.emplace_back(new char[kMiB]);
        }
        // The meter reports growth a mebibyte at a time.
        const std::uint64_t theCharged = theLane->held() + theOverflow->held();
        EXPECT_GE(theCharged, 5 * kMiB);
        EXPECT_EQ(theLane->held(), theCase.itsOverflow ? 2 * kMiB : theCharged);
        const std::shared_ptr<qvReplyAccount> theReply = theMeter.finish(theCase.itsReply);
        EXPECT_EQ(theReply, theCase.itsReplyToOverflow ? theOverflow : theLane);
        EXPECT_EQ(theLane->held(), theCase.itsReplyToOverflow ? 0 : theCase.itsReply);
        EXPECT_EQ(theOverflow->held(), theCase.itsReplyToOverflow ? theCase.itsReply : 0);
    }
}

// A part is counted apart and held by the whole as well; what the whole's children add stays
// out of the part.
TEST(qvReplyAccount, AWholeHoldsItsPartAndItsChildren) {
    qvReplyAccount thePart;
    qvReplyAccount theWhole(nullptr, &thePart);
    qvReplyAccount theSmall(&thePart);
    qvReplyAccount theLarge(&theWhole);
    theSmall.add(5);
    theLarge.add(7);
    EXPECT_EQ(thePart.held(), 5u);
    EXPECT_EQ(theWhole.held(), 12u);
    theSmall.add(-5);
    EXPECT_EQ(theWhole.held(), 7u);
    theLarge.add(-7);
    EXPECT_EQ(theWhole.held(), 0u);
}

}  // namespace
