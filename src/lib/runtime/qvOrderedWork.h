#pragma once
// Items worked on by a few threads and taken back in the order they were given. The reader of a
// large zone file and the zone writer hand out chunks of their work this way and use the results
// in file order, while the threads work on the chunks behind.

#include "foundation/qvAllocationMeter.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

template <typename Item>
class qvOrderedWork {
public:
    // Starts up to inThreads threads that run inWork(Item&) on each item given, one at a time,
    // in the order given; inWork must not throw. Threads that cannot be made are left out.
    template <typename Work>
    qvOrderedWork(unsigned inThreads, Work inWork) {
        try {
            itsThreads.reserve(inThreads);
            // What the threads hold is their maker's work.
            qvAllocationMeter* const theMeter = qvAllocationMeter::ofThisThread();
            for (unsigned i = 0; i < inThreads; ++i)
                itsThreads.emplace_back([this, inWork, theMeter]() {
                    const qvAllocationMeter::Scope theMeasure(theMeter);
                    run(inWork);
                });
        } catch (const std::exception&) {
            // The threads that started do the work.
        }
    }
    qvOrderedWork(const qvOrderedWork&) = delete;
    qvOrderedWork& operator=(const qvOrderedWork&) = delete;
    ~qvOrderedWork() { stop(); }

    // Whether any thread works: without one, nothing given is ever done.
    bool working() const { return !itsThreads.empty(); }
    bool empty() const { return itsItems.empty(); }
    std::size_t size() const { return itsItems.size(); }

    void push(std::unique_ptr<Item> inItem) {
        {
            std::lock_guard<std::mutex> theLock(itsMutex);
            itsItems.push_back(std::make_unique<Entry>(std::move(inItem)));
        }
        itsWork.notify_one();
    }

    // The first item once its work is done.
    Item& front() {
        Entry& theFront = *itsItems.front();
        std::unique_lock<std::mutex> theLock(itsMutex);
        itsDone.wait(theLock, [&]() { return theFront.itsDone; });
        return *theFront.itsItem;
    }

    // Takes the first item: one being worked on once its work is done, one not yet begun as
    // it is.
    std::unique_ptr<Item> pop() {
        std::unique_lock<std::mutex> theLock(itsMutex);
        Entry& theFront = *itsItems.front();
        itsDone.wait(theLock, [&]() { return !theFront.itsClaimed || theFront.itsDone; });
        std::unique_ptr<Item> theItem = std::move(theFront.itsItem);
        itsItems.pop_front();
        return theItem;
    }

    // Stops and joins the threads; they finish the item they work on, and the items left stay
    // for the caller to take.
    void stop() {
        {
            std::lock_guard<std::mutex> theLock(itsMutex);
            itsStop = true;
        }
        itsWork.notify_all();
        for (std::thread& theThread : itsThreads)
            if (theThread.joinable()) theThread.join();
    }

private:
    struct Entry {
        explicit Entry(std::unique_ptr<Item> inItem) : itsItem(std::move(inItem)) {}
        std::unique_ptr<Item> itsItem;
        bool itsClaimed = false;
        bool itsDone = false;
    };

    template <typename Work>
    void run(const Work& inWork) {
        for (;;) {
            Entry* theEntry = nullptr;
            {
                std::unique_lock<std::mutex> theLock(itsMutex);
                itsWork.wait(theLock, [&]() { return itsStop || (theEntry = firstUnclaimed()) != nullptr; });
                if (itsStop) return;
                theEntry->itsClaimed = true;
            }
            inWork(*theEntry->itsItem);
            {
                std::lock_guard<std::mutex> theLock(itsMutex);
                theEntry->itsDone = true;
            }
            itsDone.notify_all();
        }
    }

    // With the lock held.
    Entry* firstUnclaimed() const {
        for (const auto& theEntry : itsItems)
            if (!theEntry->itsClaimed) return theEntry.get();
        return nullptr;
    }

    std::deque<std::unique_ptr<Entry>> itsItems;
    std::mutex itsMutex;
    std::condition_variable itsWork;
    std::condition_variable itsDone;
    bool itsStop = false;
    std::vector<std::thread> itsThreads;
};
