// The named.conf reader: a configuration of up to four files (see qvFuzzFiles.h; the first byte
// is kept for choices) read as the BIND 9 delegate reads it, with its indexes, then every read the
// delegate makes of the model: zones and their JSON, views and their options, options, logging,
// ACLs, keys, response-policy settings and update keys. Every edit becomes a patch of the bytes
// between a statement's recorded offsets, so each statement's offsets must lie in its file, in
// order, from its keyword to its ";".

#include "qvFuzzFiles.h"

#include "bind/qvBIND9Config.h"
#include "foundation/qvStringCompare.h"
#include "runtime/qvMemMutex.h"
#include "settings/tyZone.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxInput = 256 * 1024;
constexpr std::size_t kMaxFiles = 4;

template <typename F>
void guarded(F&& inRead) {
    try {
        inRead();
    } catch (const std::exception&) {
    }
}

void checkOffsets(const BINDNode& inNode, const std::string& inText) {
    if (inNode.type == BINDNode::tokenRoot) return;
    const auto theSize = static_cast<std::int64_t>(inText.size());
    const std::string theNode = "node [" + inNode.keyword + "] [" + inNode.value + "] at " +
                                std::to_string(inNode.outerStart) + " " + std::to_string(inNode.start) + " " +
                                std::to_string(inNode.end) + " " + std::to_string(inNode.outerEnd) + " of " +
                                std::to_string(theSize) + ": ";
    if (inNode.outerStart < 0 || inNode.outerStart > inNode.start || inNode.start >= inNode.end || inNode.end > theSize ||
        (inNode.outerEnd != BINDNode::kEndOfFile && (inNode.outerEnd < inNode.end || inNode.outerEnd > theSize)))
        fuzzFailure(theNode + "offsets out of order");
    if (inText[static_cast<std::size_t>(inNode.end - 1)] != ';') fuzzFailure(theNode + "does not end with \";\"");
    // A line end inside a token (a quoted string running on) is kept as the file has it.
    if (inNode.type != BINDNode::tokenValue && inNode.type != BINDNode::tokenList &&
        !qvStringUtils::equalStringNoCase(inText.substr(static_cast<std::size_t>(inNode.start), inNode.keyword.size()),
                                          inNode.keyword))
        fuzzFailure(theNode + "does not start with its keyword");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* inData, std::size_t inSize) {
    if (inSize > kMaxInput) return 0;
    static qvMemMutex theMutex("fuzz named.conf");
    const qvFuzzDirectory& theDirectory = qvFuzzDirectory::instance();
    const std::vector<std::string> theFiles =
        splitFiles(std::string(reinterpret_cast<const char*>(inData), inSize).substr(inSize ? 1 : 0), kMaxFiles);
    if (!includesOnly(theFiles, "include")) return 0;
    theDirectory.writeFiles(theFiles, kMaxFiles);

    qvBIND9Config theConfig(theMutex, "fuzz", theDirectory.file(std::size_t{0}));
    try {
        theConfig.parse(true);
    } catch (const std::exception&) {
        // A refused configuration is an answer, not a fault.
        return 0;
    }

    std::vector<std::string> theTexts;
    for (const qvBIND9Config::FileEntry& theFile : theConfig.files) theTexts.push_back(readWhole(theFile.name));
    for (std::size_t i = 0; i < theConfig.files.size(); ++i) {
        const BINDTree& theTree = theConfig.files[i].tree;
        if (theTree.empty()) continue;
        for (BINDTree::iterator theNode = theTree.root(); theNode.valid(); theNode = theNode.nextInOrder()) {
            checkOffsets(*theNode, theTexts[i]);
            guarded([&] { theConfig.getNodeText(theNode); });
            guarded([&] { theConfig.renderNode(theNode, true); });
        }
    }

    guarded([&] {
        for (const tyZone& theZone : theConfig.getZones()) {
            const qvZoneID& theID = theZone.getZoneID();
            guarded([&] { theConfig.zoneToJson(theZone); });
            guarded([&] { theConfig.getZoneStatement(theID); });
            guarded([&] { theConfig.getZoneStatementText(theID); });
            guarded([&] {
                if (theConfig.isResponsePolicyZone(theID)) theConfig.getResponsePolicySettings(theID);
            });
            guarded([&] {
                std::string theKey;
                if (theConfig.getUpdateKeyName(theID, theKey) && theKey != theConfig.sessionKeyName)
                    theConfig.getZoneKey(theID.view(), theKey);
            });
        }
    });
    guarded([&] { theConfig.getOptionsStatement(); });
    guarded([&] { theConfig.loggingToJson(); });
    guarded([&] { theConfig.getAclNames(); });
    guarded([&] { theConfig.getFileNames(); });
    guarded([&] { theConfig.getKeyNames(""); });
    guarded([&] {
        for (const std::string& theView : theConfig.getViewNames()) {
            guarded([&] { theConfig.getViewOptions(theView); });
            guarded([&] { theConfig.getViewStatementText(theView); });
            guarded([&] { theConfig.getViewMatchKey(theView); });
            guarded([&] { theConfig.getKeyNames(theView); });
        }
    });
    return 0;
}
