/*
 * Searches sorted keyword tables, converts file names to and from paths under a root directory,
 * and forwards a parser's token, position and error calls to its lexer. A subclass has to set
 * itsLexerPtr before it uses any forwarding call. Both ways of setting an input give the stream to
 * the lexer first and call the virtual reset afterwards, so an override of reset already finds the
 * new input in place.
 */
#include "parser/qvCustomParser.h"

#include "foundation/qvLog.h"
#include "foundation/qvStream.h"
#include "foundation/qvStringUtils.h"

#include <fstream>
#include <vector>

// ---- Keyword tables ---------------------------------------------------------------------------

int compareKeyword(const char* inFirst, const char* inSecond) noexcept {
    // A word that is a prefix of another sorts first, because its NUL meets a character: "log"
    // against "log-facility" gives 0 - 45 = -45. As signed values, bytes from 0x80 up are negative
    // and sort even before the NUL.
    for (;; ++inFirst, ++inSecond) {
        const auto a = static_cast<signed char>(qvStringUtils::toUpper(*inFirst));
        const auto b = static_cast<signed char>(qvStringUtils::toUpper(*inSecond));
        if (a != b || a == 0) return a - b;
    }
}

const qvKeywordEntry* findKeyword(const char* inWord, const qvKeywordEntry* inTable, std::size_t inCount) noexcept {
    if (!inWord || !inTable) return nullptr;
    std::size_t theLow = 0;
    std::size_t theHigh = inCount;
    // The candidates are the half-open range from theLow up to but not including theHigh, so an
    // empty table falls straight through to null. Halves are discarded on the sign of
    // compareKeyword alone; a table sorted in another order would hide words that it holds.
    while (theLow < theHigh) {
        const std::size_t theMiddle = (theLow + theHigh) / 2;
        const int theOrder = compareKeyword(inWord, inTable[theMiddle].itsText);
        if (theOrder < 0)
            theHigh = theMiddle;
        else if (theOrder == 0)
            return &inTable[theMiddle];
        else
            theLow = theMiddle + 1;
    }
    return nullptr;
}

// ---- Paths ------------------------------------------------------------------------------------

namespace {

// The root counts as a prefix only where a component ends: "/chroot" is not a prefix of
// "/chrootx/a".
bool hasDirectoryPrefix(const std::string& inPath, const std::string& inDirectory) {
    if (!qvStringUtils::startsWithNoCase(inPath, inDirectory)) return false;
    // The prefix match above proves inPath at least as long as inDirectory, and the equal length
    // is tested first, so the last index stays in range. back() needs a non-empty inDirectory,
    // which the caller checks.
    return inPath.size() == inDirectory.size() || inDirectory.back() == '/' || inPath[inDirectory.size()] == '/';
}

// Empty and "." components go, ".." removes the component before it and stays at the top.
std::string normalizePath(const std::string& inPath) {
    const bool theAbsolute = !inPath.empty() && inPath.front() == '/';
    // The parts are views into inPath, not copies, and are valid only while it is unchanged.
    std::vector<std::string_view> theParts;
    const std::string_view theText(inPath);
    std::size_t theStart = 0;
    // The bound includes the end of the text, so an empty text or a trailing slash gives one last
    // empty component, which is dropped; theStart then becomes size + 1 and ends the loop.
    // "/a/./b/../c" collects a and b, removes b at "..", adds c and gives "/a/c".
    while (theStart <= theText.size()) {
        std::size_t theEnd = theText.find('/', theStart);
        if (theEnd == std::string_view::npos) theEnd = theText.size();
        const std::string_view thePart = theText.substr(theStart, theEnd - theStart);
        if (thePart == "..") {
            if (!theParts.empty()) theParts.pop_back();
        } else if (!thePart.empty() && thePart != ".") {
            theParts.push_back(thePart);
        }
        theStart = theEnd + 1;
    }
    std::string theResult;
    for (const auto& thePart : theParts) {
        if (!theResult.empty() || theAbsolute) theResult += '/';
        theResult.append(thePart);
    }
    // When all components cancel out, an absolute path such as "/.." becomes "/", while a relative
    // one such as "a/.." becomes the empty string.
    if (theResult.empty() && theAbsolute) theResult.push_back('/');
    return theResult;
}

}  // namespace

std::string qvCustomParser::makeAbsolutePath(const std::string& inFileName, const std::string& inRootDirectory,
                                             const std::string& inWorkingDirectory) {
    std::string thePath = inFileName;
    if (thePath.empty() || thePath.front() != '/') thePath = qvStream::joinPath(inWorkingDirectory, inFileName);
    // A name that already starts with the root loses it here, so that the root is not put in front
    // twice: with root "/chroot", "/chroot/etc/a" becomes "/etc/a" and ends as "/chroot/etc/a"
    // again.
    if (!inRootDirectory.empty() && hasDirectoryPrefix(thePath, inRootDirectory)) {
        std::size_t theCut = inRootDirectory.size();
        // The slash that ends the root stays in the path, so the rest still counts as absolute
        // when it is normalised.
        if (inRootDirectory.back() == '/') --theCut;
        thePath.erase(0, theCut);
    }
    thePath = normalizePath(thePath);
    // Normalised before the root goes in front: no name can climb out of the root.
    if (!inRootDirectory.empty()) thePath = qvStream::joinPath(inRootDirectory, thePath);
    return thePath;
}

std::string qvCustomParser::makeAbsolutePath(const std::string& inFileName) const {
    return makeAbsolutePath(inFileName, itsRootDirectory, itsWorkingDirectory);
}

// The second cut works on what the first one left. With root "/chroot" and working directory
// "/etc", "/chroot/etc/zones/a" becomes "/etc/zones/a" and then "zones/a".
std::string stripDirectoryPrefixes(const std::string& inPath, const std::string& inRootDirectory,
                                   const std::string& inWorkingDirectory) {
    std::string theText = inPath;
    if (!inRootDirectory.empty() && qvStringUtils::startsWithNoCase(theText, inRootDirectory)) {
        std::size_t theCut = inRootDirectory.size();
        if (inRootDirectory.back() == '/') --theCut;
        if (theCut >= theText.size())
            theText.clear();
        else
            theText.erase(0, theCut);
    }
    if (!inWorkingDirectory.empty() && qvStringUtils::startsWithNoCase(theText, inWorkingDirectory)) {
        std::size_t theCut = inWorkingDirectory.size();
        // Unlike the root, the working directory takes its separator with it, which leaves a
        // relative name. For a path equal to the directory the cut is one more than its length,
        // and the result is empty.
        if (inWorkingDirectory.back() != '/') ++theCut;
        if (theCut >= theText.size())
            theText.clear();
        else
            theText.erase(0, theCut);
    }
    return theText;
}

std::string qvCustomParser::relativePath(const std::string& inPath) const {
    return stripDirectoryPrefixes(inPath, itsRootDirectory, itsWorkingDirectory);
}

// ---- Parser -----------------------------------------------------------------------------------

qvCustomParser::qvCustomParser() = default;

qvCustomParser::~qvCustomParser() = default;

qvCustomStreamLexer& qvCustomParser::lexer() const {
    QV_VERIFY(itsLexerPtr);
    return *itsLexerPtr;
}

const std::string& qvCustomParser::getFileName() const { return lexer().fileName(); }

std::uint32_t qvCustomParser::getLineNumber() const { return lexer().lineNumber(); }

std::int32_t qvCustomParser::getColumn() const { return static_cast<std::int32_t>(lexer().readPosition()); }

bool qvCustomParser::setInputFile(const std::string& inFileName) {
    auto theStream = std::make_unique<std::ifstream>(inFileName, std::ios::in | std::ios::binary);
    // Asked before release() empties theStream. The stream goes to the lexer even when opening
    // failed, so the parser does not go on reading its former input.
    const bool theOpen = theStream->is_open();
    lexer().setStream(theStream.release(), inFileName, true);
    reset();
    return theOpen;
}

void qvCustomParser::setInputStream(std::istream* inStream, const std::string& inFileName) {
    lexer().setStream(inStream, inFileName, false);
    reset();
}

// The current and previous tokens keep their old values until nextToken is called, and both
// directories stay set.
void qvCustomParser::reset() { itsSubParser.reset(); }

void qvCustomParser::raiseError(qvErrorCode inCode, const char* inTemplate, const char* inExpected) {
    lexer().raiseError(inCode, inTemplate, inExpected);
}

void qvCustomParser::raiseError(qvErrorCode inCode, const char* inTemplate, std::int32_t inExpectedToken) {
    lexer().raiseError(inCode, inTemplate, inExpectedToken);
}

std::int32_t qvCustomParser::nextToken() {
    // Saved before the read: if the lexer throws, itsToken still holds the old token and
    // itsPreviousToken equals it.
    itsPreviousToken = itsToken;
    itsToken = lexer().getNextToken();
    return itsToken;
}

const char* qvCustomParser::getTokenText() { return lexer().getTokenText(); }

void qvCustomParser::setWorkingDirectory(const std::string& inPath) {
    itsWorkingDirectory = qvStream::removeTrailingSlash(inPath);
}

void qvCustomParser::setRootDirectory(const std::string& inPath) {
    itsRootDirectory = qvStream::removeTrailingSlash(inPath);
}

std::uint32_t qvCustomParser::getInputSize() const { return lexer().getInputSize(); }

std::int64_t qvCustomParser::getInputPosition() const { return lexer().getInputPosition(); }
