#include "isc/isc_lease_parser.h"

#include "dhcp/qvReservationIdentifier.h"
#include "foundation/qvDescriptor.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringAddress.h"
#include "foundation/qvStringUtils.h"
#include "isc/rkISCDHCPServerDelegateCommon.h"
#include "net/qvNetWriter.h"
#include "parser/qvISCParser.h"
#include "runtime/qvMemMutex.h"

#include <boost/iostreams/device/mapped_file.hpp>

#include <arpa/inet.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string>
#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>

namespace {

constexpr const char* kOpenFailed = "Error opening file \"$f\".";
constexpr const char* kNoHardware = "00:00:00:00:00:00";

bool isBlank(char inChar) { return inChar == ' ' || inChar == '\t'; }

std::string_view trimReturn(std::string_view inText) {
    while (!inText.empty() && inText.back() == '\r') inText.remove_suffix(1);
    return inText;
}

std::string_view trim(std::string_view inText) {
    while (!inText.empty() && isBlank(inText.front())) inText.remove_prefix(1);
    while (!inText.empty() && isBlank(inText.back())) inText.remove_suffix(1);
    return inText;
}

template <typename Word>
Word wordAt(const char* inBytes) {
    Word theWord;
    std::memcpy(&theWord, inBytes, sizeof theWord);
    return theWord;
}

// The first byte of [inFrom, inTo) that is inByte, or inTo; eight at a time, inline: the texts
// searched are a few words long, shorter than a library call is worth.
const char* firstOf(const char* inFrom, const char* inTo, char inByte) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    const std::uint64_t theSought = kOnes * static_cast<unsigned char>(inByte);
    const char* p = inFrom;
    // The lowest zero byte of a word is its first in memory only on a little-endian machine.
    for (; std::endian::native == std::endian::little && inTo - p >= 8; p += 8) {
        const std::uint64_t theWord = wordAt<std::uint64_t>(p) ^ theSought;
        // A high bit for each zero byte, exact up to the first one, which is all that is used.
        const std::uint64_t theZeros = (theWord - kOnes) & ~theWord & kHighs;
        if (theZeros != 0) return p + __builtin_ctzll(theZeros) / 8;
    }
    while (p < inTo && *p != inByte) ++p;
    return p;
}

// The text after the prefix up to the first ";" or the end of the line, trimmed.
std::string_view valueOf(std::string_view inLine, std::size_t inPrefix) {
    const std::string_view theValue = inLine.substr(inPrefix);
    const char* const theEnd = firstOf(theValue.data(), theValue.data() + theValue.size(), ';');
    return trim(theValue.substr(0, static_cast<std::size_t>(theEnd - theValue.data())));
}

std::string_view unquoted(std::string_view inValue) {
    if (inValue.size() >= 2 && inValue.front() == '"' && inValue.back() == '"') return inValue.substr(1, inValue.size() - 2);
    return inValue;
}

// Inlined into every caller, where the prefix is known: a few word loads and comparisons, with
// no call to a library comparison that the compiler may or may not expand.
[[gnu::always_inline]] inline bool startsWith(std::string_view inText, std::string_view inPrefix) {
    const std::size_t theSize = inPrefix.size();
    if (inText.size() < theSize) return false;
    const char* const a = inText.data();
    const char* const b = inPrefix.data();
    if (theSize >= 8) {
        for (std::size_t i = 0; i + 8 <= theSize; i += 8)
            if (wordAt<std::uint64_t>(a + i) != wordAt<std::uint64_t>(b + i)) return false;
        return wordAt<std::uint64_t>(a + theSize - 8) == wordAt<std::uint64_t>(b + theSize - 8);
    }
    if (theSize >= 4)
        return wordAt<std::uint32_t>(a) == wordAt<std::uint32_t>(b) &&
               wordAt<std::uint32_t>(a + theSize - 4) == wordAt<std::uint32_t>(b + theSize - 4);
    for (std::size_t i = 0; i < theSize; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

constexpr std::string_view kLease = "lease ";
constexpr std::string_view kHostName = "client-hostname ";
constexpr std::string_view kHardware = "hardware ethernet ";
constexpr std::string_view kBinding = "binding state ";
constexpr std::string_view kEnds = "ends ";
constexpr std::string_view kReserved = "set vakt-reserved ";

// The line feeds, and all bytes that count inside a block (line feeds, quotes, '#', braces), of
// 64 readable bytes as bits.
using MarkClassifier = void (*)(const char* inBytes, std::uint64_t& outLineFeeds, std::uint64_t& outMarks);

void classifyBytes(const char* inBytes, std::size_t inCount, std::uint64_t& outLineFeeds, std::uint64_t& outMarks) {
    std::uint64_t theLineFeeds = 0;
    std::uint64_t theMarks = 0;
    for (std::size_t i = 0; i < inCount; ++i) {
        const char c = inBytes[i];
        const std::uint64_t theBit = std::uint64_t(1) << i;
        if (c == '\n') theLineFeeds |= theBit;
        if (c == '\n' || c == '"' || c == '#' || c == '{' || c == '}') theMarks |= theBit;
    }
    outLineFeeds = theLineFeeds;
    outMarks = theMarks;
}

#if defined(__x86_64__)
void classifySSE2(const char* inBytes, std::uint64_t& outLineFeeds, std::uint64_t& outMarks) {
    std::uint64_t theLineFeeds = 0;
    std::uint64_t theMarks = 0;
    for (std::size_t i = 0; i < 64; i += 16) {
        const __m128i theBytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inBytes + i));
        const __m128i theFeeds = _mm_cmpeq_epi8(theBytes, _mm_set1_epi8('\n'));
        const __m128i theAll = theFeeds | _mm_cmpeq_epi8(theBytes, _mm_set1_epi8('"')) |
                               _mm_cmpeq_epi8(theBytes, _mm_set1_epi8('#')) |
                               _mm_cmpeq_epi8(theBytes, _mm_set1_epi8('{')) | _mm_cmpeq_epi8(theBytes, _mm_set1_epi8('}'));
        theLineFeeds |= std::uint64_t(static_cast<unsigned>(_mm_movemask_epi8(theFeeds))) << i;
        theMarks |= std::uint64_t(static_cast<unsigned>(_mm_movemask_epi8(theAll))) << i;
    }
    outLineFeeds = theLineFeeds;
    outMarks = theMarks;
}

[[gnu::target("avx2")]] void classifyAVX2(const char* inBytes, std::uint64_t& outLineFeeds, std::uint64_t& outMarks) {
    std::uint64_t theLineFeeds = 0;
    std::uint64_t theMarks = 0;
    for (std::size_t i = 0; i < 64; i += 32) {
        const __m256i theBytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inBytes + i));
        const __m256i theFeeds = _mm256_cmpeq_epi8(theBytes, _mm256_set1_epi8('\n'));
        const __m256i theAll = theFeeds | _mm256_cmpeq_epi8(theBytes, _mm256_set1_epi8('"')) |
                               _mm256_cmpeq_epi8(theBytes, _mm256_set1_epi8('#')) |
                               _mm256_cmpeq_epi8(theBytes, _mm256_set1_epi8('{')) |
                               _mm256_cmpeq_epi8(theBytes, _mm256_set1_epi8('}'));
        theLineFeeds |= std::uint64_t(static_cast<std::uint32_t>(_mm256_movemask_epi8(theFeeds))) << i;
        theMarks |= std::uint64_t(static_cast<std::uint32_t>(_mm256_movemask_epi8(theAll))) << i;
    }
    outLineFeeds = theLineFeeds;
    outMarks = theMarks;
}

const MarkClassifier kClassify = __builtin_cpu_supports("avx2") ? classifyAVX2 : classifySSE2;
#else
const MarkClassifier kClassify = [](const char* inBytes, std::uint64_t& outLineFeeds, std::uint64_t& outMarks) {
    classifyBytes(inBytes, 64, outLineFeeds, outMarks);
};
#endif

// Where the marks lie in 64 bytes of the text at a time. The scan of a large lease file is
// mostly the search for them, line after line: each window of bytes is classified once,
// whatever number of lines and searches it serves, and a search within it is a shift and a
// count of zeros.
class MarkWindow {
public:
    // Marks at or behind inTo are never found; the bytes up to inReadable may be read in blocks.
    MarkWindow(const char* inTo, const char* inReadable) : itsTo(inTo), itsReadable(inReadable), itsBase(inTo) {}

    // The first mark at or after p (inTo when there is none), and whether it is a line feed.
    [[gnu::always_inline]] const char* mark(const char* p, bool& outLineFeed) {
        for (;;) {
            // Unsigned: a p before the window is as far out as one behind it.
            std::size_t theOffset = static_cast<std::size_t>(p - itsBase);
            if (theOffset >= kSize) {
                if (p >= itsTo) {
                    outLineFeed = false;
                    return itsTo;
                }
                load(p);
                theOffset = 0;
            }
            const std::uint64_t theBits = itsMarks >> theOffset;
            if (theBits != 0) {
                const int theFound = __builtin_ctzll(theBits);
                outLineFeed = ((itsLineFeeds >> theOffset) >> theFound) & 1;
                return p + theFound;
            }
            p = itsBase + kSize;
        }
    }
    const char* mark(const char* p) {
        bool theLineFeed = false;
        return mark(p, theLineFeed);
    }
    // The first line feed at or after p, or inTo.
    const char* lineFeed(const char* p) {
        for (;;) {
            bool theLineFeed = false;
            p = mark(p, theLineFeed);
            if (theLineFeed || p == itsTo) return p;
            ++p;
        }
    }
    // The first quote or line feed at or after p, or inTo: where a string's piece on its line ends.
    const char* stringMark(const char* p) {
        for (;;) {
            bool theLineFeed = false;
            p = mark(p, theLineFeed);
            if (theLineFeed || p == itsTo || *p == '"') return p;
            ++p;
        }
    }

private:
    static constexpr std::size_t kSize = 64;

    void load(const char* inBase) {
        itsBase = inBase;
        if (static_cast<std::size_t>(itsTo - inBase) >= kSize) {
            kClassify(inBase, itsLineFeeds, itsMarks);
            return;
        }
        // The last bytes: nothing at or behind the end counts.
        const std::size_t theLeft = static_cast<std::size_t>(itsTo - inBase);
        if (static_cast<std::size_t>(itsReadable - inBase) >= kSize)
            kClassify(inBase, itsLineFeeds, itsMarks);
        else
            classifyBytes(inBase, theLeft, itsLineFeeds, itsMarks);
        const std::uint64_t theKept = (std::uint64_t(1) << theLeft) - 1;
        itsLineFeeds &= theKept;
        itsMarks &= theKept;
    }

    const char* itsTo;
    const char* itsReadable;
    const char* itsBase;
    std::uint64_t itsLineFeeds = 0;
    std::uint64_t itsMarks = 0;
};

// Follows dhcpd.leases line by line: the depth of braces outside strings and comments, and
// whether a top-level statement is open. A lease declaration so ends at its closing brace, and
// every other top-level statement or block (host, failover peer state, server-duid,
// authoring-byte-order ...) is passed over whole. The handler hears of a declaration's first
// line, of each line directly inside it, and of its end (closed by its brace, or not); a line
// it gets is without its line feed.
template <typename Handler>
class LeaseLines {
public:
    explicit LeaseLines(Handler& ioHandler) : itsHandler(ioHandler) {}

    // Reads the lines of [inFrom, inTo), each ended by a line feed (inTo lies just behind one),
    // in one pass; the bytes up to inReadable may be read in blocks. inAtRest hears of every
    // line start, and of inTo, at which the reading is at rest.
    template <typename AtRest>
    void read(const char* inFrom, const char* inTo, const char* inReadable, AtRest&& inAtRest) {
        MarkWindow theMarks(inTo, inReadable);
        const char* p = inFrom;
        while (p < inTo) {
            if (atRest()) {
                inAtRest(p);
                p = skipBlanks(p, inTo);
                if (startsWith(std::string_view(p, static_cast<std::size_t>(inTo - p)), kLease)) {
                    itsInLease = true;
                    if (const char* const theNext = leaseOpens(p, inTo, theMarks)) {
                        p = theNext;
                        continue;
                    }
                    itsHandler.leaseBegins(lineFrom(p, p, theMarks));
                }
                p = count(p, inTo, theMarks);
                continue;
            }
            // A string's next line, and a top-level statement's: a ";" may end the latter.
            if (itsInString || itsDepth == 0) {
                p = count(skipBlanks(p, inTo), inTo, theMarks);
                continue;
            }
            if (itsInLease && itsDepth == 1) {
                p = leaseLines(p, inTo, theMarks);
                continue;
            }
            const char* theMark = nullptr;
            p = otherLines(p, inTo, theMarks, theMark);
            if (theMark == inTo) break;
            p = count(theMark, inTo, theMarks);
        }
        if (atRest()) inAtRest(inTo);
    }
    // Between two top-level statements: reading may start afresh on the next line.
    bool atRest() const { return itsDepth == 0 && !itsInString && !itsOpen; }
    // Inside a lease declaration's own braces, not in a block or string of it.
    bool directlyInLease() const { return itsInLease && itsDepth == 1 && !itsInString; }

private:
    static const char* skipBlanks(const char* p, const char* inTo) {
        // dhcpd indents by two blanks: taken at once, the loop below sees its last byte only.
        if (inTo - p > 2 && p[0] == ' ' && p[1] == ' ') p += 2;
        while (p < inTo && isBlank(*p)) ++p;
        return p;
    }
    // The line that starts at inLine, searched for its end from inFrom on.
    static std::string_view lineFrom(const char* inLine, const char* inFrom, MarkWindow& ioMarks) {
        return std::string_view(inLine, static_cast<std::size_t>(ioMarks.lineFeed(inFrom) - inLine));
    }
    // The same, where the window must stay where it is: the line is counted from inFrom next.
    static std::string_view lineOf(const char* inLine, const char* inFrom, const char* inTo) {
        const void* const theEnd = std::memchr(inFrom, '\n', static_cast<std::size_t>(inTo - inFrom));
        return std::string_view(inLine, static_cast<std::size_t>((theEnd ? static_cast<const char*>(theEnd) : inTo) - inLine));
    }
    static bool onlyBlanks(const char* inFrom, const char* inTo) {
        for (const char* p = inFrom; p < inTo; ++p)
            if (*p != ' ' && *p != '\t' && *p != '\r') return false;
        return true;
    }

    // The first line of a declaration as dhcpd writes it, "lease A {" with no other mark and no
    // ";" on it: the handler hears of it and the block is open; where the next line starts.
    // Null for any other form, which is counted byte by byte.
    const char* leaseOpens(const char* inLine, const char* inTo, MarkWindow& ioMarks) {
        bool theLineFeed = false;
        const char* const theBrace = ioMarks.mark(inLine + kLease.size(), theLineFeed);
        if (theBrace == inTo || *theBrace != '{' || firstOf(inLine + kLease.size(), theBrace, ';') != theBrace)
            return nullptr;
        const char* const theEnd = ioMarks.mark(theBrace + 1, theLineFeed);
        if (!theLineFeed) return nullptr;
        itsHandler.leaseBegins(std::string_view(inLine, static_cast<std::size_t>(theEnd - inLine)));
        itsDepth = 1;
        itsOpen = true;
        return theEnd + 1;
    }

    // The lines directly inside a lease declaration, most lines of the file: a line that holds
    // nothing but words and whole strings costs the search for its marks, and the handler hears
    // of it once its end is found; so does the closing brace on a line of its own. Returns where
    // the next line starts once the reading is no longer directly inside the declaration, or
    // behind a line with a comment, another brace or more behind the closing one, which is
    // counted mark by mark.
    const char* leaseLines(const char* p, const char* inTo, MarkWindow& ioMarks) {
        for (;;) {
            p = skipBlanks(p, inTo);
            bool theLineFeed = false;
            const char* theMark = ioMarks.mark(p, theLineFeed);
            while (!theLineFeed && theMark != inTo && *theMark == '"') {
                itsInString = true;
                theMark = stringEnd(theMark + 1, inTo, ioMarks);
                if (itsInString) {
                    // The string goes on on the next line; theMark lies behind the line feed.
                    itsHandler.leaseLine(std::string_view(p, static_cast<std::size_t>(theMark - 1 - p)));
                    return theMark;
                }
                theMark = ioMarks.mark(theMark, theLineFeed);
            }
            if (theLineFeed) {
                itsHandler.leaseLine(std::string_view(p, static_cast<std::size_t>(theMark - p)));
                p = theMark + 1;
                continue;
            }
            if (theMark == inTo) return inTo;
            if (*theMark == '}') {
                const char* const theEnd = ioMarks.mark(theMark + 1, theLineFeed);
                if (theLineFeed && onlyBlanks(theMark + 1, theEnd)) {
                    itsHandler.leaseLine(std::string_view(p, static_cast<std::size_t>(theEnd - p)));
                    itsDepth = 0;
                    end(true);
                    return theEnd + 1;
                }
            }
            itsHandler.leaseLine(lineOf(p, theMark, inTo));
            return count(theMark, inTo, ioMarks);
        }
    }
    // The lines inside any other block, which nobody hears of: the start of the first line that
    // holds a string, comment or brace (behind its blanks), with that mark in outMark (inTo when
    // the lines end first).
    static const char* otherLines(const char* p, const char* inTo, MarkWindow& ioMarks, const char*& outMark) {
        for (;;) {
            p = skipBlanks(p, inTo);
            const char* const theMark = ioMarks.mark(p);
            if (theMark == inTo || *theMark != '\n') {
                outMark = theMark;
                return p;
            }
            p = theMark + 1;
        }
    }

    void end(bool inClosed) {
        if (itsInLease) itsHandler.leaseEnds(inClosed);
        itsInLease = false;
        itsOpen = false;
    }

    // Counts the rest of the line; where the next line starts.
    const char* count(const char* p, const char* inTo, MarkWindow& ioMarks) {
        while (p < inTo) {
            if (itsInString) {
                p = stringEnd(p, inTo, ioMarks);
                // The line ended inside the string, which goes on on the next one.
                if (itsInString) return p;
                continue;
            }
            if (itsDepth > 0) {
                // Inside a block only strings, comments and braces count.
                p = ioMarks.mark(p);
                if (p == inTo) break;
                switch (*p++) {
                case '\n':
                    return p;
                case '"':
                    itsInString = true;
                    break;
                case '#':
                    p = ioMarks.lineFeed(p);
                    break;
                case '{':
                    ++itsDepth;
                    break;
                default:
                    if (--itsDepth == 0) end(true);
                    break;
                }
                continue;
            }
            switch (*p++) {
            case '\n':
                return p;
            case '"':
                itsInString = true;
                itsOpen = true;
                break;
            case '#':
                p = ioMarks.lineFeed(p);
                break;
            case '{':
                ++itsDepth;
                itsOpen = true;
                break;
            case '}':
                // A stray one at the top ends what stands there.
                end(true);
                break;
            case ';':
                // A statement at the top without a block; a "lease" of that form declares nothing.
                end(false);
                break;
            case ' ':
            case '\t':
            case '\r':
                break;
            default: {
                // A statement's words, up to the next mark or ";".
                itsOpen = true;
                p = firstOf(p, ioMarks.mark(p), ';');
                break;
            }
            }
        }
        return inTo;
    }

    // Behind the quote that ends the string, or behind the line feed when the string goes on;
    // a quote after an odd number of backslashes is part of the string.
    const char* stringEnd(const char* p, const char* inTo, MarkWindow& ioMarks) {
        const char* const theStart = p;
        for (;;) {
            p = ioMarks.stringMark(p);
            if (p == inTo) return inTo;
            if (*p == '\n') return p + 1;
            std::size_t theBackslashes = 0;
            for (const char* b = p; b > theStart && b[-1] == '\\'; --b) ++theBackslashes;
            ++p;
            if (theBackslashes % 2 == 0) {
                itsInString = false;
                return p;
            }
        }
    }

    Handler& itsHandler;
    std::size_t itsDepth = 0;
    bool itsInString = false;
    bool itsOpen = false;
    bool itsInLease = false;
};

// Just behind the last line feed of the bytes (their start when there is none): the lines a
// reading may take; what follows is a line still being written.
const char* endOfLines(const char* inFrom, const char* inTo) {
    const void* theLast = ::memrchr(inFrom, '\n', static_cast<std::size_t>(inTo - inFrom));
    return theLast ? static_cast<const char*>(theLast) + 1 : inFrom;
}

// One declaration while it is read.
struct Pending {
    isc_lease_entry entry;
    std::string_view addressText;
    bool dropped = false;
    bool malformed = false;

    // Field by field: a whole new one is cleared with a string instruction that costs more than
    // the rest of a short declaration's reading.
    void restart(std::string_view inAddressText) {
        entry.address.setFromText(inAddressText.data(), static_cast<unsigned>(inAddressText.size()));
        entry.hardware = {};
        entry.hostName = {};
        entry.ends = {};
        entry.endsIsEpoch = false;
        entry.bindingState = {};
        addressText = inAddressText;
        dropped = false;
        malformed = false;
    }
};

void store(isc_lease_map& ioMap, Pending& ioPending) {
    if (ioPending.dropped) return;
    if (ioPending.malformed) {
        logPrintf(4, "Lease declaration of \"%s\" skipped: its \"ends\" value is malformed.",
                  std::string(ioPending.addressText));
        return;
    }
    ioMap.insert_or_assign(ntohl(ioPending.entry.address.get()), ioPending.entry);
}

void readEnds(std::string_view inLine, Pending& ioPending) {
    std::string_view theValue = valueOf(inLine, kEnds.size());
    if (theValue.size() < 2) {
        ioPending.malformed = true;
        return;
    }
    theValue = unquoted(theValue);
    if (theValue.size() < 2) {
        ioPending.malformed = true;
        return;
    }
    ioPending.entry.endsIsEpoch = false;
    if (theValue == "never") {
    } else if (startsWith(theValue, "epoch ")) {
        ioPending.entry.endsIsEpoch = true;
        theValue.remove_prefix(6);
    } else if (theValue[1] == ' ') {
        // dhcpd writes the weekday digit first.
        theValue.remove_prefix(2);
    }
    ioPending.entry.ends = theValue;
}

// The address text of a declaration's first line: up to the "{", without blanks, so that
// "lease A {" and "lease A{" both give A.
std::string_view leaseAddress(std::string_view inLine) {
    std::string_view theAddress = inLine.substr(kLease.size());
    const std::size_t theBrace = theAddress.find('{');
    if (theBrace != std::string_view::npos) theAddress = theAddress.substr(0, theBrace);
    return trim(theAddress);
}

// The declarations of a whole file into the map, with views into its bytes.
class EntryCollector {
public:
    explicit EntryCollector(isc_lease_map& ioMap) : itsMap(ioMap) {}

    void leaseBegins(std::string_view inLine) {
        itsPending.restart(leaseAddress(inLine));
    }
    // Half the lines of a declaration are none of these: one branch on the first byte passes
    // them, where a comparison with each prefix in turn costs five.
    [[gnu::always_inline]] void leaseLine(std::string_view inLine) {
        if (inLine.empty()) return;
        switch (inLine.front()) {
        case 'b':
            if (startsWith(inLine, kBinding)) itsPending.entry.bindingState = unquoted(valueOf(inLine, kBinding.size()));
            return;
        case 'h':
            if (startsWith(inLine, kHardware)) itsPending.entry.hardware = unquoted(valueOf(inLine, kHardware.size()));
            return;
        case 'e':
            if (startsWith(inLine, kEnds)) readEnds(inLine, itsPending);
            return;
        case 'c':
            if (startsWith(inLine, kHostName)) itsPending.entry.hostName = unquoted(valueOf(inLine, kHostName.size()));
            return;
        case 's':
            if (startsWith(inLine, kReserved)) itsPending.dropped = true;
            return;
        default:
            return;
        }
    }
    void leaseEnds(bool inClosed) {
        if (inClosed) store(itsMap, itsPending);
    }
    // A declaration that the file ends in counts only when its brace is all the last line holds
    // (a file without its last line feed); one that dhcpd is still writing is left out, as dhcpd
    // leaves it out of its own reading, and counts once it is whole.
    void fileEnds(bool inDirectlyInLease, std::string_view inLastLine) {
        if (inDirectlyInLease && trim(trimReturn(inLastLine)) == "}") store(itsMap, itsPending);
    }

private:
    isc_lease_map& itsMap;
    Pending itsPending;
};

// The binding state of each declaration's address, for the scope counts.
class StateCollector {
public:
    explicit StateCollector(std::unordered_map<std::uint32_t, bool>& ioStates) : itsStates(ioStates) {}

    void leaseBegins(std::string_view inLine) {
        const std::string_view theAddress = leaseAddress(inLine);
        itsKnown = itsAddress.setFromText(theAddress.data(), static_cast<unsigned>(theAddress.size()));
        itsCurrent = false;
        itsDropped = false;
    }
    void leaseLine(std::string_view inLine) {
        if (inLine.empty()) return;
        if (inLine.front() == 'b' && startsWith(inLine, kBinding)) {
            const std::string_view theState = unquoted(valueOf(inLine, kBinding.size()));
            itsCurrent = qvStringUtils::equalStringNoCase(theState, "active") ||
                         qvStringUtils::equalStringNoCase(theState, "reserved") ||
                         qvStringUtils::equalStringNoCase(theState, "bootp");
        } else if (inLine.front() == 's' && startsWith(inLine, kReserved)) {
            itsDropped = true;
        }
    }
    void leaseEnds(bool inClosed) {
        if (!inClosed || itsDropped || !itsKnown) return;
        itsStates.insert_or_assign(ntohl(itsAddress.get()), itsCurrent);
        itsChanged = true;
    }
    bool changed() const { return itsChanged; }

private:
    std::unordered_map<std::uint32_t, bool>& itsStates;
    qvIPAddress itsAddress;
    bool itsKnown = false;
    bool itsCurrent = false;
    bool itsDropped = false;
    bool itsChanged = false;
};

// As many of the bytes at the offset as the file holds.
std::size_t readAt(int inFd, char* outBytes, std::size_t inCount, std::uint64_t inOffset) {
    std::size_t theRead = 0;
    while (theRead < inCount) {
        const ssize_t theCount = ::pread(inFd, outBytes + theRead, inCount - theRead, static_cast<off_t>(inOffset + theRead));
        if (theCount < 0 && errno == EINTR) continue;
        if (theCount <= 0) break;
        theRead += static_cast<std::size_t>(theCount);
    }
    return theRead;
}

constexpr std::size_t kReadChunk = std::size_t(1) << 20;
constexpr std::size_t kPadding = 16;

// The checksum of the bytes a lease read took, continued piece by piece (any split of the bytes
// gives the same value): CRC-32C by the processor's own instruction, some 5 ms for 100,000
// leases, where zlib's table CRC-32 would take several times that on every first read.
using Checksum = std::uint32_t (*)(std::uint32_t, const char*, std::size_t);

[[gnu::target("sse4.2")]] std::uint32_t checksumSSE42(std::uint32_t inChecksum, const char* inBytes, std::size_t inSize) {
    std::uint64_t theValue = ~inChecksum & 0xFFFFFFFFu;
    std::size_t i = 0;
    for (; i + 8 <= inSize; i += 8) {
        std::uint64_t theWord;
        std::memcpy(&theWord, inBytes + i, sizeof theWord);
        theValue = _mm_crc32_u64(theValue, theWord);
    }
    auto theRest = static_cast<std::uint32_t>(theValue);
    for (; i < inSize; ++i) theRest = _mm_crc32_u8(theRest, static_cast<unsigned char>(inBytes[i]));
    return ~theRest;
}

std::uint32_t checksumZlib(std::uint32_t inChecksum, const char* inBytes, std::size_t inSize) {
    return static_cast<std::uint32_t>(::crc32_z(inChecksum, reinterpret_cast<const Bytef*>(inBytes), inSize));
}

const Checksum kChecksum = __builtin_cpu_supports("sse4.2") ? checksumSSE42 : checksumZlib;

// Maps the whole file read-only and hands the bytes to the reader; false when the file is empty.
template <typename Reader>
bool withMappedLeaseFile(const std::string& inLeaseFile, Reader&& inReader) {
    std::error_code theError;
    const bool theEmpty = std::filesystem::is_empty(inLeaseFile, theError);
    if (theError) throw qvException(1538, kOpenFailed, 'f', inLeaseFile);
    if (theEmpty) {
        logText(4, "Lease file is empty");
        return false;
    }
    boost::iostreams::mapped_file_source theMapping;
    try {
        theMapping.open(inLeaseFile);
    } catch (const std::exception&) {
        throw qvException(1538, kOpenFailed, 'f', inLeaseFile);
    }
    if (!theMapping.is_open()) throw qvException(1538, kOpenFailed, 'f', inLeaseFile);
    // Read once from start to end: read-ahead, and no need to keep what was passed.
    ::madvise(const_cast<char*>(theMapping.data()), theMapping.size(), MADV_SEQUENTIAL);
    inReader(scan_lease_file(theMapping.size(), theMapping.data()));
    return true;
}

}  // namespace

void* isc_lease_arena::allocate(std::size_t inSize, std::size_t inAlignment) {
    const auto skipOf = [inAlignment](const std::byte* inNext) {
        return static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(inNext)) & (inAlignment - 1);
    };
    std::size_t theSkip = skipOf(itsNext);
    if (theSkip + inSize > itsLeft) {
        // Doubling blocks, few for a large file and little unused for a small one, that stay below
        // the size the heap maps apart: those it unmaps at each free, and the next read faults in
        // their pages again.
        constexpr std::size_t kFirst = std::size_t(1) << 12;
        constexpr std::size_t kLargest = std::size_t(1) << 16;
        itsBlockSize = std::max(inSize + inAlignment, itsBlockSize == 0 ? kFirst : std::min(kLargest, 2 * itsBlockSize));
        itsBlocks.push_back(std::make_unique_for_overwrite<std::byte[]>(itsBlockSize));
        itsNext = itsBlocks.back().get();
        itsLeft = itsBlockSize;
        theSkip = skipOf(itsNext);
    }
    std::byte* const theStart = itsNext + theSkip;
    itsNext = theStart + inSize;
    itsLeft -= theSkip + inSize;
    return theStart;
}

isc_lease_map scan_lease_file(std::size_t inLength, const char* inBytes) {
    isc_lease_map theMap;
    if (inLength == 0 || std::memchr(inBytes, '\n', inLength) == nullptr) return theMap;
    // dhcpd writes some 250 to 350 bytes a declaration: no rehash, whose bucket array would
    // outgrow this one anyway.
    theMap.reserve(inLength / 256);
    EntryCollector theCollector(theMap);
    LeaseLines<EntryCollector> theLines(theCollector);
    const char* const theEnd = inBytes + inLength;
    theLines.read(inBytes, endOfLines(inBytes, theEnd), theEnd, [](const char*) {});
    const char* const theLastLine = endOfLines(inBytes, theEnd);
    theCollector.fileEnds(theLines.directlyInLease(),
                          std::string_view(theLastLine, static_cast<std::size_t>(theEnd - theLastLine)));
    return theMap;
}

std::string format_epoch_time(std::string_view inText) {
    std::size_t thePosition = 0;
    const bool theNegative = !inText.empty() && inText.front() == '-';
    if (theNegative) ++thePosition;
    if (thePosition >= inText.size() || inText[thePosition] < '0' || inText[thePosition] > '9') return std::string(inText);
    std::uint64_t theMagnitude = 0;
    // A negative number may reach one past the largest positive one.
    const std::uint64_t theLimit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (theNegative ? 1u : 0u);
    for (; thePosition < inText.size() && inText[thePosition] >= '0' && inText[thePosition] <= '9'; ++thePosition) {
        const unsigned theDigit = static_cast<unsigned>(inText[thePosition] - '0');
        if (theMagnitude > (theLimit - theDigit) / 10) return std::string(inText);
        theMagnitude = theMagnitude * 10 + theDigit;
    }
    if (theMagnitude == 0) return std::string(inText);
    const std::int64_t theSeconds = theNegative ? static_cast<std::int64_t>(0 - theMagnitude)
                                                : static_cast<std::int64_t>(theMagnitude);
    const std::time_t theTime = static_cast<std::time_t>(theSeconds);
    std::tm theLocal{};
    if (::localtime_r(&theTime, &theLocal) == nullptr) return std::string(inText);
    char theBuffer[64];
    const std::size_t theLength = std::strftime(theBuffer, sizeof theBuffer, "%Y/%m/%d %H:%M:%S", &theLocal);
    if (theLength == 0) return std::string(inText);
    return std::string(theBuffer, theLength);
}

namespace {

// Fills a lease that stands where it is kept: a lease made apart and moved into a list of a
// hundred thousand costs a move and a destruction of each of its texts.
void fillLease(const isc_lease_entry& inEntry, rkLease& outLease) {
    outLease.itsIP = qvIPv6(inEntry.address);
    outLease.itsHostName.assign(inEntry.hostName);
    if (inEntry.endsIsEpoch)
        outLease.itsExpires = format_epoch_time(inEntry.ends);
    else
        outLease.itsExpires.assign(inEntry.ends);
    outLease.itsState.assign(inEntry.bindingState);
    if (inEntry.hardware.empty()) {
        outLease.itsClientIdentifier = qvReservationIdentifier(kNoHardware, qvReservationIdentifier::kMAC, true);
        return;
    }
    try {
        outLease.itsClientIdentifier = qvReservationIdentifier(inEntry.hardware, qvReservationIdentifier::kMAC, true);
    } catch (const qv::ex::InvalidReservationIdentifier&) {
        // One unreadable hardware line must not cost the whole list; the lease keeps no address.
        logPrintf(4, "Lease of \"%s\": hardware address \"%s\" is not a MAC address.", inEntry.address.toString(),
                  std::string(inEntry.hardware));
        outLease.itsClientIdentifier = qvReservationIdentifier(kNoHardware, qvReservationIdentifier::kMAC, true);
    }
}

}  // namespace

rkLease make_lease(const isc_lease_entry& inEntry) {
    rkLease theLease;
    fillLease(inEntry, theLease);
    return theLease;
}

bool iscIsCurrentLeaseState(std::string_view inState) {
    return inState == "active" || inState == "reserved" || inState == "bootp";
}

void iscAppendAllLeases(const std::string& inLeaseFile, std::vector<rkLease>& ioLeases) {
    withMappedLeaseFile(inLeaseFile, [&ioLeases](const isc_lease_map& inMap) {
        ioLeases.reserve(ioLeases.size() + inMap.size());
        for (const auto& [theKey, theEntry] : inMap)
            if (iscIsCurrentLeaseState(theEntry.bindingState)) fillLease(theEntry, ioLeases.emplace_back());
    });
}

void iscWriteAllLeases(const std::string& inLeaseFile, qvNetWriter& ioWriter) {
    const bool theRead = withMappedLeaseFile(inLeaseFile, [&ioWriter](const isc_lease_map& inMap) {
        std::uint32_t theCount = 0;
        for (const auto& [theKey, theEntry] : inMap)
            if (iscIsCurrentLeaseState(theEntry.bindingState)) ++theCount;
        ioWriter.writeUInt32(theCount);
        rkLease theLease;
        for (const auto& [theKey, theEntry] : inMap) {
            if (!iscIsCurrentLeaseState(theEntry.bindingState)) continue;
            fillLease(theEntry, theLease);
            ioWriter << theLease;
        }
    });
    if (!theRead) ioWriter.writeUInt32(0);
}

std::vector<rkLease> iscLeasesInRange(const std::string& inLeaseFile, const qvIPAddress& inFirst,
                                      const qvIPAddress& inLast) {
    std::vector<rkLease> theLeases;
    const std::uint32_t theFirst = ntohl(inFirst.get());
    const std::uint32_t theLast = ntohl(inLast.get());
    withMappedLeaseFile(inLeaseFile, [&](const isc_lease_map& inMap) {
        for (const auto& [theKey, theEntry] : inMap) {
            if (!iscIsCurrentLeaseState(theEntry.bindingState) || theKey == 0) continue;
            if (theFirst != 0 && theKey <= theFirst) continue;
            if (theLast == 0 || theKey >= theLast) continue;
            fillLease(theEntry, theLeases.emplace_back());
        }
    });
    return theLeases;
}

void iscGetAllLeases(rkISCDHCPServerDelegateCommon& inCommon, std::vector<rkLease>& ioLeases, int inIPVersion) {
    if (inIPVersion == 6) return;
    iscAppendAllLeases(inCommon.getLeaseFileName(), ioLeases);
}

std::vector<rkLease> iscCurrentLeasesOfMAC(const std::string& inLeaseFile, const std::string& inMAC) {
    std::vector<rkLease> theLeases;
    withMappedLeaseFile(inLeaseFile, [&](const isc_lease_map& inMap) {
        std::string theOwn;
        for (const auto& [theKey, theEntry] : inMap) {
            if (theEntry.hardware.empty() || !qvStringUtils::normalizeMACAddress(theEntry.hardware, theOwn) || theOwn != inMAC)
                continue;
            const std::string_view theState = theEntry.bindingState;
            if (!qvStringUtils::equalString(theState, "active") && !qvStringUtils::equalString(theState, "reserved") &&
                !qvStringUtils::equalString(theState, "bootp"))
                continue;
            fillLease(theEntry, theLeases.emplace_back());
        }
    });
    std::sort(theLeases.begin(), theLeases.end(),
              [](const rkLease& inFirst, const rkLease& inSecond) { return inFirst.itsIP < inSecond.itsIP; });
    return theLeases;
}

bool rkISCLeaseStates::readUnchanged(int inFd) const {
    std::vector<char> theBuffer(std::min<std::uint64_t>(kReadChunk, itsCheckedEnd));
    std::uint32_t theChecksum = 0;
    for (std::uint64_t theOffset = 0; theOffset < itsCheckedEnd;) {
        const std::size_t theWanted = static_cast<std::size_t>(std::min<std::uint64_t>(theBuffer.size(), itsCheckedEnd - theOffset));
        if (readAt(inFd, theBuffer.data(), theWanted, theOffset) != theWanted) return false;
        theChecksum = kChecksum(theChecksum, theBuffer.data(), theWanted);
        theOffset += theWanted;
    }
    return theChecksum == itsChecksum;
}

void rkISCLeaseStates::refresh(const std::string& inPath) {
    const timespec theStart = qvFileIdentity::now();
    const qvDescriptor theFd(::open(inPath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat theStatus {};
    if (theFd.get() < 0 || ::fstat(theFd.get(), &theStatus) != 0 || !S_ISREG(theStatus.st_mode))
        throw qvException(1538, kOpenFailed, 'f', inPath);
    const qvFileIdentity theFile = qvFileIdentity::ofStatus(theStatus, theStart);
    const std::uint64_t theSize = theFile.size();
    bool theWhole = true;
    if (itsPath == inPath && itsIdentity.exists()) {
        // Read in a tick of the file clock that a later write could repeat: read on instead.
        if (itsIdentity.sameStatus(theFile) && !itsIdentity.needsContent()) {
            itsLastRead = Read::kNothing;
            return;
        }
        // Only what was read before, provably unchanged, is kept: an edit early in the file
        // (in place, with the time put back, or a copy over it) makes it a whole read.
        theWhole = itsIdentity.device() != theFile.device() || itsIdentity.inode() != theFile.inode() ||
                   theSize < itsCheckedEnd || !readUnchanged(theFd.get());
    }
    if (theWhole) {
        itsStates.clear();
        // dhcpd writes some 250 to 350 bytes a declaration.
        itsStates.reserve(static_cast<std::size_t>(theSize / 256));
        itsRestOffset = 0;
        itsCheckedEnd = 0;
        itsChecksum = 0;
    }
    itsPath = inPath;
    // Until this read has ended, nothing of the file is taken as known.
    itsIdentity = qvFileIdentity();

    StateCollector theCollector(itsStates);
    LeaseLines<StateCollector> theLines(theCollector);
    std::vector<char> theBuffer;
    std::uint64_t theBufferOffset = itsRestOffset;  // the file offset of the buffer's first byte
    std::size_t theCarried = 0;                      // bytes of a line not yet ended, at the front
    std::uint64_t theRest = itsRestOffset;
    std::uint64_t theChecked = itsCheckedEnd;
    std::uint32_t theChecksum = itsChecksum;
    bool theCut = false;
    while (theBufferOffset + theCarried < theSize) {
        const std::size_t theWanted = static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, theSize - theBufferOffset - theCarried));
        // Padding behind the bytes read, so that the scan may read a block past the last line.
        theBuffer.resize(theCarried + theWanted + kPadding);
        const std::size_t theGot = readAt(theFd.get(), theBuffer.data() + theCarried, theWanted, theBufferOffset + theCarried);
        const char* const theEnd = theBuffer.data() + theCarried + theGot;
        const char* const theLeft = endOfLines(theBuffer.data(), theEnd);
        theLines.read(theBuffer.data(), theLeft, theBuffer.data() + theBuffer.size(), [&](const char* inLine) {
            theRest = theBufferOffset + static_cast<std::uint64_t>(inLine - theBuffer.data());
        });
        // The whole lines passed go into the checksum, each byte once: a read on starts again at
        // the last declaration's end, behind what was checked.
        const std::uint64_t theLinesEnd = theBufferOffset + static_cast<std::uint64_t>(theLeft - theBuffer.data());
        if (theLinesEnd > theChecked) {
            theChecksum = kChecksum(theChecksum, theBuffer.data() + (theChecked - theBufferOffset),
                                    static_cast<std::size_t>(theLinesEnd - theChecked));
            theChecked = theLinesEnd;
        }
        theCarried = static_cast<std::size_t>(theEnd - theLeft);
        theBufferOffset = theLinesEnd;
        std::memmove(theBuffer.data(), theLeft, theCarried);
        if (theGot < theWanted) {
            // Cut short while read: what was read counts, the next refresh reads it whole.
            theCut = true;
            break;
        }
    }
    itsRestOffset = theRest;
    itsCheckedEnd = theChecked;
    itsChecksum = theChecksum;
    if (!theCut) itsIdentity = theFile;
    if (theWhole || theCollector.changed()) {
        itsCurrent.clear();
        itsCurrent.reserve(itsStates.size());
        for (const auto& [theAddress, theCurrent] : itsStates)
            if (theCurrent) itsCurrent.push_back(theAddress);
        std::sort(itsCurrent.begin(), itsCurrent.end());
    }
    itsLastRead = theWhole ? Read::kWhole : Read::kOn;
}
