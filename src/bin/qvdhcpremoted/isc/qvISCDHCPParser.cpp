#include "isc/qvISCDHCPParser.h"

#include "foundation/qvException.h"
#include "foundation/qvLog.h"
#include "foundation/qvStream.h"
#include "foundation/qvStringUtils.h"
#include "isc/qvISCDHCPWriter.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <sstream>

namespace {

bool hasParam(std::int32_t inCode) {
    switch (inCode) {
    case qvISCParser::tokenOPTION:
    case qvISCParser::tokenSUBNET:
    case qvISCParser::tokenSUBNET6:
    case qvISCParser::tokenFAILOVER:
    case qvISCParser::tokenHARDWARE:
    case qvISCParser::tokenPEER:
        return true;
    default:
        return false;
    }
}

}  // namespace

qvISCDHCPParser::qvISCDHCPParser() = default;

qvISCDHCPParser::qvISCDHCPParser(const std::string& inFileName) { setInputFile(inFileName); }

qvISCDHCPParser::~qvISCDHCPParser() = default;

bool qvISCDHCPParser::setInputFile(const std::string& inFileName) {
    std::string theText;
    qvFileIdentity theIdentity;
    if (!qvStream::readFileAsRead(inFileName, theText, theIdentity)) {
        itsInputIdentity = qvFileIdentity();
        return qvISCParser::setInputFile(inFileName);
    }
    auto theInput = std::make_unique<std::istringstream>(std::move(theText));
    setInputStream(theInput.get(), inFileName);
    itsTextInput = std::move(theInput);
    itsInputIdentity = theIdentity;
    return true;
}

std::uint16_t qvISCDHCPParser::distance(std::uint32_t inLine) const {
    const std::int64_t theDistance = static_cast<std::int64_t>(inLine) - itsSavedLine;
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(theDistance, 0, std::numeric_limits<std::uint16_t>::max()));
}

qvISCPosition qvISCDHCPParser::append(const qvISCPosition& inParent, qvISCNode&& inNode) {
    const std::int32_t theType = inNode.type;
    qvISCPosition thePosition = itsTree->appendChild(inParent, inNode);
    if (itsIndexCodes->count(theType)) itsIndex->emplace(theType, thePosition);
    return thePosition;
}

void qvISCDHCPParser::appendComments(const qvISCPosition& inParent, const Comments& inComments) {
    for (const auto& [theText, theLine] : inComments) {
        // The first stays on the statement's line; the others keep their own lines.
        qvISCNode theNode(kISCNodeComment, "#", std::string(), theText, distance(theLine));
        append(inParent, std::move(theNode));
        itsSavedLine = static_cast<std::int32_t>(theLine);
    }
}

bool qvISCDHCPParser::parse(qvISCTree& ioTree, const std::set<std::int32_t>& inIndexCodes, qvISCNodeIndex& ioIndex) {
    QV_ASSERT(ioTree.empty());
    itsTree = &ioTree;
    itsIndexCodes = &inIndexCodes;
    itsIndex = &ioIndex;
    const std::string& thePath = getFileName();
    startIncludeChain();
    qvISCNode theRoot(tokenINCLUDE, "include", std::string(), thePath, 0);
    theRoot.fileTime = itsInputIdentity;
    qvISCPosition theRootPosition = ioTree.insertRoot(theRoot);
    if (inIndexCodes.count(tokenINCLUDE)) ioIndex.emplace(tokenINCLUDE, theRootPosition);
    return parseFile(theRootPosition);
}

bool qvISCDHCPParser::parseFile(const qvISCPosition& inParent) {
    for (;;) {
        nextToken();
        if (itsToken == ';') continue;
        if (itsToken == tokenComment || itsToken == tokenWord) {
            parseStatement(inParent);
            continue;
        }
        if (itsToken == tokenEndOfFile) {
            // An input that ends with a line break has one more, empty, last line (so has an
            // empty input); the marker keeps the blank lines at the end of the file.
            const std::uint32_t theLine = itsLexer.lineNumber() + (itsLexer.lineEndPosition() != -1 ? 1 : 0);
            if (static_cast<std::int64_t>(theLine) > itsSavedLine) {
                qvISCNode theMarker(kISCNodeEndOfFile, std::string(), std::string(), std::string(), distance(theLine));
                itsTree->appendChild(inParent, theMarker);
            }
            return true;
        }
        raiseError(kParseError, kUnexpectedToken, "");
    }
}

void qvISCDHCPParser::parseStatement(const qvISCPosition& inParent) {
    if (itsToken == ';') return;
    if (itsToken == tokenComment) {
        const std::uint32_t theLine = itsLexer.lineNumber();
        qvISCNode theNode(kISCNodeComment, "#", std::string(), getTokenText(), distance(theLine));
        append(inParent, std::move(theNode));
        itsSavedLine = static_cast<std::int32_t>(theLine);
        return;
    }
    const std::int32_t theCode = itsToken == tokenWord ? lookupKeyword(getTokenText()) : 0;
    if (theCode == tokenLOG) return parseRaw(inParent);
    // "(" ends a word for dhcpd, not for this lexer: "log(info, …)" is a log statement whose
    // text must stay as written, or its tokens would be glued into other names.
    const std::string& theWord = getTokenText();
    if (itsToken == tokenWord && theWord.size() > 3 && theWord[3] == '(' && lookupKeyword(theWord.substr(0, 3)) == tokenLOG)
        return parseRaw(inParent);
    if (theCode == tokenINCLUDE) return parseInclude(inParent);
    parseOrdinary(theCode, inParent);
}

void qvISCDHCPParser::parseOrdinary(std::int32_t inCode, const qvISCPosition& inParent) {
    qvISCNode theNode(inCode, getTokenText(), std::string(), std::string(), 0);
    // The statement starts where its first token does: the lexer is at that token's last line,
    // later than its first for a quoted string over several lines.
    const auto theKeptBreaks = [](const std::string& inText) { return std::count(inText.begin(), inText.end(), '\n'); };
    const std::uint32_t theLine = itsLexer.lineNumber() - static_cast<std::uint32_t>(theKeptBreaks(theNode.keyword));
    Comments theComments;
    // Where the parameter would stand there may be the ";", brace or comma that follows the
    // statement's words: it is that token, not one to pass over, or "subnet;" would swallow the
    // statement after it and a brace after the keyword would be lost at each rewrite.
    // A comment before the parameter is passed over as within the value: the parameter is the
    // word after it, as dhcpd takes it and as it reads back with the comment behind the words.
    bool theFollowingRead = false;
    if (hasParam(inCode)) {
        for (nextToken(); itsToken == tokenComment; nextToken())
            theComments.emplace_back(getTokenText(), itsLexer.lineNumber());
        if (itsToken == tokenWord) theNode.param = getTokenText();
        else theFollowingRead = true;
    }
    if (!theFollowingRead) readValue(theNode.value, &theComments);

    if (inCode == tokenOPTION && itsToken == '{') {
        theNode.value += " {";
        for (;;) {
            nextToken();
            if (itsToken == '}' || itsToken == tokenEndOfFile) break;
            if (itsToken == tokenComment) {
                theComments.emplace_back(getTokenText(), itsLexer.lineNumber());
                continue;
            }
            theNode.value += ' ';
            theNode.value += getTokenText();
        }
        itsLexer.expectToken('}', kParseError, kExpectedToken);
        nextToken();
        theNode.value += " }";
    }

    if (itsToken != ';' && itsToken != '{') {
        // A value that ran into "}" or the end: the following tokens join the keyword up to ";".
        // The parameter and the value join it first, in the order they were read, or a rewrite
        // would put them after the tokens that followed them. A comment among the tokens stays a
        // comment: joined, its text would be written back as words.
        for (std::string* thePart : {&theNode.param, &theNode.value}) {
            if (thePart->empty()) continue;
            theNode.keyword += ' ';
            theNode.keyword += *thePart;
            thePart->clear();
        }
        // Two words keep a blank between them: glued, they would be one other name.
        bool theAfterWord = false;
        while (itsToken != ';' && itsToken != tokenEndOfFile) {
            if (itsToken == tokenComment) {
                theComments.emplace_back(getTokenText(), itsLexer.lineNumber());
            } else {
                if (itsToken == tokenWord && theAfterWord) theNode.keyword += ' ';
                theNode.keyword += getTokenText();
                theAfterWord = itsToken == tokenWord;
            }
            nextToken();
        }
        itsLexer.expectToken(';', kParseError, kExpectedToken);
    }

    theNode.linesBefore = distance(theLine);
    // The writer puts the line breaks kept in the statement (a quoted string over several lines)
    // before what follows: the distance to the next node starts from the last of them.
    itsSavedLine = static_cast<std::int32_t>(theLine + theKeptBreaks(theNode.keyword) + theKeptBreaks(theNode.param) +
                                             theKeptBreaks(theNode.value));
    const bool theBlock = itsToken == '{';
    if (theBlock) theNode.form = qvISCNode::kFormBlock;
    else theNode.form = qvISCNode::kFormStatement;
    qvISCPosition thePosition = append(inParent, std::move(theNode));

    if (!theBlock) {
        appendComments(inParent, theComments);
        return;
    }
    if (inCode == tokenON) return parseOnBlock(thePosition, theComments);
    appendComments(thePosition, theComments);
    for (;;) {
        nextToken();
        if (itsToken == '}' || itsToken == tokenEndOfFile) break;
        parseStatement(thePosition);
    }
    itsLexer.expectToken('}', kParseError, kExpectedToken);
    const std::uint32_t theClose = itsLexer.lineNumber();
    thePosition->linesBeforeClose = distance(theClose);
    itsSavedLine = static_cast<std::int32_t>(theClose);
}

void qvISCDHCPParser::parseOnBlock(const qvISCPosition& inOnNode, const Comments& inComments) {
    // Each statement is parsed into a scratch tree under a copy of the "on" node and rendered
    // in memory; the block keeps that text instead of a subtree. The comments among the words
    // before the brace are written inside the block, so they are its text too: as children of
    // their own they would read back joined to that text.
    std::string theContent;
    qvISCTree* theTree = itsTree;
    qvISCNodeIndex* theIndex = itsIndex;
    qvISCNodeIndex theScratchIndex;
    const std::set<std::int32_t> theNoCodes;
    const std::set<std::int32_t>* theCodes = itsIndexCodes;
    const auto theRender = [&](const auto& inParse) {
        qvISCTree theScratch;
        qvISCPosition theRoot = theScratch.insertRoot(*inOnNode);
        itsTree = &theScratch;
        itsIndex = &theScratchIndex;
        itsIndexCodes = &theNoCodes;
        inParse(theRoot);
        itsTree = theTree;
        itsIndex = theIndex;
        itsIndexCodes = theCodes;
        std::ostringstream theText;
        qvISCDHCPWriter theWriter(&theText);
        theWriter.setWriteIncludedFiles(false);
        theWriter.write(theScratch);
        theContent += theText.str();
        theContent += '\n';
    };
    try {
        for (const auto& theComment : inComments)
            theRender([&](const qvISCPosition& inRoot) { appendComments(inRoot, Comments{theComment}); });
        for (;;) {
            nextToken();
            if (itsToken == '}' || itsToken == tokenEndOfFile) break;
            // A stray ";" is passed over as elsewhere: rendered, it would be an empty line.
            if (itsToken == ';') continue;
            theRender([&](const qvISCPosition& inRoot) { parseStatement(inRoot); });
        }
    } catch (...) {
        itsTree = theTree;
        itsIndex = theIndex;
        itsIndexCodes = theCodes;
        throw;
    }
    itsLexer.expectToken('}', kParseError, kExpectedToken);
    const std::uint32_t theClose = itsLexer.lineNumber();
    inOnNode->linesBeforeClose = distance(theClose);
    itsSavedLine = static_cast<std::int32_t>(theClose);

    qvISCNode theNode(tokenON, std::string(), std::string(), std::string(), 1);
    const std::size_t theBlank = theContent.find(' ');
    if (theBlank == std::string::npos) {
        theNode.keyword = theContent;
    } else {
        theNode.keyword = theContent.substr(0, theBlank);
        theNode.value = theContent.substr(theBlank);
    }
    theNode.form = qvISCNode::kFormBlock;
    itsTree->appendChild(inOnNode, theNode);
}

void qvISCDHCPParser::parseRaw(const qvISCPosition& inParent) {
    std::string theKeyword = getTokenText();
    // As for any statement, it starts on its first token's first line: "log(\"" joins the lines
    // of the string it opens into that token, and the lexer is on the last of them.
    const std::uint32_t theLine =
        itsLexer.lineNumber() - static_cast<std::uint32_t>(std::count(theKeyword.begin(), theKeyword.end(), '\n'));
    std::string theText;
    std::string theLineText;
    // A keyword that holds more than "log" ("log(info") keeps what stands between it and what
    // follows on its line as written: the writer puts such a keyword and its text side by side.
    std::uint32_t theLineEnd = itsLexer.tokenTextPosition() + itsLexer.tokenLength();
    bool theLineStarted = theKeyword.size() > 3;
    const bool theSavedEndOfLine = itsLexer.itsReportEndOfLine;
    itsLexer.itsReportEndOfLine = true;
    for (;;) {
        nextToken();
        if (itsToken == ';' || itsToken == tokenEndOfFile) break;
        if (itsToken == tokenEndOfLine) {
            theText += theLineText;
            theText += '\n';
            theLineText.clear();
            theLineStarted = false;
            continue;
        }
        std::uint32_t theStart = itsLexer.tokenTextPosition();
        if (itsToken == tokenComment) theStart -= static_cast<std::uint32_t>(itsLexer.commentIntroducer().size());
        const std::uint32_t theEnd = itsLexer.tokenTextPosition() + itsLexer.tokenLength();
        const char* theBuffer = itsLexer.lineBuffer();
        const std::uint32_t theFrom = theLineStarted ? theLineEnd : theStart;
        theLineText.append(theBuffer + theFrom, theEnd - theFrom);
        theLineEnd = theEnd;
        theLineStarted = true;
    }
    theText += theLineText;
    itsLexer.itsReportEndOfLine = theSavedEndOfLine;
    itsLexer.expectToken(';', kParseError, kExpectedToken);
    qvISCNode theNode(tokenLOG, theKeyword, std::string(), theText, distance(theLine));
    itsTree->appendChild(inParent, theNode);
    itsSavedLine = static_cast<std::int32_t>(itsLexer.lineNumber());
}

void qvISCDHCPParser::parseInclude(const qvISCPosition& inParent) {
    const std::uint32_t theLine = itsLexer.lineNumber();
    std::string theKeyword = getTokenText();
    const IncludeTarget theTarget = readInclude();
    qvISCDHCPParser theSub;
    openInclude(theSub, theTarget);
    theSub.itsTree = itsTree;
    theSub.itsIndexCodes = itsIndexCodes;
    theSub.itsIndex = itsIndex;

    qvISCNode theNode(tokenINCLUDE, theKeyword, std::string(), theTarget.name, distance(theLine));
    theNode.fileTime = theSub.inputIdentity();
    itsSavedLine = static_cast<std::int32_t>(theLine);
    qvISCPosition thePosition = append(inParent, std::move(theNode));
    theSub.parseFile(thePosition);
}
