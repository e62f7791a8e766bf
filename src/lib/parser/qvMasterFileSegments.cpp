// Whole-file reads of large zones in segments on worker threads.
//
// The parser reads the head of the input itself until it stands at the start of a line with
// nothing open (no parenthesis, queued comment, include or $GENERATE) after the SOA. From
// there the input is cut into segments at line starts that name an owner, and each segment is
// read by a fresh parser on a worker. The first segment starts in the state the head ended in;
// every later one in a guess: the start of the segment before, changed by the $ORIGIN and $TTL
// lines that segment holds, as far as they decide the state behind it. A guess holds when the
// segment before ended cleanly (at the end of a complete line, nothing open) in that very state,
// which is checked in file order before a segment's records are taken. From the first segment
// where the guess fails on, the parser reads the rest itself from the true state, as if it had
// never split, so the records, their order, the parser's state afterwards and any error (with
// its line number) are those of a read in one piece.

#include "parser/qvMasterFileParser.h"

#include "dns/qvRecordCollection.h"
#include "dns/qvRecordTypes.h"
#include "foundation/qvBlockStreamBuffer.h"
#include "foundation/qvStringCompare.h"
#include "runtime/qvOrderedWork.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kReadBlock = std::size_t{1} << 16;
// A segment without a place to end grows to this many times its size at the most.
constexpr std::size_t kMostSegmentTargets = 16;
// A whole-file read gives each worker about this many segments, of at least a sixteenth of the
// parser's segment size.
constexpr std::uint64_t kSegmentsPerWorker = 4;
constexpr std::size_t kSmallestSegmentShare = 16;
// Reading in segments stops after this many splits in a row that handed out fewer than two
// segments: zones whose state the guesses miss again and again are read faster in one piece.
constexpr int kMostWeakSplits = 2;
// A guess reads at most this many directive lines of the segment before; a segment that needs
// more (a long chain of relative origins) is guessed from those and most likely read again.
constexpr std::size_t kMostGuessLines = 64;

// Bytes of the input held for cutting and reading. The room a read fills is not cleared before,
// as a string's would be: the bytes go from the source straight into it.
class HeldBytes {
public:
    HeldBytes() = default;
    explicit HeldBytes(std::string_view inBytes) { append(inBytes); }

    const char* data() const { return itsData.get(); }
    char* data() { return itsData.get(); }
    std::size_t size() const { return itsSize; }
    bool empty() const { return itsSize == 0; }
    std::string_view view() const { return std::string_view(itsData.get(), itsSize); }

    // Room for this many bytes in all, the bytes held kept.
    void reserve(std::size_t inCapacity) {
        if (inCapacity <= itsCapacity) return;
        std::unique_ptr<char[]> theData(new char[inCapacity]);
        if (itsSize > 0) std::memcpy(theData.get(), itsData.get(), itsSize);
        itsData = std::move(theData);
        itsCapacity = inCapacity;
    }
    void clear() { itsSize = 0; }
    // Keeps the first bytes only.
    void cut(std::size_t inSize) { itsSize = std::min(inSize, itsSize); }
    void append(std::string_view inBytes) {
        grow(inBytes.size());
        if (!inBytes.empty()) std::memcpy(itsData.get() + itsSize, inBytes.data(), inBytes.size());
        itsSize += inBytes.size();
    }
    // Appends up to inCount bytes read from the source; false when it had none left.
    bool readFrom(std::streambuf& ioSource, std::size_t inCount) {
        grow(inCount);
        const std::streamsize theRead =
            ioSource.sgetn(itsData.get() + itsSize, static_cast<std::streamsize>(inCount));
        if (theRead <= 0) return false;
        itsSize += static_cast<std::size_t>(theRead);
        return true;
    }

private:
    void grow(std::size_t inMore) {
        if (itsSize + inMore > itsCapacity) reserve(std::max(itsSize + inMore, 2 * itsCapacity));
    }

    std::unique_ptr<char[]> itsData;
    std::size_t itsSize = 0;
    std::size_t itsCapacity = 0;
};

// Whether a byte can begin the first line of a segment: a word in the first column is an owner
// name, so the line does not depend on the owner of the lines before it. An owner "@" is the
// origin, which an entry without a type (N/A) does not make the owner of the lines behind it:
// those keep the owner of the lines in front.
bool opensOwnerLine(char inChar) {
    switch (inChar) {
        case '@':
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case '\0':
        case ';':
        case '(':
        case ')':
        case '"':
        case '$':
        case '\\': return false;
        default: return true;
    }
}

// Whether a segment may end just behind the line end "\n" or "\r\n" that ends at inEnd. The line
// holds text whose last byte is neither blank nor an escape: a reader that meets the end of its
// input after an empty line or a trailing escape does not read it as one that goes on would.
bool endsSegment(std::string_view inBytes, std::size_t inEnd) {
    if (inEnd < 2 || inEnd >= inBytes.size() || inBytes[inEnd - 1] != '\n') return false;
    std::size_t theLast = inEnd - 2;
    if (inBytes[theLast] == '\r') {
        if (theLast == 0) return false;
        --theLast;
    }
    switch (inBytes[theLast]) {
        case '\n':
        case '\r':
        case ' ':
        case '\t':
        case '\\':
        case '\0': return false;
        default: return opensOwnerLine(inBytes[inEnd]);
    }
}

// The $ORIGIN and $TTL lines of the bytes that decide the origin and TTL state behind them, in
// file order, each with its line end: the last $ORIGIN and the relative ones behind the absolute
// one in front of them, and the last $TTL, behind every other value a $TTL line gives when the
// TTL has not yet changed (a value other than the default changes it for good). What looks like
// a directive may be none, in a quoted text that runs on for instance: the result is a guess.
std::string decidingDirectives(std::string_view inBytes, bool inTTLChanged) {
    std::vector<std::string_view> theOrigins;
    // With the value each gives; the first found is the last in the file.
    std::vector<std::pair<std::string_view, std::string_view>> theTTLs;
    bool theOriginKnown = false;
    bool theTTLKnown = false;
    const auto valueOf = [](std::string_view inLine, std::size_t inFrom) {
        std::size_t theStart = inFrom;
        while (theStart < inLine.size() && (inLine[theStart] == ' ' || inLine[theStart] == '\t')) ++theStart;
        std::size_t theEnd = theStart;
        while (theEnd < inLine.size() && inLine[theEnd] != ' ' && inLine[theEnd] != '\t' && inLine[theEnd] != ';' &&
               inLine[theEnd] != '\r')
            ++theEnd;
        return inLine.substr(theStart, theEnd - theStart);
    };
    std::size_t theEnd = inBytes.size();
    while (theEnd > 0 && !(theOriginKnown && theTTLKnown) && theOrigins.size() + theTTLs.size() < kMostGuessLines) {
        const void* theHit = ::memrchr(inBytes.data(), '$', theEnd);
        if (theHit == nullptr) break;
        const std::size_t theAt = static_cast<std::size_t>(static_cast<const char*>(theHit) - inBytes.data());
        theEnd = theAt;
        std::size_t theLineStart = theAt;
        while (theLineStart > 0 && (inBytes[theLineStart - 1] == ' ' || inBytes[theLineStart - 1] == '\t'))
            --theLineStart;
        if (theLineStart > 0 && inBytes[theLineStart - 1] != '\n') continue;
        const std::size_t theNewline = inBytes.find('\n', theAt);
        const std::string_view theLine = inBytes.substr(
            theAt, theNewline == std::string_view::npos ? std::string_view::npos : theNewline + 1 - theAt);
        const auto isDirective = [&](std::string_view inName) {
            return theLine.size() > inName.size() && qvStringUtils::startsWithNoCase(theLine, inName) &&
                   (theLine[inName.size()] == ' ' || theLine[inName.size()] == '\t');
        };
        if (isDirective("$ORIGIN")) {
            if (theOriginKnown) continue;
            theOrigins.push_back(theLine);
            const std::string_view theValue = valueOf(theLine, 7);
            theOriginKnown = theValue.size() > 1 && theValue.back() == '.' && theValue[theValue.size() - 2] != '\\';
        } else if (isDirective("$TTL")) {
            if (theTTLKnown) continue;
            const std::string_view theValue = valueOf(theLine, 4);
            // The same value again adds nothing to what the later line decides.
            const auto theSame = [&](const auto& inTTL) { return inTTL.second == theValue; };
            if (std::none_of(theTTLs.begin(), theTTLs.end(), theSame)) theTTLs.emplace_back(theLine, theValue);
            theTTLKnown = inTTLChanged;
        }
    }
    std::string theLines;
    const auto append = [&](std::string_view inLine) {
        theLines.append(inLine);
        if (inLine.back() != '\n') theLines += '\n';
    };
    for (auto it = theOrigins.rbegin(); it != theOrigins.rend(); ++it) append(*it);
    for (auto it = theTTLs.rbegin(); it != theTTLs.rend(); ++it) append(it->first);
    return theLines;
}

// Serves bytes held in memory, then the rest of the source. Positions are those of the whole
// input. While it retains, bytes read from the source are appended to the held ones (up to a
// limit), so that the reader of segments can cut them later; past the limit they go through a
// block of their own.
class SegmentBuffer : public qvBlockStreamBuffer {
public:
    SegmentBuffer(HeldBytes& ioBytes, std::size_t inStart, std::int64_t inBase, std::streambuf* inSource,
                  std::size_t inRetainLimit)
        : itsBytes(ioBytes), itsBase(inBase), itsSource(inSource), itsRetainLimit(inRetainLimit) {
        setg(itsBytes.data(), itsBytes.data() + inStart, itsBytes.data() + itsBytes.size());
    }

    // Whether every byte read so far is among the held ones.
    bool retaining() const { return itsRetaining; }
    bool sourceDone() const { return itsSourceDone; }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (itsSource == nullptr || itsSourceDone) return traits_type::eof();
        if (itsRetaining && itsBytes.size() < itsRetainLimit) {
            const std::size_t theHeld = itsBytes.size();
            if (!itsBytes.readFrom(*itsSource, kReadBlock)) itsSourceDone = true;
            setg(itsBytes.data(), itsBytes.data() + theHeld, itsBytes.data() + itsBytes.size());
        } else {
            if (itsRetaining) {
                itsRetaining = false;
                itsBase += static_cast<std::int64_t>(itsBytes.size());
            } else {
                itsBase += egptr() - eback();
            }
            if (!itsBlock) itsBlock = std::make_unique<char[]>(kReadBlock);
            const std::streamsize theRead = itsSource->sgetn(itsBlock.get(), static_cast<std::streamsize>(kReadBlock));
            setg(itsBlock.get(), itsBlock.get(), itsBlock.get() + std::max<std::streamsize>(theRead, 0));
            if (theRead <= 0) itsSourceDone = true;
        }
        return gptr() < egptr() ? traits_type::to_int_type(*gptr()) : traits_type::eof();
    }

    pos_type seekoff(off_type inOffset, std::ios_base::seekdir inWay, std::ios_base::openmode inMode) override {
        if (inOffset != 0 || inWay != std::ios_base::cur || !(inMode & std::ios_base::in)) return pos_type(-1);
        return pos_type(itsBase + (gptr() - eback()));
    }

private:
    HeldBytes& itsBytes;
    std::int64_t itsBase;
    std::streambuf* itsSource;
    std::size_t itsRetainLimit;
    bool itsRetaining = true;
    bool itsSourceDone = false;
    std::unique_ptr<char[]> itsBlock;
};

// An input stream over a segment buffer.
struct SegmentInput {
    SegmentInput(HeldBytes& ioBytes, std::size_t inStart, std::int64_t inBase, std::streambuf* inSource,
                 std::size_t inRetainLimit)
        : itsBuffer(ioBytes, inStart, inBase, inSource, inRetainLimit), itsStream(&itsBuffer) {}
    SegmentBuffer itsBuffer;
    std::istream itsStream;
};

}  // namespace

struct qvMasterFileParser::Segment {
    HeldBytes itsBytes;
    // The state the segment is read from: the true one for the first segment of a split, a guess
    // for the others.
    std::shared_ptr<const qvMasterFileParser> itsStart;
    // The input position of the first byte.
    std::int64_t itsOffset = 0;
    // No place to end it was found within the bytes a segment may take: the main reader reads
    // on from here.
    bool itsUncut = false;

    // Set by the worker that read it.
    bool itsClean = false;
    // The lines read; the worker counts from 0, since where it stands is not known yet when it
    // starts. Only the messages of errors need that, and those come from this parser's own read.
    std::uint32_t itsLines = 0;
    // The records, made ready for the collection, and how many of them are SOA records.
    std::unique_ptr<qvRecordCollection::Batch> itsRecords;
    std::uint32_t itsSOARecords = 0;
    bool itsGroupOpened = false;
    std::unique_ptr<qvMasterFileParser> itsParser;
};

// Cuts the input behind the head into segments.
class qvMasterFileParser::SegmentReader {
public:
    // The first segment starts in inStart.
    SegmentReader(std::streambuf* inSource, HeldBytes inCarry, std::int64_t inOffset, bool inSourceDone,
                  std::shared_ptr<const qvMasterFileParser> inStart)
        : itsSource(inSource),
          itsCarry(std::move(inCarry)),
          itsOffset(inOffset),
          itsSourceDone(inSourceDone),
          itsStart(std::move(inStart)) {}

    // Where the bytes not yet cut begin.
    std::int64_t offset() const { return itsOffset; }
    bool sourceDone() const { return itsSourceDone; }
    // Appends a block from the source; false when it has no more.
    bool readMore(HeldBytes& ioBytes) { return readMore(ioBytes, kReadBlock); }
    // Takes what was read but not yet cut.
    HeldBytes takeCarry() { return std::move(itsCarry); }
    // The bytes of a segment read and taken, whose room the next segments use again: buffers of
    // this size are mappings of their own, and giving one back stops every thread.
    void recycle(HeldBytes&& ioBytes) { itsSpare.push_back(std::move(ioBytes)); }

    // The next segment, about inTarget bytes long: up to the first segment end from there, or
    // the rest of the input.
    std::unique_ptr<Segment> next(std::size_t inTarget) {
        // A segment without bytes would read as one empty line.
        if (itsCarry.empty() && !itsSourceDone) readMore(itsCarry);
        if (itsCarry.empty()) return nullptr;
        auto theSegment = std::make_unique<Segment>();
        HeldBytes& theBytes = theSegment->itsBytes;
        if (!itsSpare.empty()) {
            theBytes = std::move(itsSpare.back());
            itsSpare.pop_back();
        }
        // Room for what the first read brings, which growing on the way would copy again.
        theBytes.clear();
        theBytes.reserve(std::max(inTarget, itsCarry.size()) + 2 * kReadBlock);
        theBytes.append(itsCarry.view());
        itsCarry.clear();
        std::size_t theLook = inTarget > 0 ? inTarget - 1 : 0;
        for (;;) {
            std::size_t theCut = std::string::npos;
            while (theLook < theBytes.size()) {
                const void* theNewline = std::memchr(theBytes.data() + theLook, '\n', theBytes.size() - theLook);
                if (theNewline == nullptr) {
                    theLook = theBytes.size();
                    break;
                }
                const std::size_t theAt =
                    static_cast<std::size_t>(static_cast<const char*>(theNewline) - theBytes.data());
                // The byte that opens the next line is needed to tell.
                if (theAt + 1 >= theBytes.size()) {
                    theLook = theAt;
                    break;
                }
                if (endsSegment(theBytes.view(), theAt + 1)) {
                    theCut = theAt + 1;
                    break;
                }
                theLook = theAt + 1;
            }
            if (theCut != std::string::npos) {
                itsCarry.append(theBytes.view().substr(theCut));
                theBytes.cut(theCut);
                break;
            }
            if (itsSourceDone) break;
            if (theBytes.size() >= kMostSegmentTargets * std::max(kReadBlock, inTarget)) {
                theSegment->itsUncut = true;
                break;
            }
            // Up to a block past the target at first, so that what follows the cut, which the
            // next segment takes again, stays short.
            readMore(theBytes, theBytes.size() < inTarget ? inTarget - theBytes.size() + kReadBlock : kReadBlock);
        }
        theSegment->itsOffset = itsOffset;
        itsOffset += static_cast<std::int64_t>(theBytes.size());
        theSegment->itsStart = itsStart;
        itsStart = guessStateAfter(itsStart, theBytes.view());
        return theSegment;
    }

private:
    bool readMore(HeldBytes& ioBytes, std::size_t inCount) {
        if (ioBytes.readFrom(*itsSource, inCount)) return true;
        itsSourceDone = true;
        return false;
    }

    std::streambuf* itsSource;
    HeldBytes itsCarry;
    std::vector<HeldBytes> itsSpare;
    std::int64_t itsOffset;
    bool itsSourceDone;
    // The start of the next segment.
    std::shared_ptr<const qvMasterFileParser> itsStart;
};

std::shared_ptr<const qvMasterFileParser> qvMasterFileParser::guessStateAfter(
    const std::shared_ptr<const qvMasterFileParser>& inStart, std::string_view inBytes) {
    const std::string theLines = decidingDirectives(inBytes, inStart->itsTTLChanged);
    if (theLines.empty()) return inStart;
    // The lines are read by a parser as the segment's would read them, so that the guess is
    // what the segment's own reading of them ends in whenever it starts as guessed.
    auto theGuess = std::make_shared<qvMasterFileParser>(nullptr, std::string(), ".", false, false,
                                                         inStart->itsLexer.itsEscapes,
                                                         inStart->itsLexer.itsDecimalEscapes);
    std::istringstream theInput(theLines);
    theGuess->setInputStream(&theInput, inStart->getFileName());
    theGuess->takeCarriedState(*inStart);
    try {
        qvResourceRecord theRecord;
        while (theGuess->readRecord(theRecord)) theRecord = qvResourceRecord();
    } catch (...) {
        // Not directives after all: the next segment is guessed to start as this one did.
        return inStart;
    }
    theGuess->itsLexer.setStream(nullptr, inStart->getFileName(), false);
    return theGuess;
}

void qvMasterFileParser::takeCarriedState(const qvMasterFileParser& inFrom) {
    copySettings(inFrom);
    itsCollectionDomain = inFrom.itsCollectionDomain;
    itsOwnerColumn = inFrom.itsOwnerColumn;
    itsLexer.itsEscapes = inFrom.itsLexer.itsEscapes;
    itsLexer.itsDecimalEscapes = inFrom.itsLexer.itsDecimalEscapes;
    itsIncludingParser = inFrom.itsIncludingParser;
    itsIncludeDepth = inFrom.itsIncludeDepth;
    itsFileDevice = inFrom.itsFileDevice;
    itsFileInode = inFrom.itsFileInode;
}

bool qvMasterFileParser::sameCarriedState(const qvMasterFileParser& inOther) const {
    return itsOrigin == inOther.itsOrigin && itsQualifyNames == inOther.itsQualifyNames &&
           itsSOAMinimum == inOther.itsSOAMinimum && itsDefaultTTL == inOther.itsDefaultTTL &&
           itsCurrentTTL == inOther.itsCurrentTTL && itsTTLChanged == inOther.itsTTLChanged &&
           itsDefaultTTLKnown == inOther.itsDefaultTTLKnown && itsLastTTL == inOther.itsLastTTL &&
           itsIgnoreSOA == inOther.itsIgnoreSOA && itsSOASeen == inOther.itsSOASeen &&
           itsCollectionDomain == inOther.itsCollectionDomain;
}

bool qvMasterFileParser::endedCleanly() const {
    return itsLexer.atEnd() && !itsLexer.itsInParentheses && itsLexer.itsDepth == 0 &&
           itsLexer.itsPendingComments.empty() && !itsSubParser && itsGenerateNext > itsGenerateStop;
}

void qvMasterFileParser::parseSegment(Segment& ioSegment, qvRecordCollection& ioCollection) {
    if (ioSegment.itsUncut) return;
    const qvMasterFileParser& theStart = *ioSegment.itsStart;
    // Nothing leaves a worker: whether an error is the file's or only the guessed start's is
    // known once the segments in front have been checked, and the main reader then reads this
    // one again itself.
    try {
        auto theParser = std::make_unique<qvMasterFileParser>(nullptr, std::string(), ".", false, false,
                                                              theStart.itsLexer.itsEscapes,
                                                              theStart.itsLexer.itsDecimalEscapes);
        SegmentInput theInput(ioSegment.itsBytes, 0, ioSegment.itsOffset, nullptr, 0);
        theParser->setInputStream(&theInput.itsStream, theStart.getFileName());
        theParser->takeCarriedState(theStart);
        // The parser is kept for its state only; its input goes with this frame.
        struct Detach {
            qvMasterFileParser& itsParser;
            ~Detach() { itsParser.itsLexer.setStream(nullptr, false); }
        } theDetach{*theParser};
        ioSegment.itsRecords = std::make_unique<qvRecordCollection::Batch>(ioCollection);
        // Zones run to some 30 bytes an entry; a little less makes the first block mostly full.
        ioSegment.itsRecords->expect(ioSegment.itsBytes.size() / 40);
        for (;;) {
            qvResourceRecord theRecord;
            if (!theParser->readRecord(theRecord)) break;
            if (theRecord.type() == kSOARecord) ++ioSegment.itsSOARecords;
            if (!ioSegment.itsGroupOpened) ioSegment.itsGroupOpened = opensDisabledGroup(theRecord);
            ioSegment.itsRecords->add(std::move(theRecord));
        }
        if (!theParser->endedCleanly()) return;
        // Made ready here, where it costs the reader of the next segment nothing.
        ioSegment.itsRecords->close();
        ioSegment.itsLines = theParser->itsLexer.lineNumber();
        ioSegment.itsParser = std::move(theParser);
        ioSegment.itsClean = true;
    } catch (...) {
        ioSegment.itsClean = false;
    }
}

bool qvMasterFileParser::parseInSegments(qvRecordCollection& ioCollection, std::uint32_t& ioSOACount) {
    itsSegmentsFromWorkers = 0;
    if (itsSegmentBytes == 0 || itsTrialDepth > 0 || itsSubParser || itsGenerateNext <= itsGenerateStop) return false;
    std::istream* const theOriginal = itsLexer.stream();
    if (theOriginal == nullptr || !theOriginal->good() || theOriginal->rdbuf() == nullptr) return false;
    if (itsLexer.lineNumber() != 0 || itsLexer.atEnd() || itsToken != tokenNull || itsLexer.itsInParentheses ||
        !itsLexer.itsPendingComments.empty() || itsOwnerColumn != 0)
        return false;
    const unsigned theHardware = std::thread::hardware_concurrency();
    const unsigned theWorkers = itsSegmentWorkers > 0
                                    ? itsSegmentWorkers
                                    : std::min(kMostSegmentWorkers, theHardware > 1 ? theHardware - 1 : 0);
    if (theWorkers == 0) return false;

    // Only an input that can tell its length is split, and only a long one.
    std::streambuf* const theSource = theOriginal->rdbuf();
    const auto theHere = theSource->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    if (theHere == std::streampos(-1)) return false;
    const auto theEnd = theSource->pubseekoff(0, std::ios_base::end, std::ios_base::in);
    if (theSource->pubseekpos(theHere, std::ios_base::in) != theHere)
        throw std::ios_base::failure("the zone input cannot be read from where it stood");
    if (theEnd == std::streampos(-1)) return false;
    // A smaller input is cut into smaller segments, so that every worker gets a few of them.
    const std::uint64_t theLength = static_cast<std::uint64_t>(theEnd - theHere);
    const std::size_t theSegmentBytes = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(theLength / (std::uint64_t{theWorkers} * kSegmentsPerWorker),
                                  std::max<std::size_t>(1, itsSegmentBytes / kSmallestSegmentShare), itsSegmentBytes));
    if (theLength < std::uint64_t{theSegmentBytes} * kSegmentsBeforeSplitting) return false;

    const std::string theName = getFileName();
    // Whatever way the read ends, the lexer goes back to the caller's input at the line reached.
    struct Restore {
        qvMasterFileFormatLexer& itsLexer;
        std::istream* itsOriginal;
        const std::string& itsName;
        ~Restore() {
            const std::uint32_t theLine = itsLexer.lineNumber();
            itsLexer.setStream(itsOriginal, itsName, false);
            itsLexer.continueAfterLine(theLine);
        }
    } theRestore{itsLexer, theOriginal, theName};

    // This parser reads a lead itself, up to a place where the rest can be split; it does so at
    // the start and again from wherever a segment's guessed start failed.
    const std::size_t theLeadBytes = std::max<std::size_t>(1, theSegmentBytes / 16);
    HeldBytes theHeld;
    std::int64_t theHeldOffset = static_cast<std::int64_t>(theHere);
    std::uint32_t theHeldLines = 0;
    bool theSourceDone = false;
    int theWeakSplits = 0;
    for (;;) {
        std::int64_t theSplit = -1;
        std::uint32_t theSplitLines = 0;
        {
            // Bytes read from the source while the lead is read stay held up to a limit, so that
            // a split inside them finds them there.
            const std::size_t theLimit = theHeld.size() + theLeadBytes + theSegmentBytes;
            theHeld.reserve(theLimit + kReadBlock);
            SegmentInput theInput(theHeld, 0, theHeldOffset, theSourceDone ? nullptr : theSource, theLimit);
            itsLexer.setStream(&theInput.itsStream, theName, false);
            itsLexer.continueAfterLine(theHeldLines);
            itsToken = itsPreviousToken = tokenNull;
            for (;;) {
                qvResourceRecord theRecord;
                if (!readRecord(theRecord)) break;
                addParsed(std::move(theRecord), ioCollection, ioSOACount);
                // Until a default TTL is known every record's TTL may depend on the one before it,
                // which no guess of a segment's start can tell.
                if (ioSOACount == 0 || !itsDefaultTTLKnown || theWeakSplits >= kMostWeakSplits ||
                    !theInput.itsBuffer.retaining())
                    continue;
                const std::int64_t theLineStart = itsLexer.lineStartPosition();
                if (theLineStart - theHeldOffset < static_cast<std::int64_t>(theLeadBytes)) continue;
                if (itsLexer.atFreshLine() && !itsLexer.itsInParentheses && itsLexer.itsPendingComments.empty() &&
                    !itsSubParser && itsGenerateNext > itsGenerateStop && itsLexer.lineEnd() > 0 &&
                    opensOwnerLine(itsLexer.lineBuffer()[0]) &&
                    itsLexer.lineEndPosition() <= theHeldOffset + static_cast<std::int64_t>(theHeld.size())) {
                    theSplit = theLineStart;
                    theSplitLines = itsLexer.lineNumber() - 1;
                    break;
                }
            }
            if (theSplit < 0) return true;
            theSourceDone = theInput.itsBuffer.sourceDone();
        }

        // The state the first segment starts in; start states are read-only while the workers run.
        auto theStart = std::make_shared<qvMasterFileParser>(nullptr, std::string(), ".", false, false,
                                                             itsLexer.itsEscapes, itsLexer.itsDecimalEscapes);
        theStart->setInputStream(nullptr, theName);
        theStart->takeCarriedState(*this);
        HeldBytes theRest(theHeld.view().substr(static_cast<std::size_t>(theSplit - theHeldOffset)));
        SegmentReader theReader(theSource, std::move(theRest), theSplit, theSourceDone, std::move(theStart));
        theHeld = HeldBytes();

        // Joined before anything the workers read goes.
        qvOrderedWork<Segment> theWork(theWorkers, [&](Segment& ioSegment) { parseSegment(ioSegment, ioCollection); });
        const std::size_t theWindowSize = static_cast<std::size_t>(theWorkers) * 2;
        const auto fill = [&]() {
            while (theWork.size() < theWindowSize) {
                std::unique_ptr<Segment> theSegment = theReader.next(theSegmentBytes);
                if (!theSegment) break;
                theWork.push(std::move(theSegment));
            }
        };
        fill();

        // This parser holds the state the front segment starts in; from a front that was read
        // from another state, or did not end cleanly, it reads on itself.
        // Without a thread the rest is read here, in one piece.
        bool theResume = !theWork.working();
        if (theResume) theWeakSplits = kMostWeakSplits;
        int theTaken = 0;
        // The lines in front of the front segment.
        std::uint32_t theLines = theSplitLines;
        while (!theResume && !theWork.empty()) {
            const Segment& theFront = theWork.front();
            if (!theFront.itsClean || !sameCarriedState(*theFront.itsStart)) {
                theResume = true;
                break;
            }
            const std::unique_ptr<Segment> theSegment = theWork.pop();
            ++itsSegmentsFromWorkers;
            ++theTaken;
            // The first SOA was read in front of the split: these records change neither the
            // collection's origin nor its default TTL.
            ioSOACount += theSegment->itsSOARecords;
            itsGroupOpened = itsGroupOpened || theSegment->itsGroupOpened;
            // The records of the whole input, as far as the input read so far tells: the collection's
            // vectors then grow a few times instead of at nearly every segment.
            const double theRead =
                static_cast<double>(theSegment->itsOffset - theHere) + static_cast<double>(theSegment->itsBytes.size());
            const double theRecords =
                static_cast<double>(ioCollection.recordCount() + theSegment->itsRecords->size());
            const double theExpected = theRecords * static_cast<double>(theLength) / std::max(theRead, 1.0);
            ioCollection.expectRecords(static_cast<std::size_t>(std::min(theExpected * 17 / 16, 1e15)));
            ioCollection.append(std::move(*theSegment->itsRecords));
            theLines += theSegment->itsLines;
            takeCarriedState(*theSegment->itsParser);
            theReader.recycle(std::move(theSegment->itsBytes));
            fill();
        }
        theWork.stop();
        ioCollection.expectRecords(0);
        if (!theResume) {
            itsLexer.continueAfterLine(theLines);
            return true;
        }

        if (theWeakSplits < kMostWeakSplits) theWeakSplits = theTaken < 2 ? theWeakSplits + 1 : 0;

        // The rest, from the front segment on, is read here again.
        std::vector<std::unique_ptr<Segment>> theLeft;
        while (!theWork.empty()) theLeft.push_back(theWork.pop());
        theHeldOffset = theLeft.empty() ? theReader.offset() : theLeft.front()->itsOffset;
        theHeldLines = theLines;
        HeldBytes theCarry = theReader.takeCarry();
        std::size_t theSize = theCarry.size();
        for (const auto& theSegment : theLeft) theSize += theSegment->itsBytes.size();
        theHeld.reserve(theSize);
        for (const auto& theSegment : theLeft) theHeld.append(theSegment->itsBytes.view());
        theHeld.append(theCarry.view());
        theSourceDone = theReader.sourceDone();
        if (theHeld.empty() && !theSourceDone) theSourceDone = !theReader.readMore(theHeld);
        // An input without a byte more would read as one empty line.
        if (theHeld.empty()) {
            itsLexer.continueAfterLine(theLines);
            return true;
        }
    }
}
