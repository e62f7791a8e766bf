// The dhcpd.conf reader: a configuration of up to three files (see qvFuzzFiles.h; the first byte
// chooses whether the delegate's reads run) parsed into the tree the ISC delegate edits. Every
// edit writes the whole tree back, so the files written from a tree must read back as the same
// tree and write back as the same bytes. Then the delegate reads the configuration as the
// commands do: scopes with their pools, reservations and options, server properties, classes,
// failover peers, groups and option definitions.

#include "qvFuzzFiles.h"

#include "isc/qvISCDHCPParser.h"
#include "isc/qvISCDHCPWriter.h"
#include "isc/rkISCDHCPServerDelegate4.h"

#include <cstdint>
#include <set>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kMaxInput = 128 * 1024;
constexpr std::size_t kMaxFiles = 3;

template <typename F>
void guarded(F&& inRead) {
    try {
        inRead();
    } catch (const std::exception&) {
    }
}

// The text without the blanks and line breaks between its words. Those inside a quoted string
// are the string's own and stay: the strings are found as dhcpd finds them, a backslash taking
// the character after it and a "#" outside a string starting a comment up to the next line feed
// (a carriage return ends no comment).
std::string withoutBlanks(const std::string& inText) {
    std::string theResult;
    bool theQuoted = false;
    bool theEscaped = false;
    bool theComment = false;
    for (const char c : inText) {
        const bool theBlank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (theEscaped) {
            theEscaped = false;
        } else if (theComment) {
            theComment = c != '\n';
        } else if (c == '\\') {
            theEscaped = true;
        } else if (c == '"') {
            theQuoted = !theQuoted;
        } else if (!theQuoted && c == '#') {
            theComment = true;
        }
        if (!theBlank || theQuoted) theResult += c;
    }
    return theResult;
}

// The text as dhcpd's tokens and their separations: comments and the blanks and line breaks
// between tokens left out, but one blank kept where it parts two names (letters, digits, "-" and
// "_"), which glued would be one other name; a quoted string stays whole, a backslash taking the
// character after it as in withoutBlanks. A ";" after "{", "}",
// ";" or at the start is an empty statement, which the reader passes over, and goes too.
std::string asTokens(const std::string& inText) {
    const auto isNameChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    };
    std::string theResult;
    bool theParted = false;
    for (std::size_t i = 0; i < inText.size(); ++i) {
        const char c = inText[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            theParted = true;
            continue;
        }
        if (c == '#') {
            while (i < inText.size() && inText[i] != '\n') ++i;
            theParted = true;
            continue;
        }
        if (c == ';' && (theResult.empty() || theResult.back() == '{' || theResult.back() == '}' || theResult.back() == ';'))
            continue;
        if (theParted && !theResult.empty() && isNameChar(theResult.back()) && isNameChar(c)) theResult += ' ';
        theParted = false;
        if (c == '\\' && i + 1 < inText.size()) {
            // As the reader takes it: a backslash takes the character after it, in a string or not.
            theResult += c;
            theResult += inText[++i];
            continue;
        }
        if (c != '"') {
            theResult += c;
            continue;
        }
        // A string to its closing quote, a backslash taking the character after it.
        theResult += c;
        for (++i; i < inText.size(); ++i) {
            theResult += inText[i];
            if (inText[i] == '\\' && i + 1 < inText.size()) theResult += inText[++i];
            else if (inText[i] == '"') break;
        }
    }
    return theResult;
}

std::vector<std::string> asTokens(const std::vector<std::string>& inFiles) {
    std::vector<std::string> theFiles;
    for (const std::string& theFile : inFiles) theFiles.push_back(asTokens(theFile));
    return theFiles;
}

// The tree as text: what each node holds and the layout the writer keeps, without the file
// identities of the includes.
std::string describe(const qvISCTree& inTree) {
    std::string theText;
    if (inTree.empty()) return theText;
    for (qvISCPosition theNode = inTree.root(); theNode.valid(); theNode = theNode.nextInOrder()) {
        int theDepth = 0;
        for (qvISCPosition theUp = theNode.parent(); theUp.valid(); theUp = theUp.parent()) ++theDepth;
        // The statement's words as one text without blanks: how they split into keyword,
        // parameter and value, and the blanks between them, are the reader's business; a file
        // that dhcpd would refuse (`hardware, 2, 3) = …;` in a pool) may split differently when
        // read again, while the same words are written.
        const std::string theWords = withoutBlanks(theNode->keyword + " " + theNode->param + " " + theNode->value);
        theText += std::to_string(theDepth) + " " + std::to_string(theNode->type) + " [" + theWords + "] " +
                   std::to_string(theNode->form) + " " +
                   std::to_string(theNode->linesBefore) + " " + std::to_string(theNode->linesBeforeClose) + "\n";
    }
    return theText;
}

// The files without the blanks and line breaks between their words. Blank lines are compared
// in the trees.
std::vector<std::string> withoutBlanks(const std::vector<std::string>& inFiles) {
    std::vector<std::string> theFiles;
    for (const std::string& theFile : inFiles) theFiles.push_back(withoutBlanks(theFile));
    return theFiles;
}

const std::set<std::int32_t> kNoIndex;

bool parse(const std::string& inPath, qvISCTree& outTree) {
    qvISCDHCPParser theParser;
    if (!theParser.setInputFile(inPath)) return false;
    qvISCNodeIndex theIndex;
    try {
        theParser.parse(outTree, kNoIndex, theIndex);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Writes the tree over its files as the delegate does; their texts after.
std::vector<std::string> writeBack(const qvISCTree& inTree, const qvFuzzDirectory& inDirectory) {
    qvISCDHCPWriter theWriter;
    if (!theWriter.openReplacing(inDirectory.file(std::size_t{0}))) fuzzFailure("cannot write dhcpd.conf");
    theWriter.write(inTree);
    if (!theWriter.commit()) fuzzFailure("cannot write dhcpd.conf");
    std::vector<std::string> theTexts;
    for (std::size_t i = 0; i < kMaxFiles; ++i) theTexts.push_back(readWhole(inDirectory.file(i)));
    return theTexts;
}

void readThroughDelegate(const qvFuzzDirectory& inDirectory) {
    rkServerInfo theInfo;
    theInfo.itsServerType = DHCPServerType::iscDHCP;
    theInfo.itsAddress = qvIPv6(10, 77, 0, 1);
    rkISCDHCPServerDelegate4 theDelegate(theInfo);
    theDelegate.itsConfigFileName = inDirectory.file(std::size_t{0});
    theDelegate.itsLeaseFileName = inDirectory.file("leases");

    std::vector<rkScope> theScopes;
    guarded([&] { theScopes = theDelegate.getScopeList(); });
    for (const rkScope& theScope : theScopes) {
        rkScopeRef theRef;
        theRef.itsAddress = theScope.itsAddress;
        theRef.itsLastAddress = theScope.itsLastAddress;
        guarded([&] {
            rkScope theRead;
            theDelegate.getScope(theScope.itsAddress, theRead);
        });
        guarded([&] {
            for (const rkPool& thePool : theDelegate.getPools(theRef)) {
                guarded([&] {
                    std::vector<rkPoolPermit> thePermits;
                    theDelegate.getPoolPermitList(theScope.itsAddress, thePool, thePermits);
                });
                guarded([&] {
                    rkOptionLocation theLocation;
                    theLocation.itsScopeRef = theRef;
                    theLocation.itsPool = thePool;
                    theDelegate.getOptions(theLocation);
                });
            }
        });
        guarded([&] {
            for (const qvDHCPReservation& theReservation : theDelegate.getReservations(theRef)) {
                rkOptionLocation theLocation;
                theLocation.itsScopeRef = theRef;
                theLocation.itsReservation = theReservation;
                guarded([&] { theDelegate.getOptions(theLocation); });
            }
        });
        guarded([&] {
            qvDHCPOptionValueList theValues;
            theDelegate.getScopeProperties(theScope.itsAddress, theValues);
        });
        guarded([&] {
            rkOptionLocation theLocation;
            theLocation.itsScopeRef = theRef;
            theDelegate.getOptions(theLocation);
        });
    }
    guarded([&] { theDelegate.getOptions(rkOptionLocation()); });
    guarded([&] { theDelegate.getAllReservations(); });
    guarded([&] {
        qvDHCPOptionValueList theValues;
        theDelegate.getServerProperties(theValues);
    });
    guarded([&] {
        std::vector<rkDHCPClass> theVendor;
        std::vector<rkDHCPClass> theUser;
        theDelegate.getVendorAndUserClasses(theVendor, theUser, 4);
    });
    guarded([&] {
        std::vector<std::string> theNames;
        theDelegate.getClassNames(theNames);
        for (const std::string& theName : theNames)
            guarded([&] {
                std::vector<std::string> theSubclasses;
                theDelegate.getSubclasses(theName, theSubclasses);
            });
    });
    guarded([&] {
        std::vector<rkFailoverPeer> thePeers;
        theDelegate.getFailoverPeers(thePeers);
    });
    guarded([&] {
        std::vector<rkGroup> theGroups;
        theDelegate.getGroupList(theGroups);
        for (const rkGroup& theGroup : theGroups)
            guarded([&] { theDelegate.getGroupReservations(theGroup.itsGroupName); });
    });
    guarded([&] {
        qvFieldDefList theDefinitions;
        theDelegate.getOptionsInfo(theDefinitions, 4);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* inData, std::size_t inSize) {
    if (inSize > kMaxInput) return 0;
    const qvFuzzDirectory& theDirectory = qvFuzzDirectory::instance();
    const std::uint8_t theChoice = inSize ? inData[0] : 0;
    const std::vector<std::string> theFiles =
        splitFiles(std::string(reinterpret_cast<const char*>(inData), inSize).substr(inSize ? 1 : 0), kMaxFiles);
    if (!includesOnly(theFiles, "include")) return 0;
    // Inputs with a NUL byte are left out: dhcpd takes one only inside a comment, and what the
    // reader keeps of such a comment is not checked here.
    for (const std::string& theFile : theFiles)
        if (theFile.find('\0') != std::string::npos) return 0;
    theDirectory.writeFiles(theFiles, kMaxFiles);
    theDirectory.write("leases", "");
    std::vector<std::string> theRead;
    for (std::size_t i = 0; i < kMaxFiles; ++i) theRead.push_back(readWhole(theDirectory.file(i)));

    qvISCTree theTree;
    // A refused configuration is an answer, not a fault.
    if (!parse(theDirectory.file(std::size_t{0}), theTree)) return 0;
    if (theChoice & 0x01) readThroughDelegate(theDirectory);

    const std::vector<std::string> theWritten = writeBack(theTree, theDirectory);
    qvISCTree theReread;
    if (!parse(theDirectory.file(std::size_t{0}), theReread)) fuzzFailure("the written files are refused");
    if (describe(theReread) != describe(theTree))
        fuzzFailure("the written files read back as another tree:\n" + describe(theTree) + "----\n" + describe(theReread));
    // What is written is what was read, as dhcpd's tokens: a statement whose words the writer
    // glued (or parted) would now mean another thing. Comments may move (a comment inside a
    // statement dhcpd refuses lands after it, then on a line of its own) and are left out.
    if (asTokens(theWritten) != asTokens(theRead)) {
        std::string theTexts;
        for (const std::string& theFile : theRead) theTexts += asTokens(theFile) + "\n====\n";
        theTexts += "----\n";
        for (const std::string& theFile : theWritten) theTexts += asTokens(theFile) + "\n====\n";
        fuzzFailure("the written files hold other tokens than those read:\n" + theTexts);
    }
    // What is written again is the same but for blanks and line breaks, which the writer puts
    // in its own way where the words of a refused file split otherwise; the names they part stay
    // parted.
    const std::vector<std::string> theRewritten = writeBack(theReread, theDirectory);
    if (asTokens(theRewritten) != asTokens(theWritten) || withoutBlanks(theRewritten) != withoutBlanks(theWritten)) {
        std::string theTexts;
        for (const std::string& theFile : theWritten) theTexts += theFile + "\n====\n";
        theTexts += "----\n";
        for (const std::string& theFile : theRewritten) theTexts += theFile + "\n====\n";
        fuzzFailure("the tree read back writes other files:\n" + theTexts);
    }
    return 0;
}
