// Frame compression of two large replies as the connection handler sends them (chunks of 30000
// bytes behind a 6-byte header, each compressed on its own, sent plain unless that saves more
// than 25 %): the GetZone reply of a zone of 1,000,000 records and the GetAllLeases reply of
// 100,000 leases, written by the daemons' own encoders. Each is compressed with zlib (level 6,
// window bits 15, one stream reset per frame) and with libdeflate (the same zlib stream) in the
// same run; after the table, the time and the bytes on the wire of each beside zlib's. Every
// libdeflate frame is inflated with zlib and compared, as the peer reads it.

#include "dhcp/qvDHCPLeaseTypes.h"
#include "dns/qvRecordCollection.h"
#include "dns/qvRecordTypes.h"
#include "net/qvNetPacketLayer.h"
#include "net/qvNetWriter.h"

#include "lib/qvBenchMain.h"

#include <benchmark/benchmark.h>

#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kChunk = 30000;
constexpr std::uint32_t kHeader = 6;
constexpr int kLevel = 6;

std::string zoneReply() {
    qvRecordCollection theZone("big.test.");
    const std::string theOrigin = ".big.test.";
    for (std::uint32_t i = 0; i < 1000000; ++i) {
        const std::string theName = "h" + std::to_string(i) + theOrigin;
        const std::string theAddress = "10." + std::to_string((i >> 16) & 255) + "." + std::to_string((i >> 8) & 255) +
                                       "." + std::to_string(i & 255);
        switch (i % 10) {
            case 7:
                theZone.addRecord(qvResourceRecord(nullptr, theName, "", kAAAARecord,
                                                   "2001:db8::" + std::to_string(i % 65536)),
                                  kAnswerSection);
                break;
            case 8:
                theZone.addRecord(qvResourceRecord(nullptr, theName, "3600", kCNAMERecord,
                                                   "h" + std::to_string(i - 1) + theOrigin),
                                  kAnswerSection);
                break;
            case 9:
                theZone.addRecord(qvResourceRecord(nullptr, theName, "", kTXTRecord,
                                                   "\"v=spf1 ip4:" + theAddress + " -all\""),
                                  kAnswerSection);
                break;
            default:
                theZone.addRecord(qvResourceRecord(nullptr, theName, "", kARecord, theAddress), kAnswerSection);
        }
    }
    qvDynamicNetWriter theWriter;
    theWriter << theZone;
    return std::string(reinterpret_cast<const char*>(theWriter.data()), theWriter.length());
}

std::string leaseReply() {
    qvDynamicNetWriter theWriter;
    constexpr std::uint32_t kLeases = 100000;
    theWriter.writeUInt32(kLeases);
    for (std::uint32_t i = 0; i < kLeases; ++i) {
        rkLease theLease;
        theLease.itsIP = qvIPv6("10." + std::to_string((i >> 16) & 255) + "." + std::to_string((i >> 8) & 255) + "." +
                                std::to_string(i & 255));
        theLease.itsHostName = "client-" + std::to_string(i);
        theLease.itsExpires = "2027/01/" + std::to_string(10 + i % 18) + " " + std::to_string(i % 24) + ":" +
                              std::to_string(10 + i % 50) + ":" + std::to_string(10 + i % 49);
        theLease.itsState = i % 5 == 0 ? "free" : "active";
        char theMac[18];
        std::snprintf(theMac, sizeof theMac, "52:54:00:%02x:%02x:%02x", (i >> 16) & 255, (i >> 8) & 255, i & 255);
        theLease.itsClientIdentifier = qvReservationIdentifier::fromHardwareAddress(theMac);
        theWriter << theLease;
    }
    return std::string(reinterpret_cast<const char*>(theWriter.data()), theWriter.length());
}

// The frames' payloads: a header in front of each chunk of the reply.
std::vector<std::string> framesOf(const std::string& inReply) {
    std::vector<std::string> theFrames;
    for (std::size_t theStart = 0; theStart < inReply.size(); theStart += kChunk)
        theFrames.push_back(std::string(kHeader, '\x08') + inReply.substr(theStart, kChunk));
    return theFrames;
}

const std::map<std::string, std::vector<std::string>>& replies() {
    static const std::map<std::string, std::vector<std::string>> theReplies = {
        {"GetZone", framesOf(zoneReply())}, {"GetAllLeases", framesOf(leaseReply())}};
    return theReplies;
}

// Only a result that saves more than a quarter is sent compressed: no more room is offered.
std::size_t roomFor(std::size_t inSize) { return (75 * inSize - 1) / 100; }

struct Outcome {
    double itsSeconds = 0;
    std::uint64_t itsPlain = 0;
    std::uint64_t itsWire = 0;
};
std::map<std::pair<std::string, std::string>, Outcome> gOutcomes;

void record(benchmark::State& ioState, const std::string& inReply, const std::string& inCodec, std::uint64_t inPlain,
            std::uint64_t inWire) {
    Outcome& theOutcome = gOutcomes[{inReply, inCodec}];
    theOutcome.itsPlain = inPlain;
    theOutcome.itsWire = inWire;
    ioState.SetBytesProcessed(static_cast<std::int64_t>(ioState.iterations() * inPlain));
    ioState.counters["ratio"] = static_cast<double>(inWire) / static_cast<double>(inPlain);
}

void BM_Zlib(benchmark::State& ioState, const std::string& inReply) {
    const std::vector<std::string>& theFrames = replies().at(inReply);
    z_stream theStream{};
    if (deflateInit2(&theStream, kLevel, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::vector<std::uint8_t> theOut(kChunk + kHeader);
    std::uint64_t thePlain = 0;
    std::uint64_t theWire = 0;
    for (auto _ : ioState) {
        thePlain = theWire = 0;
        for (const std::string& theFrame : theFrames) {
            deflateReset(&theStream);
            theStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(theFrame.data()));
            theStream.avail_in = static_cast<uInt>(theFrame.size());
            theStream.next_out = theOut.data();
            theStream.avail_out = static_cast<uInt>(roomFor(theFrame.size()));
            const bool theFits = deflate(&theStream, Z_FINISH) == Z_STREAM_END;
            thePlain += theFrame.size();
            theWire += theFits ? theStream.total_out : theFrame.size();
        }
    }
    deflateEnd(&theStream);
    record(ioState, inReply, "zlib", thePlain, theWire);
}

void BM_Libdeflate(benchmark::State& ioState, const std::string& inReply) {
    const std::vector<std::string>& theFrames = replies().at(inReply);
    const int theLevel = static_cast<int>(ioState.range(0));
    libdeflate_compressor* theCompressor = libdeflate_alloc_compressor(theLevel);
    if (!theCompressor) throw std::runtime_error("libdeflate_alloc_compressor");
    std::vector<std::uint8_t> theOut(kChunk + kHeader);
    std::uint64_t thePlain = 0;
    std::uint64_t theWire = 0;
    for (auto _ : ioState) {
        thePlain = theWire = 0;
        for (const std::string& theFrame : theFrames) {
            const std::size_t theSize = libdeflate_zlib_compress(theCompressor, theFrame.data(), theFrame.size(),
                                                                 theOut.data(), roomFor(theFrame.size()));
            thePlain += theFrame.size();
            theWire += theSize ? theSize : theFrame.size();
        }
    }
    // What the peer reads: every stream inflates, with zlib, to the frame it was made of.
    std::vector<std::uint8_t> theBack(kChunk + kHeader);
    for (const std::string& theFrame : theFrames) {
        const std::size_t theSize = libdeflate_zlib_compress(theCompressor, theFrame.data(), theFrame.size(),
                                                             theOut.data(), roomFor(theFrame.size()));
        if (theSize == 0) continue;
        uLongf theLength = static_cast<uLongf>(theBack.size());
        if (uncompress(theBack.data(), &theLength, theOut.data(), static_cast<uLong>(theSize)) != Z_OK ||
            theLength != theFrame.size() || std::memcmp(theBack.data(), theFrame.data(), theLength) != 0) {
            ioState.SkipWithError("a libdeflate stream does not inflate to its frame with zlib");
            break;
        }
    }
    libdeflate_free_compressor(theCompressor);
    record(ioState, inReply, "libdeflate " + std::to_string(theLevel), thePlain, theWire);
}

// libdeflate at its level 6 and the two below it: its levels are not zlib's, and the lower
// ones trade bytes for time.
BENCHMARK_CAPTURE(BM_Zlib, GetZone, std::string("GetZone"))->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Libdeflate, GetZone, std::string("GetZone"))
    ->Arg(6)->Arg(5)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Zlib, GetAllLeases, std::string("GetAllLeases"))->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Libdeflate, GetAllLeases, std::string("GetAllLeases"))
    ->Arg(6)->Arg(5)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& inRuns) override {
        ConsoleReporter::ReportRuns(inRuns);
        for (const Run& theRun : inRuns) {
            const std::string theName = theRun.benchmark_name();
            const std::string theReply = theName.find("GetZone") != std::string::npos ? "GetZone" : "GetAllLeases";
            std::string theCodec = "zlib";
            if (theName.rfind("BM_Libdeflate", 0) == 0)
                theCodec = "libdeflate " + theName.substr(theName.find('/', theName.find(theReply)) + 1, 1);
            gOutcomes[{theReply, theCodec}].itsSeconds = theRun.GetAdjustedRealTime() / 1e3;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* theReply : {"GetZone", "GetAllLeases"}) {
            const Outcome& theZlib = gOutcomes[{theReply, "zlib"}];
            std::printf("%s reply of %.1f MB: zlib level 6 %.0f ms, %.2f MB on the wire (%.3f of it)\n", theReply,
                        static_cast<double>(theZlib.itsPlain) / 1e6, theZlib.itsSeconds * 1e3,
                        static_cast<double>(theZlib.itsWire) / 1e6,
                        static_cast<double>(theZlib.itsWire) / static_cast<double>(theZlib.itsPlain));
            for (const char* theLevel : {"6", "5", "4"}) {
                const Outcome& theOther = gOutcomes[{theReply, std::string("libdeflate ") + theLevel}];
                std::printf("  libdeflate level %s %.0f ms, %.2f MB: time / zlib's %.2f, bytes / zlib's %.3f\n", theLevel,
                            theOther.itsSeconds * 1e3, static_cast<double>(theOther.itsWire) / 1e6,
                            theOther.itsSeconds / theZlib.itsSeconds,
                            static_cast<double>(theOther.itsWire) / static_cast<double>(theZlib.itsWire));
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    return qvbench::runBenchmarks<RatioReporter>(argc, argv, [] { replies(); });
}
