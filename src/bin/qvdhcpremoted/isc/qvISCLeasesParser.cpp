/*
 * Reads a dhcpd leases file token by token and hands each lease closed by its brace to a
 * collector. The input is mapped into memory and shown to the lexer as a stream, with the base
 * class's own opening as the fallback. parse() loops over the top-level declarations and
 * parseDeclaration() picks the reader for each one, which must consume it up to its last token so
 * that the loop resumes at the next. An include is read by a nested parser that feeds the same
 * collector. Errors travel as exceptions, and parse() forgives only one met where the input ends
 * inside a declaration.
 */
#include "isc/qvISCLeasesParser.h"

#include "dhcp/qvReservationIdentifier.h"
#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"

#include <boost/iostreams/device/mapped_file.hpp>

#include <filesystem>
#include <istream>
#include <streambuf>

namespace {

// The bytes of a mapping as a stream buffer whose positions are pointer differences.
class SpanBuffer : public std::streambuf {
public:
    // setg() takes non-const pointers, hence the cast. No put area is ever set, so the read-only
    // bytes are not written through this buffer.
    SpanBuffer(const char* inData, std::size_t inSize) {
        char* theStart = const_cast<char*>(inData);
        setg(theStart, theStart, theStart + inSize);
    }

protected:
    // Moves only the read pointer, without any I/O. With 100 bytes and the pointer at 40, an
    // offset of -10 from the current position gives 30, while +61 gives 101 and is refused with
    // -1, leaving the pointer at 40.
    pos_type seekoff(off_type inOffset, std::ios_base::seekdir inDirection, std::ios_base::openmode inWhich) override {
        if (!(inWhich & std::ios_base::in)) return pos_type(off_type(-1));
        const off_type theBase = inDirection == std::ios_base::beg   ? 0
                                 : inDirection == std::ios_base::cur ? gptr() - eback()
                                                                     : egptr() - eback();
        const off_type theTarget = theBase + inOffset;
        // A target equal to the size is allowed: it is the end position, from which the next read
        // reports end of file.
        if (theTarget < 0 || theTarget > egptr() - eback()) return pos_type(off_type(-1));
        setg(eback(), eback() + theTarget, egptr());
        return pos_type(theTarget);
    }
    pos_type seekpos(pos_type inPosition, std::ios_base::openmode inWhich) override {
        return seekoff(off_type(inPosition), std::ios_base::beg, inWhich);
    }
};

}  // namespace

// The member order matters: destruction runs backwards, so the stream goes before the buffer it
// reads and the buffer before the mapped bytes it points into.
struct qvISCLeasesParserCommon::MappedInput {
    boost::iostreams::mapped_file_source itsMapping;
    std::unique_ptr<SpanBuffer> itsBuffer;
    std::unique_ptr<std::istream> itsStream;

    // Returns false for anything but a regular file, such as a pipe, and for a mapping that fails;
    // setInputFile() then takes the base class's way.
    bool open(const std::string& inPath) {
        std::error_code theError;
        if (!std::filesystem::is_regular_file(inPath, theError)) return false;
        const std::uintmax_t theSize = std::filesystem::file_size(inPath, theError);
        if (theError) return false;
        // A mapping of length zero is an error, so an empty file gets an empty buffer instead and
        // reads as an immediate end of file.
        if (theSize > 0) {
            try {
                itsMapping.open(inPath);
            } catch (const std::exception&) {
                return false;
            }
            if (!itsMapping.is_open()) return false;
            // The length is the mapping's own, not theSize, because dhcpd may append between the
            // two calls.
            itsBuffer = std::make_unique<SpanBuffer>(itsMapping.data(), itsMapping.size());
        } else {
            itsBuffer = std::make_unique<SpanBuffer>("", 0);
        }
        itsStream = std::make_unique<std::istream>(itsBuffer.get());
        return true;
    }
};

qvISCLeasesParserCommon::qvISCLeasesParserCommon() = default;

qvISCLeasesParserCommon::~qvISCLeasesParserCommon() {
    // The lexer lets go of the mapped stream before the mapping goes.
    itsLexer.setStream(nullptr, false);
}

bool qvISCLeasesParserCommon::setInputFile(const std::string& inFileName) {
    auto theInput = std::make_unique<MappedInput>();
    if (!theInput->open(inFileName)) {
        const bool theOpen = qvISCParser::setInputFile(inFileName);
        itsInput.reset();
        return theOpen;
    }
    // The lexer is pointed at the new stream before the assignment below frees the old input, or
    // it would briefly hold a dangling pointer. Moving the unique_ptr leaves the stream at the
    // same address.
    setInputStream(theInput->itsStream.get(), inFileName);
    itsInput = std::move(theInput);
    return true;
}

void qvISCLeasesParserCommon::noteUnsupported() {
    if (itsUnsupportedLogged) return;
    itsUnsupportedLogged = true;
    logPrintf(1,
              "The file: \"%s\" contains declarations not currently supported, only lease declarations are supported.",
              getFileName());
}

// The flag is deliberately not reset by a guard: when the base call throws, it stays true, and
// that is how endedInside() knows the error came from within a token.
std::int32_t qvISCLeasesParserCommon::nextToken() {
    itsReadingToken = true;
    const std::int32_t theToken = qvISCParser::nextToken();
    itsReadingToken = false;
    return theToken;
}

// The first test covers an error raised after the end was reached, as in a lease without its
// closing brace; the second covers a token that was itself cut off.
bool qvISCLeasesParserCommon::endedInside() const {
    if (itsToken == tokenEndOfFile || itsLexer.currToken() == tokenEndOfFile) return true;
    // A token the lexer refused (a string or an escape left open) with nothing behind the line it
    // holds: the lexer reads a line at a time, so the file ends inside that token.
    const std::istream* theStream = itsLexer.stream();
    return itsReadingToken && theStream != nullptr && !theStream->good();
}

// A null collector is allowed: the leases are then parsed but delivered to nobody.
bool qvISCLeasesParserCommon::parse(collector* inCollector) {
    itsCollector = inCollector;
    startIncludeChain();
    for (;;) {
        nextToken();
        if (itsToken == ';' || itsToken == tokenComment) continue;
        if (itsToken == tokenEndOfFile) return true;
        if (itsToken != tokenWord) raiseError(kParseError, kUnexpectedToken, "");
        // Taken before the declaration is read, since the lexer's line moves on and the log has to
        // name where the declaration starts.
        const std::uint32_t theLine = itsLexer.lineNumber();
        try {
            if (!parseDeclaration()) return false;
        } catch (const qvException&) {
            // dhcpd appends a declaration while it runs (or died while writing one): as dhcpd
            // reads its own file, the last one without its end is left out, and every whole one
            // before it counts. It is read once it is whole. A fault before the end still refuses.
            if (!endedInside()) throw;
            logPrintf(4, "The file \"%s\" ends inside the declaration of line %u, which is left out until it is whole.",
                      getFileName(), theLine);
            return true;
        }
    }
}

// Leaves the ";" as the current token, so the caller's next nextToken() starts the following
// statement. A brace is refused here, so statements with blocks must go to skipStatement()
// instead.
void qvISCLeasesParserCommon::readStatementValues(std::vector<std::string>& outValues, bool inSkipComments) {
    outValues.clear();
    for (;;) {
        nextToken();
        if (itsToken == tokenWord) {
            outValues.emplace_back(getTokenText());
            continue;
        }
        if (itsToken == ';') return;
        if (itsToken == tokenEndOfFile) break;
        if (itsToken == tokenComment && inSkipComments) continue;
        raiseError(kParseError, kUnexpectedToken, "");
    }
    // Only the end of the file leads here, so this check fails and raises the error that parse()
    // then recognises through endedInside().
    itsLexer.expectToken(';', kParseError, kExpectedToken);
}

// Ends at a ";" outside all braces or at the brace that closes the outermost block. For "on commit
// { a { b; } }" the depth runs 1, 2, 1, 0 and the inner ";" is ignored.
void qvISCLeasesParserCommon::skipStatement() {
    // Nesting is counted, not recursed: a file of a million "{" costs no stack.
    std::size_t theDepth = 0;
    for (;;) {
        nextToken();
        if (itsToken == tokenEndOfFile) break;
        if (itsToken == '{') {
            ++theDepth;
        } else if (itsToken == '}') {
            // A closing brace with nothing open belongs to no block of this statement, so the
            // check after the loop refuses it by asking for ";".
            if (theDepth == 0) break;
            if (--theDepth == 0) return;
        } else if (itsToken == ';' && theDepth == 0) {
            return;
        }
    }
    itsLexer.expectToken(theDepth == 0 ? ';' : '}', kParseError, kExpectedToken);
}

void qvISCLeasesParserCommon::parseLease() {
    nextToken();
    if (itsToken != tokenWord) raiseError(kParseError, kUnexpectedToken, "");
    const std::string theAddress = getTokenText();
    nextToken();
    itsLexer.expectToken('{', kParseError, kExpectedToken);

    std::string theHostName, theHardware, theState, theStarts, theEnds;
    bool theDeliver = true;
    std::vector<std::string> theValues;
    for (;;) {
        nextToken();
        if (itsToken == '}' || itsToken == tokenEndOfFile) break;
        // Under "db-time-format local" dhcpd follows every time with a "# <date>" comment.
        if (itsToken == tokenComment) continue;
        if (itsToken != tokenWord) raiseError(kParseError, kUnexpectedToken, "");
        const std::int32_t theCode = lookupKeyword(getTokenText());
        // An "on" statement may carry a block, which readStatementValues() would refuse, so it is
        // passed over first.
        if (theCode == tokenON) {
            skipStatement();
            continue;
        }
        // Every other statement is read to its ";" even when its keyword is not used below. A
        // repeated statement overwrites the earlier value.
        readStatementValues(theValues, true);
        switch (theCode) {
        case tokenBINDING:
            // For "binding state active;" the values are "state" and "active", so the second is
            // the state.
            if (theValues.size() >= 2) theState = theValues[1];
            break;
        case tokenCLIENT_HOSTNAME:
            QV_ASSERT_AS(theValues.size() == 1, "theOptionValue.size() == 1");
            if (!theValues.empty()) theHostName = qvStringUtils::unquoteString(theValues[0]);
            break;
        case tokenHARDWARE:
            if (theValues.size() >= 2) theHardware = theValues[1];
            break;
        case tokenSTARTS:
        case tokenENDS: {
            std::string& theTime = theCode == tokenSTARTS ? theStarts : theEnds;
            if (theValues.size() == 1) {
                QV_ASSERT_AS(qvStringUtils::equalString(theValues[0], "never"),
                             "qvStringUtils::equalString(theOptionValue[0], \"never\")");
                theTime = theValues[0];
            } else if (theValues.size() > 1) {
                QV_ASSERT_AS(theValues.size() == 3 && theValues[0].size() == 1,
                             "(theOptionValue.size() == 3) && (theOptionValue[0].size() == 1)");
                // For "ends 4 DATE TIME;" the weekday digit 4 is dropped and "DATE TIME" is kept,
                // joined by one space.
                theTime = theValues[1];
                for (std::size_t i = 2; i < theValues.size(); ++i) {
                    theTime += ' ';
                    theTime += theValues[i];
                }
            }
            break;
        }
        case tokenSET:
            // The mark withholds the lease from the collector whatever value is set, but the rest
            // of the lease is still parsed and can still raise an error.
            if (theValues.size() >= 2 && qvStringUtils::equalString(theValues[0], "vakt-reserved")) theDeliver = false;
            break;
        default:
            break;
        }
    }
    // Only a declaration closed by its brace is delivered; one that the file ends in is not.
    itsLexer.expectToken('}', kParseError, kExpectedToken);
    if (itsCollector && theDeliver)
        itsCollector->collect(theAddress, theHostName, theHardware, theState, theStarts, theEnds);
}

// Checks the form of the block and discards its content; it has to be consumed so that the leases
// after it are reached.
void qvISCLeasesParserCommon::parseFailoverState() {
    nextToken();
    if (itsToken != tokenWord || !qvStringUtils::equalString(getTokenText(), "peer"))
        raiseError(kParseError, kExpectedToken, "peer");
    // Two words, the peer's name and "state" in dhcpd's format, are taken without looking at their
    // text.
    for (int i = 0; i < 2; ++i) {
        nextToken();
        if (itsToken != tokenWord) raiseError(kParseError, kUnexpectedToken, "");
    }
    nextToken();
    itsLexer.expectToken('{', kParseError, kExpectedToken);
    std::vector<std::string> theValues;
    for (;;) {
        nextToken();
        if (itsToken == '}' || itsToken == tokenEndOfFile) break;
        // The state times carry the same comments as the lease times.
        if (itsToken == tokenComment) continue;
        if (itsToken != tokenWord) raiseError(kParseError, kUnexpectedToken, "");
        readStatementValues(theValues, true);
    }
    itsLexer.expectToken('}', kParseError, kExpectedToken);
}

// The nested parser delivers to the same collector at this point of the outer file, so document
// order holds across includes. A cut last declaration in the included file ends only the nested
// parse.
void qvISCLeasesParserCommon::parseInclude() {
    const IncludeTarget theTarget = readInclude();
    std::unique_ptr<qvISCLeasesParserCommon> theSub = makeIncludeParser();
    openInclude(*theSub, theTarget);
    theSub->parse(itsCollector);
}

qvISCLeasesParser4::qvISCLeasesParser4() = default;

qvISCLeasesParser4::qvISCLeasesParser4(const std::string& inFileName) { setInputFile(inFileName); }

qvISCLeasesParser4::~qvISCLeasesParser4() = default;

std::unique_ptr<qvISCLeasesParserCommon> qvISCLeasesParser4::makeIncludeParser() const {
    return std::make_unique<qvISCLeasesParser4>();
}

bool qvISCLeasesParser4::parseDeclaration() {
    switch (lookupKeyword(getTokenText())) {
    case tokenLEASE:
        parseLease();
        return true;
    case tokenFAILOVER:
        parseFailoverState();
        return true;
    case tokenINCLUDE:
        parseInclude();
        return true;
    case tokenON:
        skipStatement();
        return true;
    case tokenGROUP:
    case tokenHOST:
        // dhcpd keeps the hosts made over OMAPI here; the leases after them still count.
        noteUnsupported();
        skipStatement();
        return true;
    default: {
        std::vector<std::string> theValues;
        // An unknown declaration is accepted as long as it is plain words up to ";". Comments are
        // not skipped here, so one between the words is an error, as is a brace.
        readStatementValues(theValues, false);
        return true;
    }
    }
}

// The map is not cleared first: entries already there stay unless a lease with the same address
// replaces them. If parsing throws, the leases collected until then remain in it.
bool qvISCLeasesParser4::collectLeases(std::map<qvIPv6, rkLease>& outLeases) {
    collector4 theCollector(&outLeases);
    return parse(&theCollector);
}

void qvISCLeasesParser4::collector4::collect(const std::string& inAddress, const std::string& inHostName,
                                             const std::string& inHardware, const std::string& inState,
                                             const std::string&, const std::string& inEnds) {
    if (!itsMap) return;
    rkLease theLease;
    theLease.itsIP = qvIPv6(inAddress);
    theLease.itsHostName = inHostName;
    theLease.itsExpires = inEnds;
    theLease.itsState = inState;
    theLease.itsClientIdentifier = qvReservationIdentifier(inHardware, qvReservationIdentifier::kMAC, false);
    (*itsMap)[theLease.itsIP] = std::move(theLease);
}
