// Statements of named.conf as JSON: the one conversion behind the options, view, zone and
// logging JSON and the rndc configuration reader, and the name lists reported with the server
// options.

#include "bind/qvBIND9Config.h"
#include "bind/qvBIND9NameTables.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringUtils.h"
#include "parser/qvNamedConfKeywords.h"

#include <cerrno>
#include <cstdlib>

using json = nlohmann::json;

using namespace namedconf;

namespace {

// Empty text is refused, so an empty value stays a string in the JSON. Signs and points fail too:
// -1 and 9.18 stay strings.
bool allDigits(const std::string& inText) {
    if (inText.empty()) return false;
    for (const char c : inText)
        if (c < '0' || c > '9') return false;
    return true;
}

// Low 32 bits of a decimal that fits 64 bits; 0 for a longer one.
std::uint32_t lowBits(const std::string& inDigits) {
    std::uint64_t theValue = 0;
    for (const char c : inDigits) {
        const std::uint64_t theDigit = static_cast<std::uint64_t>(c - '0');
        // Testing before the multiplication keeps the 64-bit value from wrapping:
        // 18446744073709551615 still passes at its last digit, while 18446744073709551616 returns
        // 0 there. Only digits may be passed in, since '0' is subtracted unchecked.
        if (theValue > (~std::uint64_t(0) - theDigit) / 10) return 0;
        theValue = theValue * 10 + theDigit;
    }
    return static_cast<std::uint32_t>(theValue);
}

}  // namespace

// Blocks become objects, lists become arrays, and other statements a number or a string; an
// invalid node gives null. Each level down lowers inDepth by one, and a block or list met at zero
// is given as its text. With depth 2, a block inside options is still an object, but a block
// inside that one is text.
json qvBIND9Config::statementToJson(const iterator& inNode, const std::set<std::string>& inFilter,
                                    std::int32_t inDepth) const {
    if (!inNode.valid()) return json();
    const bool theBlock = inNode->isBlock();
    const bool theList = !theBlock && inNode->isList();
    if (inDepth <= 0 && (theBlock || theList)) return getValueText(inNode);
    if (theBlock) {
        json theObject = json::object();
        for (ChildIterator theChild(*this, inNode); theChild.valid(); theChild.next()) {
            const std::string& theKey = theChild->keyword;
            // The same filter applies at every depth, so a nested keyword must be in the set as
            // well; an empty set lets all keywords through.
            if (!inFilter.empty() && !inFilter.count(theKey)) continue;
            const std::string theArgument = qvStringUtils::unquoteString(theChild->name);
            json theValue = statementToJson(theChild.current(), inFilter, inDepth - 1);
            if (!theArgument.empty()) {
                // A statement of the same keyword without a name came first: the named ones
                // take the member over, as any later statement does.
                json& theGroup = theObject[theKey];
                if (!theGroup.is_object()) theGroup = json::object();
                // Two zone statements named a and b thus share one member "zone" holding the
                // members a and b. If a name repeats, the later statement wins.
                theGroup[theArgument] = std::move(theValue);
            } else
                theObject[theKey] = std::move(theValue);
        }
        return theObject;
    }
    if (theList) {
        json theArray = json::array();
        for (ChildIterator theChild(*this, inNode); theChild.valid(); theChild.next())
            theArray.push_back(statementToJson(theChild.current(), inFilter, inDepth - 1));
        return theArray;
    }
    QV_ASSERT_AS(!inNode.tree().firstChild(inNode).valid(), "!node.hasChildren()");
    const std::string theText = qvStringUtils::unquoteString(inNode->value);
    // The quotes are already gone, so "53" and 53 both give the number 53.
    if (allDigits(theText)) return lowBits(theText);
    return theText;
}

json qvBIND9Config::loggingToJson() const {
    const iterator theLogging = getStatement(kCodeLogging);
    if (!theLogging.valid()) return json();
    return statementToJson(theLogging, {}, kUnlimitedDepth);
}

std::vector<std::string> qvBIND9Config::getFileNames() const {
    std::vector<std::string> theNames;
    for (const FileEntry& theFile : files) theNames.push_back(theFile.name);
    return theNames;
}

std::set<std::string> qvBIND9Config::getAclNames() const {
    std::set<std::string> theNames;
    for (const auto& theAcl : acls) theNames.insert(theAcl.first);
    return theNames;
}

// Keys are stored by scope and name, with an empty scope for the top level. A view gets those and
// its own, and a name found in both appears once.
std::set<std::string> qvBIND9Config::getKeyNames(const std::string& inView) const {
    std::set<std::string> theNames;
    for (const auto& theKey : keys)
        if (theKey.first.first.empty() || qvStringUtils::equalStringNoCase(theKey.first.first, inView))
            theNames.insert(theKey.first.second);
    return theNames;
}

json qvBIND9Config::getOptionsStatement() const {
    const iterator theOptions = getStatement(kCodeOptions);
    if (!theOptions.valid()) return json();
    return statementToJson(theOptions, kOptionsJsonKeys, 2);
}

void qvBIND9Config::setOptionsStatement(const json& inJson) {
    const iterator theOptions = getStatement(kCodeOptions);
    if (!theOptions.valid()) return;
    // The old side comes from the getter, so it has the same filter and depth as the JSON that
    // callers read and send back changed.
    applyJsonDiff(theOptions, getOptionsStatement(), inJson, kOptionsJsonKeys);
}

json qvBIND9Config::getViewOptions(const std::string& inView) const {
    const auto theView = views.find(inView);
    if (theView == views.end()) return json();
    return statementToJson(theView->second, kViewJsonKeys, 2);
}

void qvBIND9Config::setViewOptions(const std::string& inView, const json& inJson) {
    const auto theView = views.find(inView);
    if (theView == views.end()) return;
    applyJsonDiff(theView->second, getViewOptions(inView), inJson, kViewJsonKeys);
}
