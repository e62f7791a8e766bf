#include "net/qvNetResponse.h"

#include "foundation/qvException.h"
#include "runtime/qvEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <condition_variable>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// As a daemon does at shutdown, the suite ends the parked response threads before the process
// exits: each took up OpenSSL's per-thread state to clear its errors, which OpenSSL tears down at
// exit under any thread still running.
class EndParkedThreads : public ::testing::Environment {
public:
    void TearDown() override { qvResponseThread::endParkedThreads(); }
};
[[maybe_unused]] ::testing::Environment* const gEndParkedThreads =
    ::testing::AddGlobalTestEnvironment(new EndParkedThreads);

class RecordingHandler : public qvNetObjectHandlerLink {
public:
    void objectChanged(qvNetObject* inObject) override {
        std::lock_guard theLock(itsMutex);
        itsChanged = inObject;
        itsCondition.notify_all();
    }
    std::string getClientDescription() const override { return "127.0.0.1:5000"; }
    qvNetObject* waitChanged() {
        std::unique_lock theLock(itsMutex);
        itsCondition.wait_for(theLock, std::chrono::seconds(10), [&] { return itsChanged != nullptr; });
        return itsChanged;
    }

private:
    std::mutex itsMutex;
    std::condition_variable itsCondition;
    qvNetObject* itsChanged = nullptr;
};

// A plain response that echoes its request's text and counts its decodes.
class EchoResponse : public qvNetResponse {
public:
    std::uint16_t getType() const override { return 42; }
    const char* getName() const override { return "Echo"; }
    std::uint16_t readFromNet(qvNetReader& inReader) override {
        ++itsDecodes;
        itsWriter.writeString(std::string(inReader.getConstString()));
        return 0;
    }
    int itsDecodes = 0;
    bool payloadEmpty() const { return itsPayload.empty(); }
};

std::uint32_t feed(qvNetObject& inObject, const std::string& inBytes, bool inIsLast) {
    ++inObject.itsReceivedChunks;
    return inObject.receiveData(reinterpret_cast<const std::uint8_t*>(inBytes.data()),
                                static_cast<std::uint32_t>(inBytes.size()), inIsLast);
}

TEST(qvNetResponse, TwoChunkRequestDecodesOnceFromTheJoinedPayload) {
    EchoResponse r;
    EXPECT_EQ(feed(r, "hel", false), 0u);
    EXPECT_EQ(r.itsDecodes, 0);
    EXPECT_EQ(feed(r, std::string("lo") + '\0', true), 0u);
    EXPECT_EQ(r.itsDecodes, 1);
    EXPECT_TRUE(r.payloadEmpty());
    EXPECT_EQ(r.getSendState(), qvNetObject::kOutputReady);
    EXPECT_EQ(r.getPendingSize(), 6u);

    // Output in chunks, isLast exactly on the call that empties it.
    std::uint8_t theBuffer[16];
    std::uint16_t theError = 1;
    bool theLast = true;
    EXPECT_EQ(r.readOutputChunk(theBuffer, 4, theError, theLast), 4u);
    EXPECT_FALSE(theLast);
    EXPECT_EQ(theError, 0);
    EXPECT_EQ(r.readOutputChunk(theBuffer, 4, theError, theLast), 2u);
    EXPECT_TRUE(theLast);
    EXPECT_EQ(r.getSendState(), qvNetObject::kAllSent);
}

TEST(qvNetResponse, StatesCallbackAndWaitTime) {
    static int theFinished;
    theFinished = 0;
    auto* r = new EchoResponse;
    r->setCompletionCallback([](qvNetObject* inObject) {
        ++theFinished;
        deleteNetObject(inObject);
    });
    r->setState(qvNetObject::kDelayed);
    EXPECT_EQ(r->getSendState(), qvNetObject::kOutputReady);
    const std::uint32_t theWait = r->getRemainingWaitTime();
    EXPECT_GT(theWait, 400u);
    EXPECT_LE(theWait, 500u);
    r->itsErrorMessage.setErrorValue(7);
    EXPECT_FALSE(r->succeeded());
    r->setState(qvNetObject::kDone);  // deletes it
    EXPECT_EQ(theFinished, 1);
}

// A threaded command whose body the test chooses.
class ThreadedCommand : public qvThreadedNetResponse {
public:
    enum class Body { readField, throwQv, storeCodeThenThrow, waitForStop };
    explicit ThreadedCommand(Body inBody) : itsBody(inBody) {}
    ~ThreadedCommand() override { itsRefId = 0; }
    std::uint16_t getType() const override { return 43; }
    const char* getName() const override { return "Threaded"; }
    std::uint16_t execute(qvNetReader& inReader) override {
        switch (itsBody) {
            case Body::readField:
                itsWriter.writeUInt32(inReader.readUInt32() + 1);
                return 0;
            case Body::throwQv:
                throw qvException(1234, "failed $f", 'f', "x");
            case Body::storeCodeThenThrow:
                setError(99, "mine");
                throw qvException(1234, "other");
            case Body::waitForStop:
                while (!needsToStop()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return 0;
        }
        return 0;
    }

private:
    Body itsBody;
};

TEST(qvThreadedNetResponse, ExecutesOnItsThreadAndReportsErrors) {
    struct Case {
        ThreadedCommand::Body body;
        std::string request;
        std::uint16_t code;
        const char* text;
    };
    const Case theCases[] = {
        {ThreadedCommand::Body::readField, std::string("\0\0\0\x29", 4), 0, ""},
        {ThreadedCommand::Body::readField, std::string(), 261, "qvNetReader::getData"},
        {ThreadedCommand::Body::throwQv, std::string(), 1234, "failed x."},
        {ThreadedCommand::Body::storeCodeThenThrow, std::string(), 99, "mine."},
    };
    for (const auto& c : theCases) {
        RecordingHandler theHandler;
        ThreadedCommand theCommand(c.body);
        theCommand.setHandler(&theHandler);
        EXPECT_EQ(feed(theCommand, c.request, true), 0u);
        ASSERT_EQ(theHandler.waitChanged(), &theCommand);
        EXPECT_EQ(theCommand.itsErrorMessage.getErrorValue(), c.code);
        EXPECT_EQ(theCommand.getSendState(), qvNetObject::kOutputReady);
        if (c.code == 0) {
            EXPECT_EQ(theCommand.getPendingSize(), 4u);
            std::uint8_t theBytes[4];
            std::uint16_t theError;
            bool theLast;
            theCommand.readOutputChunk(theBytes, 4, theError, theLast);
            EXPECT_EQ(theBytes[3], 0x2a);
        } else {
            EXPECT_NE(theCommand.itsErrorMessage.text().find(c.text), std::string::npos)
                << theCommand.itsErrorMessage.text();
        }
    }
}

// A command whose own member is used until its thread sees the stop.
class MemberUsingCommand : public ThreadedCommand {
public:
    MemberUsingCommand() : ThreadedCommand(Body::waitForStop) {}
    ~MemberUsingCommand() override { itsAlive = false; }
    std::uint16_t execute(qvNetReader& inReader) override {
        const std::uint16_t theResult = ThreadedCommand::execute(inReader);
        itsSeenAlive = itsAlive.load();
        return theResult;
    }
    std::atomic<bool> itsAlive{true};
    static inline std::atomic<bool> itsSeenAlive{false};
};

TEST(qvThreadedNetResponse, DeletingARunningCommandStopsItBeforeItsMembersGo) {
    RecordingHandler theHandler;
    auto* theCommand = new MemberUsingCommand;
    theCommand->setHandler(&theHandler);
    feed(*theCommand, "", true);
    MemberUsingCommand::itsSeenAlive = false;
    deleteNetObject(theCommand);
    EXPECT_TRUE(MemberUsingCommand::itsSeenAlive.load());
}

// Deleting goes through deleteNetObject: the thread is stopped and joined while the derived
// command is still whole, since its body may be running on it.
TEST(qvThreadedNetResponse, DeletingStopsARunningCommand) {
    RecordingHandler theHandler;
    auto* theCommand = new ThreadedCommand(ThreadedCommand::Body::waitForStop);
    theCommand->setHandler(&theHandler);
    feed(*theCommand, "", true);
    ASSERT_NE(theCommand->getStopEvent(), nullptr);
    deleteNetObject(theCommand);  // must not hang
}

std::size_t openDescriptors() {
    std::size_t theCount = 0;
    for ([[maybe_unused]] const auto& theEntry : std::filesystem::directory_iterator("/proc/self/fd")) ++theCount;
    return theCount;
}

// A thread that ends while the command it ran has not been deleted stays until the command lets
// go of it: the command's deletion still looks at its thread. The thread's nudge pipe tells
// whether the thread object exists.
TEST(qvThreadedNetResponse, AnEndedThreadStaysWhileItsCommandRefersToIt) {
    qvResponseThread::endParkedThreads();
    RecordingHandler theHandler;
    auto* theCommand = new ThreadedCommand(ThreadedCommand::Body::readField);
    theCommand->setHandler(&theHandler);
    feed(*theCommand, std::string("\0\0\0\x29", 4), true);
    ASSERT_EQ(theHandler.waitChanged(), theCommand);
    const std::size_t theOpen = openDescriptors();
    qvResponseThread::endParkedThreads();
    EXPECT_EQ(openDescriptors(), theOpen);
    deleteNetObject(theCommand);
    qvResponseThread::endParkedThreads();
    EXPECT_EQ(openDescriptors(), theOpen - 2);
}

}  // namespace
