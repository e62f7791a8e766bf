#include "isc/qvISCDHCPParser.h"
#include "isc/qvISCDHCPWriter.h"

#include "foundation/qvException.h"
#include "iscTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using isctest::dump;

qvISCTree parseText(const qvtest::TempDir& inDir, const std::string& inText) {
    const std::string thePath = inDir.file("t.conf");
    qvtest::writeFile(thePath, inText);
    return isctest::parseFile(thePath);
}

// The dump without the root line.
std::string body(const qvISCTree& inTree) {
    const std::string theDump = dump(inTree);
    return theDump.substr(theDump.find('\n') + 1);
}

TEST(qvISCDHCPParser, NodesAndLineDistances) {
    const struct {
        const char* itsText;
        const char* itsNodes;
    } kCases[] = {
        {"", "  300||||0|1|1\n"},
        {"a;\nb;\n", "  0|a|||1|1|1\n  0|b|||1|1|1\n  300||||0|1|1\n"},
        {"a;\nb;", "  0|a|||1|1|1\n  0|b|||1|1|1\n"},
        {"\n\nauthoritative;", "  1003|authoritative|||1|3|1\n"},
        {"a; b;", "  0|a|||1|1|1\n  0|b|||1|0|1\n"},
        {"a; # note", "  0|a|||1|1|1\n  302|#|| note|0|0|1\n"},
        {"subnet 10.0.0.0 netmask 255.0.0.0 { }",
         "  1065|subnet|10.0.0.0|netmask 255.0.0.0|2|1|0\n"},
        {"subnet 10.0.0.0 netmask 255.0.0.0 {\n}",
         "  1065|subnet|10.0.0.0|netmask 255.0.0.0|2|1|1\n"},
        {"OPTION Domain-Name \"x\";", "  1047|OPTION|Domain-Name|\"x\"|1|1|1\n"},
        // A ";" or brace where the parameter would be ends the words: the next statement or block
        // is its own.
        {"option; a b;", "  1047|option|||1|1|1\n  0|a||b|1|0|1\n"},
        {"shared-network \"c\" {\n subnet;\n}", "  1061|shared-network||\"c\"|2|1|1\n    1065|subnet|||1|1|1\n"},
        {"subnet { a; }", "  1065|subnet|||2|1|0\n    0|a|||1|0|1\n"},
        // A comment before the parameter: the word after it is the parameter.
        {"hardware # nic\n  ethernet 00:11:22:33:44:55;",
         "  1023|hardware|ethernet|00:11:22:33:44:55|1|1|1\n  302|#|| nic|0|0|1\n  300||||0|1|1\n"},
        {"option domain-name-servers 10.0.0.1, 10.0.0.2;",
         "  1047|option|domain-name-servers|10.0.0.1,10.0.0.2|1|1|1\n"},
        {"hardware ethernet 00:11:22:33:44:55;", "  1023|hardware|ethernet|00:11:22:33:44:55|1|1|1\n"},
        {"failover peer \"dhcp\" { peer address 10.0.0.2; }",
         "  1017|failover|peer|\"dhcp\"|2|1|0\n    1048|peer|address|10.0.0.2|1|0|1\n"},
        {"host \"x\" { }", "  1024|host||\"x\"|2|1|0\n"},
        {"range 10.0.0.1    10.0.0.9;", "  1055|range||10.0.0.1 10.0.0.9|1|1|1\n"},
        {"pool { }", "  1051|pool|||2|1|0\n"},
        {"not authoritative;", "  1041|not||authoritative|1|1|1\n"},
        {"option x code 99 = { ip-address, text };",
         "  1047|option|x|code 99 = { ip-address , text }|1|1|1\n"},
        {"load balance max seconds 3;", "  0|load||balance max seconds 3|1|1|1\n"},
        {"log (info, \"a\",\n   \"b\",\n \"c\");", "  1013|log||(info, \"a\",\n\"b\",\n\"c\")|0|1|1\n"},
        {"on commit { }", "  1045|on||commit|2|1|0\n    1045||||2|1|1\n"},
        {"on commit {\n  set x = 1;\n  log(info, x);\n}",
         "  1045|on||commit|2|1|1\n    1045|set|| x = 1;\nlog(info, x);\n|2|1|1\n"},
        // A comment before the brace of an "on" block is written inside it: it is the block's text,
        // as it reads back, not a node of its own.
        {"on commit # c\n{ set a = 1; }", "  1045|on||commit|2|1|0\n    1045|#|| c\nset a = 1;\n|2|1|1\n"},
        // The line break after a comment in a block of an "on" block stays, or the statement after
        // it would be rendered into the comment; a stray ";" is no empty line of the text.
        {"on commit { if known { # note\n  set a = 1; } }",
         "  1045|on||commit|2|1|0\n    1045|if|| known {# note\n\tset a = 1;}\n|2|1|1\n"},
        {"on commit { a;; b; }", "  1045|on||commit|2|1|0\n    1045|a;\nb;\n|||2|1|1\n"},
        // A comment inside a list continued on the next line stays a comment behind the statement.
        {"option a 1, # first\n  2;\nb;",
         "  1047|option|a|1,2|1|1|1\n  302|#|| first|0|0|1\n  0|b|||1|2|1\n"},
        {"a;;;", "  0|a|||1|1|1\n"},
        // Only a line feed ends a line, and so a comment, as dhcpd reads them: a lone carriage
        // return is a blank, or a string's own, and the return of a CRLF is no part of a comment.
        {"# a\rb;\nc;", "  302|#|| a\rb;|0|1|1\n  0|c|||1|1|1\n"},
        {"a;\r\n# c\r\nb \"x\r\ny\";\r\nd\re;",
         "  0|a|||1|1|1\n  302|#|| c|0|1|1\n  0|b||\"x\r\ny\"|1|1|1\n  0|d||e|1|1|1\n"},
    };
    for (const auto& theCase : kCases) {
        qvtest::TempDir theDir;
        EXPECT_EQ(body(parseText(theDir, theCase.itsText)), theCase.itsNodes) << theCase.itsText;
    }
}

TEST(qvISCDHCPParser, Errors) {
    const struct {
        const char* itsText;
        qvErrorCode itsCode;
        const char* itsEnd;
    } kCases[] = {
        {"}", 1795, "line 1. Unexpected token \"}\"."},
        {"subnet 10.0.0.0 netmask 255.0.0.0 {\n a;\n", 1795, "Expected \"}\" got \"<eof>\" ."},
        {"a b", 1795, "Expected \";\" got \"<eof>\" ."},
        // Found by fuzzing: the brace after "subnet;" closes the shared-network, the next one
        // stands alone.
        {"shared-network \"c\" {\n    subnet;\n    }\n}\n\nx by hand.\ny;\n}\n", 1795,
         "line 4. Unexpected token \"}\"."},
        {"include ;", 1795, "Unexpected token \";\"."},
        {"include \"@DIR@/missing.conf\";", 1538, "Error opening file \"@DIR@/missing.conf\"."},
        {"include \"@DIR@/t.conf\";", 1812, "line 1. Circular includes detected."},
    };
    for (const auto& theCase : kCases) {
        qvtest::TempDir theDir;
        std::string theText = theCase.itsText;
        std::string theEnd = theCase.itsEnd;
        for (std::string* theString : {&theText, &theEnd})
            for (std::size_t thePos; (thePos = theString->find("@DIR@")) != std::string::npos;)
                theString->replace(thePos, 5, theDir.str());
        try {
            parseText(theDir, theText);
            ADD_FAILURE() << theText;
        } catch (const qvException& theError) {
            EXPECT_EQ(theError.getCode(), theCase.itsCode) << theText;
            const std::string theMessage = theError.what();
            EXPECT_TRUE(theMessage.size() >= theEnd.size() &&
                        theMessage.compare(theMessage.size() - theEnd.size(), theEnd.size(), theEnd) == 0)
                << theMessage;
        }
    }
}

TEST(qvISCDHCPParser, IncludeCyclesAndDepth) {
    qvtest::TempDir theDir;
    // a includes b, b includes a: the error names b, where the cycle closes.
    qvtest::writeFile(theDir.file("a.conf"), "x;\ninclude \"" + theDir.file("b.conf") + "\";\n");
    qvtest::writeFile(theDir.file("b.conf"), "y;\n\ninclude \"" + theDir.file("a.conf") + "\";\n");
    try {
        isctest::parseFile(theDir.file("a.conf"));
        ADD_FAILURE();
    } catch (const qvException& theError) {
        EXPECT_EQ(theError.getCode(), 1812);
        EXPECT_EQ(std::string(theError.what()),
                  "Error in file \"" + theDir.file("b.conf") + "\" line 3. Circular includes detected.");
    }
    // A chain of 64 files parses; one more level is refused.
    for (int i = 0; i <= 64; ++i) {
        const std::string theNext = i < 64 ? "include \"" + theDir.file("d" + std::to_string(i + 1) + ".conf") + "\";\n" : "";
        qvtest::writeFile(theDir.file("d" + std::to_string(i) + ".conf"), "a" + std::to_string(i) + ";\n" + theNext);
    }
    EXPECT_NO_THROW(isctest::parseFile(theDir.file("d1.conf")));
    try {
        isctest::parseFile(theDir.file("d0.conf"));
        ADD_FAILURE();
    } catch (const qvException& theError) {
        EXPECT_EQ(theError.getCode(), 1812);
        EXPECT_NE(std::string(theError.what()).find("Includes nested too deeply."), std::string::npos);
    }
}

TEST(qvISCDHCPParser, IncludesAndIndex) {
    qvtest::TempDir theDir;
    const std::string theMain = isctest::installFixture("office.conf", theDir.str());
    isctest::installFixture("hosts.conf", theDir.str());
    isctest::installFixture("lab.conf", theDir.str());
    qvISCNodeIndex theIndex;
    const qvISCTree theTree =
        isctest::parseFile(theMain, {qvISCParser::tokenINCLUDE, qvISCParser::tokenSUBNET, qvISCParser::tokenHOST}, theIndex);
    ASSERT_EQ(theIndex.count(qvISCParser::tokenINCLUDE), 3u);
    auto theInclude = theIndex.lower_bound(qvISCParser::tokenINCLUDE);
    EXPECT_EQ(theInclude->second->value, theMain);
    // Each include node holds what its file was as read.
    EXPECT_TRUE(theInclude->second->fileTime.exists());
    EXPECT_TRUE(theInclude->second->fileTime.matches(theMain));
    ++theInclude;
    EXPECT_EQ(theInclude->second->value, "\"" + theDir.file("hosts.conf") + "\"");
    EXPECT_TRUE(theInclude->second->fileTime.matches(theDir.file("hosts.conf")));
    EXPECT_FALSE(theInclude->second->fileTime.matches(theMain));
    EXPECT_EQ(theIndex.count(qvISCParser::tokenSUBNET), 3u);
    // Hosts of the included files, in document order; nothing from inside "on" blocks.
    std::vector<std::string> theHosts;
    for (auto [a, b] = theIndex.equal_range(qvISCParser::tokenHOST); a != b; ++a) theHosts.push_back(a->second->value);
    EXPECT_EQ(theHosts, (std::vector<std::string>{"printer", "laptop", "lab1"}));
}

// The example of seven lines, written back with TABs and normalised spacing.
TEST(qvISCDHCPWriter, WorkedExample) {
    qvtest::TempDir theDir;
    qvISCTree theTree = parseText(theDir,
                                        "# a comment\n"
                                        "authoritative;\n"
                                        "\n"
                                        "subnet 10.0.0.0 netmask 255.255.255.0 {\n"
                                        "    option routers 10.0.0.1;\n"
                                        "    pool { range 10.0.0.10   10.0.0.20; }\n"
                                        "}\n");
    EXPECT_EQ(isctest::writeToString(theTree),
              "# a comment\n"
              "authoritative;\n"
              "\n"
              "subnet 10.0.0.0 netmask 255.255.255.0 {\n"
              "\toption routers 10.0.0.1;\n"
              "\tpool { range 10.0.0.10 10.0.0.20;}\n"
              "}\n");
    isctest::writeTree(theTree);
    EXPECT_EQ(isctest::dhcpdCheck(theDir.file("t.conf")).itsStatus, 0);
}

TEST(qvISCDHCPWriter, NodesMadeByTheDelegate) {
    qvISCTree theTree;
    qvISCPosition theRoot = theTree.insertRoot(qvISCNode(qvISCParser::tokenINCLUDE, "include", "", "x.conf", 0));
    EXPECT_EQ(isctest::writeToString(theTree), "");
    theTree.appendChild(theRoot, qvISCNode(0, "first", "", "", 1));
    qvISCPosition theGroup = theTree.appendChild(theRoot, qvISCNode(qvISCParser::tokenGROUP, "group", "", "", 1));
    qvISCPosition theHost = theTree.appendChild(theGroup, qvISCNode(qvISCParser::tokenHOST, "host", "", "pc1", 1));
    theTree.appendChild(theHost, qvISCNode(qvISCParser::tokenHARDWARE, "hardware", "ethernet", "00:11:22:33:44:55", 1));
    theTree.appendChild(theHost, qvISCNode(qvISCParser::tokenFIXED_ADDRESS, "fixed-address", "", "10.0.0.5", 1));
    qvISCPosition theOther = theTree.appendChild(theRoot, qvISCNode(0, "other", "", "v", 1));
    theTree.appendChild(theOther, qvISCNode(0, "inner", "", "", 1));
    qvISCNode theLog(qvISCParser::tokenLOG, "log", "", "(info,\n\"a\",\n\"b\")", 1);
    theTree.appendChild(theGroup, theLog);
    EXPECT_EQ(isctest::writeToString(theTree),
              "first;\n"
              "group {\n"
              "\thost pc1 {\n"
              "\t\thardware ethernet 00:11:22:33:44:55;\n"
              "\t\tfixed-address 10.0.0.5;\n"
              "\t}\n"
              "\tlog (info,\n\t\"a\",\n\t\"b\");\n"
              "}\n"
              "other v {\n"
              "\tinner;\n"
              "}");
}

TEST(qvISCDHCPWriter, StatementsSharingALine) {
    qvtest::TempDir theDir;
    EXPECT_EQ(isctest::writeToString(parseText(theDir, "a; b;\nc;\nd; e; # f\n")), "a;b;\nc;\nd; e; # f\n");
}

TEST(qvISCDHCPWriter, IncludeThatCannotBeCreated) {
    qvISCTree theTree;
    qvISCPosition theRoot = theTree.insertRoot(qvISCNode(qvISCParser::tokenINCLUDE, "include", "", "x.conf", 0));
    theTree.appendChild(theRoot, qvISCNode(qvISCParser::tokenINCLUDE, "include", "", "\"/nonexistent/dir/y.conf\"", 1));
    try {
        isctest::writeToString(theTree);
        ADD_FAILURE();
    } catch (const qvException& theError) {
        EXPECT_EQ(theError.getCode(), 1538);
        EXPECT_EQ(std::string(theError.what()), "Error opening file \"/nonexistent/dir/y.conf\".");
    }
}

// A statement that runs into "}" takes the tokens up to ";": written back, it reads as the same
// statement, its parameter and value stay before the tokens that followed them, and a comment
// among them stays a comment, never words of the statement.
TEST(qvISCDHCPWriter, StatementThatRunsIntoABrace) {
    const struct {
        const char* itsText;
        const char* itsKept;
    } kCases[] = {
        {"a {\n !  }\n# deny unknown-clients\nb;\n}\n", "# deny unknown-clients"},
        {"a {\n max-response-delay 6ddress };\n}\n", "max-response-delay 6ddress}"},
        {"a {\n option routers 10.1.0.1 } x;\n}\n", "option routers 10.1.0.1}x"},
        {"a {\n subnet } x;\n}\n", "subnet}x"},
        {"a {\n option , x } y;\n}\n", "option,x}y"},
    };
    for (const auto& theCase : kCases) {
        SCOPED_TRACE(theCase.itsText);
        qvtest::TempDir theDir;
        const std::string theMain = theDir.file("t.conf");
        qvtest::writeFile(theMain, theCase.itsText);
        const qvISCTree theFirst = isctest::parseFile(theMain);
        isctest::writeTree(theFirst);
        const std::string theWritten = qvtest::readFile(theMain);
        EXPECT_NE(theWritten.find(theCase.itsKept), std::string::npos) << theWritten;
        const qvISCTree theSecond = isctest::parseFile(theMain);
        EXPECT_EQ(dump(theSecond), dump(theFirst));
        isctest::writeTree(theSecond);
        EXPECT_EQ(qvtest::readFile(theMain), theWritten);
    }
}

// dhcpd takes a quoted string over several lines: a rewrite keeps the file as it was, without
// lines added after the string at each write, nor indentation inside it. A quote in a comment of
// a raw statement and a backslashed quote outside a string start no string.
TEST(qvISCDHCPWriter, QuotedStringOverSeveralLines) {
    qvtest::TempDir theDir;
    const std::string theMain = theDir.file("t.conf");
    for (const std::string theText : {"b;\noption domain-name \"a\n\nb\";\nc;\n", "b;\n\"x\n\ny\" z;\nc;\n",
                                      "group {\n\toption domain-name \"a\n\\\"\nb\";\n\tc;\n}\n",
                                      "group {\n\tlog (info, # \"\n\t\"a\nb\");\n}\n",
                                      "on commit {\n\tset x = a\\\"b;\n\tlog (info, \"c\nd\");\n}\n"}) {
        qvtest::writeFile(theMain, theText);
        for (int theWrite = 0; theWrite < 2; ++theWrite) {
            isctest::writeTree(isctest::parseFile(theMain));
            EXPECT_EQ(qvtest::readFile(theMain), theText) << "write " << theWrite;
        }
    }
}

// "log(" statements whose string or arguments go on over the next lines, indented as the writer
// indents (a tab a level, continued lines too): ten writes give back the bytes read, and dhcpd -t
// takes them.
TEST(qvISCDHCPWriter, LogStatementsOverSeveralLines) {
    const std::string kSubnet = "subnet 10.0.0.0 netmask 255.255.255.0 {\n\trange 10.0.0.10 10.0.0.20;\n}\n";
    const std::string kCases[] = {
        "log(\"\n\");\n",
        "authoritative;\n\nlog(error,\"a\nb\nc\");\n\n# after\n",
        "if exists agent.circuit-id {\n\tlog(info, concat(\"Lease for \",\n\tbinary-to-ascii(10, 8, \".\", "
        "leased-address),\n\t\" is connected to \", option agent.circuit-id));\n}\n",
        "on commit {\n\tlog(\"x\n\");\n\tlog(info, concat(\"a\", \"b\n\"));\n}\n",
        "class \"c\" {\n\tmatch if substring(option vendor-class-identifier,0,4) = \"MSFT\";\n\tlog(\n\tinfo, \"msft\");\n}\n",
        "group {\n\tlog(\"y\n\n\");\n\thost h {\n\t\thardware ethernet 52:54:00:00:00:01;\n\t}\n}\n",
    };
    for (const std::string& theCase : kCases) {
        SCOPED_TRACE(theCase);
        qvtest::TempDir theDir;
        const std::string theMain = theDir.file("dhcpd.conf");
        const std::string theText = kSubnet + theCase;
        qvtest::writeFile(theMain, theText);
        for (int theWrite = 0; theWrite < 10; ++theWrite) {
            isctest::writeTree(isctest::parseFile(theMain));
            EXPECT_EQ(qvtest::readFile(theMain), theText) << "write " << theWrite;
        }
        const isctest::CheckResult theCheck = isctest::dhcpdCheck(theMain);
        EXPECT_EQ(theCheck.itsStatus, 0) << theCheck.itsOutput;
    }
}

struct FileSet {
    const char* itsMain;
    std::vector<const char*> itsOthers;
};

// Read, write, read again: equal trees; a second write gives the same bytes; dhcpd -t accepts
// every written set.
TEST(qvISCDHCPWriter, RoundTripOfRealisticFiles) {
    const FileSet kSets[] = {
        {"debian-sample.conf", {}},
        {"office.conf", {"hosts.conf", "lab.conf"}},
        {"campus.conf", {}},
    };
    for (const FileSet& theSet : kSets) {
        qvtest::TempDir theDir;
        const std::string theMain = isctest::installFixture(theSet.itsMain, theDir.str());
        std::vector<std::string> theFiles{theMain};
        for (const char* theOther : theSet.itsOthers) theFiles.push_back(isctest::installFixture(theOther, theDir.str()));
        ASSERT_EQ(isctest::dhcpdCheck(theMain).itsStatus, 0) << theSet.itsMain;

        const qvISCTree theFirst = isctest::parseFile(theMain);
        isctest::writeTree(theFirst);
        const isctest::CheckResult theCheck = isctest::dhcpdCheck(theMain);
        EXPECT_EQ(theCheck.itsStatus, 0) << theSet.itsMain << "\n" << theCheck.itsOutput;
        std::vector<std::string> theWritten;
        for (const auto& theFile : theFiles) theWritten.push_back(qvtest::readFile(theFile));

        const qvISCTree theSecond = isctest::parseFile(theMain);
        EXPECT_EQ(dump(theSecond), dump(theFirst)) << theSet.itsMain;
        isctest::writeTree(theSecond);
        for (std::size_t i = 0; i < theFiles.size(); ++i)
            EXPECT_EQ(qvtest::readFile(theFiles[i]), theWritten[i]) << theFiles[i];
    }
}

// Lines with indentation taken off and blanks collapsed.
std::vector<std::string> normalisedLines(const std::string& inText) {
    std::vector<std::string> theLines;
    std::istringstream theInput(inText);
    for (std::string theLine; std::getline(theInput, theLine);) {
        std::string theResult;
        bool theBlank = false;
        for (char c : theLine) {
            if (c == ' ' || c == '\t') {
                theBlank = !theResult.empty();
                continue;
            }
            if (theBlank) theResult += ' ';
            theBlank = false;
            theResult += c;
        }
        theLines.push_back(theResult);
    }
    return theLines;
}

qvISCPosition findNode(qvISCTree& ioTree, std::int32_t inType, const std::string& inValue) {
    for (qvISCPosition theNode = ioTree.root(); theNode.valid(); theNode = theNode.nextInOrder())
        if (theNode->type == inType && theNode->value == inValue) return theNode;
    throw std::runtime_error("no such node: " + inValue);
}

TEST(qvISCDHCPWriter, OneEditKeepsTheRestOfTheFile) {
    qvtest::TempDir theDir;
    const std::string theMain = isctest::installFixture("campus.conf", theDir.str());
    const std::string theOriginal = qvtest::readFile(theMain);

    // Hand-indented: every comment and line break stays, only the edited line differs.
    qvISCTree theTree = isctest::parseFile(theMain);
    findNode(theTree, qvISCParser::tokenRANGE, "10.2.0.10 10.2.0.50")->value = "10.2.0.10 10.2.0.99";
    isctest::writeTree(theTree);
    ASSERT_EQ(isctest::dhcpdCheck(theMain).itsStatus, 0);
    std::vector<std::string> theExpected = normalisedLines(theOriginal);
    const std::vector<std::string> theWritten = normalisedLines(qvtest::readFile(theMain));
    ASSERT_EQ(theWritten.size(), theExpected.size());
    for (std::size_t i = 0; i < theExpected.size(); ++i) {
        if (theExpected[i] == "range 10.2.0.10 10.2.0.50;") theExpected[i] = "range 10.2.0.10 10.2.0.99;";
        EXPECT_EQ(theWritten[i], theExpected[i]) << "line " << i + 1;
    }

    // In the writer's own form: every byte outside the edited line stays.
    const std::string theWriterForm = qvtest::readFile(theMain);
    theTree = isctest::parseFile(theMain);
    findNode(theTree, qvISCParser::tokenRANGE, "10.3.0.10 10.3.0.20")->value = "10.3.0.10 10.3.0.30";
    isctest::writeTree(theTree);
    ASSERT_EQ(isctest::dhcpdCheck(theMain).itsStatus, 0);
    std::string theEdited = theWriterForm;
    theEdited.replace(theEdited.find("10.3.0.10 10.3.0.20"), 19, "10.3.0.10 10.3.0.30");
    EXPECT_EQ(qvtest::readFile(theMain), theEdited);
}

}  // namespace
