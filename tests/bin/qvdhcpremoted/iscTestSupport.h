#pragma once
// What the ISC tests share: fixture copies with their paths filled in, trees read from files,
// a compact dump of a tree for comparisons, Debian's dhcpd -t as the judge of every file set the
// tests write, and the code a refused call throws.

#include "isc/qvISCNode.h"
#include "support/qvTestSupport.h"

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace isctest {

// The fixture with "@DIR@" replaced by the directory, written there under the same name.
std::string installFixture(const std::string& inName, const std::string& inDirectory);
// Reads the file with a qvISCDHCPParser; the index takes every code in inCodes.
qvISCTree parseFile(const std::string& inPath, const std::set<std::int32_t>& inCodes = {});
qvISCTree parseFile(const std::string& inPath, const std::set<std::int32_t>& inCodes, qvISCNodeIndex& outIndex);
// Writes the tree to its own files (the root's value names the main file).
void writeTree(const qvISCTree& inTree);
// Writes the tree's root statements to a string; include files are written as usual.
std::string writeToString(const qvISCTree& inTree);
// One line per node, indented by depth: type|keyword|param|value|form|linesBefore|linesBeforeClose.
std::string dump(const qvISCTree& inTree);
// dhcpd -t -cf on the file; the exit status and output.
struct CheckResult {
    int itsStatus = -1;
    std::string itsOutput;
};
CheckResult dhcpdCheck(const std::string& inPath);
// How often the recording restart script in inDirectory was asked to test the configuration.
std::size_t configChecks(const std::string& inDirectory);
// The code of the qvException the call throws, or 0; outText takes its text.
int codeOf(const std::function<void()>& inCall, std::string* outText = nullptr);

}  // namespace isctest
