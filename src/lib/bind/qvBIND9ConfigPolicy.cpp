// Response-policy statements: reading their entries, answering whether a zone is a response-policy
// zone, and writing an entry so that the Wardex feed zones stay behind every other entry.

#include "bind/qvBIND9Config.h"
#include "foundation/qvLog.h"
#include "foundation/qvStreamLexer.h"
#include "foundation/qvStringUtils.h"
#include "parser/qvNamedConfKeywords.h"

#include <fmt/format.h>

#include <stdexcept>

using json = nlohmann::json;

using namespace namedconf;

namespace {

// Makes "rpz.example" and "rpz.example." equal for comparing and writing; empty text becomes the
// root ".".
std::string qualified(const std::string& inName) {
    if (!inName.empty() && inName.back() == '.') return inName;
    return inName + '.';
}

// Builds the identifier under which an entry of the options statement is stored, for lookups that
// fall back from a view.
qvZoneID withoutView(const qvZoneID& inZone) { return qvZoneID(std::string(), inZone.name()); }

// With the CNAME action and the target walled.example, zone rpz.example gives: zone "rpz.example."
// policy cname "walled.example". For kResponsePolicyGiven the policy part is left out, so the
// rules of the zone itself decide.
std::string entryText(const qvZoneID& inZone, const ResponsePolicySettings& inSettings) {
    std::string thePolicy;
    if (inSettings.action == kResponsePolicyCNAME) {
        QV_ASSERT_AS(!inSettings.cnameDomain.empty(), "!cnameDomain.empty()");
        thePolicy = fmt::format("cname \"{}\"", inSettings.cnameDomain);
    } else if (inSettings.action != kResponsePolicyGiven) {
        thePolicy = qvStringUtils::toLower(responsePolicyActionName(inSettings.action));
    }
    return fmt::format("zone \"{}\"{}{}", qualified(inZone.name()), thePolicy.empty() ? "" : " policy ", thePolicy);
}

}  // namespace

ResponsePolicySettings parseResponsePolicyAction(const std::string& inText) {
    std::string theText = inText;
    qvStringUtils::trim(theText, ' ');
    ResponsePolicySettings theSettings;
    if (theText.empty()) return theSettings;
    const std::size_t theBlank = theText.find(' ');
    if (theBlank != std::string::npos) {
        // Only cname takes an argument, so other text with a blank inside gives the default
        // settings, just as an unknown single word does.
        if (qvStringUtils::toLower(theText.substr(0, theBlank)) != "cname") return theSettings;
        std::string theDomain = theText.substr(theBlank + 1);
        qvStringUtils::trim(theDomain, ' ');
        theSettings.action = kResponsePolicyCNAME;
        theSettings.cnameDomain = qvStringUtils::unquoteString(theDomain);
        return theSettings;
    }
    for (const ResponsePolicyActionRow& theRow : kResponsePolicyActions)
        if (qvStringUtils::equalStringNoCase(theText, theRow.itsName)) {
            theSettings.action = theRow.itsCode;
            return theSettings;
        }
    return theSettings;
}

std::string responsePolicyActionName(ResponsePolicyAction inAction) {
    for (const ResponsePolicyActionRow& theRow : kResponsePolicyActions)
        if (theRow.itsCode == inAction) return theRow.itsName;
    // Throwing keeps an unknown action from being written into the configuration; entryText passes
    // this exception on.
    throw std::out_of_range("Value (" + std::to_string(static_cast<unsigned>(inAction)) + ") not found in map");
}

bool isFeedZoneName(const std::string& inName) {
    const std::string theName = qualified(inName);
    // The length test comes first because the subtraction would wrap around for a name shorter
    // than the suffix.
    return theName.size() >= kWardexFeedSuffix.size() &&
           theName.compare(theName.size() - kWardexFeedSuffix.size(), kWardexFeedSuffix.size(), kWardexFeedSuffix) == 0;
}

// Each child holds one entry as plain text, which is split into words here. Its node is stored
// with the settings, so that later changes can rewrite, move or remove exactly that entry.
void qvBIND9Config::readResponsePolicy(const std::string& inView, const iterator& inStatement) {
    for (ChildIterator theChild(*this, inStatement); theChild.valid(); theChild.next()) {
        QV_ASSERT_AS(theChild->type == BINDNode::tokenValue, "sibIter->type == BINDNode::tokenValue");
        qvStreamLexer theLexer(theChild->value);
        theLexer.itsCharClasses[static_cast<unsigned char>(' ')] = qvCustomStreamLexer::kBlank;
        theLexer.itsCharClasses[static_cast<unsigned char>('\t')] = qvCustomStreamLexer::kBlank;
        theLexer.itsReportComments = false;
        theLexer.itsReportEndOfLine = false;
        theLexer.itsEscapes = false;
        theLexer.itsStripQuotes = true;
        theLexer.itsKeepLineEnds = true;
        if (theLexer.getNextToken() != tokenWord || !theLexer.tokenIs("zone")) continue;
        if (theLexer.getNextToken() != tokenWord) continue;
        const std::string theZoneName = theLexer.getTokenText();
        // Settings come in pairs until "policy".
        for (;;) {
            // For zone "rpz" max-policy-ttl 60 policy cname "x", the first round consumes
            // max-policy-ttl and 60, and the second stops at policy. The next word read is then
            // the action.
            if (theLexer.getNextToken() != tokenWord || theLexer.tokenIs("policy")) break;
            if (theLexer.getNextToken() != tokenWord) break;
        }
        ResponsePolicySettings theSettings;
        if (theLexer.getNextToken() == tokenWord) {
            theSettings = parseResponsePolicyAction(theLexer.getTokenText());
            // The parser was given the single word cname, so its target is still waiting in the
            // lexer as the next word.
            if (theSettings.action == kResponsePolicyCNAME && theLexer.getNextToken() == tokenWord)
                theSettings.cnameDomain = theLexer.getTokenText();
        }
        // If a zone is listed twice in one statement, the first entry is kept.
        responsePolicyEntries.try_emplace(qvZoneID(inView, theZoneName),
                                          ResponsePolicyEntry{theChild.current(), theSettings.action, theSettings.cnameDomain});
    }
}

bool qvBIND9Config::isResponsePolicyZone(const qvZoneID& inZone) const {
    if (responsePolicyEntries.count(inZone)) return true;
    // A zone within a view also counts when the entry stands in the options statement, which
    // applies to views as well.
    return !inZone.view().empty() && responsePolicyEntries.count(withoutView(inZone));
}

ResponsePolicySettings qvBIND9Config::getResponsePolicySettings(const qvZoneID& inZone) const {
    auto theEntry = responsePolicyEntries.find(inZone);
    if (theEntry == responsePolicyEntries.end() && !inZone.view().empty())
        theEntry = responsePolicyEntries.find(withoutView(inZone));
    // A zone without an entry gets default settings, so ask isResponsePolicyZone whether there is
    // one at all.
    if (theEntry == responsePolicyEntries.end()) return ResponsePolicySettings();
    return ResponsePolicySettings{theEntry->second.action, theEntry->second.cnameDomain};
}

// Rewrites an existing entry in place unless the new action is pass-through; otherwise it inserts
// a new one at the position its kind requires. BIND lets earlier policy zones take precedence over
// later ones, so the position changes the outcome of queries.
void qvBIND9Config::setResponsePolicyEntry(const qvZoneID& inZone, const ResponsePolicySettings& inSettings) {
    iterator theParent = getStatement(kCodeOptions);
    auto theEntry = responsePolicyEntries.find(inZone);
    if (!inZone.view().empty()) {
        const auto theView = views.find(inZone.view());
        QV_ASSERT_AS(theView != views.end(), "vIter != views.end()");
        if (theView != views.end()) theParent = theView->second;
        if (theEntry == responsePolicyEntries.end()) theEntry = responsePolicyEntries.find(withoutView(inZone));
    }
    // Built before the tree is touched, since an unknown action throws here and must leave the
    // configuration as it was.
    const std::string theText = entryText(inZone, inSettings);
    const bool thePassthru = inSettings.action == kResponsePolicyPassthru;

    if (theEntry != responsePolicyEntries.end()) {
        if (!thePassthru) {
            setNodeValue(theEntry->second.node, json(theText));
            // The stored settings must follow the text, because getResponsePolicySettings answers
            // from them and does not read the node again.
            theEntry->second.action = inSettings.action;
            theEntry->second.cnameDomain = inSettings.cnameDomain;
            return;
        }
        // A pass-through entry must come first, so it is always moved.
        removeNode(theEntry->second.node);
        // The map entry has to go as well: try_emplace at the end would otherwise keep the old
        // one, which points to the removed node. The node is removed first because the map entry
        // holds the handle to it.
        responsePolicyEntries.erase(theEntry);
    }

    const iterator theStatement = theParent.valid() ? findChildByType(theParent, kCodeResponsePolicy) : iterator();
    iterator theNew;
    if (!theStatement.valid()) {
        theNew = theParent.valid() ? appendChild(theParent, "response-policy", "", json::array({theText})) : iterator();
        if (!theNew.valid())
            throw qvException(4640, "Error saving zone options for zone \"$z\". $e", 'z', inZone.displayName(), 'e',
                              std::string());
        // Steps from the new statement to its only entry, since the map stores entry nodes and not
        // the statement.
        theNew = theNew.tree().firstChild(theNew);
    } else {
        ChildIterator theFirst(*this, theStatement);
        iterator theFirstFeed;
        if (theFirst.valid()) {
            // Walks in statement order, because the map is ordered by zone and could not tell
            // which feed comes first. Only feeds recorded for the same view are considered.
            for (ChildIterator theChild(*this, theStatement); theChild.valid() && !theFirstFeed.valid(); theChild.next())
                for (const auto& [theZone, theFeed] : responsePolicyEntries)
                    if (theZone.view() == inZone.view() && isFeedZoneName(theZone.name()) && theFeed.node.valid() &&
                        theFeed.node == theChild.current()) {
                        theFirstFeed = theChild.current();
                        break;
                    }
        }
        const bool theFeedZone = isFeedZoneName(inZone.name());
        iterator theBefore;
        if (theFirst.valid()) {
            // Given a, b, feed1, feed2: an ordinary zone goes before feed1, a pass-through zone
            // before a, and a pass-through feed before feed1. Any other feed finds no place here
            // and is appended at the end, as is an ordinary zone when there are no feeds.
            if (!theFeedZone && thePassthru)
                theBefore = theFirst.current();
            else if (!theFeedZone && theFirstFeed.valid())
                theBefore = theFirstFeed;
            else if (theFeedZone && theFirstFeed.valid() && thePassthru)
                theBefore = theFirstFeed;
        }
        theNew = theBefore.valid() ? insertBefore(theBefore, "", "", json(theText))
                                   : appendChild(theStatement, "", "", json(theText));
        // readResponsePolicy asserts this type for each entry, so the inserted node must carry it.
        if (theNew.valid()) theNew->type = BINDNode::tokenValue;
    }
    responsePolicyEntries.try_emplace(inZone, ResponsePolicyEntry{theNew, inSettings.action, inSettings.cnameDomain});
}

// Removes the entry of the view and also the one in the options statement; if the second stayed,
// isResponsePolicyZone would still answer true for the zone.
void qvBIND9Config::removeResponsePolicyEntry(const qvZoneID& inZone) {
    auto theEntry = responsePolicyEntries.find(inZone);
    if (theEntry != responsePolicyEntries.end()) {
        removeNode(theEntry->second.node);
        responsePolicyEntries.erase(theEntry);
    }
    // Without a view both lookups would use the same identifier, so the work is done.
    if (inZone.view().empty()) return;
    theEntry = responsePolicyEntries.find(withoutView(inZone));
    if (theEntry != responsePolicyEntries.end()) {
        removeNode(theEntry->second.node);
        responsePolicyEntries.erase(theEntry);
    }
}
