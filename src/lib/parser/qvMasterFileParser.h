#pragma once
// Reads DNS zone master files into records, one entry per call, or a whole file into a record
// collection. Besides the records it keeps what a writer needs to give the file back in the same
// shape: comment and empty lines, $INCLUDE and $GENERATE lines as control entries, the file's
// default TTL, and commented-out records as disabled records.

#include "dns/qvResourceRecord.h"
#include "parser/qvCountingInput.h"
#include "parser/qvCustomParser.h"
#include "parser/qvMasterFileFormatLexer.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <sstream>
#include <string>

class qvRecordCollection;

class qvMasterFileParser : public qvCustomParser {
public:
    // Carried-out $INCLUDE files may nest this deep.
    static constexpr int kMaxIncludeDepth = 32;
    // One $GENERATE directive produces at most this many records.
    static constexpr std::int64_t kMaxGeneratedRecords = 10000000;
    // A whole-file read of an input this many times its segment size or longer hands segments of
    // about that size to worker threads: a few per worker, at most the parser's segment size.
    static constexpr std::size_t kSegmentBytes = std::size_t{1} << 20;
    static constexpr std::size_t kSegmentsBeforeSplitting = 4;
    static constexpr unsigned kMostSegmentWorkers = 8;

    // Over the caller's stream (may be null), which must outlive the parse.
    qvMasterFileParser(std::istream* inStream, const std::string& inFileName, const std::string& inOrigin,
                       bool inQualifyNames, bool inIncludesRefused, bool inEscapes = false,
                       bool inDecimalEscapes = true);
    // Opens the file by name.
    qvMasterFileParser(const std::string& inFileName, const std::string& inOrigin, bool inQualifyNames,
                       bool inIncludesRefused);
    // Over a copy of a text held in memory; includes are refused.
    struct FromText {};
    qvMasterFileParser(FromText, const std::string& inText, const std::string& inOrigin, bool inQualifyNames);
    ~qvMasterFileParser() override;

    // Opens the file by name, read through a position-counting buffer.
    bool setInputFile(const std::string& inFileName) override;
    void reset() override;
    // The token text, except that a lone "@" reads as the origin.
    const char* getTokenText() override;
    // Straight to this parser's own lexer: a zone load reads millions of tokens.
    std::int32_t nextToken() override;

    // Reads the whole input into the collection. With inRequireSOA a file without SOA is an error
    // (after all its records have been read).
    void parse(qvRecordCollection& ioCollection, bool inRequireSOA);
    // Fills the record with the next entry; false at the end of the input. Fields an entry does
    // not set keep their values, so callers pass a fresh record.
    bool readRecord(qvResourceRecord& ioRecord);
    // One entry from a text, read with this parser's settings; false when the text is not an
    // entry or reading it fails.
    bool parseRecordText(const std::string& inText, qvResourceRecord& ioRecord);
    // Puts disabled records written over several commented lines back together.
    void postProcessRecords(qvRecordCollection& ioCollection);
    // Appends the origin to a relative name while names are qualified.
    std::string qualifyName(std::string inName) const;
    // The name of an $ORIGIN or $INCLUDE origin: relative to the origin in force, whether or not
    // names are qualified yet, as the name server reads it.
    std::string originName(std::string inName) const;
    void nextWord();
    void copySettings(const qvMasterFileParser& inOther);

    // The $GENERATE range syntax: start "-" stop, optionally "/" step.
    static bool parseGenerateRange(const std::string& inText, std::int64_t& outStart, std::int64_t& outStop,
                                   std::int64_t& outStep);
    std::string expandGenerateTemplate(const std::string& inTemplate, std::int64_t inValue);

    const qvMasterFileFormatLexer& masterLexer() const { return itsLexer; }
    const std::string& defaultTTL() const { return itsDefaultTTL; }

    std::string itsOrigin;
    bool itsQualifyNames = false;
    bool itsKeepComments = true;
    bool itsParseDisabledRecords = true;

protected:
    qvMasterFileFormatLexer itsLexer;

public:
    std::string itsSOAMinimum;
    std::string itsDefaultTTL;
    std::string itsCurrentTTL;
    bool itsTTLChanged = false;
    // Whether records without a TTL take a default: once a $TTL has been read, or once the SOA
    // minimum became the TTL of an SOA that had none. Until then they take the TTL last written
    // on a record (itsLastTTL), as the name server reads a zone without $TTL.
    bool itsDefaultTTLKnown = false;
    std::string itsLastTTL;
    std::string itsLastOwner;
    bool itsIgnoreSOA = false;
    bool itsSOASeen = false;
    bool itsKeepDirectives = true;
    bool itsKeepEmptyLines = false;
    char itsSeparator = kDataSeperator;
    std::uint16_t itsOwnerColumn = 0;
    // Largest segment size of whole-file reads; 0 reads every input in one piece. Small sizes put
    // segment ends at nearly every line, which is how the split is checked against a read in one
    // piece.
    std::size_t itsSegmentBytes = kSegmentBytes;
    // Worker threads of a segmented read; 0 lets the machine decide.
    unsigned itsSegmentWorkers = 0;
    // Segments of the last whole-file read whose records were taken from a worker.
    std::uint32_t segmentsFromWorkers() const { return itsSegmentsFromWorkers; }

private:
    struct Segment;
    class SegmentReader;
    // What parse does with each entry read.
    void addParsed(qvResourceRecord&& inRecord, qvRecordCollection& ioCollection, std::uint32_t& ioSOACount);
    void addAllParsed(qvRecordCollection& ioCollection, std::uint32_t& ioSOACount);
    // Whether an entry is a comment that opens a disabled record written over several commented
    // lines ("; owner TXT ("), which postProcessRecords puts back together.
    static bool opensDisabledGroup(const qvResourceRecord& inRecord);
    // Reads the input in segments on worker threads; false, with nothing read, when the input
    // does not qualify (it is short, cannot tell its size, or reading has begun).
    bool parseInSegments(qvRecordCollection& ioCollection, std::uint32_t& ioSOACount);
    // Parses one segment as a fresh parser started in the segment's start state.
    static void parseSegment(Segment& ioSegment, qvRecordCollection& ioCollection);
    // The state a segment that starts in inStart and holds the bytes is guessed to end in.
    static std::shared_ptr<const qvMasterFileParser> guessStateAfter(
        const std::shared_ptr<const qvMasterFileParser>& inStart, std::string_view inBytes);
    // The state one entry hands to the next (names, TTLs, SOA), and whether two parsers agree
    // on it; the last owner is left out: a segment begins with a line that names its owner.
    void takeCarriedState(const qvMasterFileParser& inFrom);
    bool sameCarriedState(const qvMasterFileParser& inOther) const;
    // Whether the input ended after a complete line with nothing open or pending.
    bool endedCleanly() const;
    void initialize(bool inQualifyNames, bool inIncludesRefused, bool inEscapes, bool inDecimalEscapes);
    bool handleComment(qvResourceRecord& ioRecord);
    bool readDisabledRecord(qvResourceRecord& ioRecord);
    bool tryCommentAsRecord(const std::string& inText, qvResourceRecord& ioRecord);
    // The entry a comment queued inside parentheses makes, marked as such; false, with the
    // comment gone, when it makes none.
    bool takeQueuedComment(qvResourceRecord& ioRecord);
    // What parseRecordText makes of a queued comment's text.
    bool readQueuedComment(const std::string& inText, qvResourceRecord& ioRecord);
    bool parseResourceRecord(qvResourceRecord& ioRecord);
    void takeOwner(std::string_view inRaw, qvResourceRecord& ioRecord);
    bool readPrefixAndType(qvResourceRecord& ioRecord, bool inHasOwner);
    void readGeneralData(qvResourceRecord& ioRecord);
    // Character strings given in the generic form of unknown types, appended one per field.
    void readGenericStrings(std::string& ioData);
    // The generic form of other types, kept as its words.
    void readGenericWords(std::string& ioData);
    bool readSOAData(qvResourceRecord& ioRecord);
    void readLOCData(qvResourceRecord& ioRecord);
    void readTrailingComment(qvResourceRecord& ioRecord);
    void expectEndOfLine();
    bool parseDirective(qvResourceRecord& ioRecord);
    void parseOrigin();
    void parseTTL();
    bool parseInclude(qvResourceRecord& ioRecord);
    // The data of a kept $INCLUDE: as written, or with the origin it is read at when the writer's
    // file would read it at another.
    std::string keptIncludeText(const std::string& inWritten, const std::string& inWrittenFile,
                                const std::string& inOrigin, bool inOriginRelative) const;
    // The TTL state a carried-out include leaves behind: the name server keeps reading with it.
    void takeTTLState(const qvMasterFileParser& inFrom);
    bool parseGenerate(qvResourceRecord& ioRecord);
    void produceGenerated(qvResourceRecord& ioRecord);
    // A parser for trial reads of texts (comments), kept so that comment-heavy zones do not
    // build one per comment.
    qvMasterFileParser& trialParser(const std::string& inText);
    const char* rawTokenText() { return itsLexer.getTokenText(); }
    // The same texts with their lengths, for callers that would otherwise measure them again.
    std::string_view rawTokenView();
    std::string_view tokenView();

    // The $GENERATE state; nothing is pending while next is above stop. Stepped in 64 bits so
    // that a range ending at the largest 32-bit value ends.
    std::int64_t itsGenerateNext = 0;
    std::int64_t itsGenerateStop = -1;
    std::int64_t itsGenerateStep = 1;
    std::int32_t itsGenerateType = 0;
    std::string itsGenerateTTL;
    std::string itsGenerateOwner;
    std::string itsGenerateData;

    // The input when the parser opened it or holds a text, and the counting reader over it or
    // over the caller's stream; the reader goes first.
    std::unique_ptr<std::istream> itsOwnInput;
    std::unique_ptr<qvCountingInput> itsCountingInput;
    // The parser whose $INCLUDE opened this one, for the check against circular includes.
    const qvMasterFileParser* itsIncludingParser = nullptr;
    int itsIncludeDepth = 0;
    // Identity of the file read (device, inode), 0 when unknown.
    std::uint64_t itsFileDevice = 0;
    std::uint64_t itsFileInode = 0;
    // Trial parsers of comment texts nest only this deep (a comment of comments).
    int itsTrialDepth = 0;
    std::unique_ptr<qvMasterFileParser> itsTrialParser;
    std::istringstream itsTrialInput;
    // Reused while a record's data is assembled.
    std::string itsScratch;
    std::uint32_t itsSegmentsFromWorkers = 0;
    // Whether parse met a comment entry that opens a disabled record over several lines.
    bool itsGroupOpened = false;
    // While parse fills a collection: its domain, against which it keeps owner names relative.
    std::string itsCollectionDomain;
};
