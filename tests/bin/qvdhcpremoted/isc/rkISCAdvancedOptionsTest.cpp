// The configuration files as raw texts, read and written through the ISC delegate in process on
// files of the test's own; the recording restart script's "-config" is Debian's dhcpd -t.

#include "isc/rkISCDHCPServerDelegate4.h"
#include "iscTestSupport.h"
#include "support/qvDhcpdFixture.h"
#include "support/qvLogCapture.h"

#include "foundation/qvException.h"
#include "foundation/qvStream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Gives each test a main file, a file it includes and a delegate pointed at both. Tests read the
// texts as records, edit them, send them back and then look at the files, their times and the
// number of configuration checks.
class ISCAdvancedOptions : public ::testing::Test {
protected:
    void SetUp() override {
        itsMain = itsDir.file("dhcpd.conf");
        itsExtra = itsDir.file("extra.conf");
        qvtest::writeDhcpRestartScript(itsDir.str());
        qvtest::writeFile(itsDir.file("config.path"), itsMain);
        qvtest::writeFile(itsDir.file("dhcpd.leases"), "");
        put(itsExtra, "option domain-name \"extra.test\";\n");
        // The same file is included twice, before and after the subnet, so that the listing has a
        // duplicate to leave out.
        put(itsMain, "default-lease-time 600;\ninclude \"" + itsExtra + "\";\n"
                     "subnet 10.0.0.0 netmask 255.255.255.0 {\n\trange 10.0.0.10 10.0.0.20;\n}\n"
                     "include \"" + itsExtra + "\";\n");
        rkServerInfo theInfo;
        theInfo.itsServerType = DHCPServerType::iscDHCP;
        theInfo.itsAddress = qvIPv6(10, 77, 0, 1);
        itsDelegate = std::make_unique<rkISCDHCPServerDelegate4>(theInfo);
        itsDelegate->itsConfigFileName = itsMain;
        itsDelegate->itsRestartScriptName = itsDir.file("restartdhcp.sh");
        itsDelegate->itsLeaseFileName = itsDir.file("dhcpd.leases");
    }
    // Hand edits some seconds apart: file times count seconds.
    void put(const std::string& inPath, const std::string& inText) {
        qvtest::writeFile(inPath, inText);
        // Successive calls get different whole seconds. Access and modification time are both set,
        // with no fraction.
        itsClock += 2;
        const struct timespec theTimes[2] = {{itsClock, 0}, {itsClock, 0}};
        ::utimensat(AT_FDCWD, inPath.c_str(), theTimes, 0);
    }
    // Whole seconds, or 0 if the file can't be examined, so a vanished file differs from the time
    // noted before.
    static time_t mtimeOf(const std::string& inPath) {
        struct stat theStat {};
        return ::stat(inPath.c_str(), &theStat) == 0 ? theStat.st_mtime : 0;
    }
    // Reads through the delegate on each call. A set is checked against the times in its records,
    // so tests fetch new ones before they edit.
    std::vector<orvoFileRecord> records() {
        std::vector<orvoFileRecord> theRecords;
        itsDelegate->getAdvancedServerOptions(theRecords);
        return theRecords;
    }
    std::size_t configChecks() const { return isctest::configChecks(itsDir.str()); }
    // Tests expect 0 when the call goes through and otherwise the code of the refusal; outText, if
    // given, receives the message.
    static int codeOf(const std::function<void()>& inCall, std::string* outText = nullptr) {
        return isctest::codeOf(inCall, outText);
    }
    // Both files byte for byte and with their times, as the set began.
    void expectUnchanged(const std::string& inMain, const std::string& inExtra, time_t inMainTime, time_t inExtraTime) {
        EXPECT_EQ(qvtest::readFile(itsMain), inMain);
        EXPECT_EQ(qvtest::readFile(itsExtra), inExtra);
        EXPECT_EQ(mtimeOf(itsMain), inMainTime);
        EXPECT_EQ(mtimeOf(itsExtra), inExtraTime);
    }

    qvtest::TempDir itsDir;
    std::string itsMain;
    std::string itsExtra;
    std::unique_ptr<rkISCDHCPServerDelegate4> itsDelegate;
    // Starts 1000 s in the past. A file that the delegate writes anew gets the present time, so it
    // can't be mistaken for one that still carries its stamp from put().
    time_t itsClock = ::time(nullptr) - 1000;
};

TEST_F(ISCAdvancedOptions, ListsTheMainFileFirstAndEachIncludeOnce) {
    const std::vector<orvoFileRecord> theRecords = records();
    ASSERT_EQ(theRecords.size(), 2u);
    EXPECT_EQ(theRecords[0].itsName, itsMain);
    EXPECT_EQ(theRecords[0].value, qvtest::readFile(itsMain));
    EXPECT_EQ(theRecords[1].itsName, itsExtra);
    EXPECT_EQ(theRecords[1].value, "option domain-name \"extra.test\";\n");
    qvDate theDate;
    qvTime theTime;
    // The record must carry the same time that qvStream reports for the file, down to the
    // millisecond.
    ASSERT_TRUE(qvStream::getFileTime(itsExtra, theDate, theTime));
    EXPECT_EQ(theRecords[1].itsModDate.getDayNumber(), theDate.getDayNumber());
    EXPECT_EQ(theRecords[1].itsModTime.toMilliseconds(), theTime.toMilliseconds());
}

TEST_F(ISCAdvancedOptions, AGoodSetIsWrittenTestedAndRestartedLazily) {
    std::vector<orvoFileRecord> theRecords = records();
    theRecords[1].value = "option domain-name \"new.test\";\n";
    qvtest::LogCapture theLog;
    itsDelegate->setAdvancedServerOptions(theRecords);
    EXPECT_EQ(qvtest::readFile(itsExtra), "option domain-name \"new.test\";\n");
    // One check covers the whole set, though two records were sent.
    EXPECT_EQ(configChecks(), 1u);
    EXPECT_TRUE(theLog->contains("setAdvancedServerOptions Config file good."));
    EXPECT_EQ(isctest::dhcpdCheck(itsMain).itsStatus, 0);
    // The next read has the new texts and times, so it can be sent back at once.
    const std::vector<orvoFileRecord> theAgain = records();
    ASSERT_EQ(theAgain.size(), 2u);
    EXPECT_EQ(theAgain[1].value, "option domain-name \"new.test\";\n");
    EXPECT_EQ(codeOf([&] { itsDelegate->setAdvancedServerOptions(theAgain); }), 0);
}

TEST_F(ISCAdvancedOptions, AnEmptyListStillParsesWritesAndTests) {
    const std::string theBefore = qvtest::readFile(itsMain);
    // With no records there is nothing to replace, yet the one check still runs and the main file
    // must come out byte for byte as it was.
    itsDelegate->setAdvancedServerOptions({});
    EXPECT_EQ(configChecks(), 1u);
    EXPECT_EQ(qvtest::readFile(itsMain), theBefore);
}

TEST_F(ISCAdvancedOptions, RefusalsBeforeTheWriteChangeNothing) {
    const std::string theOutside = itsDir.file("other.conf");
    put(theOutside, "option domain-name \"other.test\";\n");
    ::symlink(theOutside.c_str(), itsDir.file("link.conf").c_str());
    // itsEdit spoils a freshly read set of records, and itsCode is the code the set must then be
    // refused with.
    struct Case {
        const char* itsWhat;
        std::function<void(std::vector<orvoFileRecord>&)> itsEdit;
        int itsCode;
    };
    const std::vector<Case> theCases = {
        {"a stale record beside a current one", [&](auto& ioRecords) {
             // The main file's edit is acceptable by itself. It must still not be written, so the
             // times of all records have to be compared before the first file is touched.
             ioRecords[0].value += "# edited\n";
             // Picks a time that can't equal the real one: 8000 ms becomes 0, while 3000 ms, or
             // exactly 5000 ms, becomes 10000.
             ioRecords[1].itsModTime = qvTime(ioRecords[1].itsModTime.toMilliseconds() > 5000 ? 0 : 10000);
         }, 5393},
        {"a file outside the include set", [&](auto& ioRecords) {
             // The copy keeps the time of extra.conf under another file's name. The expected code
             // is the one for a refused path, not the 5393 of a stale time.
             ioRecords.push_back(ioRecords[1]);
             ioRecords.back().itsName = theOutside;
         }, 2049},
        {"a path that leaves the directory", [&](auto& ioRecords) {
             ioRecords[1].itsName = itsDir.str() + "/../" + itsDir.str() + "/other.conf";
         }, 2049},
        {"a link to a file outside the set", [&](auto& ioRecords) {
             // The link itself lies in the configuration directory; what counts is that its target
             // isn't one of the included files.
             ioRecords[1].itsName = itsDir.file("link.conf");
         }, 2049},
        {"a new include outside the directory", [&](auto& ioRecords) {
             // Here the record's own name is fine and the refused path stands in the new text, so
             // the texts have to be searched for includes before they are written.
             ioRecords[1].value = "include \"/etc/hostname\";\n";
         }, 2049},
        {"an include hidden behind a line break", [&](auto& ioRecords) {
             // Upper case, with the path on the next line and a space before the semicolon: a
             // search by line or by exact case would miss this include.
             ioRecords[0].value += "INCLUDE\n  \"/proc/self/environ\" ;\n";
         }, 2049},
    };
    // Noted once, before the loop. Each case is measured against the same starting state, so a
    // change left by one case would also fail those after it.
    const std::string theMain = qvtest::readFile(itsMain);
    const std::string theExtra = qvtest::readFile(itsExtra);
    const time_t theMainTime = mtimeOf(itsMain);
    const time_t theExtraTime = mtimeOf(itsExtra);
    for (const Case& theCase : theCases) {
        SCOPED_TRACE(theCase.itsWhat);
        std::vector<orvoFileRecord> theRecords = records();
        theCase.itsEdit(theRecords);
        EXPECT_EQ(codeOf([&] { itsDelegate->setAdvancedServerOptions(theRecords); }), theCase.itsCode);
        expectUnchanged(theMain, theExtra, theMainTime, theExtraTime);
    }
    EXPECT_EQ(qvtest::readFile(theOutside), "option domain-name \"other.test\";\n");
    // No refusal may get as far as the restart script.
    EXPECT_EQ(configChecks(), 0u);
}

TEST_F(ISCAdvancedOptions, AChangeInTheSecondOfTheReadIsRefused) {
    struct Case {
        const char* itsWhat;
        long itsNanoseconds;  // the other writer's time within the second read; -1 the very time
    };
    for (const Case& theCase : {Case{"later in the same second", 400000000}, Case{"at the very same time", -1}}) {
        SCOPED_TRACE(theCase.itsWhat);
        // Puts back the text that the previous pass replaced, with a new stamp.
        put(itsExtra, "option domain-name \"extra.test\";\n");
        struct stat theRead {};
        ASSERT_EQ(::stat(itsExtra.c_str(), &theRead), 0);
        std::vector<orvoFileRecord> theRecords = records();
        ASSERT_EQ(theRecords.size(), 2u);
        // put() sets no fraction, so the record shows 0 ms. The first case then moves the file to
        // 400 ms within the same second, which a comparison of whole seconds would overlook.
        EXPECT_EQ(theRecords[1].itsModTime.millisecond, theRead.st_mtim.tv_nsec / 1000000);
        // Another writer puts a text of the same length in place.
        qvtest::writeFile(itsExtra, "option domain-name \"other.tst\";\n");
        struct timespec theTimes[2] = {theRead.st_mtim, theRead.st_mtim};
        // With -1 the stamp stays exactly that of the read. No comparison of times can find this
        // change, so the refusal has to come from the file's content.
        if (theCase.itsNanoseconds >= 0) theTimes[1].tv_nsec = theCase.itsNanoseconds;
        theTimes[0] = theTimes[1];
        ASSERT_EQ(::utimensat(AT_FDCWD, itsExtra.c_str(), theTimes, 0), 0);
        theRecords[1].value = "option domain-name \"mine.test\";\n";
        EXPECT_EQ(codeOf([&] { itsDelegate->setAdvancedServerOptions(theRecords); }), 5393);
        // The other writer's text must survive; the set may not overwrite what it hasn't read.
        EXPECT_EQ(qvtest::readFile(itsExtra), "option domain-name \"other.tst\";\n");
    }
    EXPECT_EQ(configChecks(), 0u);
}

TEST_F(ISCAdvancedOptions, ANewIncludeInsideTheDirectoryIsAccepted) {
    const std::string theNew = itsDir.file("new.conf");
    put(theNew, "option domain-search \"a.test\";\n");
    std::vector<orvoFileRecord> theRecords = records();
    // Only the reference is sent, inside the already included file; new.conf has no record of its
    // own in this set. The next read follows the nested include and lists it third, after the main
    // file and extra.conf.
    theRecords[1].value += "include \"" + theNew + "\";\n";
    itsDelegate->setAdvancedServerOptions(theRecords);
    const std::vector<orvoFileRecord> theAgain = records();
    ASSERT_EQ(theAgain.size(), 3u);
    EXPECT_EQ(theAgain[2].itsName, theNew);
}

TEST_F(ISCAdvancedOptions, ARejectedTextPutsThePreviousFilesBackWithTheirTimes) {
    const std::string theMain = qvtest::readFile(itsMain);
    const std::string theExtra = qvtest::readFile(itsExtra);
    const time_t theMainTime = mtimeOf(itsMain);
    const time_t theExtraTime = mtimeOf(itsExtra);
    struct Case {
        const char* itsWhat;
        std::string itsText;
    };
    // One parses here and only dhcpd refuses it, one fails our own parse already.
    for (const Case& theCase : {Case{"dhcpd refuses", "option domain-name-servers 10.0.0.300;\n"},
                                Case{"the parse fails", "subnet 10.1.0.0 netmask 255.255.0.0 {\n"}}) {
        SCOPED_TRACE(theCase.itsWhat);
        // The second pass needs the files restored by the first, since its records are read from
        // them.
        std::vector<orvoFileRecord> theRecords = records();
        theRecords[1].value = theCase.itsText;
        qvtest::LogCapture theLog;
        std::string theMessage;
        const int theCode = codeOf([&] { itsDelegate->setAdvancedServerOptions(theRecords); }, &theMessage);
        EXPECT_NE(theCode, 0);
        if (std::string(theCase.itsWhat) == "dhcpd refuses") {
            // The code and the message with dhcpd's output belong to the failed check. For the
            // parse failure any code but 0 will do, as dhcpd's answer plays no part in it.
            EXPECT_EQ(theCode, 8193);
            EXPECT_NE(theMessage.find("dhcpd.conf failed dhcpd -t check.  Server output: \""), std::string::npos);
            EXPECT_NE(theMessage.find("extra.conf"), std::string::npos) << theMessage;
            EXPECT_TRUE(theLog->contains("setAdvancedServerOptions Config file check failed, script returned"));
        }
        EXPECT_FALSE(theLog->contains("Config file good."));
        expectUnchanged(theMain, theExtra, theMainTime, theExtraTime);
    }
    // The tree was emptied: the files as they are now are read again.
    EXPECT_EQ(records()[1].value, theExtra);
}

// dhcpd -t refuses the new texts while another writer appends to one of the files: that file
// keeps the append, the other is put back, and the answer names the file kept.
TEST_F(ISCAdvancedOptions, ARefusedCheckKeepsAnotherWritersChange) {
    const std::string theMain = qvtest::readFile(itsMain);
    const time_t theMainTime = mtimeOf(itsMain);
    // The command runs during the configuration check, so the append falls between the delegate's
    // write and its attempt to put the old texts back.
    qvtest::writeFile(itsDir.file("config.run"), "printf '# by hand\\n' >> '" + itsExtra + "'");
    std::vector<orvoFileRecord> theRecords = records();
    theRecords[1].value = "option domain-name-servers 10.0.0.300;\n";
    std::string theMessage;
    // The same bad address gives 8193 when nobody interferes. Here the conflict takes precedence,
    // so that the caller learns that one file wasn't restored.
    EXPECT_EQ(codeOf([&] { itsDelegate->setAdvancedServerOptions(theRecords); }, &theMessage), 5393);
    EXPECT_NE(theMessage.find("Another writer changed \"" + itsExtra + "\""), std::string::npos) << theMessage;
    EXPECT_NE(qvtest::readFile(itsExtra).find("# by hand"), std::string::npos);
    // Restoring is decided file by file: the main file gets its old text and time back although
    // extra.conf is left alone.
    EXPECT_EQ(qvtest::readFile(itsMain), theMain);
    EXPECT_EQ(mtimeOf(itsMain), theMainTime);
}

}  // namespace
