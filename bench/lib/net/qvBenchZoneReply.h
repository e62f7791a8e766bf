#pragma once
// A reply the size of a 1M-record zone: name, type, TTL and data per record, as the zone replies
// carry them. The net library's encoding benchmark measures it, and other benchmarks run it
// beside their own as the reference.

#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvbench {

constexpr int kZoneReplyRecords = 1000000;

struct ZoneReplyRow {
    std::string name;
    std::string data;
};

inline const std::vector<ZoneReplyRow>& zoneReplyRows() {
    static const std::vector<ZoneReplyRow> theRows = [] {
        std::vector<ZoneReplyRow> r;
        r.reserve(kZoneReplyRecords);
        for (int i = 0; i < kZoneReplyRecords; ++i)
            r.push_back({"host-" + std::to_string(i) + ".example.com.",
                         i % 3 ? "10." + std::to_string(i >> 16 & 255) + "." + std::to_string(i >> 8 & 255) + "." +
                                     std::to_string(i & 255)
                               : "10\tmail-" + std::to_string(i) + ".example.com."});
        return r;
    }();
    return theRows;
}

inline void encodeZoneReply(qvNetWriter& ioWriter) {
    ioWriter.writeUInt32(kZoneReplyRecords);
    for (const ZoneReplyRow& r : zoneReplyRows()) {
        ioWriter.writeString(std::string_view(r.name));
        ioWriter.writeUInt16(1);
        ioWriter.writeUInt32(3600);
        ioWriter.writeString(std::string_view(r.data));
    }
}

// Reads every field of the reply; the sum keeps the reads from being optimised away.
inline std::size_t decodeZoneReply(const qvNetWriter& inEncoded) {
    qvNetReader r(inEncoded.data(), inEncoded.length());
    std::uint32_t theCount = r.readUInt32();
    std::size_t theSum = 0;
    while (theCount--) {
        const char* theName = r.getConstString();
        theSum += r.readUInt16() + r.readUInt32();
        const char* theData = r.getConstString();
        theSum += static_cast<unsigned char>(theName[0]) + static_cast<unsigned char>(theData[0]);
    }
    return theSum;
}

// The benchmark loops over the reply: encoding (the size of the reply in bytes) and decoding.
inline std::size_t runZoneReplyEncoding(benchmark::State& ioState) {
    zoneReplyRows();
    std::size_t theBytes = 0;
    for (auto _ : ioState) {
        qvDynamicNetWriter w;
        encodeZoneReply(w);
        theBytes = w.length();
        benchmark::DoNotOptimize(w.data());
    }
    ioState.SetBytesProcessed(static_cast<int64_t>(theBytes) * ioState.iterations());
    return theBytes;
}

inline void runZoneReplyDecoding(benchmark::State& ioState) {
    qvDynamicNetWriter w;
    encodeZoneReply(w);
    for (auto _ : ioState) benchmark::DoNotOptimize(decodeZoneReply(w));
    ioState.SetBytesProcessed(static_cast<int64_t>(w.length()) * ioState.iterations());
}

}  // namespace qvbench
