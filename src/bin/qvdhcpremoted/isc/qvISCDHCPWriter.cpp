#include "isc/qvISCDHCPWriter.h"

#include "foundation/qvException.h"
#include "foundation/qvStringUtils.h"
#include "parser/qvISCParser.h"

#include <ostream>

namespace {

// Types written as blocks even when the node was made without a form.
bool isBlockType(std::int32_t inType) {
    switch (inType) {
    case qvISCParser::tokenCLASS:
    case qvISCParser::tokenGROUP:
    case qvISCParser::tokenHOST:
    case qvISCParser::tokenPOOL:
    case qvISCParser::tokenSHARED_NETWORK:
    case qvISCParser::tokenSUBNET:
    case qvISCParser::tokenSUBNET6:
    case qvISCParser::tokenZONE:
        return true;
    default:
        return false;
    }
}

}  // namespace

qvISCDHCPWriter::qvISCDHCPWriter() = default;

qvISCDHCPWriter::qvISCDHCPWriter(std::ostream* inStream) : qvWriter(inStream) {}

qvISCDHCPWriter::qvISCDHCPWriter(const std::string& inFileName) : qvWriter(inFileName) {}

qvISCDHCPWriter::~qvISCDHCPWriter() {
    // The stream belongs to the replacement; the base must not delete it.
    if (itsReplacement) setStream(nullptr, std::string(), false);
}

bool qvISCDHCPWriter::openReplacing(const std::string& inPath) {
    auto theReplacement = std::make_unique<qvISCReplacement>();
    if (!theReplacement->open(inPath)) return false;
    setStream(&theReplacement->stream(), inPath, false);
    itsReplacement = std::move(theReplacement);
    return true;
}

bool qvISCDHCPWriter::commit() {
    if (!itsReplacement) return false;
    const bool theOk = itsReplacement->commit();
    setStream(nullptr, std::string(), false);
    itsReplacement.reset();
    return theOk;
}

void qvISCDHCPWriter::write(const qvISCTree& inTree) {
    if (inTree.empty()) return;
    writeChildren(inTree.root(), 0, false);
}

void qvISCDHCPWriter::write(const qvISCTree& inTree, qvISCFileSet& ioFiles) {
    if (inTree.empty()) return;
    const qvISCPosition theRoot = inTree.root();
    itsFiles = &ioFiles;
    setStream(&ioFiles.add(theRoot->value, theRoot->fileTime), theRoot->value, false);
    writeChildren(theRoot, 0, false);
    setStream(nullptr, std::string(), false);
    itsFiles = nullptr;
}

void qvISCDHCPWriter::writeChildren(const qvISCPosition& inNode, std::int16_t inDepth, bool inOnBlock) {
    for (auto* theChild : inNode.node()->itsChildren) writeNode(qvISCPosition(inNode.itsTree, theChild), inDepth, inOnBlock);
}

void qvISCDHCPWriter::writeLeadingBreaks(std::uint16_t inLines, std::int16_t inDepth) {
    if (newLines(inLines)) indent(inDepth);
    else if (itsLineCount > 1) itsStream->put(' ');
    // What follows stands on the first line now: only a break before it is one to leave out. A
    // statement of an "on" block, rendered alone, starts on its block's line, and a break after
    // it left out would join what follows to it, or to the comment that ends its line.
    if (itsLineCount == 0) itsLineCount = 1;
}

void qvISCDHCPWriter::writeValue(const std::string& inText, std::int16_t inDepth) {
    // A line break inside a quoted string is the string's own: indenting after it would change it.
    // Where strings start and end is found as the reader finds it: a backslash takes the
    // character after it, in a string or not, and a "#" outside a string starts a comment to the
    // end of its line (in the raw text of "log" and of "on" blocks), whose quotes are no strings.
    std::size_t theStart = 0;
    bool theQuoted = false;
    bool theEscaped = false;
    bool theComment = false;
    for (std::size_t i = 0; i < inText.size(); ++i) {
        const char c = inText[i];
        if (theEscaped) {
            theEscaped = false;
            continue;
        }
        if (theComment) {
            if (c != '\n') continue;
            theComment = false;
        } else if (c == '\\') {
            theEscaped = true;
            continue;
        } else if (c == '"') {
            theQuoted = !theQuoted;
            continue;
        } else if (theQuoted) {
            continue;
        } else if (c == '#') {
            theComment = true;
            continue;
        }
        if (c == '\n') {
            itsStream->write(inText.data() + theStart, static_cast<std::streamsize>(i + 1 - theStart));
            indent(inDepth);
            theStart = i + 1;
        }
    }
    itsStream->write(inText.data() + theStart, static_cast<std::streamsize>(inText.size() - theStart));
}

void qvISCDHCPWriter::writeStatement(const qvISCPosition& inNode, std::int16_t inDepth) {
    const qvISCNode& theNode = *inNode;
    writeLeadingBreaks(theNode.linesBefore, inDepth);
    *itsStream << theNode.keyword;
    if (theNode.type == qvISCParser::tokenLOG && theNode.keyword.size() > 3) {
        // "log(info": the raw text carries its own blanks after the keyword.
        writeValue(theNode.value, inDepth);
        return;
    }
    if (!theNode.param.empty()) *itsStream << ' ' << theNode.param;
    if (!theNode.value.empty()) {
        itsStream->put(' ');
        writeValue(theNode.value, inDepth);
    }
}

void qvISCDHCPWriter::writeNode(const qvISCPosition& inNode, std::int16_t inDepth, bool inOnBlock) {
    const qvISCNode& theNode = *inNode;
    switch (theNode.type) {
    case kISCNodeComment:
        writeLeadingBreaks(theNode.linesBefore, inDepth);
        *itsStream << theNode.keyword << theNode.value;
        return;
    case kISCNodeEndOfFile:
        newLines(theNode.linesBefore);
        return;
    case qvISCParser::tokenINCLUDE:
        writeStatement(inNode, inDepth);
        itsStream->put(';');
        if (itsWriteIncludedFiles) writeIncludedFile(inNode);
        return;
    default:
        break;
    }
    if (inOnBlock && theNode.type == qvISCParser::tokenON) {
        // The rendered content of an "on" block: its text carries its own ";" and line breaks,
        // and the value starts with the blank it was split at. The line feed that ends it is
        // left to the closing brace, so that reading the file again measures the same distance.
        if (theNode.keyword.empty() && theNode.value.empty()) return;
        if (newLines(theNode.linesBefore)) indent(inDepth);
        std::string theText = theNode.keyword + theNode.value;
        if (!theText.empty() && theText.back() == '\n') theText.pop_back();
        writeValue(theText, inDepth);
        if (!inNode.node()->itsChildren.empty()) writeChildren(inNode, inDepth + 1, true);
        return;
    }
    writeStatement(inNode, inDepth);
    const bool theHasChildren = !inNode.node()->itsChildren.empty();
    const bool theBlock = theNode.form == qvISCNode::kFormBlock ||
                          (theNode.form == qvISCNode::kFormNone && (isBlockType(theNode.type) || theHasChildren));
    if (!theBlock) {
        itsStream->put(';');
        return;
    }
    if (inOnBlock) {
        writeChildren(inNode, inDepth + 1, true);
        return;
    }
    *itsStream << " {";
    writeChildren(inNode, inDepth + 1, theNode.type == qvISCParser::tokenON);
    if (newLines(theNode.linesBeforeClose)) indent(inDepth);
    itsStream->put('}');
}

void qvISCDHCPWriter::writeIncludedFile(const qvISCPosition& inInclude) {
    const std::string thePath = qvStringUtils::unquoteString(inInclude->value);
    qvISCDHCPWriter theWriter;
    if (itsFiles) {
        theWriter.itsFiles = itsFiles;
        theWriter.setStream(&itsFiles->add(thePath, inInclude->fileTime), thePath, false);
        theWriter.writeChildren(inInclude, 0, false);
        theWriter.setStream(nullptr, std::string(), false);
        return;
    }
    if (!theWriter.openReplacing(thePath)) throw qvException(1538, "Error opening file \"$f\".", 'f', thePath);
    theWriter.writeChildren(inInclude, 0, false);
    if (!theWriter.commit()) throw qvException(1541, "Error writing to file \"$f\".", 'f', thePath);
}
