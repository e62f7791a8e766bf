#include "foundation/qvDateTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>

namespace {

// Local time matters here: run in a zone with daylight saving time and restore the old zone.
class qvDateTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* theOld = std::getenv("TZ");
        itsHadZone = theOld != nullptr;
        if (itsHadZone) itsOldZone = theOld;
        ::setenv("TZ", "America/New_York", 1);
        ::tzset();
    }
    void TearDown() override {
        if (itsHadZone) ::setenv("TZ", itsOldZone.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

    // The wall-clock seconds of the current local time, read independently of qvDateTime.
    static std::int64_t localNow() {
        const std::time_t theNow = std::time(nullptr);
        std::tm theTime{};
        localtime_r(&theNow, &theTime);
        return static_cast<std::int64_t>(theNow) + theTime.tm_gmtoff;
    }

    static std::uint32_t at(unsigned d, unsigned m, unsigned y, unsigned hh = 0, unsigned mm = 0, unsigned ss = 0) {
        return qvDateTime::makeTime(d, m, y, hh, mm, ss);
    }

    bool itsHadZone = false;
    std::string itsOldZone;
};

TEST_F(qvDateTimeTest, MakeTimeAndBreakingDown) {
    EXPECT_EQ(at(1, 1, 1970), 0u);
    EXPECT_EQ(at(31, 12, 1969, 23, 59, 59), 0u);
    EXPECT_EQ(at(7, 3, 2024, 9, 5, 30), 1709802330u);
    EXPECT_EQ(at(31, 12, 2100, 23, 59, 59), 4133980799u);

    const qvDateTime theValue(1709802330u);
    EXPECT_EQ(theValue.getDate(), qvDate(7, 3, 2024));
    EXPECT_EQ(theValue.getTime(), qvTime(9, 5, 30));
    EXPECT_EQ(qvDateTime(qvDate(7, 3, 2024), qvTime(9, 5, 30, 999)).getSeconds(), 1709802330u);
    EXPECT_EQ(qvDateTime().getDate(), qvDate(1, 1, 1970));

    qvDateTime theSet;
    EXPECT_EQ(theSet.set(7, 3, 2024, 9, 5, 30), 1709802330u);
    theSet.clear();
    EXPECT_TRUE(theSet.isEmpty());

    qvDateTime theFiletime;
    theFiletime.setHoursSince1601(3234576);
    EXPECT_EQ(theFiletime.getSeconds(), 0u);
    theFiletime.setHoursSince1601(3234576 + 24);
    EXPECT_EQ(theFiletime.getSeconds(), 86400u);
}

TEST_F(qvDateTimeTest, NowIsLocalWallClockUnlessUTC) {
    const std::int64_t theLocal = localNow();
    const qvDateTime theNow(true, false);
    const qvDateTime theUTC(true, true);
    EXPECT_NEAR(static_cast<double>(theNow.getSeconds()), static_cast<double>(theLocal), 2.0);
    EXPECT_NEAR(static_cast<double>(theUTC.getSeconds()), static_cast<double>(std::time(nullptr)), 2.0);
    // New York is 4 or 5 hours behind UTC.
    const std::int64_t theOffset = static_cast<std::int64_t>(theUTC.getSeconds()) - theNow.getSeconds();
    EXPECT_TRUE(std::llabs(theOffset - 14400) <= 2 || std::llabs(theOffset - 18000) <= 2) << theOffset;
    EXPECT_TRUE(qvDateTime(theNow.getSeconds() - 10).isPast());
    EXPECT_FALSE(qvDateTime(theNow.getSeconds() + 3600).isPast());
    EXPECT_EQ(qvDateTime(false, false).getSeconds(), 0u);
}

TEST_F(qvDateTimeTest, AddByUnit) {
    struct {
        std::uint32_t from;
        std::int32_t count;
        int unit;
        std::uint32_t to;
    } const theCases[] = {
        {at(31, 1, 2024, 10), 1, qvDateTime::kMonths, at(1, 3, 2024, 10)},
        {at(15, 1, 2024), -1, qvDateTime::kMonths, at(15, 12, 2023)},
        {at(15, 1, 2024), -13, qvDateTime::kMonths, at(15, 12, 2022)},
        {at(15, 1, 2024), 23, qvDateTime::kMonths, at(15, 12, 2025)},
        {at(15, 1, 2024), 12, qvDateTime::kMonths, at(15, 1, 2025)},
        {at(31, 3, 2023), -1, qvDateTime::kMonths, at(1, 3, 2023)},
        {at(30, 11, 2023, 8, 9, 10), 1, qvDateTime::kMonths, at(30, 12, 2023, 8, 9, 10)},
        {at(31, 12, 2023), 2, qvDateTime::kMonths, at(1, 3, 2024)},
        {at(29, 2, 2024, 1, 2, 3), 1, qvDateTime::kYears, at(1, 3, 2025, 1, 2, 3)},
        {at(29, 2, 2024), 4, qvDateTime::kYears, at(29, 2, 2028)},
        {at(7, 3, 2024), -54, qvDateTime::kYears, at(7, 3, 1970)},
        {at(1, 1, 1970, 0, 0, 30), -2, qvDateTime::kDays, 30u - 2u * 86400u},
        {1000, 3, qvDateTime::kSeconds, 1003},
        {1000, 2, qvDateTime::kMinutes, 1120},
        {1000, -1, qvDateTime::kHours, 1000u - 3600u},
        {1000, 2, qvDateTime::kWeeks, 1000u + 1209600u},
        {1000, 1, 7, 1000},
    };
    for (const auto& c : theCases) {
        qvDateTime theValue(c.from);
        theValue.add(c.count, c.unit);
        EXPECT_EQ(theValue.getSeconds(), c.to) << qvDateTime(c.from).toString(5) << " + " << c.count << " unit " << c.unit
                                               << " gave " << theValue.toString(5);
    }
}

TEST_F(qvDateTimeTest, AdvanceBeyond) {
    qvDateTime theValue(100);
    theValue.advanceBeyond(qvDateTime(1000), 1, qvDateTime::kMinutes);
    EXPECT_EQ(theValue.getSeconds(), 1060u);  // keeps 40 s into its minute, in the minute after 1000's

    theValue = qvDateTime(at(1, 1, 2024));
    theValue.advanceBeyond(qvDateTime(at(20, 1, 2024)), 1, qvDateTime::kWeeks);
    EXPECT_EQ(theValue.getSeconds(), at(22, 1, 2024));

    theValue = qvDateTime(at(31, 1, 2024));
    theValue.advanceBeyond(qvDateTime(at(15, 3, 2024)), 1, qvDateTime::kMonths);
    EXPECT_EQ(theValue.getSeconds(), at(1, 4, 2024));
}

TEST_F(qvDateTimeTest, TextForms) {
    const qvDateTime theValue(at(7, 3, 2024, 9, 5, 30));
    EXPECT_EQ(theValue.toString(5, false, true, false), "2024-03-07T09:05:30");
    EXPECT_EQ(theValue.toString(1, true, false, false), "2024-03-07 09:05");
    EXPECT_EQ(theValue.toString(1, false, false, false), "03-07 09:05");
    EXPECT_EQ(theValue.toString(0, true, false, true), "Mar 7, 2024 09:05:30");
    EXPECT_EQ(theValue.toString(2, true, true, true), "07.03.24 09:05:30");
}

TEST_F(qvDateTimeTest, ParseAbsoluteForms) {
    const std::uint32_t theToday = qvDateTime(qvDate(1, false), qvTime()).getSeconds();
    struct {
        const char* text;
        bool ok;
        std::uint32_t value;
    } const theCases[] = {
        {"2024-03-07T10:30:00Z", true, at(7, 3, 2024, 10, 30)},
        {"2024-03-07T10:30:00", true, at(7, 3, 2024, 10, 30)},
        {"2024-03-07T10:30", false, 0},
        {"2024-03-07X10:30:00", false, 0},
        {"2024-03-07 10:30:00 PM", true, at(7, 3, 2024, 22, 30)},
        {"2024-03-07 10:30 pm", true, at(7, 3, 2024, 22, 30)},
        {"2024-03-07 12:15 AM", true, at(7, 3, 2024, 0, 15)},
        {"03/07/24 10:30", true, at(7, 3, 2024, 10, 30)},
        {"  2024-03-07   10:30  ", true, at(7, 3, 2024, 10, 30)},
        {"10:30 PM", false, 0},
        {"10:30", true, theToday + 10 * 3600 + 30 * 60},
        {"2024-03-07", true, at(7, 3, 2024)},
        {"Mar 7, 2024 10:30", true, at(7, 3, 2024, 10, 30)},
        {"Mar 7, 2024 10:30 PM", true, at(7, 3, 2024, 22, 30)},
        {"Mar 7, 2024", false, 0},
        {"2024-03-07 tomorrow", false, 0},
        {"tomorrow", false, 0},
        {"+7", false, 0},
        {"", false, 0},
    };
    for (const auto& c : theCases) {
        std::uint32_t theValue = 12345;
        EXPECT_EQ(qvDateTime::parse(c.text, theValue), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(theValue, c.ok ? c.value : 12345u) << '"' << c.text << '"';
    }
}

TEST_F(qvDateTimeTest, ParseRelativeForms) {
    struct {
        const char* text;
        std::int64_t seconds;  // 0 means months or years, checked through add()
        int unit;
        std::int32_t count;
    } const theCases[] = {
        {"+7d", 7 * 86400, -1, 0},   {"-1w", -604800, -1, 0},     {"+7days", 7 * 86400, -1, 0},
        {"+ 30m", 1800, -1, 0},      {"-2h", -7200, -1, 0},       {"+90s", 90, -1, 0},
        {"+2M", 0, qvDateTime::kMonths, 2}, {"-1y", 0, qvDateTime::kYears, -1},
    };
    for (const auto& c : theCases) {
        std::uint32_t theValue = 0;
        ASSERT_TRUE(qvDateTime::parse(c.text, theValue)) << c.text;
        qvDateTime theExpected(static_cast<std::uint32_t>(localNow()));
        if (c.unit < 0) theExpected.add(static_cast<std::int32_t>(c.seconds), qvDateTime::kSeconds);
        else theExpected.add(c.count, c.unit);
        EXPECT_NEAR(static_cast<double>(theValue), static_cast<double>(theExpected.getSeconds()), 2.0) << c.text;
    }
    std::uint32_t theValue = 99;
    EXPECT_FALSE(qvDateTime::parse("+7x", theValue));
    EXPECT_FALSE(qvDateTime::parse("+ d", theValue));
    EXPECT_FALSE(qvDateTime::parse("-12", theValue));
    EXPECT_EQ(theValue, 99u);
}

TEST_F(qvDateTimeTest, FromStringAndTextConstructor) {
    EXPECT_EQ(qvDateTime::fromString("").getSeconds(), 0u);
    EXPECT_EQ(qvDateTime::fromString("2024-03-07T09:05:30").getSeconds(), 1709802330u);
    try {
        qvDateTime::fromString("tomorrow");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Trying to convert string to qvDateTime: tomorrow");
    }
    EXPECT_EQ(qvDateTime(std::string("tomorrow")).getSeconds(), 0u);
    EXPECT_EQ(qvDateTime(std::string("2024-03-07")).getSeconds(), at(7, 3, 2024));
}

}  // namespace
