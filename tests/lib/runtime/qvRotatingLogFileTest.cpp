#include "runtime/qvRotatingLogFile.h"

#include "support/qvTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace {

using Clock = daily_size_rotating_sink::Clock;

// Runs the test in one time zone and puts the previous one back.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* inZone) {
        const char* theOld = std::getenv("TZ");
        itsHadZone = theOld != nullptr;
        if (theOld) itsOldZone = theOld;
        ::setenv("TZ", inZone, 1);
        ::tzset();
    }
    ~ZoneGuard() {
        if (itsHadZone)
            ::setenv("TZ", itsOldZone.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool itsHadZone = false;
    std::string itsOldZone;
};

Clock::time_point utc(int inYear, int inMonth, int inDay, int inHour, int inMinute, int inSecond) {
    std::tm theParts{};
    theParts.tm_year = inYear - 1900;
    theParts.tm_mon = inMonth - 1;
    theParts.tm_mday = inDay;
    theParts.tm_hour = inHour;
    theParts.tm_min = inMinute;
    theParts.tm_sec = inSecond;
    return Clock::from_time_t(::timegm(&theParts));
}

// A record of exactly inText and a line feed at that moment.
void writeAt(daily_size_rotating_sink& ioSink, Clock::time_point inTime, const std::string& inText) {
    spdlog::details::log_msg theMessage(inTime, spdlog::source_loc{}, "test", spdlog::level::info, inText);
    ioSink.log(theMessage);
    ioSink.flush();
}

std::shared_ptr<daily_size_rotating_sink> makeSink(const std::string& inBase, std::uint64_t inLimit,
                                                   Clock::time_point inNow) {
    auto theSink = std::make_shared<daily_size_rotating_sink>(inBase, inLimit, inNow);
    theSink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::local, "\n"));
    return theSink;
}

}  // namespace

TEST(qvRotatingLogFileTest, PieceNames) {
    const struct {
        const char* base;
        int index;
        const char* expected;
    } theCases[] = {
        {"logs/name.log", 0, "logs/name.2026-12-17.log"},
        {"logs/name.log", 1, "logs/name.2026-12-17.1.log"},
        {"logs/name.log", 99, "logs/name.2026-12-17.99.log"},
        {"name", 0, "name.2026-12-17"},
        {"name", 3, "name.2026-12-17.3"},
        {"dir.d/name", 0, "dir.d/name.2026-12-17"},
        {"logs/.hidden", 2, "logs/.hidden.2026-12-17.2"},
        {"name.", 0, "name..2026-12-17"},
    };
    for (const auto& c : theCases)
        EXPECT_EQ(daily_size_rotating_sink::pieceName(c.base, "2026-12-17", c.index), c.expected) << c.base;
}

TEST(qvRotatingLogFileTest, RotatesAtLocalMidnightAcrossDaylightSavingChanges) {
    ZoneGuard theZone("Europe/Berlin");
    qvtest::TempDir theDir;
    const std::string theBase = theDir.file("logs/day.log");
    // 28 March 2026, 23:59:59 CET; the clocks go forward that night.
    auto theSink = makeSink(theBase, 0, utc(2026, 3, 28, 22, 59, 59));
    EXPECT_EQ(theSink->getCurrentFileName(), theDir.file("logs/day.2026-03-28.log"));
    EXPECT_EQ(theSink->getNextRotation(), utc(2026, 3, 28, 23, 0, 0));
    writeAt(*theSink, utc(2026, 3, 28, 22, 59, 59), "last of the 28th");
    writeAt(*theSink, utc(2026, 3, 28, 23, 0, 1), "first of the 29th");
    EXPECT_EQ(theSink->getCurrentFileName(), theDir.file("logs/day.2026-03-29.log"));
    // The next midnight is in summer time: 22:00 UTC, not 23:00.
    EXPECT_EQ(theSink->getNextRotation(), utc(2026, 3, 29, 22, 0, 0));
    writeAt(*theSink, utc(2026, 3, 29, 22, 0, 0), "first of the 30th");
    EXPECT_EQ(theSink->getCurrentFileName(), theDir.file("logs/day.2026-03-30.log"));
    EXPECT_EQ(qvtest::readFile(theDir.file("logs/day.2026-03-28.log")), "last of the 28th\n");
    EXPECT_EQ(qvtest::readFile(theDir.file("logs/day.2026-03-29.log")), "first of the 29th\n");

    // The clocks go back on 25 October: that midnight is at 23:00 UTC.
    EXPECT_EQ(daily_size_rotating_sink::nextLocalMidnight(utc(2026, 10, 24, 22, 0, 1)), utc(2026, 10, 25, 23, 0, 0));
    EXPECT_EQ(daily_size_rotating_sink::nextLocalMidnight(utc(2026, 10, 24, 10, 0, 0)), utc(2026, 10, 24, 22, 0, 0));
    // Month and year ends carry over.
    EXPECT_EQ(daily_size_rotating_sink::nextLocalMidnight(utc(2026, 12, 31, 12, 0, 0)), utc(2026, 12, 31, 23, 0, 0));
}

TEST(qvRotatingLogFileTest, ClockMovedBackStaysInOpenFileAndNewDayStartsCountingAtZero) {
    ZoneGuard theZone("UTC");
    qvtest::TempDir theDir;
    const std::string theBase = theDir.file("b.log");
    qvtest::writeFile(theDir.file("b.2026-05-02.log"), std::string(50, 'x') + "\n");
    auto theSink = makeSink(theBase, 0, utc(2026, 5, 1, 12, 0, 0));
    writeAt(*theSink, utc(2026, 4, 30, 12, 0, 0), "from the past");
    EXPECT_EQ(qvtest::readFile(theDir.file("b.2026-05-01.log")), "from the past\n");
    writeAt(*theSink, utc(2026, 5, 2, 0, 0, 0), "new day");
    EXPECT_EQ(theSink->getCurrentSize(), 8u);
    EXPECT_EQ(qvtest::readFile(theDir.file("b.2026-05-02.log")), std::string(50, 'x') + "\nnew day\n");
}

TEST(qvRotatingLogFileTest, RestartAppendsAndCountsThePresentSize) {
    ZoneGuard theZone("UTC");
    qvtest::TempDir theDir;
    const std::string theBase = theDir.file("r.log");
    const auto theNow = utc(2026, 6, 1, 8, 0, 0);
    {
        auto theSink = makeSink(theBase, 0, theNow);
        writeAt(*theSink, theNow, "one");
    }
    auto theSink = makeSink(theBase, 0, theNow);
    EXPECT_EQ(theSink->getCurrentSize(), 4u);
    writeAt(*theSink, theNow, "two");
    EXPECT_EQ(qvtest::readFile(theDir.file("r.2026-06-01.log")), "one\ntwo\n");
}

TEST(qvRotatingLogFileTest, SizeRotationShiftsPieces) {
    ZoneGuard theZone("UTC");
    qvtest::TempDir theDir;
    const std::string theBase = theDir.file("s.log");
    const auto theNow = utc(2026, 7, 1, 8, 0, 0);
    const std::string theRecord(99, 'r');  // 100 bytes with the line feed
    auto theSink = makeSink(theBase, 1000, theNow);
    for (int i = 0; i < 10; ++i) writeAt(*theSink, theNow, theRecord);
    EXPECT_FALSE(std::filesystem::exists(theDir.file("s.2026-07-01.1.log")));
    writeAt(*theSink, theNow, theRecord);
    EXPECT_EQ(std::filesystem::file_size(theDir.file("s.2026-07-01.1.log")), 1000u);
    EXPECT_EQ(std::filesystem::file_size(theDir.file("s.2026-07-01.log")), 100u);
    EXPECT_EQ(theSink->getCurrentSize(), 100u);

    // With every piece present, the oldest content falls off the end.
    for (int i = 2; i <= 99; ++i)
        qvtest::writeFile(daily_size_rotating_sink::pieceName(theBase, "2026-07-01", i), std::to_string(i));
    for (int i = 0; i < 9; ++i) writeAt(*theSink, theNow, theRecord);
    writeAt(*theSink, theNow, "x");
    EXPECT_EQ(qvtest::readFile(daily_size_rotating_sink::pieceName(theBase, "2026-07-01", 99)), "98");
    EXPECT_EQ(qvtest::readFile(daily_size_rotating_sink::pieceName(theBase, "2026-07-01", 3)), "2");
    EXPECT_EQ(std::filesystem::file_size(daily_size_rotating_sink::pieceName(theBase, "2026-07-01", 2)), 1000u);
    EXPECT_EQ(std::filesystem::file_size(daily_size_rotating_sink::pieceName(theBase, "2026-07-01", 1)), 1000u);
    EXPECT_EQ(qvtest::readFile(theDir.file("s.2026-07-01.log")), "x\n");
    std::size_t theFiles = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(theDir.path())) ++theFiles;
    EXPECT_EQ(theFiles, 100u);
}

TEST(qvRotatingLogFileTest, NoLimitNeverMakesPieces) {
    ZoneGuard theZone("UTC");
    qvtest::TempDir theDir;
    const auto theNow = utc(2026, 7, 1, 8, 0, 0);
    auto theSink = makeSink(theDir.file("n.log"), 0, theNow);
    for (int i = 0; i < 200; ++i) writeAt(*theSink, theNow, std::string(99, 'n'));
    EXPECT_EQ(std::filesystem::file_size(theDir.file("n.2026-07-01.log")), 20000u);
    EXPECT_FALSE(std::filesystem::exists(theDir.file("n.2026-07-01.1.log")));
}

TEST(qvRotatingLogFileTest, UnopenableFileThrows) {
    qvtest::TempDir theDir;
    qvtest::writeFile(theDir.file("plain"), "x");
    try {
        daily_size_rotating_sink theSink(theDir.file("plain") + "/x.log", 0);
        FAIL() << "opened below a plain file";
    } catch (const spdlog::spdlog_ex& e) {
        EXPECT_NE(std::string(e.what()).find("Failed opening file " + theDir.file("plain") + "/x."), std::string::npos)
            << e.what();
    }
}
