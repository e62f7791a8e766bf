#include "tyCloudZoneLock.h"

#include "foundation/qvException.h"
#include "foundation/qvStringUtils.h"
#include "runtime/qvEvent.h"
#include "runtime/qvThread.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

struct tyCloudZoneLock::Entry {
    std::mutex itsMutex;
    std::condition_variable itsReleased;
    std::thread::id itsOwner;
    int itsDepth = 0;
    // How many lock objects name the entry, counted under the table's mutex.
    int itsUsers = 0;
};

namespace {

// A stop request is looked for this often while a change waits for its zone.
constexpr std::chrono::milliseconds kStopCheck{50};

struct Table {
    std::mutex itsMutex;
    std::map<std::string, std::shared_ptr<tyCloudZoneLock::Entry>> itsEntries;
};

Table& table() {
    static Table theTable;
    return theTable;
}

void release(const std::string& inKey, const std::shared_ptr<tyCloudZoneLock::Entry>& inEntry) {
    Table& theTable = table();
    std::lock_guard<std::mutex> theGuard(theTable.itsMutex);
    if (--inEntry->itsUsers == 0) theTable.itsEntries.erase(inKey);
}

}  // namespace

tyCloudZoneLock::tyCloudZoneLock(std::string_view inProvider, std::string_view inZoneKey, const std::string& inDisplayName,
                                 std::chrono::milliseconds inWaitLimit)
    : itsKey(std::string(inProvider) + '\n' + qvStringUtils::toLower(std::string(inZoneKey))) {
    {
        Table& theTable = table();
        std::lock_guard<std::mutex> theGuard(theTable.itsMutex);
        std::shared_ptr<Entry>& theEntry = theTable.itsEntries[itsKey];
        if (!theEntry) theEntry = std::make_shared<Entry>();
        ++theEntry->itsUsers;
        itsEntry = theEntry;
    }
    const std::thread::id theSelf = std::this_thread::get_id();
    qvThread* const theThread = qvThread::getCurrentThread();
    qvEvent* const theStop = theThread ? theThread->getStopEvent() : nullptr;
    const auto theDeadline = std::chrono::steady_clock::now() + inWaitLimit;
    std::unique_lock<std::mutex> theGuard(itsEntry->itsMutex);
    while (itsEntry->itsDepth > 0 && itsEntry->itsOwner != theSelf) {
        const auto theNow = std::chrono::steady_clock::now();
        const bool theStopped = theStop && theStop->isSet();
        if (theStopped || theNow >= theDeadline) {
            theGuard.unlock();
            release(itsKey, itsEntry);
            if (theStopped) throw qvException(257);
            throw qvException(4630, "Unable to lock zone \"$z\": another change of the zone did not end within $t seconds.",
                              'z', inDisplayName, 't',
                              std::to_string(std::chrono::ceil<std::chrono::seconds>(inWaitLimit).count()));
        }
        itsEntry->itsReleased.wait_for(theGuard,
                                       std::min<std::chrono::steady_clock::duration>(kStopCheck, theDeadline - theNow));
    }
    itsEntry->itsOwner = theSelf;
    ++itsEntry->itsDepth;
}

tyCloudZoneLock::~tyCloudZoneLock() {
    {
        std::lock_guard<std::mutex> theGuard(itsEntry->itsMutex);
        if (--itsEntry->itsDepth == 0) itsEntry->itsOwner = std::thread::id();
    }
    itsEntry->itsReleased.notify_all();
    release(itsKey, itsEntry);
}

void waitBeforeCloudReplay(int inAttempt) {
    qvThread* const theThread = qvThread::getCurrentThread();
    qvEvent* const theStop = theThread ? theThread->getStopEvent() : nullptr;
    qvThread::waitForEvent(100 << std::min(inAttempt - 1, 4), theStop);
    if (theStop && theStop->isSet()) throw qvException(257);
}
