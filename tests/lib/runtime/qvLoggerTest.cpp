/*
 * Drives the process logger through its free functions and checks what reaches capture sinks, log
 * files and standard error. Destination 0 leaves just the added sinks, 2 is the console, and 3 is
 * a file that is mirrored to the console unless told otherwise. logText and logPrintf take program
 * levels, where 0 is an error and 8 is "off", while logRaw takes sink severities, where 0 is "off"
 * and 1 is critical. Tests that read a log file call flushLog first, because they open it through
 * a separate stream.
 */
#include "runtime/qvLogger.h"

#include "qvLogTestSupport.h"
#include "runtime/qvThread.h"
#include "support/qvTestSupport.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <sstream>

#include <nlohmann/json.hpp>

namespace {

using qvtest::CaptureSink;

class qvLoggerTest : public qvtest::LoggerStateGuard {};

// A file that cannot be opened gives an empty list, which then fails the checks that look for a
// line.
std::vector<std::string> fileLines(const std::string& inPath) {
    std::vector<std::string> theLines;
    std::ifstream theInput(inPath);
    for (std::string theLine; std::getline(theInput, theLine);) theLines.push_back(theLine);
    return theLines;
}

bool anyLineContains(const std::vector<std::string>& inLines, const std::string& inText) {
    for (const std::string& l : inLines)
        if (l.find(inText) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST_F(qvLoggerTest, LevelThresholdTable) {
    qvtest::QuietStderr theQuiet;
    qvtest::TempDir theDir;
    setLogDirectory(theDir.str());
    // Naming a file also switches the destination to 3, as the next check confirms.
    setLogFile("thresholds", "levels");
    ASSERT_EQ(getLogDestination(), 3);
    const std::string theFile = getCurrentLogFile();
    ASSERT_FALSE(theFile.empty());
    // For each level setting, one record per program level 0 to 8.
    for (unsigned theSetting = 0; theSetting <= 9; ++theSetting) {
        setLogLevel(static_cast<std::uint8_t>(theSetting));
        for (unsigned theLevel = 0; theLevel <= 8; ++theLevel) {
            // Level 8 passes at every setting. The others pass when the setting is at most 7 and
            // not below the level: setting 3 admits 0 to 3 and 8, while settings 8 and 9 admit 8
            // alone.
            const bool theExpected = theLevel == 8 || (theSetting <= 7 && theLevel <= theSetting);
            // logLevelFiltered answers true for a record that will be dropped, hence the negation.
            EXPECT_EQ(logLevelFiltered(static_cast<unsigned char>(theLevel)), !theExpected)
                << "setting " << theSetting << " level " << theLevel;
            logText(static_cast<unsigned char>(theLevel), "setting " + std::to_string(theSetting) + " level " +
                                                              std::to_string(theLevel) + ".");
        }
    }
    flushLog();
    const std::vector<std::string> theLines = fileLines(theFile);
    for (unsigned theSetting = 0; theSetting <= 9; ++theSetting) {
        for (unsigned theLevel = 0; theLevel <= 8; ++theLevel) {
            // The same rule is now applied to the file, so the prediction of logLevelFiltered and
            // the records really written must agree.
            const bool theExpected = theLevel == 8 || (theSetting <= 7 && theLevel <= theSetting);
            const std::string theText = "setting " + std::to_string(theSetting) + " level " + std::to_string(theLevel) + ".";
            EXPECT_EQ(anyLineContains(theLines, theText), theExpected) << theText;
        }
    }
    // Level names are padded to seven columns, so "off" is followed by four blanks and the
    // separator's own.
    EXPECT_TRUE(anyLineContains(theLines, "| off     |"));
    EXPECT_TRUE(anyLineContains(theLines, "| major   |"));
}

TEST_F(qvLoggerTest, FlushFollowsTheSeverity) {
    setLogDestination("flush", 0);
    auto theSink = attachCapture(9);
    for (int theSeverity = 0; theSeverity <= 9; ++theSeverity) {
        const int theBefore = theSink->flushes;
        logRaw(theSeverity, "x");
        const bool theFlushed = theSink->flushes > theBefore;
        // Severities 1 to 7 flush at once; 0, 8 and 9 are written without a flush.
        EXPECT_EQ(theFlushed, theSeverity >= 1 && theSeverity <= 7) << theSeverity;
        ASSERT_FALSE(theSink->lines.empty());
        EXPECT_EQ(theSink->lines.back().severity, theSeverity);
    }
}

TEST_F(qvLoggerTest, ExtraSinkThresholdDecidesWithoutDestination) {
    setLogDestination("extras", 0);
    setLogLevel(3);
    // With neither a destination nor an extra sink, even level 0 is filtered, whatever the level
    // setting.
    EXPECT_TRUE(logLevelFiltered(0));
    logText(0, "lost");
    auto theSink = attachCapture(9);
    // The sink's own threshold of 9 lets level 7 through although the level setting is 3.
    EXPECT_FALSE(logLevelFiltered(7));
    logText(7, "kept");
    // The earlier record is not replayed to a sink attached after it.
    ASSERT_EQ(theSink->lines.size(), 1u);
    EXPECT_NE(theSink->lines[0].text.find("kept"), std::string::npos);
    // A rebuild keeps the extra sink, with its threshold.
    setLogDestination("extras", 0);
    logText(6, "still kept");
    EXPECT_EQ(theSink->lines.size(), 2u);
    removeLogSink(theSink);
    // Detaching the last sink brings back the state in which everything is filtered.
    EXPECT_TRUE(logLevelFiltered(0));
}

TEST_F(qvLoggerTest, CallsCutAtZeroByteAndNeverThrow) {
    setLogDestination("calls", 0);
    auto theSink = attachCapture(9, false);
    // The view covers all seven bytes, but the text is cut at the zero byte after "abc".
    logText(0, std::string_view("abc\0def", 7));
    // A view without data still gives a record, with an empty message.
    logText(0, std::string_view());
    logPrintf(0, "%d and %s", 42, "text");
    // An argument that does not fit its format drops the record without an exception, as does the
    // missing argument on the next call. That is why five calls leave three lines.
    logPrintf(0, "%d", "not a number");
    logPrintf(0, "%s %s", "one");
    ASSERT_EQ(theSink->lines.size(), 3u);
    EXPECT_EQ(theSink->lines[0].text, "abc\n");
    EXPECT_EQ(theSink->lines[1].text, "\n");
    EXPECT_EQ(theSink->lines[2].text, "42 and text\n");
}

TEST_F(qvLoggerTest, TextRecordLayout) {
    setLogDestination("layout", 0);
    auto theSink = attachCapture(9, true);
    logText(3, "hello | world");
    logRaw(1, "bad");
    ASSERT_EQ(theSink->lines.size(), 2u);
    qvThread* theThread = qvThread::getCurrentThread();
    // Built from the current thread because its id and name differ between runs.
    const std::string theMiddle = " | " + threadIdToText(theThread->getThreadId()) + " " + theThread->getName() + " | ";
    // The pattern must match the whole record including its newline. The bar inside the message is
    // written unescaped, so a parser cannot rely on bars alone to find the message.
    const std::regex theLayout(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \| major   \| .*\| hello \| world\n)");
    EXPECT_TRUE(std::regex_match(theSink->lines[0].text, theLayout)) << theSink->lines[0].text;
    EXPECT_NE(theSink->lines[0].text.find(theMiddle), std::string::npos) << theSink->lines[0].text;
    EXPECT_NE(theSink->lines[1].text.find(" | critical | "), std::string::npos) << theSink->lines[1].text;
}

TEST_F(qvLoggerTest, JsonRecordEscapingAndIds) {
    setLogDestination("json", 0);
    auto theSink = std::make_shared<CaptureSink>(9);
    // The JSON formatter is set by hand, so the sink is added with false to keep the text pattern
    // from replacing it.
    theSink->set_formatter(qvMakeLogFormatter(qvLogPattern::json));
    addLogSink(theSink, false);
    logText(4, "say \"hi\"\nback\\slash\ttab");
    logText(4, std::string("ctl \x01 del \x7f accent \xC3\xA9"));
    logText(4, std::string("bad \xFF byte"));
    removeLogSink(theSink);
    ASSERT_EQ(theSink->lines.size(), 3u);
    for (const auto& theLine : theSink->lines) {
        // The first newline must be the last character, which proves that a newline inside a
        // message is escaped and each record stays on one line.
        ASSERT_EQ(theLine.text.find('\n'), theLine.text.size() - 1) << theLine.text;
    }
    // Checked on the raw text as well as after parsing, since parsing would hide the exact escapes
    // and spacing.
    EXPECT_NE(theSink->lines[0].text.find(R"("message": "say \"hi\"\nback\\slash\ttab"})"), std::string::npos)
        << theSink->lines[0].text;
    // The control byte 0x01 is escaped, while 0x7f and well-formed UTF-8 pass through unchanged.
    EXPECT_NE(theSink->lines[1].text.find("ctl \\u0001 del \x7f accent \xC3\xA9"), std::string::npos);
    // The byte 0xFF cannot occur in UTF-8 and is replaced by U+FFFD, the three bytes EF BF BD, so
    // the record remains valid JSON.
    EXPECT_NE(theSink->lines[2].text.find("bad \xEF\xBF\xBD byte"), std::string::npos);

    const auto theFirst = nlohmann::json::parse(theSink->lines[0].text);
    const auto theSecond = nlohmann::json::parse(theSink->lines[1].text);
    EXPECT_EQ(theFirst["type"], "systemlog");
    EXPECT_EQ(theFirst["level"], "info");
    EXPECT_EQ(theFirst["message"], "say \"hi\"\nback\\slash\ttab");
    // The user id carries the process id, as text and not as a number.
    EXPECT_EQ(theFirst["user"]["id"], std::to_string(::getpid()));
    EXPECT_EQ(theFirst["thread"]["id"], threadIdToText(qvThread::getCurrentThread()->getThreadId()));
    EXPECT_EQ(theFirst["thread"]["name"], qvThread::getCurrentThread()->getName());
    const std::string theId = theFirst["id"];
    EXPECT_TRUE(std::regex_match(theId, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
    // Each record gets its own id, even when two follow each other directly.
    EXPECT_NE(theFirst["id"], theSecond["id"]);
    const std::string theTimestamp = theFirst["timestamp"];
    // Unlike the text layout, this time has no milliseconds and ends with a numeric offset from
    // UTC.
    EXPECT_TRUE(std::regex_match(theTimestamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
        << theTimestamp;
    EXPECT_NE(theSink->lines[0].text.find("\"type\":\"systemlog\""), std::string::npos);
}

TEST_F(qvLoggerTest, FileNameResolution) {
    setLogDirectory("/var/d");
    // A bare name goes into logs below the log directory, a relative path goes directly below that
    // directory, and an absolute path stays put. The .log ending is added only where the name has
    // no extension: x becomes /var/d/logs/x.log, but sub/x.txt becomes /var/d/sub/x.txt.
    const struct {
        const char* name;
        const char* expected;
    } theCases[] = {
        {"x", "/var/d/logs/x.log"},
        {"sub/x.txt", "/var/d/sub/x.txt"},
        {"/tmp/x", "/tmp/x.log"},
        {"name.txt", "/var/d/logs/name.txt"},
    };
    for (const auto& c : theCases) {
        setLogFileName(c.name);
        EXPECT_EQ(getLogFileName(), c.expected) << c.name;
    }
}

TEST_F(qvLoggerTest, FileDestinationAndEmptyName) {
    qvtest::TempDir theDir;
    setLogDirectory(theDir.str());
    setLogFileName("kept");
    setLogDestination("file", 2);
    // A file name has been set, but the console destination has no open file, so both queries
    // answer with empty text.
    EXPECT_EQ(getLogFileDirectory(), "");
    EXPECT_EQ(getCurrentLogFile(), "");
    // An empty name keeps the one set earlier, here "kept".
    setLogFile("file", "");
    EXPECT_EQ(getLogDestination(), 3);
    EXPECT_EQ(getLogFileName(), theDir.str() + "/logs/kept.log");
    EXPECT_EQ(getLogFileDirectory(), theDir.str() + "/logs");
    const std::string theCurrent = getCurrentLogFile();
    // Only the start is compared, since the open file's name may carry more after "kept." than the
    // configured name does.
    EXPECT_EQ(theCurrent.rfind(theDir.str() + "/logs/kept.", 0), 0u) << theCurrent;
    EXPECT_TRUE(std::filesystem::exists(theCurrent));
}

TEST_F(qvLoggerTest, UnopenableFileRollsBack) {
    qvtest::QuietStderr theQuiet;
    qvtest::TempDir theDir;
    setLogDirectory(theDir.str());
    setLogLevel(3);
    setLogFile("rollback", "good");
    // Remembered so that the state after the failed switch can be compared with the state before
    // it.
    const std::string theGoodFile = getCurrentLogFile();
    const std::string theGoodName = getLogFileName();
    ASSERT_FALSE(theGoodFile.empty());
    // A directory cannot be made below a plain file, whoever we are.
    qvtest::writeFile(theDir.file("plain"), "x");
    setLogFile("rollback", theDir.file("plain") + "/sub/bad.log");
    // Destination, configured name and open file must all be the old ones; a half-applied switch
    // would differ in at least one.
    EXPECT_EQ(getLogDestination(), 3);
    EXPECT_EQ(getLogFileName(), theGoodName);
    EXPECT_EQ(getCurrentLogFile(), theGoodFile);
    flushLog();
    const std::string theText = qvtest::readFile(theGoodFile);
    // The failure is reported in the old log file, because that destination is active again by the
    // time the record is written.
    EXPECT_NE(theText.find("| error   |"), std::string::npos) << theText;
    // The expected path stops after "bad." because the rest of the opened name is not fixed.
    EXPECT_NE(theText.find("Failed opening new log destination: Failed opening file " + theDir.file("plain") +
                           "/sub/bad."),
              std::string::npos)
        << theText;
    EXPECT_NE(theText.find("Rolled back to previous configuration."), std::string::npos);
    // The old destination still writes.
    logText(0, "after the rollback");
    flushLog();
    EXPECT_NE(qvtest::readFile(theGoodFile).find("after the rollback"), std::string::npos);
}

TEST_F(qvLoggerTest, RecordsFromManyThreadsStayWhole) {
    qvtest::QuietStderr theQuiet;
    qvtest::TempDir theDir;
    setLogDirectory(theDir.str());
    // The records below use level 7, which any lower setting would filter out.
    setLogLevel(7);
    setLogFile("threads", "many");
    constexpr int kThreads = 8;
    constexpr int kRecords = 500;
    std::vector<std::thread> theThreads;
    for (int t = 0; t < kThreads; ++t)
        theThreads.emplace_back([t] {
            for (int i = 0; i < kRecords; ++i) logPrintf(7, "thread %d record %d end", t, i);
        });
    // All writers must finish before the flush, or the count below could miss records.
    for (auto& theThread : theThreads) theThread.join();
    flushLog();
    const std::vector<std::string> theLines = fileLines(getCurrentLogFile());
    int theCount = 0;
    // Matching the entire line catches records that run into each other, not just ones that are
    // cut short.
    const std::regex theRecord(R"(.* \| trace   \| .* \| thread \d+ record \d+ end)");
    for (const std::string& l : theLines) {
        // Skips lines that do not come from the worker threads, so they cannot upset the count.
        if (l.find("record") == std::string::npos) continue;
        ++theCount;
        EXPECT_TRUE(std::regex_match(l, theRecord)) << l;
    }
    // Exactly 8 times 500, or 4000, lines show that no record was lost or doubled.
    EXPECT_EQ(theCount, kThreads * kRecords);
}

TEST_F(qvLoggerTest, ConsoleColoursCoverTheLevelName) {
    setLogDestination("colours", 0);
    // Colour codes are expected although a temporary file is no terminal, so the sink is built
    // with true.
    std::FILE* theStream = std::tmpfile();
    ASSERT_NE(theStream, nullptr);
    auto theConsole = std::make_shared<qvConsoleSink>(theStream, true);
    addLogSink(theConsole, true);
    logText(3, "m");
    logRaw(1, "c");
    logRaw(0, "o");
    // Detached before the stream is closed, so that no later record is sent to a closed stream.
    removeLogSink(theConsole);
    // Repositioning is required when a stream changes from writing to reading, and it also returns
    // to the first record.
    std::rewind(theStream);
    std::string theText;
    // The result stays an int until it has been compared with EOF; a char could confuse the byte
    // 0xFF with the end.
    for (int c; (c = std::fgetc(theStream)) != EOF;) theText += static_cast<char>(c);
    std::fclose(theStream);
    // The codes enclose the padded name but not the bars around it. "off" has no colour of its own
    // and gets a plain reset in front.
    EXPECT_NE(theText.find(" | \033[32m\033[1mmajor  \033[m | "), std::string::npos) << theText;
    EXPECT_NE(theText.find(" | \033[1m\033[41mcritical\033[m | "), std::string::npos) << theText;
    EXPECT_NE(theText.find(" | \033[moff    \033[m | "), std::string::npos) << theText;
}

TEST_F(qvLoggerTest, JsonConsoleOnStandardError) {
    qvtest::TempDir theDir;
    const std::string theCapture = theDir.file("stderr");
    std::string theText;
    {
        std::fflush(stderr);
        const int theSaved = ::dup(2);
        // Descriptor 2 itself is redirected, so the console sink is tested on its real stream.
        const int theFile = ::open(theCapture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(theFile, 2);
        ::close(theFile);
        setLogDestination("console", 2);
        // Switching JSON on takes effect at once, whereas switching it off below waits until
        // setLogDestination rebuilds the sinks.
        setJsonConsole(true);
        logText(0, "as json");
        setJsonConsole(false);
        logText(0, "still json until the rebuild");
        setLogDestination("console", 2);
        logText(0, "as text");
        // Must come before descriptor 2 is restored, or buffered records would go to the real
        // console.
        std::fflush(stderr);
        ::dup2(theSaved, 2);
        ::close(theSaved);
        setLogDestination("console", 0);
    }
    const std::vector<std::string> theLines = fileLines(theCapture);
    ASSERT_EQ(theLines.size(), 3u);
    EXPECT_EQ(nlohmann::json::parse(theLines[0])["message"], "as json");
    // Parsing succeeds although JSON was already switched off, and program level 0 appears under
    // the name "error".
    EXPECT_EQ(nlohmann::json::parse(theLines[1])["level"], "error");
    EXPECT_NE(theLines[2].find("| error   | "), std::string::npos) << theLines[2];
    EXPECT_NE(theLines[2].find("as text"), std::string::npos);
}

namespace {

// Standard error into a file for one scope, so a test can see what reached the console.
class StderrToFile {
public:
    explicit StderrToFile(const std::string& inPath) : itsSaved(::dup(2)) {
        // Text buffered earlier belongs to the old target and must not end up in the capture file.
        std::fflush(stderr);
        const int theFile = ::open(inPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(theFile, 2);
        ::close(theFile);
    }
    ~StderrToFile() {
        // Pushes the last records into the file before the descriptor changes back, so the file is
        // complete once the scope ends.
        std::fflush(stderr);
        ::dup2(itsSaved, 2);
        ::close(itsSaved);
    }

private:
    int itsSaved;
};

TEST_F(qvLoggerTest, FileDestinationMirrorsToTheConsoleOnlyWhenAsked) {
    qvtest::TempDir theDir;
    setLogDirectory(theDir.str());
    const std::string theConsole = theDir.file("console.txt");
    {
        // The inner scope ends the redirection before the file is read.
        StderrToFile theCapture(theConsole);
        setLogFile("mirror", "mirror");
        logText(0, "mirrored record");
        // Takes effect on the next record, without rebuilding the destination.
        setConsoleMirror(false);
        logText(0, "file-only record");
        flushLog();
        // Set back by hand because the fixture does not save the mirror setting, and later tests
        // share the logger.
        setConsoleMirror(true);
    }
    const std::string theText = qvtest::readFile(theConsole);
    EXPECT_NE(theText.find("mirrored record"), std::string::npos);
    EXPECT_EQ(theText.find("file-only record"), std::string::npos);
    // Proves that the record missing from the console was still logged, not filtered.
    EXPECT_TRUE(anyLineContains(fileLines(getCurrentLogFile()), "file-only record"));
}

}  // namespace
