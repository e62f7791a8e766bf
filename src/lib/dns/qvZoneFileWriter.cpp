// The zone master-file writer of qvRecordCollection: leading entries, the SOA record, then the
// records in collection order, NAPTR owners (and disabled records with the keep-owner option)
// written as parenthesised owner groups that the master-file parser reads back.

#include "dns/qvRecordCollection.h"
#include "dns/qvRecordSyntax.h"
#include "dns/qvWorkParts.h"
#include "dns/qvZoneFileLine.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"
#include "runtime/qvOrderedWork.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

const char* const kNoNextOwner = ";;;;;;";

// A line break in an owner or in data would start a new line of the zone, so control bytes go
// out in the \DDD form of master files. TAB separates data fields and stays; in an owner, where
// it would separate columns, it is escaped too.
bool needsEscape(char inChar, bool inKeepTab) {
    const auto c = static_cast<unsigned char>(inChar);
    if (c == '\t') return !inKeepTab;
    return c < 32 || c == 127;
}

bool escapeControlBytes(std::string& ioText, bool inKeepTab) {
    bool theFound = false;
    for (const char c : ioText)
        if (needsEscape(c, inKeepTab)) theFound = true;
    if (!theFound) return false;
    std::string theText;
    theText.reserve(ioText.size() + 8);
    for (const char c : ioText) {
        if (needsEscape(c, inKeepTab))
            theText += fmt::format("\\{:03d}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        else
            theText += c;
    }
    ioText = std::move(theText);
    return true;
}

bool needsEscapes(const qvResourceRecord& inRecord) {
    for (const char c : inRecord.name())
        if (needsEscape(c, false)) return true;
    for (const char c : inRecord.ttl())
        if (needsEscape(c, false)) return true;
    for (const char c : inRecord.data())
        if (needsEscape(c, true)) return true;
    return false;
}

// What a record looks like in the file: a free-standing copy with its control bytes escaped.
qvResourceRecord escapedRecord(const qvResourceRecord& inRecord) {
    qvResourceRecord theCopy(inRecord);
    std::string theName = theCopy.name();
    if (escapeControlBytes(theName, false)) theCopy.setName(std::move(theName));
    std::string theData = theCopy.data();
    if (escapeControlBytes(theData, true)) theCopy.setData(std::move(theData));
    std::string theTTL = theCopy.ttl();
    if (escapeControlBytes(theTTL, false)) theCopy.setTTL(theTTL);
    theCopy.setPrettyFormat(inRecord.prettyFormat());
    return theCopy;
}

class ZoneWriter {
public:
    ZoneWriter(std::ostream& ioStream, char inSeparator, bool inAlwaysWriteTTL, bool inHostsForm)
        : itsStream(ioStream), itsSeparator(inSeparator), itsHostsForm(inHostsForm) {
        itsOptions.itsSeparator = inSeparator;
        itsOptions.itsWriteClass = true;
        itsOptions.itsForceTTL = inAlwaysWriteTTL;
        itsOut.reserve(kOutBlock + 4096);
    }
    ZoneWriter(const ZoneWriter&) = delete;
    ZoneWriter& operator=(const ZoneWriter&) = delete;
    ~ZoneWriter() { flush(); }

    // false when the stream failed or a line would carry a raw line break.
    bool write(const qvResourceRecord& inRecord, bool inOmitOwner, std::string_view inTail, bool inSetHostsForm) {
        itsLine.clear();
        append(itsLine, inRecord, inOmitOwner, inSetHostsForm);
        itsLine += inTail;
        const bool thePretty = inSetHostsForm ? itsHostsForm : inRecord.prettyFormat();
        return emit(inRecord.type() == kSOARecord && thePretty);
    }

    // The line write(inRecord, false, {}, true) writes, appended to the text; reads nothing but
    // the options, so that other threads can make lines ahead. Whether it may be written is
    // plainWritable's.
    void renderPlain(std::string& ioText, const qvResourceRecord& inRecord) const {
        append(ioText, inRecord, false, true);
    }
    bool plainWritable(std::string_view inLine, const qvResourceRecord& inRecord) const {
        return isWritableLine(inLine, inRecord.type() == kSOARecord && itsHostsForm);
    }
    // Whole lines made by renderPlain, each with its line end, that may all be written.
    bool writeRenderedLines(std::string_view inLines) {
        if (!flush()) return false;
        itsStream.write(inLines.data(), static_cast<std::streamsize>(inLines.size()));
        return static_cast<bool>(itsStream);
    }

    // Writes a line made by renderPlain.
    bool writeRendered(std::string_view inLine, bool inWritable) {
        if (!inWritable) return refuse();
        return put(inLine);
    }

    bool writeText(std::string_view inText) {
        itsLine.assign(inText);
        return emit(false);
    }

    std::string render(const qvResourceRecord& inRecord, bool inOmitOwner) {
        itsLine.clear();
        append(itsLine, inRecord, inOmitOwner, true);
        return itsLine;
    }

    // The owner as it is written: escaped, "@" for the apex.
    static std::string ownerText(const qvResourceRecord& inRecord) {
        std::string theName = inRecord.name();
        escapeControlBytes(theName, false);
        return theName.empty() ? std::string("@") : theName;
    }

    char separator() const { return itsSeparator; }

private:
    void append(std::string& ioText, const qvResourceRecord& inRecord, bool inOmitOwner, bool inSetHostsForm) const {
        qvZoneLine::Options theOptions = itsOptions;
        theOptions.itsOmitOwner = inOmitOwner;
        const std::string theNoOwner;
        if (inOmitOwner) theOptions.itsName = &theNoOwner;
        if (inSetHostsForm) theOptions.itsPretty = itsHostsForm ? 1 : 0;
        if (needsEscapes(inRecord))
            qvZoneLine::appendLine(ioText, escapedRecord(inRecord), theOptions);
        else
            qvZoneLine::appendLine(ioText, inRecord, theOptions);
    }

    // The last guard: a raw CR or NUL never reaches the file, nor an LF outside the multi-line
    // SOA form the line writer makes itself.
    static bool isWritableLine(std::string_view inLine, bool inMultiLine) {
        const char* theText = inLine.data();
        const std::size_t theSize = inLine.size();
        return !(std::memchr(theText, '\r', theSize) || std::memchr(theText, '\0', theSize) ||
                 (!inMultiLine && std::memchr(theText, '\n', theSize)));
    }

    bool emit(bool inMultiLine) {
        if (!isWritableLine(itsLine, inMultiLine)) return refuse();
        return put(itsLine);
    }

    bool refuse() {
        logText(0, "A zone file line holds a raw line break or NUL; the zone file is not written.");
        // What was written before the line still reaches the stream.
        flush();
        itsStream.setstate(std::ios::failbit);
        return false;
    }

    bool put(std::string_view inLine) {
        // Lines go to the stream in blocks: a stream write per line costs a large zone more
        // than making its lines.
        itsOut += inLine;
        itsOut += '\n';
        if (itsOut.size() >= kOutBlock) return flush();
        return static_cast<bool>(itsStream);
    }

    bool flush() {
        if (!itsOut.empty()) itsStream.write(itsOut.data(), static_cast<std::streamsize>(itsOut.size()));
        itsOut.clear();
        return static_cast<bool>(itsStream);
    }

    static constexpr std::size_t kOutBlock = std::size_t{1} << 16;

    std::ostream& itsStream;
    char itsSeparator;
    bool itsHostsForm;
    qvZoneLine::Options itsOptions;
    std::string itsLine;
    std::string itsOut;
};

// The plain lines of a large collection's records, made ahead on worker threads in chunks of
// records, taken in record order by the one thread that writes the file. Making a line is most
// of writing it; deciding which records are written plainly stays with the writer. A worker
// also notes the records that the writer writes plainly whatever came before (inPlainAt), so
// that a run of them goes out as one piece of the chunk's text.
template <typename RecordAt, typename PlainAt>
class LinesAhead {
public:
    static constexpr std::size_t kChunk = 8192;
    static constexpr unsigned kMostThreads = 6;

    // Threads only for inFrom records or more.
    LinesAhead(const ZoneWriter& inWriter, RecordAt inAt, PlainAt inPlainAt, std::size_t inFirst, std::size_t inEnd,
               std::size_t inFrom)
        : itsWriter(inWriter), itsAt(std::move(inAt)), itsPlainAt(std::move(inPlainAt)), itsNext(inFirst),
          itsEnd(inEnd) {
        if (inFirst >= inEnd || inEnd - inFirst < inFrom) return;
        const unsigned theHardware = std::thread::hardware_concurrency();
        itsWork = std::make_unique<qvOrderedWork<Chunk>>(std::min(kMostThreads, theHardware > 1 ? theHardware - 1 : 1),
                                                         [this](Chunk& ioChunk) { make(ioChunk); });
        // Without a thread the writer makes every line itself.
        if (!itsWork->working()) itsWork.reset();
        fill();
    }

    // The plain line of record inIndex, asked in ascending order; false when it was not made
    // ahead, and the writer makes it itself.
    bool line(std::size_t inIndex, std::string_view& outLine, bool& outWritable) {
        const Chunk* theChunk = chunkOf(inIndex);
        if (!theChunk) return false;
        const std::size_t k = inIndex - theChunk->itsBegin;
        const std::size_t theStart = k == 0 ? 0 : theChunk->itsEnds[k - 1];
        outLine = std::string_view(theChunk->itsText).substr(theStart, theChunk->itsEnds[k] - 1 - theStart);
        outWritable = (theChunk->itsFlags[k] & kWritable) != 0;
        return true;
    }

    // The lines, each with its line end, of the records from inIndex on that are written plainly
    // whatever came before and may be written, as far as the chunk of inIndex has them; their
    // number in outCount (0 when there is none, or no chunk made ahead).
    std::string_view plainRun(std::size_t inIndex, std::size_t& outCount) {
        outCount = 0;
        const Chunk* theChunk = chunkOf(inIndex);
        if (!theChunk) return {};
        const std::size_t theFirst = inIndex - theChunk->itsBegin;
        const std::size_t theLines = theChunk->itsEnd - theChunk->itsBegin;
        std::size_t k = theFirst;
        while (k < theLines && theChunk->itsFlags[k] == (kWritable | kPlain)) ++k;
        outCount = k - theFirst;
        if (outCount == 0) return {};
        const std::size_t theStart = theFirst == 0 ? 0 : theChunk->itsEnds[theFirst - 1];
        return std::string_view(theChunk->itsText).substr(theStart, theChunk->itsEnds[k - 1] - theStart);
    }

private:
    static constexpr unsigned char kWritable = 1;
    static constexpr unsigned char kPlain = 2;

    struct Chunk {
        std::size_t itsBegin = 0;
        std::size_t itsEnd = 0;
        // The lines, each ended by a line end; itsEnds[k] lies behind the end of line k.
        std::string itsText;
        std::vector<std::size_t> itsEnds;
        std::vector<unsigned char> itsFlags;
        bool itsFailed = false;
    };

    // The chunk done that holds record inIndex, asked in ascending order; none when the record
    // was not made ahead. The chunk in hand is asked without the queue's lock: a lock per line
    // costs the writer more than the rest of its work on the line.
    const Chunk* chunkOf(std::size_t inIndex) {
        if (!itsWork) return nullptr;
        if (!itsCurrent || inIndex < itsCurrent->itsBegin || inIndex >= itsCurrent->itsEnd) {
            itsCurrent = nullptr;
            for (;;) {
                if (itsWork->empty()) return nullptr;
                const Chunk& theChunk = itsWork->front();
                if (inIndex < theChunk.itsBegin) return nullptr;
                if (inIndex < theChunk.itsEnd) break;
                itsSpare = itsWork->pop();
                fill();
            }
            itsCurrent = &itsWork->front();
        }
        return itsCurrent->itsFailed ? nullptr : itsCurrent;
    }

    void fill() {
        while (itsWork->size() < 2 * kMostThreads && itsNext < itsEnd) {
            std::unique_ptr<Chunk> theChunk = itsSpare ? std::move(itsSpare) : std::make_unique<Chunk>();
            theChunk->itsBegin = itsNext;
            theChunk->itsEnd = std::min(itsEnd, itsNext + kChunk);
            itsNext = theChunk->itsEnd;
            itsWork->push(std::move(theChunk));
        }
    }

    // On a worker.
    void make(Chunk& ioChunk) noexcept {
        try {
            ioChunk.itsFailed = false;
            ioChunk.itsText.clear();
            ioChunk.itsEnds.clear();
            ioChunk.itsFlags.clear();
            for (std::size_t i = ioChunk.itsBegin; i < ioChunk.itsEnd; ++i) {
                itsWriter.renderPlain(ioChunk.itsText, itsAt(i));
                ioChunk.itsText += '\n';
                ioChunk.itsEnds.push_back(ioChunk.itsText.size());
                ioChunk.itsFlags.push_back(itsPlainAt(i) ? kPlain : 0);
            }
            // The lines are looked at one by one only when the chunk holds a byte to refuse
            // besides the line ends put there.
            const std::string_view theText(ioChunk.itsText);
            const bool theClean = !std::memchr(theText.data(), '\r', theText.size()) &&
                                  !std::memchr(theText.data(), '\0', theText.size()) && onlyOwnLineEnds(ioChunk);
            std::size_t theStart = 0;
            for (std::size_t k = 0; k < ioChunk.itsEnds.size(); ++k) {
                const std::size_t theEnd = ioChunk.itsEnds[k];
                if (theClean ||
                    itsWriter.plainWritable(theText.substr(theStart, theEnd - 1 - theStart), itsAt(ioChunk.itsBegin + k)))
                    ioChunk.itsFlags[k] |= kWritable;
                theStart = theEnd;
            }
        } catch (const std::exception&) {
            ioChunk.itsFailed = true;
        }
    }

    // Whether every line end in the chunk's text is the one put behind a line.
    static bool onlyOwnLineEnds(const Chunk& inChunk) {
        const char* theText = inChunk.itsText.data();
        std::size_t theStart = 0;
        for (const std::size_t theEnd : inChunk.itsEnds) {
            if (std::memchr(theText + theStart, '\n', theEnd - theStart) != theText + theEnd - 1) return false;
            theStart = theEnd;
        }
        return true;
    }

    const ZoneWriter& itsWriter;
    RecordAt itsAt;
    PlainAt itsPlainAt;
    std::size_t itsNext;
    std::size_t itsEnd;
    std::unique_ptr<Chunk> itsSpare;
    // The queue's front chunk, done, while its lines are taken.
    const Chunk* itsCurrent = nullptr;
    // Last, so that its threads stop before anything they use goes.
    std::unique_ptr<qvOrderedWork<Chunk>> itsWork;
};

bool isCommentOrEmpty(const qvResourceRecord& inRecord) {
    return inRecord.type() == kUnknownRecord || inRecord.type() == kEmptyLine;
}

}  // namespace

void qvRecordCollection::writeZoneFile(std::ostream& ioStream, bool inWriteTTLLine, bool inWriteSOA) {
    // A comment with a line break cannot be written as one line: refuse the whole file rather
    // than let its rest become live records. A large zone's records are looked at in parts at
    // once: the look waits on memory more than it computes.
    const std::size_t theCount = itsRecordVector.size();
    const unsigned theParts = qvWorkParts::partsFor(theCount);
    std::vector<unsigned char> theBad(theParts, 0);
    qvWorkParts::run(theParts, [&](unsigned p) {
        for (std::size_t i = theCount * p / theParts; i < theCount * (p + 1) / theParts; ++i) {
            if (!isWritableComment(itsRecordVector[i]->record().comment())) {
                theBad[p] = 1;
                return;
            }
        }
    });
    if (std::find(theBad.begin(), theBad.end(), 1) != theBad.end()) {
        logText(0, "A record comment holds a raw line break or NUL; the zone file is not written.");
        ioStream.setstate(std::ios::failbit);
        return;
    }
    if (inWriteTTLLine) {
        std::string theTTL = itsDefaultTTLRec.ttl().empty() ? std::string("86400") : itsDefaultTTLRec.ttl();
        escapeControlBytes(theTTL, false);
        ioStream << "$TTL " << theTTL << '\n';
        if (!ioStream) return;
    }
    writeZoneRecords(ioStream, inWriteSOA);
}

bool qvRecordCollection::writeZoneRecords(std::ostream& ioStream, bool inWriteSOA) {
    ZoneWriter theWriter(ioStream, itsUseTabs ? '\t' : ' ', itsAlwaysWriteTTL, itsHostsForm);
    const std::size_t theCount = itsRecordVector.size();
    const auto recordAt = [this](std::size_t i) -> const qvResourceRecord& { return itsRecordVector[i]->record(); };

    // Leading entries: directives, empty lines and plain comments before the first record.
    std::size_t i = 0;
    for (; i < theCount; ++i) {
        const qvResourceRecord& theRecord = recordAt(i);
        if (!(theRecord.type() > 257 || (theRecord.type() == kUnknownRecord && !theRecord.flag()))) break;
        if (!theWriter.write(theRecord, false, {}, false)) return false;
    }
    if (i == theCount) return true;

    // The SOA record goes first, wherever it is stored.
    std::string theLastOwner;
    if (recordAt(i).type() == kSOARecord) {
        if (inWriteSOA && !theWriter.write(recordAt(i), false, {}, true)) return false;
        ++i;
    } else if (const qvResourceRecord* theSOA = inWriteSOA ? getRecord(0, kSOARecord, 0) : nullptr) {
        if (!theWriter.write(*theSOA, false, {}, true)) return false;
        theLastOwner = theSOA->name();
    }

    // The next record after k that is neither a comment nor an empty line. Looked up only for the
    // few records that need it, scanning the records about to be written anyway: a table for
    // every position would cost a pass over a million scattered records.
    // Only comments lie between the last lookup's start and its answer, so a run of comments is
    // scanned once, not once per comment.
    std::size_t theScanStart = 0;
    std::size_t theScanEnd = 0;
    const auto nextReal = [&](std::size_t k) {
        if (k >= theScanStart && k < theScanEnd) return theScanEnd;
        std::size_t n = k + 1;
        while (n < theCount && isCommentOrEmpty(recordAt(n))) ++n;
        theScanStart = k;
        theScanEnd = n;
        return n;
    };

    // Records that the loop below writes plainly whatever came before it: neither NAPTR (owner
    // groups), nor a commented-out record, nor a stored SOA record (written first, above).
    const auto plainAt = [this](std::size_t k) {
        const Entry* theEntry = itsRecordVector[k];
        const std::int32_t theType = theEntry->type();
        return theEntry->itsCode == kAnswerSection && theType != kNAPTRRecord && theType != kSOARecord &&
               !(theType == kUnknownRecord && theEntry->flag());
    };
    LinesAhead theAhead(theWriter, recordAt, plainAt, i, theCount, itsLinesAheadFrom);
    // What write(record i, false, {}, true) writes, made ahead where it was.
    const auto writePlain = [&](std::size_t inIndex) {
        std::string_view theLine;
        bool theWritable = false;
        if (theAhead.line(inIndex, theLine, theWritable)) return theWriter.writeRendered(theLine, theWritable);
        return theWriter.write(recordAt(inIndex), false, {}, true);
    };

    const char theSeparator = theWriter.separator();
    std::vector<std::string> thePending;
    const auto flushPending = [&]() {
        for (const std::string& theLine : thePending)
            if (!theWriter.writeText(theLine)) return false;
        thePending.clear();
        return true;
    };
    bool theInGroup = false;     // G
    bool theAllDisabled = true;  // P
    bool theClosePending = false;  // Q
    // An owner group is opened only when its records are continuation lines, so that every "("
    // is closed again.
    const bool theGroupsOpen = itsKeepDisabledOwners && itsGroupOwners;

    for (; i < theCount; ++i) {
        // Outside a group, a run of plain lines made ahead goes out in one piece.
        if (!theInGroup) {
            std::size_t theRun = 0;
            const std::string_view theLines = theAhead.plainRun(i, theRun);
            if (theRun > 0) {
                if (!flushPending() || !theWriter.writeRenderedLines(theLines)) return false;
                i += theRun - 1;
                continue;
            }
        }
        const Entry* theEntry = itsRecordVector[i];
        const qvResourceRecord& theRecord = theEntry->record();
        const std::int32_t theType = theRecord.type();
        if (sectionOf(theEntry) != kAnswerSection) QV_ASSERT_TEXT("sectionOf(theEntry) == kAnswerSection");

        const bool theCommentedRecord = theType == kUnknownRecord && theRecord.flag();
        if (!(theType == kNAPTRRecord || theInGroup || theCommentedRecord)) {
            if (theType == kSOARecord) continue;
            if (!flushPending() || !writePlain(i)) return false;
            continue;
        }

        const std::size_t theNextIndex = nextReal(i);
        const std::string theNextOwner = theNextIndex < theCount ? recordAt(theNextIndex).name() : kNoNextOwner;

        if (theType == kEmptyLine) {
            if (!flushPending() || !theWriter.writeText({})) return false;
            continue;
        }
        if (!theInGroup && itsKeepDisabledOwners && theCommentedRecord) {
            thePending.push_back(theWriter.render(theRecord, true));
            continue;
        }
        if (theType == kControlTTL || theType == kSOARecord) continue;
        if (theType == kUnknownRecord) {
            theInGroup = false;
            if (!flushPending() || !writePlain(i)) return false;
            continue;
        }

        const bool theSameLast = qvStringUtils::equalStringNoCase(theRecord.name(), theLastOwner);
        const bool theSameNext = qvStringUtils::equalStringNoCase(theRecord.name(), theNextOwner);
        theInGroup = theSameLast;
        bool theContinuation = false;
        if (theGroupsOpen) {
            if (theSameLast) {
                theContinuation = true;
            } else if (!theSameNext) {
                theInGroup = false;
            } else {
                theAllDisabled = true;
                for (std::size_t k = i; k < theCount; ++k) {
                    const qvResourceRecord& theOther = recordAt(k);
                    if (isCommentOrEmpty(theOther)) continue;
                    if (!qvStringUtils::equalStringNoCase(theOther.name(), theRecord.name())) break;
                    if (theOther.isEnabled()) {
                        theAllDisabled = false;
                        break;
                    }
                }
                std::string theHeader = theAllDisabled ? ";" : "";
                theHeader += ZoneWriter::ownerText(theRecord);
                theHeader += theSeparator;
                theHeader += '(';
                if (!theWriter.writeText(theHeader)) return false;
                theLastOwner = theRecord.name();
                if (!flushPending()) return false;
                theClosePending = true;
                theContinuation = true;
            }
        } else if (itsGroupOwners && !itsKeepDisabledOwners) {
            if (!theSameLast)
                theInGroup = false;
            else
                theContinuation = true;
        }

        if (!theContinuation) {
            if (!flushPending() || !writePlain(i)) return false;
            theLastOwner = theRecord.name();
            continue;
        }
        // A continuation line: the comment moves behind the closing parenthesis. The stored
        // record keeps its comment; only the line is written without it.
        qvResourceRecord theLine(theRecord);
        const std::string theComment = theLine.comment();
        theLine.setComment(std::string_view());
        std::string theTail;
        if (theClosePending && (theAllDisabled || theRecord.isEnabled())) {
            theTail += theSeparator;
            theTail += ')';
            theClosePending = false;
        }
        if (!theComment.empty()) {
            theTail += theSeparator;
            theTail += ';';
            theTail += theComment;
        }
        if (!flushPending() || !theWriter.write(theLine, true, theTail, true)) return false;
        theInGroup = true;
    }
    if (!flushPending()) return false;
    // A group whose records were all disabled but the first is closed by then; this only
    // guards the file against an unbalanced parenthesis.
    if (theClosePending && !theAllDisabled) return theWriter.writeText(std::string(1, theSeparator) + ")");
    return true;
}
