// The record file's form and the reading of a daemon's version answer, in process.

#include "commands/uaNetResponseUpdate.h"
#include "uaUpdateRecord.h"

#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace {

// Calls the record file's functions directly, without a daemon: maps of records are saved or
// turned into XML, read back and compared field by field. The maps are keyed by signature with
// letter case disregarded, and the tests look up entries in either spelling. The helper fills the
// fields with recognisable values but leaves the work directory empty, so that an empty field is
// covered too. Later tests cover which files are accepted and how linked and plain files are
// cleared or set aside, and the last one reads version answers.
UpdateRecord record(const std::string& inSignature, std::uint32_t inStatus, const std::string& inName = "p.tar.gz") {
    UpdateRecord theRecord;
    theRecord.updateType = 7;
    theRecord.originalFileName = inName;
    theRecord.additionalArgs = "a b";
    theRecord.signature = inSignature;
    theRecord.fileSize = 123;
    theRecord.updateStatus = inStatus;
    theRecord.tmpFileName = "/x/" + inName;
    return theRecord;
}

}  // namespace

TEST(UpdateRecordFile, SaveWritesStatesAsARestartSeesThemAndNothingWhenEmpty) {
    qvtest::TempDir theDir;
    const std::string thePath = theDir.file("qvUpdateInfo.xml");
    // Saving no records reports success although no file appears, so true does not mean that the
    // file exists.
    EXPECT_TRUE(uaUpdateFile::save(thePath, {}));
    EXPECT_FALSE(std::filesystem::exists(thePath));

    uaUpdateMap theUpdates;
    for (std::uint32_t theStatus = 0; theStatus <= 4; ++theStatus) {
        const std::string theSignature = "S" + std::to_string(theStatus);
        theUpdates[theSignature] = record(theSignature, theStatus, "p" + std::to_string(theStatus) + ".tar.gz");
    }
    ASSERT_TRUE(uaUpdateFile::save(thePath, theUpdates));
    struct stat theStat {};
    ASSERT_EQ(::stat(thePath.c_str(), &theStat), 0);
    // The mask drops the file type and keeps the permission and special bits, so any bit beyond
    // read and write for the owner fails the comparison.
    EXPECT_EQ(theStat.st_mode & 07777, 0600u);

    const std::string theText = qvtest::readFile(thePath);
    EXPECT_EQ(theText.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?>", 0), 0u) << theText;
    // Field order of each element.
    const std::vector<std::string> theOrder = {"<updateType>", "<originalFileName>", "<additionalArgs>",
                                               "<signature>",  "<fileSize>",         "<updateStatus>",
                                               "<tmpFileName>", "<tmpDirName"};
    std::size_t thePosition = 0;
    // The last tag is searched without its bracket, because the work directory is empty here and
    // an empty element may be written in a short form.
    for (const std::string& theTag : theOrder) {
        const auto theFound = theText.find(theTag, thePosition);
        ASSERT_NE(theFound, std::string::npos) << theTag << "\n" << theText;
        thePosition = theFound;
    }
    uaUpdateMap theRead;
    ASSERT_TRUE(uaUpdateFile::load(thePath, theRead));
    ASSERT_EQ(theRead.size(), 5u);
    // Uploading is written as none, installing as installed.
    const std::map<std::string, std::uint32_t> theExpected = {{"S0", 0}, {"S1", 0}, {"S2", 2}, {"S3", 4}, {"S4", 4}};
    // Loading turns a stored 3 into 0, as the next test shows. S3 coming back as 4 therefore means
    // that save had already written 4.
    for (const auto& [theSignature, theStatus] : theExpected) {
        SCOPED_TRACE(theSignature);
        EXPECT_EQ(theRead[theSignature].updateStatus, theStatus);
        EXPECT_EQ(theRead[theSignature].updateType, 7u);
        EXPECT_EQ(theRead[theSignature].additionalArgs, "a b");
        EXPECT_EQ(theRead[theSignature].fileSize, 123u);
        EXPECT_EQ(theRead[theSignature].tmpDirName, "");
    }
}

TEST(UpdateRecordFile, LoadMapsUnfinishedStatesAndSkipsIncompleteElements) {
    // Two of the seven elements yield a record. Arguments, package path and work directory may be
    // absent, as in the first one; a missing, empty or unreadable value among the other fields
    // drops the element.
    const std::string theDocument =
        "<?xml version=\"1.0\"?><updates>"
        "<update><updateType>1</updateType><originalFileName>a</originalFileName><signature>A1</signature>"
        "<fileSize>1</fileSize><updateStatus>1</updateStatus></update>"
        "<update><updateType>1</updateType><originalFileName>b</originalFileName><signature>B3</signature>"
        "<fileSize>1</fileSize><updateStatus>3</updateStatus><tmpFileName>/t/b</tmpFileName></update>"
        // no signature
        "<update><updateType>1</updateType><originalFileName>c</originalFileName>"
        "<fileSize>1</fileSize><updateStatus>2</updateStatus></update>"
        // an empty element counts as missing
        "<update><updateType>1</updateType><originalFileName></originalFileName><signature>D</signature>"
        "<fileSize>1</fileSize><updateStatus>2</updateStatus></update>"
        // not a number
        "<update><updateType>x</updateType><originalFileName>e</originalFileName><signature>E</signature>"
        "<fileSize>1</fileSize><updateStatus>2</updateStatus></update>"
        "<update><updateType>1</updateType><originalFileName>f</originalFileName><signature>F</signature>"
        "<fileSize>4294967296</fileSize><updateStatus>2</updateStatus></update>"
        // a later element of an equal key (letter case aside) replaces the earlier one
        "<update><updateType>9</updateType><originalFileName>g</originalFileName><signature>a1</signature>"
        "<fileSize>2</fileSize><updateStatus>2</updateStatus></update>"
        "</updates>";
    uaUpdateMap theRead;
    ASSERT_TRUE(uaUpdateFile::fromXML(theDocument, theRead));
    // The size is asserted before the lookups because the index operator would add an entry for a
    // missing key. The dropped ones include a file size of 4294967296, one more than 32 bits can
    // hold, which is not wrapped to 0.
    ASSERT_EQ(theRead.size(), 2u);
    // The last element replaces the first as a whole: type 9 and state 2 stand where type 1 and an
    // unfinished upload were.
    EXPECT_EQ(theRead["A1"].updateType, 9u);
    EXPECT_EQ(theRead["A1"].updateStatus, 2u);
    // State 3 in a file means that the installation never reported its end, so it is read as 0.
    // Both spellings of the key reach the same entry.
    EXPECT_EQ(theRead["b3"].updateStatus, 0u);
    EXPECT_EQ(theRead["B3"].tmpFileName, "/t/b");

    uaUpdateMap theNone;
    EXPECT_FALSE(uaUpdateFile::fromXML("not xml <", theNone));
    EXPECT_FALSE(uaUpdateFile::fromXML("<other/>", theNone));
    EXPECT_TRUE(theNone.empty());
    // A file that does not exist fails to load, unlike one that has been cleared, which loads with
    // no records.
    EXPECT_FALSE(uaUpdateFile::load("/nonexistent/qvUpdateInfo.xml", theNone));
}

// The texts come from the central server as bytes (Latin-1 as well as UTF-8): after a restart
// every record must name the same package file and arguments, byte for byte.
TEST(UpdateRecordFile, EveryTextComesBackAsItWasWritten) {
    // Each text is hard for XML in its own way: single bytes that are not valid UTF-8, control
    // characters that XML 1.0 does not allow, carriage returns that a parser turns into line
    // feeds, blanks at the ends, text that already looks like a reference, and the sequence that
    // closes a CDATA section.
    const std::vector<std::string> theTexts = {
        "caf\xE9 \xD7.tgz", "tab\there", "two  blanks", " edges ", "line\nfeed", "cr\rlf\r\n", "\x03\x1F",
        "<&>\"'", "a&#x41;b&amp;", "  ]]> ]]]]>  ", "\xC3\xA9 utf-8", "\xF0\x9F\x98\x80", "\xC3", "]]>", "x\x7F"};
    for (const std::string& theText : theTexts) {
        SCOPED_TRACE(::testing::PrintToString(theText));
        // The letter in front of the signature keeps the key distinct from the bare text, so
        // fields mixed up with each other would be noticed.
        UpdateRecord theRecord = record("S" + theText, 2, theText);
        theRecord.additionalArgs = theText;
        theRecord.tmpFileName = "/var/updates/" + theText;
        theRecord.tmpDirName = theText;
        uaUpdateMap theRead;
        ASSERT_TRUE(uaUpdateFile::fromXML(uaUpdateFile::toXML({{theRecord.signature, theRecord}}), theRead));
        ASSERT_EQ(theRead.size(), 1u);
        const UpdateRecord& theBack = theRead.begin()->second;
        EXPECT_EQ(theBack.signature, theRecord.signature);
        EXPECT_EQ(theBack.originalFileName, theText);
        EXPECT_EQ(theBack.additionalArgs, theText);
        EXPECT_EQ(theBack.tmpFileName, theRecord.tmpFileName);
        EXPECT_EQ(theBack.tmpDirName, theText);
    }
}

// A reference to NUL is no text: the record is dropped where the field is required, and an
// optional field stays empty, so what is kept is written back as it was read.
TEST(UpdateRecordFile, ATextWithANulIsMissing) {
    // The first record has the reference in its file name, which is required, and is dropped. The
    // second has one without any digits in the optional package path, which is treated alike but
    // costs only that field.
    const std::string theDocument =
        "<updates>"
        "<update><updateType>1</updateType><originalFileName>a&#0;b</originalFileName><signature>A</signature>"
        "<fileSize>1</fileSize><updateStatus>2</updateStatus></update>"
        "<update><updateType>1</updateType><originalFileName>b</originalFileName><signature>B</signature>"
        "<fileSize>1</fileSize><updateStatus>2</updateStatus><tmpFileName>/t/b&#;c</tmpFileName></update>"
        "</updates>";
    uaUpdateMap theRead;
    ASSERT_TRUE(uaUpdateFile::fromXML(theDocument, theRead));
    ASSERT_EQ(theRead.size(), 1u);
    EXPECT_EQ(theRead.begin()->second.signature, "B");
    EXPECT_EQ(theRead.begin()->second.tmpFileName, "");
    uaUpdateMap theAgain;
    ASSERT_TRUE(uaUpdateFile::fromXML(uaUpdateFile::toXML(theRead), theAgain));
    // Writing, reading and writing again must give the same document, so the emptied field does
    // not change on a further restart.
    EXPECT_EQ(uaUpdateFile::toXML(theAgain), uaUpdateFile::toXML(theRead));
    EXPECT_EQ(theAgain.begin()->second.tmpFileName, "");
}

TEST(UpdateRecordFile, OnlyAFileRootAloneCouldWriteIsTrusted) {
    qvtest::TempDir theDir;
    const std::string theFile = theDir.file("f.xml");
    qvtest::writeFile(theFile, "x");
    ::chmod(theFile.c_str(), 0644);
    // The file belongs to whoever runs the test, and the owner has to be root, so the expected
    // answer depends on the effective user.
    EXPECT_EQ(uaUpdateFile::isTrustedFile(theFile), ::geteuid() == 0);
    // The first mode adds write permission for the group, the second for others; either is enough
    // for a refusal.
    for (const mode_t theMode : {0664, 0646}) {
        ::chmod(theFile.c_str(), theMode);
        EXPECT_FALSE(uaUpdateFile::isTrustedFile(theFile)) << theMode;
    }
    ::chmod(theFile.c_str(), 0600);
    // The mode is back at 0600, so the refusal of the link below is due to its being a link and
    // not to the file behind it.
    const std::string theLink = theDir.file("link.xml");
    std::filesystem::create_symlink(theFile, theLink);
    EXPECT_FALSE(uaUpdateFile::isTrustedFile(theLink));
    EXPECT_FALSE(uaUpdateFile::isTrustedFile(theDir.str()));
    if (::geteuid() == 0) {
        // Changing the owner takes root, hence the condition. With mode 0600 the foreign owner is
        // the one thing left to refuse.
        ASSERT_EQ(::chown(theFile.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(uaUpdateFile::isTrustedFile(theFile));
    }
}

// A record file linked into place, by a relative or an absolute link: every save, the clearing
// at start and the setting aside of an unreadable file happen in the file the link leads to,
// and the link stays.
TEST(UpdateRecordFile, ALinkedFileIsWrittenClearedAndSetAsideWhereItLies) {
    for (const bool theAbsolute : {false, true}) {
        SCOPED_TRACE(theAbsolute ? "absolute link" : "relative link");
        qvtest::TempDir theDir;
        std::filesystem::create_directories(theDir.file("real"));
        const std::string theReal = theDir.file("real/records.xml");
        const std::string thePath = theDir.file("qvUpdateInfo.xml");
        qvtest::writeFile(theReal, "");
        // A relative link text counts from the directory of the link and not from the working
        // directory, so the two forms show whether the target is resolved properly.
        const std::string theLinkText = theAbsolute ? theReal : std::string("real/records.xml");
        std::filesystem::create_symlink(theLinkText, thePath);
        const auto theEntries = [&](const std::string& inDirectory) {
            std::size_t theCount = 0;
            for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(inDirectory)) ++theCount;
            return theCount;
        };
        const auto theLinkStays = [&] {
            EXPECT_TRUE(std::filesystem::is_symlink(thePath));
            EXPECT_EQ(std::filesystem::read_symlink(thePath).string(), theLinkText);
        };

        // A second save shows that the first left a link that still works and that old records are
        // replaced, not added to. Renaming a new file onto the link's own path would replace the
        // link.
        for (const char* theSignature : {"FIRST", "SECOND"}) {
            ASSERT_TRUE(uaUpdateFile::save(thePath, {{theSignature, record(theSignature, kStatusUploaded)}}));
            theLinkStays();
            uaUpdateMap theRead;
            // Loaded by the real path, so records written beside the link would not be found.
            ASSERT_TRUE(uaUpdateFile::load(theReal, theRead));
            ASSERT_EQ(theRead.size(), 1u);
            EXPECT_EQ(theRead.begin()->first, theSignature);
        }
        // The outer directory holds the link and the directory real, the inner one the record
        // file; anything more would be a temporary file left by a save.
        EXPECT_EQ(theEntries(theDir.str()), 2u);
        EXPECT_EQ(theEntries(theDir.file("real")), 1u);
        struct stat theStat {};
        ASSERT_EQ(::stat(theReal.c_str(), &theStat), 0);
        EXPECT_EQ(theStat.st_mode & 07777, 0600u);

        // Cleared as the daemon does at start: the records go, and a restart reads none.
        ASSERT_TRUE(uaUpdateFile::clear(thePath));
        theLinkStays();
        uaUpdateMap theCleared;
        // The load must succeed, so clearing through a link leaves a readable file without records
        // instead of removing the target.
        EXPECT_TRUE(uaUpdateFile::load(thePath, theCleared));
        EXPECT_TRUE(theCleared.empty());

        qvtest::writeFile(theReal, "<updates><update>");
        uaUpdateMap theNone;
        ASSERT_FALSE(uaUpdateFile::load(thePath, theNone));
        const std::string theAside = uaUpdateFile::setAside(thePath);
        // An empty name stands for a failure; otherwise it is the new path, which lies beside the
        // real file and not beside the link.
        ASSERT_FALSE(theAside.empty());
        EXPECT_EQ(std::filesystem::path(theAside).parent_path(), std::filesystem::path(theReal).parent_path());
        EXPECT_EQ(qvtest::readFile(theAside), "<updates><update>");
        theLinkStays();
        // A missing target would make this load fail, so setting the file aside must leave a
        // readable one without records in its place.
        EXPECT_TRUE(uaUpdateFile::load(thePath, theNone));
        EXPECT_TRUE(theNone.empty());
    }
}

// A file of its own is removed or set aside by its name, as before.
TEST(UpdateRecordFile, AFileOfItsOwnIsRemovedAndSetAsideByItsName) {
    qvtest::TempDir theDir;
    const std::string thePath = theDir.file("qvUpdateInfo.xml");
    // Clearing where there is no file succeeds, so a first start without records is no error.
    EXPECT_TRUE(uaUpdateFile::clear(thePath));
    ASSERT_TRUE(uaUpdateFile::save(thePath, {{"A", record("A", kStatusUploaded)}}));
    EXPECT_TRUE(uaUpdateFile::clear(thePath));
    // A plain file disappears altogether, whereas one behind a link stays as an emptied file.
    EXPECT_FALSE(std::filesystem::exists(thePath));

    qvtest::writeFile(thePath, "not xml <");
    const std::string theAside = uaUpdateFile::setAside(thePath);
    EXPECT_EQ(theAside.rfind(thePath + ".unreadable-", 0), 0u) << theAside;
    EXPECT_EQ(qvtest::readFile(theAside), "not xml <");
    EXPECT_FALSE(std::filesystem::exists(thePath));
}

TEST(ServiceVersion, ReadsTheAnswerOfMinusVV) {
    struct Case {
        const char* output;
        const char* version;
        std::uint32_t number;
    };
    // Blanks around the whole answer are dropped and the rest is split at the colon: "  25.2.0:17
    // \n" gives 25.2.0 and 17. A blank right after the colon, or a word, makes the number 0 and
    // keeps the text. Text that is not made of numbers joined by dots, such as "25..2" with its
    // empty part, gives 9.2 and 0, while InternalVersion and empty answers give no text.
    const std::vector<Case> theCases = {
        {"25.2.0:141256\n", "25.2.0", 141256},
        {"  25.2.0:17 \n", "25.2.0", 17},
        {"25.2.0: 17", "25.2.0", 0},
        {"25.2.0", "25.2.0", 0},
        {"25.2.0:notanumber", "25.2.0", 0},
        {"InternalVersion:5", "", 0},
        {"", "", 0},
        {" \n\t", "", 0},
        {"usage: named [-4|-6] [-c conffile]\n", "9.2", 0},
        {"25..2:1", "9.2", 0},
        {"25.2.x:1", "9.2", 0},
        {"-1.2:3", "9.2", 0},
    };
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.output);
        const auto theVersion = uaNResGetServiceVersion::parseVersionOutput(theCase.output);
        EXPECT_EQ(theVersion.text, theCase.version);
        EXPECT_EQ(theVersion.number, theCase.number);
    }
    for (const char* theName : {"qvremote", "qvdhcpremote", "qvupdater", "name", "dhcp"})
        EXPECT_TRUE(uaNResGetServiceVersion::isKnownService(theName)) << theName;
    // Names are compared exactly: another letter case, a trailing blank or a path in front makes a
    // known name unknown.
    for (const char* theName : {"ssh", "", "a/b", "../bin/qvremote", "QVREMOTE", "name "})
        EXPECT_FALSE(uaNResGetServiceVersion::isKnownService(theName)) << theName;
}
