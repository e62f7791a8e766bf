#include "net/qvEndpointLineIO.h"

#include "foundation/qvTimer.h"
#include "net/qvNetEndpoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace {

// An endpoint over scripted input chunks and a record of what was sent. When the script runs
// dry it behaves like a silent peer: it waits out the time-out it is given and reports 258
// (with no limit it reports 257 rather than hang the test).
class ScriptedEndpoint : public qvNetEndpoint {
public:
    explicit ScriptedEndpoint(std::int32_t inTimeout) : qvNetEndpoint(nullptr, inTimeout) {}

    void feed(const std::string& inChunk) { itsInput.push_back(inChunk); }
    const std::string& sent() const { return itsSent; }
    const std::vector<std::int32_t>& silentTimeouts() const { return itsSilentTimeouts; }

    std::uint16_t connect(const qvIPv6&, std::uint16_t) override { return 517; }
    std::uint16_t connectToHost(const char*, std::uint16_t) override { return 517; }
    std::uint16_t startListen(std::uint16_t, const qvIPv6&) override { return 517; }
    qvNetEndpoint* accept() override { return nullptr; }
    std::uint16_t close() override { return 0; }
    bool isOpen() const override { return true; }
    qvNetEndpoint* newEndpoint(qvEvent*, std::int32_t) override { return nullptr; }

    std::uint16_t netWrite(const void* inData, std::uint32_t inLength) override {
        itsSent.append(static_cast<const char*>(inData), inLength);
        return 0;
    }
    std::uint16_t netRead(void* outBuffer, std::uint32_t& ioLength) override {
        if (itsInput.empty()) {
            itsSilentTimeouts.push_back(itsTimeout);
            ioLength = 0;
            if (itsTimeout < 0) return 257;
            std::this_thread::sleep_for(std::chrono::milliseconds(itsTimeout));
            return 258;
        }
        std::string& theChunk = itsInput.front();
        const std::uint32_t theCount = std::min<std::uint32_t>(ioLength, static_cast<std::uint32_t>(theChunk.size()));
        std::memcpy(outBuffer, theChunk.data(), theCount);
        theChunk.erase(0, theCount);
        if (theChunk.empty()) itsInput.pop_front();
        ioLength = theCount;
        return 0;
    }

private:
    std::deque<std::string> itsInput;
    std::string itsSent;
    std::vector<std::int32_t> itsSilentTimeouts;
};

TEST(qvEndpointLineIO, ValuesAreBigEndian) {
    ScriptedEndpoint theEndpoint(1000);
    EXPECT_EQ(qvEndpointLineIO::writeUInt16(theEndpoint, 0x1234), 0);
    EXPECT_EQ(qvEndpointLineIO::writeInt16(theEndpoint, -2), 0);
    EXPECT_EQ(qvEndpointLineIO::writeInt32(theEndpoint, -2), 0);
    EXPECT_EQ(qvEndpointLineIO::writeUInt32(theEndpoint, 0x01020304), 0);
    ASSERT_EQ(theEndpoint.flush(), 0);
    EXPECT_EQ(theEndpoint.sent(), std::string("\x12\x34\xFF\xFE\xFF\xFF\xFF\xFE\x01\x02\x03\x04", 12));

    theEndpoint.feed(theEndpoint.sent());
    std::uint16_t theU16 = 0;
    std::int16_t theI16 = 0;
    std::int32_t theI32 = 0;
    std::uint32_t theU32 = 0;
    EXPECT_EQ(qvEndpointLineIO::readUInt16(theEndpoint, theU16), 0);
    EXPECT_EQ(qvEndpointLineIO::readInt16(theEndpoint, theI16), 0);
    EXPECT_EQ(qvEndpointLineIO::readInt32(theEndpoint, theI32), 0);
    EXPECT_EQ(qvEndpointLineIO::readUInt32(theEndpoint, theU32), 0);
    EXPECT_EQ(theU16, 0x1234);
    EXPECT_EQ(theI16, -2);
    EXPECT_EQ(theI32, -2);
    EXPECT_EQ(theU32, 0x01020304u);

    // A value cut short reports the read's code.
    ScriptedEndpoint theShort(20);
    theShort.feed("\x01");
    EXPECT_EQ(qvEndpointLineIO::readUInt32(theShort, theU32), 258);
}

TEST(qvEndpointLineIO, TextsAndLines) {
    ScriptedEndpoint theEndpoint(1000);
    EXPECT_EQ(qvEndpointLineIO::writeLine(theEndpoint, ""), 0);
    EXPECT_EQ(qvEndpointLineIO::writeString(theEndpoint, "abc", true), 0);
    EXPECT_EQ(qvEndpointLineIO::writeString(theEndpoint, "de", false), 0);
    EXPECT_EQ(qvEndpointLineIO::writeLine(theEndpoint, "Host: x"), 0);
    ASSERT_EQ(theEndpoint.flush(), 0);
    EXPECT_EQ(theEndpoint.sent(), std::string("\r\nabc\0deHost: x\r\n", 17));
}

TEST(qvEndpointLineIO, ReadLineCases) {
    struct Case {
        std::vector<std::string> input;
        std::uint32_t capacity;
        std::uint16_t result;
        bool complete;
        std::string line;
        std::string next;  // what a following line read finds ("" when nothing is left)
    };
    const Case kCases[] = {
        {{"HTTP/1.1 200 OK\r\n"}, 100, 0, true, "HTTP/1.1 200 OK", ""},
        {{"HTTP/1.", "1 200 ", "OK\r", "\n", "next\n"}, 100, 0, true, "HTTP/1.1 200 OK", "next"},
        {{"\r\n"}, 100, 0, true, "", ""},
        {{"a\rb\r\n"}, 100, 0, true, "ab", ""},
        // The buffer fills: three letters and the terminator; the fourth letter is lost.
        {{"abcdef\n"}, 4, 0, false, "abc", "ef"},
        {{"abc\n"}, 4, 0, true, "abc", ""},
        {{"x\n"}, 1, 0, false, "", ""},
    };
    for (const Case& theCase : kCases) {
        ScriptedEndpoint theEndpoint(200);
        for (const std::string& theChunk : theCase.input) theEndpoint.feed(theChunk);
        std::vector<char> theBuffer(theCase.capacity + 8, 'Z');
        std::uint32_t theLength = theCase.capacity;
        bool theComplete = !theCase.complete;
        EXPECT_EQ(qvEndpointLineIO::readLine(theEndpoint, theBuffer.data(), theLength, theComplete), theCase.result);
        EXPECT_EQ(theComplete, theCase.complete) << theCase.line;
        EXPECT_EQ(theLength, theCase.line.size());
        EXPECT_EQ(std::string(theBuffer.data()), theCase.line);
        EXPECT_EQ(theEndpoint.getTimeout(), 200);
        if (!theCase.next.empty()) {
            char theNext[100];
            std::uint32_t theNextLength = sizeof theNext;
            qvEndpointLineIO::readLine(theEndpoint, theNext, theNextLength, theComplete);
            EXPECT_EQ(std::string(theNext), theCase.next);
        }
    }
}

TEST(qvEndpointLineIO, PartialLineThenSilenceTimesOutInTotal) {
    ScriptedEndpoint theEndpoint(300);
    theEndpoint.feed("HTTP/1.1 2");
    char theBuffer[100];
    std::uint32_t theLength = sizeof theBuffer;
    bool theComplete = true;
    const qvTimer theTimer;
    EXPECT_EQ(qvEndpointLineIO::readLine(theEndpoint, theBuffer, theLength, theComplete), 258);
    EXPECT_GE(theTimer.elapsed(), 250u);
    EXPECT_LT(theTimer.elapsed(), 2000u);
    EXPECT_FALSE(theComplete);
    EXPECT_EQ(theLength, 10u);
    EXPECT_STREQ(theBuffer, "HTTP/1.1 2");
    EXPECT_EQ(theEndpoint.getTimeout(), 300);
    // The silent read got what was left of the line's time-out, never more, never below 0.
    ASSERT_FALSE(theEndpoint.silentTimeouts().empty());
    for (const std::int32_t theTimeout : theEndpoint.silentTimeouts()) {
        EXPECT_GE(theTimeout, 0);
        EXPECT_LE(theTimeout, 300);
    }

    // No limit stays no limit.
    ScriptedEndpoint theUnlimited(-1);
    theUnlimited.feed("abc");
    theLength = sizeof theBuffer;
    EXPECT_EQ(qvEndpointLineIO::readLine(theUnlimited, theBuffer, theLength, theComplete), 257);
    EXPECT_EQ(theUnlimited.silentTimeouts(), std::vector<std::int32_t>{-1});
    EXPECT_STREQ(theBuffer, "abc");
    EXPECT_EQ(theUnlimited.getTimeout(), -1);
}

}  // namespace
