// The slot index against a multimap doing the same inserts and removals, with hashes from a
// small range so that values share hashes, runs of full slots merge and wrap around the end.

#include "dns/qvHashSlots.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

TEST(qvHashSlots, AgreesWithAMultimapThroughInsertsAndRemovals) {
    for (const std::uint32_t theHashes : {1u, 7u, 64u, 5000u}) {
        SCOPED_TRACE(theHashes);
        qvHashSlots<std::uint32_t> theSlots;
        std::multimap<std::uint32_t, std::uint32_t> theOracle;
        std::mt19937 theRandom(theHashes);
        std::uint32_t theNext = 1;
        for (int theStep = 0; theStep < 20000; ++theStep) {
            const std::uint32_t theHash = theRandom() % theHashes * 2654435761u;
            if (theOracle.empty() || theRandom() % 3 != 0) {
                theSlots.insert(theHash, theNext);
                theOracle.emplace(theHash, theNext++);
            } else {
                auto theVictim = theOracle.begin();
                std::advance(theVictim, theRandom() % theOracle.size());
                ASSERT_TRUE(theSlots.erase(theVictim->first, theVictim->second));
                theOracle.erase(theVictim);
            }
            ASSERT_EQ(theSlots.size(), theOracle.size());
        }
        // Every value is found under its hash and no other; removed ones are gone.
        for (std::uint32_t h = 0; h < theHashes; ++h) {
            const std::uint32_t theHash = h * 2654435761u;
            std::set<std::uint32_t> theExpected;
            for (auto [theFirst, theLast] = theOracle.equal_range(theHash); theFirst != theLast; ++theFirst)
                theExpected.insert(theFirst->second);
            std::set<std::uint32_t> theFound;
            theSlots.find(theHash, [&](std::uint32_t inValue) {
                theFound.insert(inValue);
                return false;
            });
            EXPECT_EQ(theFound, theExpected);
        }
        EXPECT_FALSE(theSlots.erase(12345u, theNext + 1));
        for (const auto& [theHash, theValue] : theOracle) ASSERT_TRUE(theSlots.erase(theHash, theValue));
        EXPECT_EQ(theSlots.size(), 0u);
        EXPECT_EQ(theSlots.find(0, [](std::uint32_t) { return true; }), 0u);
    }
}

// The comment and blank lines of a zone share one hash: however many there are, they take one
// slot, so that filing them and searching past them stays one probe; they are found in the order
// they came, and removing any of them keeps that order for the rest.
TEST(qvHashSlots, ValuesOfOneHashTakeOneSlotInTheirOrder) {
    constexpr std::uint32_t kShared = 0x811C9DC5u;
    constexpr std::uint32_t kValues = 100000;
    qvHashSlots<std::uint32_t> theSlots;
    for (std::uint32_t v = 1; v <= kValues; ++v) theSlots.insert(kShared, v);
    theSlots.insert(7u, kValues + 1);
    EXPECT_EQ(theSlots.size(), kValues + 1);
    EXPECT_LE(theSlots.slotCount(), 16u);
    const auto valuesOf = [&](std::uint32_t inHash) {
        std::vector<std::uint32_t> theValues;
        theSlots.find(inHash, [&](std::uint32_t inValue) {
            theValues.push_back(inValue);
            return false;
        });
        return theValues;
    };
    ASSERT_TRUE(theSlots.erase(kShared, 1));
    ASSERT_TRUE(theSlots.erase(kShared, kValues));
    ASSERT_TRUE(theSlots.erase(kShared, kValues / 2));
    EXPECT_FALSE(theSlots.erase(kShared, kValues / 2));
    EXPECT_FALSE(theSlots.erase(7u, 2));
    theSlots.insert(kShared, kValues + 2);
    std::vector<std::uint32_t> theExpected;
    for (std::uint32_t v = 2; v < kValues; ++v)
        if (v != kValues / 2) theExpected.push_back(v);
    theExpected.push_back(kValues + 2);
    EXPECT_EQ(valuesOf(kShared), theExpected);
    EXPECT_EQ(valuesOf(7u), std::vector<std::uint32_t>{kValues + 1});
    EXPECT_EQ(theSlots.find(kShared, [](std::uint32_t inValue) { return inValue > 3; }), 4u);
}
