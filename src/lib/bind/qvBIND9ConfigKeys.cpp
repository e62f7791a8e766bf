// Keys of the configuration: key statements, the keys named by address match lists, the update
// key of a zone, the key a view matches clients with, the rndc key and port, and the session
// key that named writes for zones updated by "update-policy local".

#include "bind/qvBIND9Config.h"
#include "bind/qvBIND9NameTables.h"
#include "bind/qvBIND9Parser.h"
#include "foundation/qvEncoding.h"
#include "foundation/qvLog.h"
#include "foundation/qvStream.h"
#include "foundation/qvStreamLexer.h"
#include "foundation/qvStringUtils.h"
#include "parser/qvNamedConfKeywords.h"

#include <openssl/crypto.h>

#include <filesystem>

using json = nlohmann::json;

using namespace namedconf;

namespace {

// Counts nested lists and ACL references together, starting at 0, so depth 10 is still read and
// depth 11 is refused. Two ACLs that name each other therefore end the recursion instead of
// exhausting the stack.
constexpr int kMaxMatchListDepth = 10;

// Lists nest no deeper than the parser allows, but ACLs naming each other could go on forever.
void configureItemLexer(qvStreamLexer& ioLexer, const char* inSingles) {
    ioLexer.itsCharClasses[static_cast<unsigned char>(' ')] = qvCustomStreamLexer::kBlank;
    ioLexer.itsCharClasses[static_cast<unsigned char>('\t')] = qvCustomStreamLexer::kBlank;
    // Each of these characters becomes a token of its own, which the callers compare directly: "!"
    // for match lists, "{};" for the inet text of controls.
    for (const char* c = inSingles; *c; ++c)
        ioLexer.itsCharClasses[static_cast<unsigned char>(*c)] = qvCustomStreamLexer::kSingleChar;
    ioLexer.itsReportComments = false;
    ioLexer.itsReportEndOfLine = false;
    ioLexer.itsEscapes = false;
    ioLexer.itsStripQuotes = true;
    ioLexer.itsKeepLineEnds = true;
    ioLexer.itsQuoteChar = '"';
}

void wipe(std::string& ioText) {
    // OPENSSL_cleanse is used because a plain memset on a string about to be destroyed may be
    // optimized away. The string keeps its length.
    if (!ioText.empty()) OPENSSL_cleanse(ioText.data(), ioText.size());
}

bool exists(const std::string& inPath) {
    // With the error code overload a failing status call does not throw; it reports a file type
    // instead, and both not_found and none count as absent. A directory counts as existing.
    std::error_code theError;
    const std::filesystem::file_status theStatus = std::filesystem::status(inPath, theError);
    return theStatus.type() != std::filesystem::file_type::not_found &&
           theStatus.type() != std::filesystem::file_type::none;
}

}  // namespace

// Gives a default key when the secret or the algorithm is missing, which callers recognize by its
// empty name. If either statement is repeated, the last one counts.
qvTSigKey qvBIND9Config::readKeyStatement(const iterator& inStatement) const {
    std::string theSecret, theAlgorithm;
    for (ChildIterator theChild(*this, inStatement); theChild.valid(); theChild.next()) {
        if (theChild->type == kCodeSecret) theSecret = qvStringUtils::unquoteString(theChild->value);
        if (theChild->type == kCodeAlgorithm) theAlgorithm = qvStringUtils::unquoteString(theChild->value);
    }
    if (theSecret.empty() || theAlgorithm.empty()) return qvTSigKey();
    std::string theBytes = qv::crypto::base64Decode(theSecret);
    qvTSigKey theKey(qvStringUtils::unquoteString(inStatement->name), theAlgorithm, theBytes);
    // Wiping has to wait until the key is built from these bytes. The encoded secret is wiped as
    // well, since it decodes to the same key.
    wipe(theBytes);
    wipe(theSecret);
    return theKey;
}

bool qvBIND9Config::addKey(const std::string& inScope, const iterator& inStatement) {
    qvTSigKey theKey = readKeyStatement(inStatement);
    // The first key of a name within a scope stays, and a later duplicate is ignored. The result
    // is true even when an incomplete statement was skipped.
    if (!theKey.getName().empty()) keys.try_emplace({inScope, theKey.getName()}, std::move(theKey));
    return true;
}

bool qvBIND9Config::collectMatchListKeys(const iterator& inList, std::list<std::string>& ioKeys, bool inCollectAll,
                                         int inDepth) const {
    if (!inList.valid() || inDepth > kMaxMatchListDepth) return false;
    ChildIterator theItem(*this, inList);
    if (!theItem.valid()) return false;
    if (qvStringUtils::equalStringNoCase(qvStringUtils::unquoteString(theItem->value), "none")) return false;
    for (; theItem.valid(); theItem.next()) {
        if (theItem->type == BINDNode::tokenList) {
            // A negated list shuts clients out, so its keys must not be offered as usable ones.
            if (theItem->value == "!") continue;
            if (collectMatchListKeys(theItem.current(), ioKeys, inCollectAll, inDepth + 1) && !inCollectAll) return true;
            continue;
        }
        qvStreamLexer theLexer(theItem->value);
        configureItemLexer(theLexer, "!");
        // A leading "!" arrives as a single character and not as a word, so a negated item such as
        // !key k is skipped here.
        if (theLexer.getNextToken() != tokenWord) continue;
        const std::string theWord = theLexer.getTokenText();
        bool theMatched = false;
        if (qvStringUtils::equalStringNoCase(theWord, "key")) {
            if (theLexer.getNextToken() != tokenWord) continue;
            ioKeys.emplace_back(theLexer.getTokenText());
            theMatched = true;
        } else if (qvStringUtils::equalStringNoCase(theWord, "any") ||
                   qvStringUtils::equalStringNoCase(theWord, "localhost") ||
                   qvStringUtils::equalStringNoCase(theWord, "localnets")) {
            // These match without a key. When only the first match is wanted, { any; key k; }
            // therefore returns true with no key name.
            theMatched = true;
        } else if (qvStringUtils::equalStringNoCase(theWord, "none")) {
            continue;
        } else {
            const auto theAcl = acls.find(theWord);
            // Addresses and prefixes end up here too, since they name no ACL; they add no key and
            // the walk goes on.
            if (theAcl == acls.end()) continue;
            if (collectMatchListKeys(theAcl->second, ioKeys, inCollectAll, inDepth + 1) && !inCollectAll) return true;
            continue;
        }
        if (theMatched && !inCollectAll) return true;
    }
    return true;
}

void qvBIND9Config::recordUpdateKey(const std::string& inScope, const iterator& inList) {
    std::list<std::string> theKeys;
    if (!collectMatchListKeys(inList, theKeys, false, 0)) return;
    // An empty name is recorded on purpose: it says that the list lets updates in without a key. A
    // list that yields false leaves no record, and the first record of a scope is kept.
    updateKeys.try_emplace(inScope, theKeys.empty() ? std::string() : theKeys.front());
}

// True means that updates are possible, and outName then holds the key, or nothing when none is
// needed. The zone's own update-policy comes first, then its allow-update, then the record of its
// view and last the top-level record. Unknown zones and zones of other types return false.
bool qvBIND9Config::getUpdateKeyName(const qvZoneID& inZone, std::string& outName) const {
    const auto theZone = zones.find(inZone);
    if (theZone == zones.end()) return false;
    const iterator theType = findChildByType(theZone->second, kCodeType);
    if (!theType.valid()) return false;
    const std::string theWord = qvStringUtils::unquoteString(theType->value);
    if (zoneTypeFromKeyword(namedConfKeywordCode(theWord.c_str())) != 0) return false;
    if (findChildByType(theZone->second, kCodeUpdatePolicy).valid()) {
        outName = sessionKeyName;
        return true;
    }
    const iterator theAllowUpdate = findChildByType(theZone->second, kCodeAllowUpdate);
    if (theAllowUpdate.valid()) {
        std::list<std::string> theKeys;
        const bool theResult = collectMatchListKeys(theAllowUpdate, theKeys, false, 0);
        // outName is left alone when the list names no key, so callers should pass in an empty
        // string, as hasUpdateKey does.
        if (!theKeys.empty()) outName = theKeys.front();
        // The zone's own list settles the matter even when the result is false; allow-update {
        // none; } must not fall back to what the view permits.
        return theResult;
    }
    const auto theViewKey = updateKeys.find(inZone.view());
    if (theViewKey != updateKeys.end()) {
        outName = theViewKey->second;
        return true;
    }
    if (!inZone.view().empty()) {
        const auto theGlobal = updateKeys.find(std::string());
        if (theGlobal != updateKeys.end()) {
            outName = theGlobal->second;
            return true;
        }
    }
    return false;
}

bool qvBIND9Config::hasUpdateKey(const qvZoneID& inZone) const {
    std::string theName;
    return getUpdateKeyName(inZone, theName);
}

std::string qvBIND9Config::getViewMatchKey(const std::string& inView) const {
    if (inView.empty()) return std::string();
    const auto theView = views.find(inView);
    if (theView == views.end()) return std::string();
    std::list<std::string> theKeys;
    // All keys are collected, because the preferred one, named like the view regardless of case,
    // may not come first. The result can be ignored: without match-clients the list stays empty
    // and so does the answer.
    collectMatchListKeys(findChildByType(theView->second, kCodeMatchClients), theKeys, true, 0);
    for (const std::string& theKey : theKeys)
        if (qvStringUtils::equalStringNoCase(theKey, inView)) return theKey;
    return theKeys.empty() ? std::string() : theKeys.front();
}

// ---- rndc and the session key -----------------------------------------------------------------

bool qvBIND9Config::readRndcConfiguration(qvTSigKey& outKey, std::uint16_t& outPort) {
    // The default port of rndc. It stands until a port is read, and a port taken from controls
    // also stays in force when the key is then found in one of the files below.
    outPort = 953;
    const iterator theControls = getStatement(kCodeControls);
    if (theControls.valid()) {
        for (ChildIterator theChild(*this, theControls); theChild.valid(); theChild.next()) {
            if (theChild->type != kCodeInet) continue;
            qvStreamLexer theLexer(theChild->value);
            configureItemLexer(theLexer, "{};");
            for (std::int32_t theToken = theLexer.getNextToken(); theToken != tokenEndOfFile;
                 theToken = theLexer.getNextToken()) {
                if (theToken != tokenWord) continue;
                if (theLexer.tokenIs("port")) {
                    // A malformed inet text ends the whole search with false; rndc.conf and
                    // rndc.key are not tried after it.
                    if (theLexer.getNextToken() != tokenWord) return false;
                    // Only a conversion that fits is taken; BIND refuses any other port itself.
                    qvStringUtils::strToUInt16(std::string(theLexer.getTokenText()), outPort);
                } else if (theLexer.tokenIs("keys")) {
                    if (theLexer.getNextToken() != '{') return false;
                    for (theToken = theLexer.getNextToken(); theToken != '}' && theToken != tokenEndOfFile;
                         theToken = theLexer.getNextToken()) {
                        if (theToken == ';') continue;
                        if (theToken != tokenWord) return false;
                        const auto theKey = keys.find({std::string(), std::string(theLexer.getTokenText())});
                        // Names without a top-level key are passed over, so with keys { "a"; "b";
                        // } and only b defined, b is returned.
                        if (theKey != keys.end()) {
                            outKey = theKey->second;
                            return true;
                        }
                    }
                }
            }
        }
    }

    const std::string theDirectory = qvStream::getDirectory(configFileName);
    const std::string theRndcConf = fullPath(qvStream::joinPath(theDirectory, "rndc.conf"));
    if (exists(theRndcConf)) {
        qvBIND9Parser theParser;
        BINDTree theTree = theParser.parseSingleFile(theRndcConf, *this);
        // Keys of rndc.conf stay in this local map and do not join those of named.conf. The whole
        // file is read before default-key is resolved, so options may stand ahead of the key it
        // names.
        std::map<std::string, qvTSigKey> theKeys;
        json theOptions;
        for (ChildIterator theStatement(*this, theTree.root()); theStatement.valid(); theStatement.next()) {
            if (theStatement->type == kCodeKey) {
                qvTSigKey theKey = readKeyStatement(theStatement.current());
                if (!theKey.getName().empty()) theKeys.try_emplace(theKey.getName(), std::move(theKey));
            } else if (theStatement->type == kCodeOptions) {
                theOptions = statementToJson(theStatement.current(), {}, kUnlimitedDepth);
            }
        }
        if (theOptions.is_object()) {
            const auto theDefault = theOptions.find("default-key");
            if (theDefault != theOptions.end() && theDefault->is_string()) {
                const auto theKey = theKeys.find(theDefault->get<std::string>());
                if (theKey != theKeys.end()) {
                    outKey = theKey->second;
                    const auto thePort = theOptions.find("default-port");
                    // The member is a number only if its text was all digits; otherwise the port
                    // found so far is kept.
                    if (thePort != theOptions.end() && thePort->is_number_unsigned())
                        outPort = static_cast<std::uint16_t>(thePort->get<std::uint32_t>());
                    return true;
                }
            }
        }
    }

    const std::string theRndcKey = fullPath(qvStream::joinPath(theDirectory, "rndc.key"));
    // Reached when controls named no known key and rndc.conf is absent or its default-key leads
    // nowhere.
    if (!exists(theRndcKey)) return false;
    qvBIND9Parser theParser;
    BINDTree theTree = theParser.parseSingleFile(theRndcKey, *this);
    qvTSigKey theKey;
    for (ChildIterator theStatement(*this, theTree.root()); theStatement.valid(); theStatement.next())
        if (theStatement->type == kCodeKey) {
            theKey = readKeyStatement(theStatement.current());
            // Only the first key statement counts, even if it is incomplete; the test below then
            // turns the default key into false.
            break;
        }
    if (theKey.getName().empty() && theKey.getAlgorithm().empty() && theKey.getSecret().empty()) return false;
    outKey = theKey;
    return true;
}

std::string qvBIND9Config::getSessionKeyFile() const {
    if (sessionKeyFile.empty()) {
        for (const char* theCandidate :
             {"/run/session.key", "/usr/local/var/run/named/session.key", "/var/run/named/session.key"}) {
            const std::string thePath = fullPath(theCandidate);
            if (exists(thePath)) return thePath;
        }
        return std::string();
    }
    const std::string thePath = fullPath(sessionKeyFile);
    // A configured path is final: if that file is absent, the usual places are not tried.
    return exists(thePath) ? thePath : std::string();
}

qvTSigKey qvBIND9Config::getSessionKey() {
    try {
        const std::string theFile = getSessionKeyFile();
        // Thrown so that a missing file takes the same way out as other qvException failures: one
        // log line and a default key. A readable file that lacks the key gives the default key
        // without a log line.
        if (theFile.empty()) throw qvException(1793, "Session keyfile not found.");
        qvBIND9Parser theParser;
        BINDTree theTree = theParser.parseSingleFile(theFile, *this);
        for (ChildIterator theStatement(*this, theTree.root()); theStatement.valid(); theStatement.next())
            if (theStatement->type == kCodeKey &&
                qvStringUtils::equalStringNoCase(qvStringUtils::unquoteString(theStatement->name), sessionKeyName))
                return readKeyStatement(theStatement.current());
        return qvTSigKey();
    } catch (const qvException& theError) {
        logPrintf(1, "Failed retrieving session key: %s", theError.what());
        return qvTSigKey();
    }
}

qvTSigKey qvBIND9Config::getZoneKey(const std::string& inView, const std::string& inKeyName) {
    // The session key is not held in keys; its file is read at each call, so a key that named has
    // written anew is picked up.
    if (inKeyName == sessionKeyName) return getSessionKey();
    auto theKey = keys.find({inView, inKeyName});
    // A key of the view hides a top-level key of the same name.
    if (theKey == keys.end() && !inView.empty()) theKey = keys.find({std::string(), inKeyName});
    return theKey == keys.end() ? qvTSigKey() : theKey->second;
}
