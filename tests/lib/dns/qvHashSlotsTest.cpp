// The slot index against a multimap doing the same inserts and removals, with hashes from a
// small range so that values share hashes, runs of full slots merge and wrap around the end.

#include "dns/qvHashSlots.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>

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
