/*
 * Moves DHCP configurations between fixture files, qvISCTree and plain text, so that a test can
 * compare what it read with what it wrote. A test usually installs a fixture in its own directory,
 * parses it, writes the tree back and then compares dumps or lets dhcpd judge the files. The
 * target of a write is not a parameter: it is the value of the tree's root, which must name the
 * main file before writeTree runs. Files that cannot be opened or committed raise
 * std::runtime_error, which codeOf lets through, as it catches qvException alone.
 */
#include "iscTestSupport.h"

#include "isc/qvISCDHCPParser.h"
#include "isc/qvISCDHCPWriter.h"

#include "foundation/qvException.h"
#include "support/qvDhcpdFixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace isctest {

std::string installFixture(const std::string& inName, const std::string& inDirectory) {
    std::string theText = qvtest::readFile(std::string(QV_SOURCE_DIR) + "/tests/bin/qvdhcpremoted/fixtures/" + inName);
    // Each round searches from the start again, so inDirectory must not contain "@DIR@" itself, or
    // the loop would not end.
    for (std::size_t thePos; (thePos = theText.find("@DIR@")) != std::string::npos;)
        theText.replace(thePos, 5, inDirectory);
    const std::string thePath = inDirectory + "/" + inName;
    qvtest::writeFile(thePath, theText);
    return thePath;
}

qvISCTree parseFile(const std::string& inPath, const std::set<std::int32_t>& inCodes, qvISCNodeIndex& outIndex) {
    qvISCTree theTree;
    qvISCDHCPParser theParser;
    if (!theParser.setInputFile(inPath)) throw std::runtime_error("cannot open " + inPath);
    theParser.parse(theTree, inCodes, outIndex);
    return theTree;
}

qvISCTree parseFile(const std::string& inPath, const std::set<std::int32_t>& inCodes) {
    qvISCNodeIndex theIndex;
    return parseFile(inPath, inCodes, theIndex);
}

void writeTree(const qvISCTree& inTree) {
    qvISCDHCPWriter theWriter;
    if (!theWriter.openReplacing(inTree.root()->value)) throw std::runtime_error("cannot write " + inTree.root()->value);
    theWriter.write(inTree);
    if (!theWriter.commit()) throw std::runtime_error("cannot commit " + inTree.root()->value);
}

std::string writeToString(const qvISCTree& inTree) {
    std::ostringstream theText;
    qvISCDHCPWriter theWriter(&theText);
    theWriter.write(inTree);
    return theText.str();
}

namespace {
void dumpNode(const qvISCTree::Node* inNode, int inDepth, std::string& ioText) {
    const qvISCNode& theNode = inNode->value;
    ioText += std::string(static_cast<std::size_t>(inDepth) * 2, ' ');
    ioText += std::to_string(theNode.type) + "|" + theNode.keyword + "|" + theNode.param + "|" + theNode.value + "|" +
              std::to_string(theNode.form) + "|" + std::to_string(theNode.linesBefore) + "|" +
              std::to_string(theNode.linesBeforeClose) + "\n";
    for (const auto* theChild : inNode->itsChildren) dumpNode(theChild, inDepth + 1, ioText);
}
}  // namespace

std::string dump(const qvISCTree& inTree) {
    std::string theText;
    // An empty tree gives an empty string, and its root is not touched.
    if (!inTree.empty()) dumpNode(inTree.root().node(), 0, theText);
    return theText;
}

CheckResult dhcpdCheck(const std::string& inPath) {
    CheckResult theResult;
    // The redirection puts dhcpd's error output into itsOutput beside its normal output.
    theResult.itsOutput = qvtest::runCommand("/usr/sbin/dhcpd -t -cf '" + inPath + "' 2>&1", &theResult.itsStatus);
    return theResult;
}

std::size_t configChecks(const std::string& inDirectory) {
    std::size_t theCount = 0;
    for (const auto& theCall : qvtest::readDhcpScriptCalls(inDirectory)) theCount += theCall.itsArgument == "-config";
    return theCount;
}

int codeOf(const std::function<void()>& inCall, std::string* outText) {
    try {
        inCall();
    } catch (const qvException& theError) {
        // outText keeps its old content when nothing is thrown.
        if (outText) *outText = theError.what();
        return static_cast<int>(theError.getCode());
    }
    return 0;
}

}  // namespace isctest
