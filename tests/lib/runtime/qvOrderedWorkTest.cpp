#include "runtime/qvOrderedWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

struct Item {
    int itsValue = 0;
    int itsResult = 0;
};

// Items come back in the order given with their work done, an item taken while a thread works
// on it once that work is done, and what is left after a stop stays for the caller in order.
TEST(OrderedWork, GivesItemsBackInOrderAndWorkedOn) {
    std::atomic<int> theStarted{-1};
    qvOrderedWork<Item> theWork(3, [&](Item& ioItem) {
        theStarted = ioItem.itsValue;
        // Later items finish first; item 100 is slow, so that it is taken while it is worked on.
        const int theWait = ioItem.itsValue == 100 ? 20000 : (7 - ioItem.itsValue % 8) * 200;
        std::this_thread::sleep_for(std::chrono::microseconds(theWait));
        ioItem.itsResult = ioItem.itsValue * 2;
    });
    ASSERT_TRUE(theWork.working());
    for (int i = 0; i < 40; ++i) theWork.push(std::make_unique<Item>(Item{i, 0}));
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(theWork.front().itsValue, i);
        EXPECT_EQ(theWork.front().itsResult, 2 * i);
        EXPECT_EQ(theWork.pop()->itsValue, i);
    }

    theWork.push(std::make_unique<Item>(Item{100, 0}));
    while (theStarted != 100) std::this_thread::yield();
    EXPECT_EQ(theWork.pop()->itsResult, 200);

    for (int i = 0; i < 20; ++i) theWork.push(std::make_unique<Item>(Item{i, 0}));
    theWork.stop();
    for (int i = 0; !theWork.empty(); ++i) {
        const std::unique_ptr<Item> theItem = theWork.pop();
        EXPECT_EQ(theItem->itsValue, i);
        EXPECT_TRUE(theItem->itsResult == 0 || theItem->itsResult == 2 * i);
    }
}

}  // namespace
