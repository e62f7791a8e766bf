/*
 * Provides what the readers of both formats share: the keyword table, the gathering of a
 * statement's words into one text, and the handling of include statements. The include chain
 * identifies files by device and inode. startIncludeChain seeds it with the parser's own file,
 * readInclude checks the named file against it, and openInclude gives the included parser a copy
 * with that file added.
 */
#include "parser/qvISCParser.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"

#include <algorithm>
#include <iterator>
#include <sys/stat.h>

namespace {

// Sorted in the order of compareKeyword (ASCII upper case, "-" and digits before letters).
constexpr qvKeywordEntry kISCKeywords[] = {
    {";", ';'},
    {"address", 1000},
    {"algorithm", 1001},
    {"allow", 1002},
    {"authoritative", 1003},
    {"binding", 1004},
    {"class", 1005},
    {"client-hostname", 1006},
    {"ddns-domainname", 1007},
    {"ddns-hostname", 1008},
    {"ddns-rev-domainname", 1009},
    {"ddns-ttl", 1010},
    {"ddns-update-style", 1011},
    {"ddns-updates", 1012},
    {"default-lease-time", 1014},
    {"deny", 1015},
    {"ends", 1016},
    {"failover", 1017},
    {"filename", 1018},
    {"fixed-address", 1019},
    {"fixed-address6", 1020},
    {"get-lease-hostnames", 1021},
    {"group", 1022},
    {"hardware", 1023},
    {"host", 1024},
    {"host-identifier", 1025},
    {"ia-na", 1026},
    {"ia-ta", 1027},
    {"iaaddr", 1028},
    {"ignore", 1029},
    {"include", 1030},
    {"key", 1031},
    {"lease", 1032},
    {"lease-file-name", 1033},
    {"log", 1013},
    {"log-facility", 1034},
    {"max-lease-time", 1035},
    {"max-response-delay", 1036},
    {"max-unacked-updates", 1037},
    {"mclt", 1038},
    {"min-lease-time", 1039},
    {"next-server", 1040},
    {"not", 1041},
    {"null", 1042},
    {"omapi-key", 1043},
    {"omapi-port", 1044},
    {"on", 1045},
    {"one-lease-per-client", 1046},
    {"option", 1047},
    {"peer", 1048},
    {"ping-check", 1049},
    {"ping-timeout", 1050},
    {"pool", 1051},
    {"pool6", 1052},
    {"port", 1053},
    {"primary", 1054},
    {"range", 1055},
    {"range6", 1056},
    {"secondary", 1057},
    {"secret", 1058},
    {"server-name", 1059},
    {"set", 1060},
    {"shared-network", 1061},
    {"split", 1062},
    {"starts", 1063},
    {"subclass", 1064},
    {"subnet", 1065},
    {"subnet6", 1066},
    {"zone", 1067},
};
// The 68 codes from 1000 to 1067 and the ";" entry make 69; an entry added or lost stops the
// build.
static_assert(std::size(kISCKeywords) == 69);

}  // namespace

qvISCParser::qvISCParser() { itsLexerPtr = &itsLexer; }

// Delegating first sets itsLexerPtr, which setInputFile needs. During construction the virtual
// calls reach this class's versions, not a subclass's. The result is dropped, so a file that
// cannot be opened shows only as an immediate end of input.
qvISCParser::qvISCParser(const std::string& inFileName) : qvISCParser() { setInputFile(inFileName); }

// itsTextInput is declared after itsLexer and is therefore destroyed before it.
qvISCParser::~qvISCParser() {
    // The lexer may hold a pointer into the text input; let it go first.
    itsLexer.setStream(nullptr, false);
}

const qvKeywordEntry* qvISCParser::keywordTable(std::size_t& outCount) noexcept {
    outCount = std::size(kISCKeywords);
    return kISCKeywords;
}

std::int32_t qvISCParser::lookupKeyword(const char* inWord) noexcept {
    const qvKeywordEntry* theEntry = findKeyword(inWord, kISCKeywords, std::size(kISCKeywords));
    return theEntry ? theEntry->itsCode : 0;
}

bool qvISCParser::checkIfLookupTableBroken() noexcept {
    for (std::size_t i = 0; i + 1 < std::size(kISCKeywords); ++i)
        if (compareKeyword(kISCKeywords[i].itsText, kISCKeywords[i + 1].itsText) > 0) return true;
    return false;
}

void qvISCParser::setInputText(const std::string& inText) {
    auto theInput = std::make_unique<std::istringstream>(inText);
    // The lexer moves to the new stream before the assignment below frees the previous text input,
    // so it never holds a pointer to a destroyed stream.
    setInputStream(theInput.get(), "");
    itsTextInput = std::move(theInput);
}

void qvISCParser::reset() {
    itsLexer.itsReportEndOfLine = false;
    QV_ASSERT_AS(!checkIfLookupTableBroken(), "!checkIfLookupTableBroken()");
}

void qvISCParser::startIncludeChain() {
    struct stat theInfo {};
    // Device and inode identify the file itself, so another path or a link to it still matches.
    // When stat fails, the chain just stays empty.
    if (itsChain.empty() && ::stat(getFileName().c_str(), &theInfo) == 0) itsChain.emplace_back(theInfo.st_dev, theInfo.st_ino);
}

qvISCParser::IncludeTarget qvISCParser::readInclude() {
    nextToken();
    if (itsToken != tokenWord) raiseError(kParseError, kUnexpectedToken, "");
    if (itsIncludesRefused) raiseError(1828, "Error in file \"$f\" line $l. Include not supported.", "");
    IncludeTarget theTarget;
    theTarget.name = getTokenText();
    theTarget.path = theTarget.name;
    std::string& thePath = theTarget.path;
    // Two characters are the minimum, so a lone quote is left as it is. An 8-character "a.conf"
    // with its quotes becomes the 6 characters between them.
    if (thePath.size() >= 2 && (thePath.front() == '"' || thePath.front() == '\'') && thePath.back() == thePath.front())
        thePath = thePath.substr(1, thePath.size() - 2);
    itsLexer.expectNextToken(';', kParseError, kExpectedToken);

    // The chain counts the first file too: once that is in it, 63 levels of include fit below it
    // and the next is refused.
    if (itsChain.size() >= kMaxIncludeDepth)
        raiseError(1812, "Error in file \"$f\" line $l. Includes nested too deeply.", "");
    struct stat theInfo {};
    if (::stat(thePath.c_str(), &theInfo) == 0) {
        const FileId theId(theInfo.st_dev, theInfo.st_ino);
        if (std::find(itsChain.begin(), itsChain.end(), theId) != itsChain.end())
            raiseError(1812, "Error in file \"$f\" line $l. Circular includes detected.", "");
    }
    // theInfo starts zeroed, and a failed stat is not reported here; the missing file comes to
    // light when openInclude tries to open it.
    theTarget.id = FileId(theInfo.st_dev, theInfo.st_ino);
    return theTarget;
}

void qvISCParser::openInclude(qvISCParser& ioIncluded, const IncludeTarget& inTarget) const {
    ioIncluded.setIncludesRefused(itsIncludesRefused);
    if (!ioIncluded.setInputFile(inTarget.path)) throw qvException(1538, "Error opening file \"$f\".", 'f', inTarget.path);
    // The chain is a copy, so it holds only the files that lead to this one. Two include
    // statements in a row may name the same file without counting as circular.
    ioIncluded.itsChain = itsChain;
    ioIncluded.itsChain.push_back(inTarget.id);
}

std::int32_t qvISCParser::readValue(std::string& outText) { return readValue(outText, nullptr); }

std::int32_t qvISCParser::readValue(std::string& outText,
                                    std::vector<std::pair<std::string, std::uint32_t>>* outComments) {
    for (;;) {
        nextToken();
        if (itsToken == tokenComment && outComments) {
            outComments->emplace_back(getTokenText(), itsLexer.lineNumber());
            continue;
        }
        break;
    }
    // A statement that does not begin with a word leaves outText untouched.
    if (itsToken != tokenWord) return itsToken;
    outText = getTokenText();
    // Set after a comma to suppress the blank before the next word: the tokens a , b c ; give "a,b
    // c" and return ';'. A collected comment leaves it alone, so a list continued behind one still
    // joins. Without a comment list, a comment ends the value like any other token.
    bool theJoin = false;
    for (;;) {
        nextToken();
        if (itsToken == tokenWord) {
            if (!theJoin) outText += ' ';
            outText += getTokenText();
            theJoin = false;
        } else if (itsToken == ',') {
            outText += ',';
            theJoin = true;
        } else if (itsToken == tokenComment && outComments) {
            outComments->emplace_back(getTokenText(), itsLexer.lineNumber());
        } else {
            return itsToken;
        }
    }
}
