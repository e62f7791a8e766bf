#include "support/qvLogCapture.h"
#include "foundation/qvDate.h"
#include "foundation/qvLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace {


struct DateCase {
    const char* text;
    int format;
    bool ok;
    unsigned day, month, year;
};

TEST(qvDateTest, DayNumbersOfFixedDates) {
    EXPECT_EQ(qvDate(1, 1, 1900).getDayNumber(), 0u);
    EXPECT_EQ(qvDate(1, 1, 1970).getDayNumber(), 25567u);
    EXPECT_EQ(qvDate(1, 3, 2000).getDayNumber(), 36584u);
    EXPECT_EQ(qvDate(31, 12, 2100).getDayNumber(), 73413u);
}

TEST(qvDateTest, DayNumberRoundTripsEveryDayThrough2100) {
    using namespace std::chrono;
    const sys_days theOrigin = year{1900} / January / 1;
    std::uint32_t theNumber = 0;
    for (sys_days theDay = theOrigin; theDay <= sys_days(year{2100} / December / 31); theDay += days{1}, ++theNumber) {
        const year_month_day theCalendar(theDay);
        const qvDate theDate(static_cast<unsigned>(theCalendar.day()), static_cast<unsigned>(theCalendar.month()),
                             static_cast<unsigned>(static_cast<int>(theCalendar.year())));
        ASSERT_EQ(theDate.getDayNumber(), theNumber) << theDate.toString(1);
        qvDate theBack;
        theBack.setDayNumber(theNumber);
        ASSERT_EQ(theBack, theDate) << theNumber;
    }
    EXPECT_EQ(theNumber, 73414u);
}

TEST(qvDateTest, LeapYearsAndMonthLengths) {
    EXPECT_TRUE(qvDate::isLeapYear(2000));
    EXPECT_TRUE(qvDate::isLeapYear(2024));
    EXPECT_FALSE(qvDate::isLeapYear(1900));
    EXPECT_FALSE(qvDate::isLeapYear(2100));
    EXPECT_EQ(qvDate::daysInMonth(2, 2024), 29u);
    EXPECT_EQ(qvDate::daysInMonth(2, 2023), 28u);
    EXPECT_EQ(qvDate::daysInMonth(4, 2023), 30u);
}

TEST(qvDateTest, DayAndMonthArithmetic) {
    qvDate theDate(1, 1, 2000);
    theDate.subtractDays(40000);
    EXPECT_EQ(theDate, qvDate(1, 1, 1900));

    theDate = qvDate(28, 2, 2024);
    theDate.addDays(2);
    EXPECT_EQ(theDate, qvDate(1, 3, 2024));
    theDate.addDays(-366);
    EXPECT_EQ(theDate, qvDate(1, 3, 2023));

    struct {
        qvDate from;
        std::uint32_t months;
        qvDate to;
    } const theCases[] = {
        {qvDate(31, 1, 2023), 1, qvDate(28, 2, 2023)},
        {qvDate(31, 1, 2024), 1, qvDate(29, 2, 2024)},
        {qvDate(15, 3, 2023), 11, qvDate(15, 2, 2024)},
        {qvDate(31, 12, 2023), 1, qvDate(31, 1, 2024)},
        {qvDate(31, 3, 2023), 25, qvDate(30, 4, 2025)},
        {qvDate(10, 5, 2023), 0, qvDate(10, 5, 2023)},
    };
    for (const auto& c : theCases) {
        qvDate theMoved = c.from;
        theMoved.addMonths(c.months);
        EXPECT_EQ(theMoved, c.to) << c.from.toString(1) << " + " << c.months;
    }
}

TEST(qvDateTest, EmptyDates) {
    EXPECT_TRUE(qvDate().isEmpty());
    EXPECT_TRUE(qvDate(1, 1, 1970).isEmpty());
    EXPECT_FALSE(qvDate(2, 1, 1970).isEmpty());
    qvDate theDate(7, 3, 2024);
    theDate.clear();
    EXPECT_EQ(theDate, qvDate(1, 1, 1900));
}

TEST(qvDateTest, TextForms) {
    const qvDate theDate(7, 3, 2024);
    struct {
        int format;
        bool withYear, twoDigits;
        const char* text;
    } const theCases[] = {
        {1, true, false, "2024-03-07"}, {1, false, false, "03-07"},     {1, true, true, "24-03-07"},
        {2, true, false, "07.03.2024"}, {2, false, false, "07.03"},     {3, true, false, "03/07/2024"},
        {3, false, false, "03/07"},     {4, true, false, "20240307"},   {4, false, false, "0307"},
        {4, true, true, "240307"},      {5, false, true, "2024-03-07"}, {6, true, false, "Mar 7, 2024"},
        {6, false, false, "Mar 7"},     {0, true, false, "Mar 7, 2024"}, {9, true, true, "Mar 7, 24"},
    };
    for (const auto& c : theCases) {
        EXPECT_EQ(theDate.toString(c.format, c.withYear, c.twoDigits), c.text) << c.format;
    }
    EXPECT_EQ(qvDate(5, 1, 2009).toString(1, true, true), "09-01-05");
}

TEST(qvDateTest, ParseTable) {
    const DateCase theCases[] = {
        {"24-03-07", 0, true, 7, 3, 2024},      {"07.03.24", 0, true, 7, 3, 2024},
        {"03/07/2024", 0, true, 7, 3, 2024},    {"2024/03/07", 0, true, 7, 3, 2024},
        {"2024.03.07", 0, true, 7, 3, 2024},    {"  2024-03-07  ", 0, true, 7, 3, 2024},
        {"2024- 3- 7", 0, true, 7, 3, 2024},    {"70-01-01", 0, true, 1, 1, 1970},
        {"69-12-31", 0, true, 31, 12, 2069},    {"2100-12-31", 0, true, 31, 12, 2100},
        {"1969-01-01", 0, false, 0, 0, 0},      {"2101-01-01", 0, false, 0, 0, 0},
        {"2024-02-30", 0, false, 0, 0, 0},      {"2023-02-29", 0, false, 0, 0, 0},
        {"2024-02-29", 0, true, 29, 2, 2024},   {"2024-03-07x", 0, false, 0, 0, 0},
        {"2024-03.07", 0, false, 0, 0, 0},      {"2024 -03-07", 0, false, 0, 0, 0},
        {"2024-13-01", 0, false, 0, 0, 0},      {"", 0, false, 0, 0, 0},
        {"mar 7, 2024", 0, true, 7, 3, 2024},   {"DEC 31 , 99", 0, true, 31, 12, 1999},
        {"March 7, 2024", 0, false, 0, 0, 0},   {"Mar 7 2024", 0, false, 0, 0, 0},
        {"Mar 7, 2024", 1, false, 0, 0, 0},     {"07-03-2024", 2, true, 7, 3, 2024},
        {"03-07-24", 3, true, 7, 3, 2024},      {"2024-03-07", 1, true, 7, 3, 2024},
        {"2024-03-07", 4, false, 0, 0, 0},      {"2024-03-07", 7, false, 0, 0, 0},
    };
    for (const auto& c : theCases) {
        qvDate theDate(9, 9, 2009);
        EXPECT_EQ(qvDate::parse(c.text, theDate, c.format), c.ok) << '"' << c.text << "\" format " << c.format;
        if (c.ok) {
            EXPECT_EQ(theDate, qvDate(c.day, c.month, c.year)) << c.text;
        } else {
            EXPECT_EQ(theDate, qvDate(9, 9, 2009)) << "output written for " << c.text;
        }
    }
}

TEST(qvDateTest, InvalidValuesAreReportedAndKept) {
    std::vector<qvtest::CapturedLog::Record> theLines;
    auto theCapture = std::make_unique<qvtest::LogCapture>();
    const qvDate theDate(30, 2, 2024);
    const qvDate theMonth(1, 13, 2024);
    const qvDate theText("not a date", 0);
    theLines = (*theCapture)->records();
    theCapture.reset();

    EXPECT_EQ(theDate.getDay(), 30);
    EXPECT_EQ(theMonth.getMonth(), 13);
    EXPECT_TRUE(theText.isEmpty());
    ASSERT_EQ(theLines.size(), 3u);
    EXPECT_NE(theLines[0].text.find("(itsDay >= 1) && (itsDay <= days_pr_month[isLeapYear()][itsMonth])"), std::string::npos);
    EXPECT_NE(theLines[1].text.find("(itsMonth >= 1) && (itsMonth <= 12)"), std::string::npos);
    EXPECT_NE(theLines[2].text.find("\"false\""), std::string::npos);
}

TEST(qvTimeTest, MillisecondsOfTheDay) {
    const qvTime theTime(std::chrono::milliseconds(90061001));  // 25:01:01.001
    EXPECT_EQ(theTime, qvTime(25, 1, 1, 1));
    EXPECT_EQ(theTime.toMilliseconds(), 90061001u);
    qvTime theOther;
    EXPECT_TRUE(theOther.isEmpty());
    theOther.setMilliseconds(3723004);
    EXPECT_EQ(theOther, qvTime(1, 2, 3, 4));
    theOther.clear();
    EXPECT_TRUE(theOther.isEmpty());
}

TEST(qvTimeTest, TextForms) {
    EXPECT_EQ(qvTime(9, 5, 30).toString(":", true, true), "09:05:30");
    EXPECT_EQ(qvTime(9, 5, 30).toString(":", false, true), "09:05");
    EXPECT_EQ(qvTime(9, 5, 30).toString("-", true, true), "09-05-30");
    EXPECT_EQ(qvTime(21, 5, 30).toString(":", true, false), "9:05:30 PM");
    EXPECT_EQ(qvTime(0, 0, 0).toString(":", true, false), "12:00:00 AM");
    EXPECT_EQ(qvTime(12, 0, 0).toString(":", false, false), "12:00 PM");
    EXPECT_EQ(qvTime(23, 15, 0).toString(":", false, false), "11:15 PM");
    EXPECT_EQ(qvTime(11, 59, 0).toString(":", false, false), "11:59 AM");
}

TEST(qvTimeTest, ParseTable) {
    struct {
        const char* text;
        bool ok;
        qvTime time;
    } const theCases[] = {
        {"12:30 am", true, qvTime(0, 30, 0)},      {"12:30 PM", true, qvTime(12, 30, 0)},
        {"1:02:03:4", true, qvTime(1, 2, 3, 4)},   {"25:99", true, qvTime(25, 99, 0)},
        {"  9:05:30  ", true, qvTime(9, 5, 30)},   {"11:00 pm", true, qvTime(23, 0, 0)},
        {"10:30PM", false, qvTime()},              {"10.30", false, qvTime()},
        {"10:30 XM", false, qvTime()},             {"10:", false, qvTime()},
        {"10:30:", false, qvTime()},               {"", false, qvTime()},
        {"10:30 PM x", false, qvTime()},
    };
    for (const auto& c : theCases) {
        qvTime theTime(7, 7, 7, 7);
        EXPECT_EQ(qvTime::parse(c.text, theTime), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(theTime, c.ok ? c.time : qvTime(7, 7, 7, 7)) << c.text;
    }
}

}  // namespace
