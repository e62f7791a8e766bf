// Frame throughput over loopback TCP: one thread writes 30000-byte chunks through a packet layer,
// another reads them through the peer's layer. Bytes are counted as payload bytes.

#include "net/qvNetPacketLayer.h"
#include "net/qvTCPEndpoint.h"

#include "runtime/qvThread.h"

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <netinet/in.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

constexpr std::uint32_t kChunk = 30000;

// Reads frames until the empty frame that ends the run.
class qvFrameReader : public qvThread {
public:
    explicit qvFrameReader(qvNetPacketLayer& inLayer) : qvThread(nullptr), itsLayer(inLayer) {}
    ~qvFrameReader() override { join(); }
    std::uint64_t itsBytes = 0;
    std::uint16_t itsResult = 0;

protected:
    void run() override {
        qvNetPacketBuffer theBuffer(kChunk + 10);
        for (;;) {
            std::uint32_t theSize = 0;
            itsResult = itsLayer.readFrame(theBuffer, theSize, qvNetPacketLayer::kNoLimit);
            if (itsResult != 0 || theSize == 0) return;
            itsBytes += theSize;
        }
    }

private:
    qvNetPacketLayer& itsLayer;
};

std::string chunkOf(bool inCompressible) {
    std::string theChunk;
    if (inCompressible) {
        // Zone data as it travels in replies: similar lines with varying names and addresses.
        for (unsigned i = 0; theChunk.size() < kChunk; ++i)
            theChunk += "host" + std::to_string(i) + ".example.com.\t3600\tIN\tA\t10.1." + std::to_string(i % 256) +
                        "." + std::to_string((i * 7) % 256) + "\n";
    } else {
        std::mt19937 theGenerator(42);
        theChunk.resize(kChunk);
        for (char& theByte : theChunk) theByte = static_cast<char>(theGenerator() & 0xFF);
    }
    theChunk.resize(kChunk);
    return theChunk;
}

void BM_FramesOverLoopback(benchmark::State& ioState, bool inCompression, bool inCompressible) {
    qvTCPEndpoint theListener(nullptr, 5000);
    if (theListener.startListen(0, qvIPv6("127.0.0.1")) != 0) {
        ioState.SkipWithError("cannot listen on 127.0.0.1");
        return;
    }
    sockaddr_in theAddress{};
    socklen_t theLength = sizeof theAddress;
    ::getsockname(theListener.getListenSockets().front(), reinterpret_cast<sockaddr*>(&theAddress), &theLength);
    auto* theClient = new qvTCPEndpoint(nullptr, 5000);
    qvNetPacketLayer theSender(theClient, inCompression);
    if (theClient->connect(qvIPv6("127.0.0.1"), ntohs(theAddress.sin_port)) != 0) {
        ioState.SkipWithError("cannot connect");
        return;
    }
    qvNetPacketLayer theReceiver(theListener.accept(), inCompression);
    if (!theReceiver.getEndpoint()) {
        ioState.SkipWithError("cannot accept");
        return;
    }
    qvFrameReader theReader(theReceiver);
    theReader.start();

    const std::string theChunk = chunkOf(inCompressible);
    qvNetPacketBuffer theBuffer(kChunk + 10);
    for (auto _ : ioState) {
        // Compression writes over the payload, so every frame starts from the chunk again.
        std::memcpy(theBuffer.payload(), theChunk.data(), kChunk);
        if (theSender.writeFrame(theBuffer, kChunk) != 0) {
            ioState.SkipWithError("writeFrame failed");
            break;
        }
    }
    theSender.writeFrame(theBuffer, 0);
    theReader.join();
    ioState.SetBytesProcessed(static_cast<std::int64_t>(ioState.iterations()) * kChunk);
}

BENCHMARK_CAPTURE(BM_FramesOverLoopback, plain_uncompressed, false, false)->UseRealTime();
BENCHMARK_CAPTURE(BM_FramesOverLoopback, plain_zone_text, false, true)->UseRealTime();
BENCHMARK_CAPTURE(BM_FramesOverLoopback, compressed_zone_text, true, true)->UseRealTime();
BENCHMARK_CAPTURE(BM_FramesOverLoopback, compression_abandoned_random, true, false)->UseRealTime();

}  // namespace
