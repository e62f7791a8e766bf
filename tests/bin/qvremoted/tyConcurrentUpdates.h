#pragma once
// What the cloud delegate tests share for updates of one zone at once: writer i adds the one
// record inRecord(i) through delegate i modulo their count, each on its own thread.

#include "tyServerDelegate.h"

#include "foundation/qvException.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

inline void expectConcurrentAddsApplied(const std::vector<tyServerDelegate*>& inDelegates, const qvZoneIdentifier& inZone,
                                        int inWriters, const std::function<qvResourceRecord(int)>& inRecord) {
    std::vector<std::vector<tyFailedRecordChange>> theFailures(static_cast<std::size_t>(inWriters));
    std::vector<std::string> theErrors(static_cast<std::size_t>(inWriters));
    std::vector<std::thread> theThreads;
    for (int i = 0; i < inWriters; ++i)
        theThreads.emplace_back([&, i] {
            qvRecordChangeList theChanges;
            theChanges.addCreate(inRecord(i), -1, -1, -1);
            tyZoneModInfo theModInfo;
            bool theFailed = false;
            try {
                inDelegates[static_cast<std::size_t>(i) % inDelegates.size()]->updateZone(
                    inZone, theChanges, false, theModInfo, theFailed, theFailures[i]);
            } catch (const qvException& e) {
                theErrors[i] = e.what();
            }
        });
    for (std::thread& theThread : theThreads) theThread.join();
    for (int i = 0; i < inWriters; ++i) {
        EXPECT_EQ(theErrors[i], "") << "writer " << i;
        EXPECT_TRUE(theFailures[i].empty()) << "writer " << i;
    }
}

}  // namespace qvtest
