#include "bind/qvBIND9Parser.h"
#include "lib/bind/qvBindFixture.h"

#include <gtest/gtest.h>

namespace {

using qvbindtest::ModelFixture;

struct Parsed {
    ModelFixture fixture;
    std::unique_ptr<qvBIND9Config> model;
    std::string text;

    explicit Parsed(const std::string& inText) : text(inText) {
        fixture.write("named.conf", inText);
        model = fixture.makeModel(fixture.path("named.conf"));
        model->parse(true);
    }
    // Top-level statements of the main file in order.
    std::vector<qvBIND9Config::iterator> top() const {
        std::vector<qvBIND9Config::iterator> theNodes;
        auto theRoot = model->getFileRoot(0);
        for (auto it = theRoot.tree().firstChild(theRoot); it.valid(); it = it.tree().nextSibling(it)) theNodes.push_back(it);
        return theNodes;
    }
    std::vector<qvBIND9Config::iterator> children(const qvBIND9Config::iterator& inNode) const {
        std::vector<qvBIND9Config::iterator> theNodes;
        for (auto it = inNode.tree().firstChild(inNode); it.valid(); it = it.tree().nextSibling(it)) theNodes.push_back(it);
        return theNodes;
    }
    std::string outer(const qvBIND9Config::iterator& inNode) const {
        return text.substr(inNode->outerStart, std::min<std::size_t>(inNode->outerEnd, text.size()) - inNode->outerStart);
    }
    std::string inner(const qvBIND9Config::iterator& inNode) const {
        return text.substr(inNode->start, inNode->end - inNode->start);
    }
};

TEST(qvBIND9Parser, OffsetsOfStatements) {
    const std::string theText =
        "zone \"a\" {\n\ttype master;\n};\n"                    // alone on its lines
        "notify yes; recursion no;   \n"                       // first shares its line, second ends it
        "  also-notify { 1.2.3.4; }; // comment\n"             // followed by a comment
        "/* a comment\r\n   over two lines */ options { notify no; };\r\n"  // after a CRLF block comment
        "\tlogging {\n\t\tcategory default { null; };\n\t};";  // last line without a line end
    Parsed p(theText);
    const auto theTop = p.top();
    ASSERT_EQ(theTop.size(), 6u);
    EXPECT_EQ(p.outer(theTop[0]), "zone \"a\" {\n\ttype master;\n};\n");
    EXPECT_EQ(theTop[0]->closePos, static_cast<std::int32_t>(theText.find("};\nnotify")));
    EXPECT_EQ(p.outer(theTop[1]), "notify yes;");
    EXPECT_EQ(theTop[1]->outerStart, theTop[1]->start);
    EXPECT_EQ(p.inner(theTop[2]), "recursion no;");
    EXPECT_EQ(p.outer(theTop[2]), "recursion no;   \n") << "starts after another statement, ends its line";
    EXPECT_EQ(p.outer(theTop[3]), "also-notify { 1.2.3.4; };");
    EXPECT_EQ(theTop[3]->closePos, static_cast<std::int32_t>(theText.find("}; // comment")));
    EXPECT_EQ(p.inner(theTop[4]), "options { notify no; };");
    EXPECT_EQ(p.outer(theTop[4]), "options { notify no; };\r\n");
    EXPECT_EQ(p.inner(p.children(theTop[4])[0]), "notify no;");
    EXPECT_EQ(theTop[5]->outerEnd, 2147483647) << "the last line has no line end";
    EXPECT_EQ(theTop[5]->outerStart, static_cast<std::int32_t>(theText.find("\tlogging")));
    EXPECT_EQ(theTop[5]->closePos, static_cast<std::int32_t>(theText.rfind("\t};"))) << "the '}' leads its line";
    EXPECT_EQ(p.model->lineSeparator, "\n");
    EXPECT_EQ(theTop[0]->depth, 1);
    EXPECT_EQ(p.children(theTop[0])[0]->depth, 2);
}

TEST(qvBIND9Parser, QuotedStringsOverLineEndsKeepTheirBytes) {
    // named keeps a line end inside a quoted string byte for byte; so must a statement's words,
    // or a rewrite changes the name, and a keyword would no longer match its own text.
    for (const std::string theEnd : {"\n", "\r\n", "\n\r", "\r"}) {
        SCOPED_TRACE(::testing::PrintToString(theEnd));
        const std::string theText = "\"{" + theEnd + "c\";" + theEnd + "options {" + theEnd + "};" + theEnd +
                                    "zone \"x" + theEnd + "y\" { type primary; file \"a" + theEnd + "b\"; };" + theEnd;
        Parsed p(theText);
        const auto theTop = p.top();
        ASSERT_EQ(theTop.size(), 3u);
        EXPECT_EQ(theTop[0]->keyword, "\"{" + theEnd + "c\"");
        EXPECT_EQ(p.inner(theTop[0]), theTop[0]->keyword + ";");
        EXPECT_EQ(p.inner(theTop[1]), "options {" + theEnd + "};");
        EXPECT_EQ(theTop[2]->name, "\"x" + theEnd + "y\"");
        const auto theZone = p.children(theTop[2]);
        ASSERT_EQ(theZone.size(), 2u);
        EXPECT_EQ(theZone[1]->value, "\"a" + theEnd + "b\"");
        EXPECT_EQ(p.inner(theZone[1]), "file \"a" + theEnd + "b\";");
        const std::string theRendered = p.model->renderNode(theTop[2], false);
        EXPECT_EQ(theRendered.rfind("zone \"x" + theEnd + "y\" {", 0), 0u) << theRendered;
        EXPECT_NE(theRendered.find("file \"a" + theEnd + "b\";"), std::string::npos) << theRendered;
    }
}

TEST(qvBIND9Parser, WordsWithANulAreKeptWhole) {
    using namespace std::string_literals;
    // Cut at the NUL, a quoted word would lose its closing quote in the next rewrite.
    Parsed p("options {\n\tpid-file \"/tmp/a\0b\";\n};\nzone \"x\0y\" { type hint; file \"h\"; };\nzo\0ne \"z\";\n"s);
    const auto theTop = p.top();
    ASSERT_EQ(theTop.size(), 3u);
    const auto thePidFile = p.children(theTop[0])[0];
    EXPECT_EQ(thePidFile->value, "\"/tmp/a\0b\""s);
    EXPECT_EQ(p.model->renderNode(thePidFile, false), "pid-file \"/tmp/a\0b\";"s);
    EXPECT_EQ(theTop[1]->type, 1247);
    EXPECT_EQ(theTop[1]->name, "\"x\0y\""s);
    EXPECT_EQ(p.model->renderNode(theTop[1], false).rfind("zone \"x\0y\" {"s, 0), 0u);
    EXPECT_EQ(theTop[2]->type, 0) << "no zone statement";
    EXPECT_EQ(theTop[2]->keyword, "zo\0ne"s);
    EXPECT_EQ(p.inner(theTop[2]), "zo\0ne \"z\";"s);
}

TEST(qvBIND9Parser, StatementShapes) {
    Parsed p(
        "ZONE \"example.com\" IN { type master; file \"db.example\"; };\n"
        "acl x { key \"k\"; !{ 10.0.0.1; }; any; ! 10.2.0.0/16; !10.3.0.1; };\n"
        "zone \"d\" { type master; file \"f\"; update-policy local; dnssec-policy default; };\n"
        "options { listen-on port 53 { 127.0.0.1; }; response-policy { zone \"rpz\"; } break-dnssec yes; };\n"
        "frobnicate alpha { inner 1; } omega;\n"
        "dyndb sample \"driver.so\" { arg one; arg two; };\n");
    const auto theTop = p.top();
    ASSERT_EQ(theTop.size(), 5u + 1u);
    const auto& theZone = theTop[0];
    EXPECT_EQ(theZone->type, 1247);
    EXPECT_EQ(theZone->keyword, "zone");
    EXPECT_EQ(theZone->kind, 1);
    EXPECT_EQ(theZone->name, "\"example.com\"");
    EXPECT_EQ(theZone->value, "IN");
    const auto theZoneChildren = p.children(theZone);
    ASSERT_EQ(theZoneChildren.size(), 2u);
    EXPECT_EQ(theZoneChildren[0]->kind, 3);
    EXPECT_EQ(theZoneChildren[0]->value, "master");
    EXPECT_EQ(theZoneChildren[1]->kind, 4);
    EXPECT_EQ(theZoneChildren[1]->value, "\"db.example\"");

    const auto theItems = p.children(theTop[1]);
    ASSERT_EQ(theItems.size(), 5u);
    EXPECT_EQ(theItems[0]->type, BINDNode::tokenValue);
    EXPECT_EQ(theItems[0]->value, "key \"k\"");
    EXPECT_EQ(theItems[1]->type, BINDNode::tokenList);
    EXPECT_EQ(theItems[1]->value, "!");
    ASSERT_EQ(p.children(theItems[1]).size(), 1u);
    EXPECT_EQ(p.children(theItems[1])[0]->value, "10.0.0.1");
    EXPECT_EQ(theItems[2]->value, "any");
    EXPECT_EQ(theItems[3]->value, "! 10.2.0.0/16");
    EXPECT_EQ(theItems[4]->value, "!10.3.0.1");

    const auto theDynamic = p.children(theTop[2]);
    ASSERT_EQ(theDynamic.size(), 4u);
    EXPECT_EQ(theDynamic[2]->kind, 3);
    EXPECT_EQ(theDynamic[2]->value, "local");
    EXPECT_EQ(theDynamic[3]->kind, 3);
    EXPECT_EQ(theDynamic[3]->value, "default");
    EXPECT_EQ(theDynamic[3]->name, "");

    const auto theOptions = p.children(theTop[3]);
    ASSERT_EQ(theOptions.size(), 2u);
    EXPECT_EQ(theOptions[0]->value, "port 53");
    EXPECT_EQ(p.children(theOptions[0]).size(), 1u);
    EXPECT_EQ(theOptions[1]->value, "break-dnssec yes");

    EXPECT_EQ(theTop[4]->type, 0);
    EXPECT_EQ(theTop[4]->keyword, "frobnicate");
    EXPECT_EQ(theTop[4]->value, "alpha { inner 1; } omega");
    EXPECT_EQ(theTop[5]->name, "sample");
    EXPECT_EQ(theTop[5]->value, "\"driver.so\" { arg one; arg two; }");
}

TEST(qvBIND9Parser, IncludesAreReadOnceAndWalkedThrough) {
    ModelFixture f;
    f.write("shared.conf", "zone \"s\" { type master; file \"s\"; };\n");
    f.write("empty.conf", "// nothing\n");
    f.write("only-includes.conf", "include \"" + f.path("empty.conf") + "\";\n");
    f.write("named.conf", "options { directory \"" + f.dir() + "\"; };\n"
                          "view a { include \"shared.conf\"; };\nview b { include \"shared.conf\"; };\n"
                          "include \"only-includes.conf\";\n");
    auto theModel = f.makeModel(f.path("named.conf"));
    theModel->parse(true);
    ASSERT_EQ(theModel->files.size(), 4u);
    const auto theIncludes = theModel->statements.equal_range(1100);
    std::vector<std::int32_t> theRefs;
    for (auto e = theIncludes.first; e != theIncludes.second; ++e) theRefs.push_back(e->second->fileRef);
    ASSERT_GE(theRefs.size(), 3u);
    EXPECT_EQ(theRefs[0], theRefs[1]) << "both views include the one entry of the shared file";
    EXPECT_EQ(theModel->findFileReference(f.path("shared.conf")), theRefs[0]);

    EXPECT_EQ(theModel->getIncludedFiles(qvbindtest::findStatement(*theModel, 1241, "a")), std::set<std::int32_t>{theRefs[0]});
    EXPECT_EQ(theModel->getIncludedFiles(theModel->getFileRoot(0)).size(), 2u) << "one entry per file";
    auto theView = qvbindtest::findStatement(*theModel, 1241, "b");
    EXPECT_TRUE(theModel->findChildByType(theView, 1247).valid()) << "found through the include";
    EXPECT_FALSE(theModel->findChildByType(theView, 1162).valid());
    qvBIND9Config::ChildIterator theChildren(*theModel, theView);
    ASSERT_TRUE(theChildren.valid());
    EXPECT_EQ(theChildren->name, "\"s\"") << "the cursor looks through the include";
    theChildren.next();
    EXPECT_FALSE(theChildren.valid());
    EXPECT_THROW((void)*theChildren, std::out_of_range);
    EXPECT_FALSE(qvBIND9Config::ChildIterator(*theModel, theModel->findFileReference(f.path("only-includes.conf"))).valid());
    EXPECT_FALSE(qvBIND9Config::ChildIterator(*theModel, -1).valid());
}

struct ErrorCase {
    const char* name;
    std::string mainText;
    qvErrorCode code;
    std::string textPart;
};

TEST(qvBIND9Parser, Errors) {
    ModelFixture f;
    f.write("self.conf", "include \"" + f.path("loop.conf") + "\";\n");
    f.write("loop.conf", "include \"" + f.path("self.conf") + "\";\n");
    std::string theDeep = "options { allow-query {";
    for (int i = 0; i < 70; ++i) theDeep += " {";
    const std::vector<ErrorCase> theCases = {
        {"block of only ';'", "options { ; };\n", 1795, "Expected \";\" got \"}\""},
        {"include without a name", "include ;\n", 1795, "Unexpected token \";\""},
        {"statement not a word", "{ x; };\n", 1795, "Unexpected token"},
        {"missing ';'", "options { notify yes; }\n", 1795, "Expected \";\""},
        {"missing file", "include \"" + f.path("missing.conf") + "\";\n", 1538,
         "Unable to open include file \"" + f.path("missing.conf") + "\""},
        {"circular", "include \"" + f.path("self.conf") + "\";\n", 1812, "Circular includes detected."},
        {"named statement without name", "zone { type master; };\n", 1809, "Expected name."},
        {"nesting past 64", theDeep, 1795, "Nesting deeper than 64 levels"},
        {"unterminated list", "acl a { any;", 1795, "got \"<eof>\""},
        {"include name with a NUL", "include \"" + f.path("self.conf") + std::string(1, '\0') + "x\";\n", 1538,
         "Unable to open include file \"" + f.path("self.conf") + ".x\""},
    };
    for (const ErrorCase& theCase : theCases) {
        SCOPED_TRACE(theCase.name);
        f.write("named.conf", theCase.mainText);
        auto theModel = f.makeModel(f.path("named.conf"));
        try {
            theModel->parse(true);
            ADD_FAILURE() << "parsed";
        } catch (const qvException& e) {
            EXPECT_EQ(e.getCode(), theCase.code) << e.what();
            EXPECT_NE(std::string(e.what()).find(theCase.textPart), std::string::npos) << e.what();
        }
        EXPECT_TRUE(theModel->files.empty()) << "a failed parse leaves the model empty";
    }
    // 64 levels are still read.
    std::string theAllowed = "options { allow-query {";
    for (int i = 0; i < 62; ++i) theAllowed += " {";
    theAllowed += " any;";
    for (int i = 0; i < 62; ++i) theAllowed += " };";
    f.write("named.conf", theAllowed + " }; };\n");
    EXPECT_NO_THROW(f.makeModel(f.path("named.conf"))->parse(true));
}

TEST(qvBIND9Parser, SingleFilesRefuseIncludes) {
    ModelFixture f;
    f.write("rndc.conf", "key \"rndc-key\" { algorithm hmac-sha256; secret \"c2VjcmV0\"; };\noptions { default-key \"rndc-key\"; };\n");
    f.write("bad.conf", "include \"rndc.conf\";\n");
    auto theModel = f.makeModel(f.path("named.conf"));
    qvBIND9Parser theParser;
    BINDTree theTree = theParser.parseSingleFile(f.path("rndc.conf"), *theModel);
    EXPECT_EQ(theTree.root()->value, f.path("rndc.conf"));
    EXPECT_EQ(theTree.root().tree().firstChild(theTree.root())->name, "\"rndc-key\"");
    qvBIND9Parser theOther;
    try {
        theOther.parseSingleFile(f.path("bad.conf"), *theModel);
        ADD_FAILURE();
    } catch (const qvException& e) {
        EXPECT_EQ(e.getCode(), 1828);
        EXPECT_NE(std::string(e.what()).find("Include not supported."), std::string::npos);
    }
}

}  // namespace
