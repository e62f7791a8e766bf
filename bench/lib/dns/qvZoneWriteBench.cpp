// Writing a large zone through the record line writer: the lines go straight into the stream's
// buffer, so the cost per record is the bytes themselves, not texts built per field.

#include "dns/qvRecordForms.h"
#include "dns/qvRecordTypes.h"
#include "dns/qvResourceRecord.h"

#include <benchmark/benchmark.h>

#include <array>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

// A stream buffer that counts what it is given and keeps nothing, like a fast disk.
class CountingBuffer : public std::streambuf {
public:
    // The whole 64 KiB array becomes the put area, so the stream copies into it without a virtual
    // call until it is full. Members are initialised before this body runs, so the array exists
    // although it is declared further down.
    CountingBuffer() { setp(itsBuffer.data(), itsBuffer.data() + itsBuffer.size()); }
    // Bytes of earlier fills plus those still in the put area. After 100,000 bytes itsTotal holds
    // 65,536 and the area the other 34,464.
    std::uint64_t total() const { return itsTotal + static_cast<std::uint64_t>(pptr() - pbase()); }

protected:
    int_type overflow(int_type inChar) override {
        // The fill must be counted before setp, which moves pptr back to the start and so forgets
        // how much was there.
        itsTotal += static_cast<std::uint64_t>(pptr() - pbase());
        setp(itsBuffer.data(), itsBuffer.data() + itsBuffer.size());
        // An eof argument means that there is no character to store: xsputn passes it just to
        // count and empty the area.
        if (!traits_type::eq_int_type(inChar, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(inChar);
            pbump(1);
        }
        // Must not be eof even when eof came in, because the stream would take that as a failed
        // write and stop accepting output.
        return traits_type::not_eof(inChar);
    }
    // Copies in pieces as large as the room left. With 30 bytes of room, a text of 100 goes in as
    // 30, then 70 after overflow has emptied the area.
    std::streamsize xsputn(const char* inData, std::streamsize inCount) override {
        std::streamsize theLeft = inCount;
        while (theLeft > 0) {
            std::streamsize theRoom = epptr() - pptr();
            if (theRoom == 0) {
                overflow(traits_type::eof());
                theRoom = epptr() - pptr();
            }
            const std::streamsize theChunk = std::min(theRoom, theLeft);
            traits_type::copy(pptr(), inData, static_cast<std::size_t>(theChunk));
            // pbump takes an int; a chunk is never larger than the 65,536 bytes of the area, so
            // the cast keeps its value.
            pbump(static_cast<int>(theChunk));
            inData += theChunk;
            theLeft -= theChunk;
        }
        return inCount;
    }

private:
    std::array<char, 1 << 16> itsBuffer{};
    std::uint64_t itsTotal = 0;
};

// A zone of mixed record types, relative names as a collection holds them.
const std::vector<qvResourceRecord>& zone(std::size_t inCount) {
    // Kept between calls, so repeated runs with the same count build the zone once. A call with
    // another count refills the same vector, which ends the use of references to its old records.
    static std::vector<qvResourceRecord> theZone;
    if (theZone.size() == inCount) return theZone;
    theZone.clear();
    theZone.reserve(inCount);
    for (std::size_t i = 0; i < inCount; ++i) {
        const std::string theName = "host" + std::to_string(i);
        switch (i % 8) {
        case 0:
        case 1:
        case 2:
            // The low 24 bits of the index become the last three octets: i = 70000 gives
            // 10.1.17.112.
            theZone.emplace_back(nullptr, theName, "3600", kARecord,
                                 "10." + std::to_string((i >> 16) & 255) + "." + std::to_string((i >> 8) & 255) +
                                     "." + std::to_string(i & 255));
            break;
        // The remainder has at most four decimal digits, so it fits one group of the address; the
        // addresses repeat after 9,999 indexes.
        case 3: theZone.emplace_back(nullptr, theName, "", kAAAARecord, "2001:db8::" + std::to_string(i % 9999)); break;
        case 4: theZone.emplace_back(nullptr, theName, "", kMXRecord, "10\tmail" + std::to_string(i % 100)); break;
        case 5: theZone.emplace_back(nullptr, theName, "", kCNAMERecord, "www.example.net."); break;
        case 6:
            theZone.emplace_back(nullptr, theName, "300", kTXTRecord, "v=spf1 ip4:10.0.0.0/8 -all\tsecond \"quoted\"",
                                 "generated", 0, true);
            break;
        default: theZone.emplace_back(nullptr, "_sip._tcp." + theName, "", kSRVRecord, "0\t5\t5060\tsip"); break;
        }
        // Multiples of 16 are also multiples of 8, so one record in sixteen gets an aging value,
        // and it is always an A record.
        if (i % 16 == 0) theZone.back().setAging(3600000u + static_cast<std::uint32_t>(i));
    }
    return theZone;
}

void BM_WriteZoneLines(benchmark::State& ioState) {
    const auto& theZone = zone(static_cast<std::size_t>(ioState.range(0)));
    std::uint64_t theBytes = 0;
    for (auto _ : ioState) {
        // A new buffer for each pass starts its count at zero, so total() is the size of one zone.
        CountingBuffer theBuffer;
        std::ostream theStream(&theBuffer);
        for (const qvResourceRecord& r : theZone) {
            writeLine(theStream, r, '\t', false, true, false);
            // Goes straight to the buffer, without the checks that the stream's own output
            // operators make for each call.
            theStream.rdbuf()->sputc('\n');
        }
        theBytes += theBuffer.total();
        benchmark::DoNotOptimize(theBytes);
    }
    ioState.SetItemsProcessed(static_cast<std::int64_t>(ioState.iterations()) * ioState.range(0));
    ioState.SetBytesProcessed(static_cast<std::int64_t>(theBytes));
}
BENCHMARK(BM_WriteZoneLines)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
