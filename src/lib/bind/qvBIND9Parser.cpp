#include "bind/qvBIND9Parser.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStream.h"
#include "foundation/qvStringEscape.h"
#include "foundation/qvStringUtils.h"
#include "parser/qvNamedConfKeywords.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

using namespace namedconf;

namespace {

constexpr const char* kExpectedTemplate = "Error in file \"$f\" line $l. Expected \"$e\" got \"$t\" .";
constexpr const char* kUnexpectedTemplate = "Error in file \"$f\" line $l. Unexpected token \"$t\".";
constexpr const char* kExpectedNameTemplate = "Error in file \"$f\" line $l. Expected name.";
constexpr const char* kCircularTemplate = "Error in file \"$f\" line $l. Circular includes detected.";
constexpr const char* kIncludeRefusedTemplate = "Error in file \"$f\" line $l. Include not supported.";
constexpr const char* kUnableToOpenTemplate = "Error in file \"$f\" line $l. Unable to open include file \"$e\".";
constexpr const char* kTooDeepTemplate = "Error in file \"$f\" line $l. Nesting deeper than $e levels at \"$t\".";

constexpr qvErrorCode kErrSyntax = 1795;
constexpr qvErrorCode kErrExpectedName = 1809;
constexpr qvErrorCode kErrCircular = 1812;
constexpr qvErrorCode kErrIncludeRefused = 1828;
constexpr qvErrorCode kErrOpen = 1538;

// Statements whose first word after the keyword is their name.
bool takesName(std::int32_t inCode) {
    switch (inCode) {
        case 1002:  // acl
        case 1029:  // category
        case 1030:  // channel
        case 1055:  // dlz
        case 1056:  // dns64
        case 1060:  // dnssec-must-be-secure
        case 1061:  // dnssec-policy
        case 1071:  // dyndb
        case 1109:  // key
        case 1193:  // server
        case 1215:  // tkey-dhkey
        case 1241:  // view
        case 1247:  // zone
            return true;
        default:
            return false;
    }
}

}  // namespace

qvBIND9Parser::qvBIND9Parser() {
    itsLexerPtr = &itsLexer;
    configureLexer();
}

qvBIND9Parser::qvBIND9Parser(const std::string& inText) : itsLexer(inText) {
    itsLexerPtr = &itsLexer;
    configureLexer();
}

qvBIND9Parser::~qvBIND9Parser() = default;

void qvBIND9Parser::configureLexer() {
    itsLexer.itsCharClasses[static_cast<unsigned char>(' ')] = qvCustomStreamLexer::kBlank;
    itsLexer.itsCharClasses[static_cast<unsigned char>('\t')] = qvCustomStreamLexer::kBlank;
    for (const char c : {'{', '}', ';', ','}) itsLexer.itsCharClasses[static_cast<unsigned char>(c)] = qvCustomStreamLexer::kSingleChar;
    itsLexer.itsCharClasses[static_cast<unsigned char>('#')] = qvCustomStreamLexer::kLineComment;
    itsLexer.itsCComments = true;
    itsLexer.itsReportComments = false;
    itsLexer.itsReportEndOfLine = false;
    itsLexer.itsEscapes = false;
    itsLexer.itsStripQuotes = false;
    itsLexer.itsQuoteChar = '"';
    // named keeps a CR LF inside a quoted string as it stands; a statement written back from its
    // words must too.
    itsLexer.itsKeepLineEnds = true;
}

void qvBIND9Parser::enterLevel() {
    if (++itsNesting > kMaxNesting) raiseError(kErrSyntax, kTooDeepTemplate, std::to_string(kMaxNesting).c_str());
}

void qvBIND9Parser::parse(qvBIND9Config& ioConfig) {
    ioConfig.clear();
    parseFile(ioConfig, ioConfig.configFileName);
    ioConfig.lineSeparator = itsLexer.lineEnding();
}

std::int32_t qvBIND9Parser::parseFile(qvBIND9Config& ioConfig, const std::string& inFileName) {
    const std::string thePath = ioConfig.fullPath(inFileName);
    const std::int32_t theKnown = ioConfig.findFileReference(thePath);
    if (theKnown >= 0) return theKnown;

    // What the file is as read (its nanosecond time, size, inode and, while its time is too
    // recent to tell a later write apart, its content) is what every later check compares with.
    std::error_code theError;
    const bool theRegular = std::filesystem::is_regular_file(thePath, theError);
    std::string theText;
    qvFileIdentity theIdentity;
    if (!theRegular || !qvStream::readFileAsRead(thePath, theText, theIdentity)) {
        itsLexer.setStream(new std::istringstream(std::string()), thePath, true);
        raiseError(kErrOpen, kUnableToOpenTemplate, thePath.c_str());
    }

    const std::int32_t theNumber = ioConfig.addFile(thePath, theIdentity);
    BINDTree theTree;
    BINDTree::iterator theRoot = theTree.insertRoot(BINDNode(BINDNode::tokenRoot, "", "", thePath));
    theRoot->fileRef = theNumber;
    // Read from memory: the offset queries per line then cost no system call.
    itsLexer.setStream(new std::istringstream(std::move(theText)), thePath, true);
    reset();
    parseStatements(theRoot, ioConfig);

    qvBIND9Config::FileEntry& theEntry = ioConfig.files[static_cast<std::size_t>(theNumber)];
    theEntry.tree.swap(theTree);
    theEntry.loaded = true;
    return theNumber;
}

BINDTree qvBIND9Parser::parseSingleFile(const std::string& inFileName, qvBIND9Config& ioConfig) {
    if (!setInputFile(inFileName)) raiseError(kErrOpen, kUnableToOpenTemplate, inFileName.c_str());
    BINDTree theTree;
    BINDTree::iterator theRoot = theTree.insertRoot(BINDNode(BINDNode::tokenRoot, "", "", inFileName));
    itsIncludesRefused = true;
    for (nextToken(); itsToken != tokenEndOfFile; nextToken()) {
        if (itsToken != tokenWord) raiseError(kErrSyntax, kUnexpectedTemplate, "<nul>");
        parseStatement(theRoot, ioConfig);
    }
    return theTree;
}

void qvBIND9Parser::parseStatements(const BINDTree::iterator& inParent, qvBIND9Config& ioConfig) {
    for (nextToken(); itsToken != tokenEndOfFile; nextToken()) {
        if (itsToken != tokenWord) raiseError(kErrSyntax, kUnexpectedTemplate, "<nul>");
        parseStatement(inParent, ioConfig);
    }
}

void qvBIND9Parser::parseStatement(const BINDTree::iterator& inParent, qvBIND9Config& ioConfig) {
    QV_ASSERT_AS(inParent.valid(), "currentItem.valid()");
    const std::string theWord = tokenString();
    // A keyword with a NUL in it is none, whatever its text before the NUL.
    const std::int32_t theCode =
        itsToken == tokenWord && theWord.find('\0') == std::string::npos ? namedConfKeywordCode(theWord.c_str()) : 0;
    if (theCode == BINDNode::tokenInclude) {
        parseInclude(inParent, ioConfig);
        return;
    }

    BINDNode theNode(theCode, theWord, "", "");
    theNode.kind = namedConfKeywordClass(theCode);
    markStart(theNode);
    nextToken();
    if (takesName(theCode)) {
        if (itsToken != tokenWord) raiseError(kErrExpectedName, kExpectedNameTemplate, "<nul>");
        theNode.name = tokenString();
        nextToken();
    }
    if (itsToken == tokenWord) appendWords(theNode.value);
    if (theNode.kind != kNamedConfBlock && theNode.kind != kNamedConfList) {
        while (itsToken == '{') {
            appendBlockText(theNode.value);
            nextToken();
            if (itsToken == tokenWord) appendWords(theNode.value);
        }
    }
    theNode.depth = inParent->depth + 1;
    BINDTree& theTree = inParent.tree();
    BINDTree::iterator theStatement = theTree.appendChild(inParent, theNode);

    if (theNode.kind == kNamedConfBlock) {
        if (itsToken == ';' && theCode == kCodeDnssecPolicy) {
            theStatement->kind = kNamedConfZoneType;
            std::swap(theStatement->name, theStatement->value);
        } else {
            if (itsToken != '{') raiseError(kErrSyntax, kExpectedTemplate, static_cast<std::int32_t>('{'));
            enterLevel();
            for (nextToken(); itsToken != '}' && itsToken != tokenEndOfFile; nextToken())
                parseStatement(theStatement, ioConfig);
            if (itsToken != '}') raiseError(kErrSyntax, kExpectedTemplate, static_cast<std::int32_t>('}'));
            markClose(*theStatement);
            --itsNesting;
            nextToken();
        }
    } else if (theNode.kind == kNamedConfList) {
        if (itsToken == ';') {
            theStatement->kind = kNamedConfZoneType;
        } else {
            if (itsToken != '{') raiseError(kErrSyntax, kExpectedTemplate, static_cast<std::int32_t>('{'));
            parseList(theStatement);
            nextToken();
            if (itsToken == tokenWord) appendWords(theStatement->value);
        }
    }
    if (itsToken != ';') raiseError(kErrSyntax, kExpectedTemplate, static_cast<std::int32_t>(';'));
    markEnd(*theStatement);

    if (theCode == kCodeDirectory && ioConfig.workingDirectory.empty())
        ioConfig.setWorkingDirectory(
            qvStream::addRootDirectory(ioConfig.rootDirectory, qvStringUtils::unquoteString(theStatement->value)));
}

void qvBIND9Parser::parseInclude(const BINDTree::iterator& inParent, qvBIND9Config& ioConfig) {
    BINDNode theNode(BINDNode::tokenInclude, "include", "", "");
    theNode.kind = kNamedConfZoneType;
    markStart(theNode);
    nextToken();
    if (itsToken != tokenWord) raiseError(kErrSyntax, kUnexpectedTemplate, "<nul>");
    if (itsIncludesRefused) raiseError(kErrIncludeRefused, kIncludeRefusedTemplate, "<nul>");
    theNode.value = tokenString();
    const std::string theFileName = qvStringUtils::unquoteString(theNode.value);
    // The system would open the name only up to the NUL: another file than the one the model
    // would know it by.
    if (theFileName.find('\0') != std::string::npos) {
        std::string theShown = theFileName;
        std::replace(theShown.begin(), theShown.end(), '\0', '.');
        raiseError(kErrOpen, kUnableToOpenTemplate, qvStringUtils::printableString(theShown.c_str()).c_str());
    }
    nextToken();
    if (itsToken != ';') raiseError(kErrSyntax, kExpectedTemplate, static_cast<std::int32_t>(';'));
    markEnd(theNode);

    const std::string thePath = ioConfig.fullPath(theFileName);
    std::int32_t theNumber = ioConfig.findFileReference(thePath);
    if (theNumber < 0) {
        enterLevel();
        qvBIND9Parser theParser;
        theParser.itsIncludesRefused = itsIncludesRefused;
        theParser.itsWorkingDirectory = itsWorkingDirectory;
        theParser.itsRootDirectory = itsRootDirectory;
        theParser.itsNesting = itsNesting;
        theNumber = theParser.parseFile(ioConfig, theFileName);
        --itsNesting;
    } else if (!ioConfig.files[static_cast<std::size_t>(theNumber)].loaded) {
        raiseError(kErrCircular, kCircularTemplate, "<nul>");
    }
    theNode.fileRef = theNumber;
    theNode.depth = inParent->depth + 1;
    inParent.tree().appendChild(inParent, theNode);
}

void qvBIND9Parser::parseList(const BINDTree::iterator& inList) {
    if (itsToken != '{') raiseError(kErrSyntax, kExpectedTemplate, static_cast<std::int32_t>('{'));
    enterLevel();
    BINDTree& theTree = inList.tree();
    nextToken();
    while (itsToken != '}' && itsToken != tokenEndOfFile) {
        BINDNode theElement(BINDNode::tokenValue, "", "", "");
        theElement.depth = inList->depth + 1;
        markStart(theElement);
        BINDTree::iterator theItem = theTree.appendChild(inList, theElement);
        if (itsToken == tokenWord) {
            appendWords(theItem->value);
            if (theItem->value == "!" && itsToken == '{') {
                theItem->type = BINDNode::tokenList;
                parseList(theItem);
                nextToken();
            }
        } else if (itsToken == '{') {
            theItem->type = BINDNode::tokenList;
            parseList(theItem);
            nextToken();
        }
        if (itsToken != ';') raiseError(kErrSyntax, kExpectedTemplate, static_cast<std::int32_t>(';'));
        markEnd(*theItem);
        nextToken();
    }
    if (itsToken != '}') raiseError(kErrSyntax, kExpectedTemplate, static_cast<std::int32_t>('}'));
    markClose(*inList);
    --itsNesting;
}

void qvBIND9Parser::appendWords(std::string& ioText) {
    while (itsToken == tokenWord) {
        if (!ioText.empty()) ioText += ' ';
        ioText += tokenString();
        nextToken();
    }
}

void qvBIND9Parser::appendBlockText(std::string& ioText) {
    if (itsToken != '{') raiseError(kErrSyntax, kExpectedTemplate, static_cast<std::int32_t>('{'));
    enterLevel();
    if (!ioText.empty()) ioText += ' ';
    ioText += '{';
    for (nextToken(); itsToken != '}' && itsToken != tokenEndOfFile; nextToken()) {
        if (itsToken == tokenWord) {
            ioText += ' ';
            ioText += tokenString();
        } else if (itsToken == '{') {
            appendBlockText(ioText);
        } else {
            ioText += getTokenText();
        }
    }
    ioText += " }";
    if (itsToken != '}') raiseError(kErrSyntax, kExpectedTemplate, static_cast<std::int32_t>('}'));
    --itsNesting;
}

std::string qvBIND9Parser::tokenString() {
    const char* theText = getTokenText();
    return itsToken == tokenWord ? std::string(theText, itsLexer.tokenLength()) : std::string(theText);
}

void qvBIND9Parser::skipStatement() {
    int theDepth = 0;
    while (itsToken != tokenEndOfFile && !(itsToken == ';' && theDepth == 0)) {
        if (itsToken == '{') {
            ++theDepth;
        } else if (itsToken == '}') {
            if (--theDepth < 0) raiseError(kErrSyntax, kUnexpectedTemplate, "<nul>");
        }
        nextToken();
    }
    if (itsToken != ';') raiseError(kErrSyntax, kExpectedTemplate, static_cast<std::int32_t>(';'));
}

namespace {

bool onlyBlanksBefore(const qvCustomStreamLexer& inLexer, std::uint32_t inPosition, std::uint32_t& outLineStart) {
    outLineStart = inLexer.physicalLineStart(inPosition);
    const char* theBuffer = inLexer.lineBuffer();
    for (std::uint32_t i = outLineStart; i < inPosition; ++i)
        if (theBuffer[i] != ' ' && theBuffer[i] != '\t') return false;
    return true;
}

}  // namespace

void qvBIND9Parser::markStart(BINDNode& ioNode) {
    const std::uint32_t thePosition = itsLexer.tokenTextPosition();
    ioNode.start = static_cast<std::int32_t>(itsLexer.streamOffset(thePosition));
    std::uint32_t theLineStart = 0;
    ioNode.outerStart = onlyBlanksBefore(itsLexer, thePosition, theLineStart)
                            ? static_cast<std::int32_t>(itsLexer.streamOffset(theLineStart))
                            : ioNode.start;
}

void qvBIND9Parser::markEnd(BINDNode& ioNode) {
    ioNode.end = static_cast<std::int32_t>(itsLexer.streamOffset(itsLexer.tokenTextPosition()) + 1);
    if (itsLexer.onlyBlanksRemain()) {
        const std::int64_t theNextLine = itsLexer.lineEndPosition();
        ioNode.outerEnd = theNextLine < 0 ? BINDNode::kEndOfFile : static_cast<std::int32_t>(theNextLine);
    } else {
        ioNode.outerEnd = ioNode.end;
        ioNode.outerStart = ioNode.start;
    }
}

void qvBIND9Parser::markClose(BINDNode& ioNode) {
    const std::uint32_t thePosition = itsLexer.tokenTextPosition();
    std::uint32_t theLineStart = 0;
    ioNode.closePos = static_cast<std::int32_t>(
        itsLexer.streamOffset(onlyBlanksBefore(itsLexer, thePosition, theLineStart) ? theLineStart : thePosition));
}
