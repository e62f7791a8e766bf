#pragma once
// A delegate for the registry's tests: it counts initialize, calls and its own destruction, can
// be told to fail or throw in initialize, to block in getScopeList until released, and records
// the option locations it is asked for; and delegates that keep their interface's defaults.

#include "cloud/IPAMDelegate.h"
#include "rkServerController.h"
#include "rkServerDelegate.h"

#include "foundation/qvException.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace rktest {

struct FakeCounters {
    std::atomic<int> initializeCalls{0};
    std::atomic<int> calls{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> settingsChanges{0};
};

// A gate a fake waits on: closed until opened, with a flag that the waiter has arrived.
class Gate {
public:
    void waitUntilOpen() {
        std::unique_lock<std::mutex> theLock(itsMutex);
        itsArrived = true;
        itsChanged.notify_all();
        itsChanged.wait(theLock, [&] { return itsOpen; });
    }
    bool waitArrived(int inLimitMs) {
        std::unique_lock<std::mutex> theLock(itsMutex);
        return itsChanged.wait_for(theLock, std::chrono::milliseconds(inLimitMs), [&] { return itsArrived; });
    }
    void open() {
        std::lock_guard<std::mutex> theLock(itsMutex);
        itsOpen = true;
        itsChanged.notify_all();
    }

private:
    std::mutex itsMutex;
    std::condition_variable itsChanged;
    bool itsArrived = false;
    bool itsOpen = false;
};

struct FakeBehaviour {
    enum class Init { succeed, fail, throwQv, throwOther } init = Init::succeed;
    std::shared_ptr<Gate> blockInitialize;
    std::shared_ptr<Gate> blockScopeList;
    // collectScopeErrors: 0 true with the entries, 1 false, 2 qvException, 3 std::runtime_error.
    int collect = 0;
    std::vector<rkScopeError> entries;
    bool throwInGetOptions = false;
    int throwInGetOptionsAfter = 0;
};

class FakeDelegate : public rkServerDelegate, public rkSettingsChangeListener {
public:
    FakeDelegate(const rkServerInfo& inInfo, std::shared_ptr<FakeCounters> inCounters, FakeBehaviour inBehaviour)
        : rkServerDelegate(inInfo), itsCounters(std::move(inCounters)), itsBehaviour(std::move(inBehaviour)) {}
    ~FakeDelegate() override { ++itsCounters->destroyed; }

    bool initialize() override {
        ++itsCounters->initializeCalls;
        if (itsBehaviour.blockInitialize) itsBehaviour.blockInitialize->waitUntilOpen();
        switch (itsBehaviour.init) {
            case FakeBehaviour::Init::fail: return false;
            case FakeBehaviour::Init::throwQv: throw qvException(1234, "device said no");
            case FakeBehaviour::Init::throwOther: throw std::runtime_error("other");
            default: return true;
        }
    }
    std::vector<rkScope> getScopeList() override {
        ++itsCounters->calls;
        if (itsBehaviour.blockScopeList) itsBehaviour.blockScopeList->waitUntilOpen();
        return {rkScope()};
    }
    std::vector<rkClientClass> getClientClasses(std::uint8_t) override {
        ++itsCounters->calls;
        rkClientClass theClass;
        theClass.itsName = "from-delegate";
        return {theClass};
    }
    qvDHCPOptionValueList getOptions(const rkOptionLocation& inLocation) override {
        ++itsCounters->calls;
        if (itsBehaviour.throwInGetOptions && static_cast<int>(locations.size()) >= itsBehaviour.throwInGetOptionsAfter)
            throw qvException(2049, "no options here");
        locations.push_back(inLocation);
        return {qvDHCPOptionValue{"::" + std::to_string(locations.size()), describe(inLocation), false}};
    }
    bool collectScopeErrors(rkScopeErrorResults& outResults) override {
        switch (itsBehaviour.collect) {
            case 1: return false;
            case 2: throw qvException(5380, "scope gone");
            case 3: throw std::runtime_error("broken");
            default: break;
        }
        for (const rkScopeError& theEntry : itsBehaviour.entries) {
            const auto theOld = outResults.find(theEntry.itsScopeAddress);
            rkScopeErrorList theList = theOld ? *theOld : rkScopeErrorList();
            theList.push_back(theEntry);
            outResults.set(theEntry.itsScopeAddress, std::make_shared<const rkScopeErrorList>(theList));
        }
        return true;
    }
    void systemSettingsChanged(const std::shared_ptr<const uloSystemSettings>& inNew,
                               const std::shared_ptr<const uloSystemSettings>& inPrevious) override {
        ++itsCounters->settingsChanges;
        lastNew = inNew;
        lastPrevious = inPrevious;
    }

    // The fields a level's location sets, for comparing walks.
    static std::string describe(const rkOptionLocation& inLocation) {
        std::string theText;
        if (inLocation.itsScopeRef.itsAddress.isSet()) theText += "scope ";
        if (!inLocation.itsGroupName.empty()) theText += "group=" + inLocation.itsGroupName + " ";
        if (!inLocation.itsPolicyName.empty()) theText += "policy=" + inLocation.itsPolicyName + " ";
        if (!inLocation.itsSuperscopeName.empty()) theText += "super=" + inLocation.itsSuperscopeName + " ";
        if (inLocation.itsPool.itsFrom.isSet()) theText += "pool ";
        if (!inLocation.itsReservation.itsName.empty()) theText += "reservation ";
        theText += "v" + std::to_string(inLocation.itsIPVersion);
        return theText;
    }

    std::vector<rkOptionLocation> locations;
    std::shared_ptr<const uloSystemSettings> lastNew;
    std::shared_ptr<const uloSystemSettings> lastPrevious;

private:
    std::shared_ptr<FakeCounters> itsCounters;
    FakeBehaviour itsBehaviour;
};

// A factory whose next delegates behave as told.
struct FakeFactory {
    std::shared_ptr<FakeCounters> counters = std::make_shared<FakeCounters>();
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<FakeBehaviour> next = std::make_shared<FakeBehaviour>();
    std::shared_ptr<std::vector<std::weak_ptr<FakeDelegate>>> made = std::make_shared<std::vector<std::weak_ptr<FakeDelegate>>>();

    rkServerController::DelegateFactory factory() {
        auto theCounters = counters;
        auto theMutex = mutex;
        auto theNext = next;
        auto theMade = made;
        return [=](const rkServerInfo& inInfo) {
            FakeBehaviour theBehaviour;
            {
                std::lock_guard<std::mutex> theLock(*theMutex);
                theBehaviour = *theNext;
            }
            auto theDelegate = std::make_shared<FakeDelegate>(inInfo, theCounters, theBehaviour);
            std::lock_guard<std::mutex> theLock(*theMutex);
            theMade->push_back(theDelegate);
            return std::static_pointer_cast<rkServerDelegate>(theDelegate);
        };
    }
    void behave(const FakeBehaviour& inBehaviour) {
        std::lock_guard<std::mutex> theLock(*mutex);
        *next = inBehaviour;
    }
};

// Delegates that keep every default of their interface: they start and replace nothing else.
class DefaultsDelegate : public rkServerDelegate {
public:
    using rkServerDelegate::rkServerDelegate;
    bool initialize() override { return true; }
};

class DefaultsCloudDelegate : public IPAMDelegate {
public:
    using IPAMDelegate::IPAMDelegate;
    bool initialize() override { return true; }
};

inline rkServerInfo serverRecord(DHCPServerType inType, const std::string& inName, const char* inAddress = nullptr) {
    rkServerInfo theInfo;
    theInfo.itsServerType = inType;
    theInfo.itsName = inName;
    if (inAddress) theInfo.itsAddress = qvIPv6(inAddress);
    const std::uint32_t kSubTypes[] = {0, 0, 30, 40, 50, 60};
    theInfo.itsServerSubType = kSubTypes[static_cast<std::uint32_t>(inType)];
    return theInfo;
}

}  // namespace rktest
