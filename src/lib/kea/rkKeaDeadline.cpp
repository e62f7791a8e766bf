#include "kea/rkKeaDeadline.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

using kea::control::Deadline;

// The deadlines of the exchanges under way, by the time they pass. Started with the first one
// and stopped and joined when the process ends.
class DeadlineWatcher {
public:
    static DeadlineWatcher& instance() {
        static DeadlineWatcher theWatcher;
        return theWatcher;
    }

    void add(Deadline::Clock::time_point inEnd, qvSingleEvent* inEvent) {
        {
            const std::lock_guard theLock(itsMutex);
            itsPending.emplace(inEnd, inEvent);
        }
        itsChange.notify_one();
    }

    void remove(Deadline::Clock::time_point inEnd, qvSingleEvent* inEvent) {
        const std::lock_guard theLock(itsMutex);
        auto [theFirst, theLast] = itsPending.equal_range(inEnd);
        for (auto i = theFirst; i != theLast; ++i) {
            if (i->second != inEvent) continue;
            itsPending.erase(i);
            return;
        }
    }

private:
    DeadlineWatcher() : itsThread([this] { run(); }) {}
    ~DeadlineWatcher() {
        {
            const std::lock_guard theLock(itsMutex);
            itsStopping = true;
        }
        itsChange.notify_one();
        itsThread.join();
    }

    void run() {
        std::unique_lock theLock(itsMutex);
        while (!itsStopping) {
            if (itsPending.empty()) {
                itsChange.wait(theLock);
                continue;
            }
            const auto theFirst = itsPending.begin();
            // A copy: the wait reads the time again after waking, and by then the owner may
            // have removed the entry that held it.
            const Deadline::Clock::time_point theEnd = theFirst->first;
            if (theEnd > Deadline::Clock::now()) {
                itsChange.wait_until(theLock, theEnd);
                continue;
            }
            // Set under the lock: the owner's removal waits for it, so the event is still there.
            theFirst->second->set();
            itsPending.erase(theFirst);
        }
    }

    std::mutex itsMutex;
    std::condition_variable itsChange;
    std::multimap<Deadline::Clock::time_point, qvSingleEvent*> itsPending;
    bool itsStopping = false;
    std::thread itsThread;  // last: it runs on everything above
};

}  // namespace

kea::control::Deadline::Deadline(std::int32_t inMilliseconds)
    : itsMilliseconds(inMilliseconds), itsEnd(Clock::now() + std::chrono::milliseconds(inMilliseconds)) {
    DeadlineWatcher::instance().add(itsEnd, &itsEvent);
}

kea::control::Deadline::~Deadline() { DeadlineWatcher::instance().remove(itsEnd, &itsEvent); }
