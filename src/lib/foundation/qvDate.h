#pragma once
// A calendar date and a time of day, both without time zone: the parts that date-time values
// are built from and taken apart into, and the texts in which dates and times are shown.

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>

class qvDate {
public:
    // Kind 1: today's date (UTC or local); any other kind: the empty date, 1 January 1900.
    explicit qvDate(int inKind = 0, bool inUTC = false);
    // Out-of-range values are reported as assertions and kept as given.
    qvDate(unsigned inDay, unsigned inMonth, unsigned inYear);
    // The empty date when the text does not read in that format.
    qvDate(const std::string& inText, int inFormat);

    void setNow(bool inUTC = false);
    void clear();
    bool isEmpty() const;

    std::uint16_t getDay() const { return itsDay; }
    std::uint16_t getMonth() const { return itsMonth; }
    std::uint16_t getYear() const { return itsYear; }

    bool isLeapYear() const { return isLeapYear(itsYear); }
    static bool isLeapYear(unsigned inYear);
    static unsigned daysInMonth(unsigned inMonth, unsigned inYear);

    // Days since 1 January 1900 (day 0); exact through 31 December 2100.
    std::uint32_t getDayNumber() const;
    void setDayNumber(std::uint32_t inDayNumber);
    void addDays(std::int32_t inCount);
    // Never moves before 1 January 1900.
    void subtractDays(std::uint32_t inCount);
    // 31 January plus one month is the last day of February.
    void addMonths(std::uint32_t inCount);

    // Formats: 1 y-m-d, 2 d.m.y, 3 m/d/y, 4 digits run together, 5 always yyyy-mm-dd,
    // 0 and 6 and above "Mar 7, 2024".
    std::string toString(int inFormat, bool inWithYear = true, bool inTwoDigitYear = false) const;
    // Formats 0 (automatic), 1, 2 and 3; outDate is written only on success.
    static bool parse(const std::string& inText, qvDate& outDate, int inFormat = 0);

    friend bool operator==(const qvDate&, const qvDate&) = default;
    friend std::strong_ordering operator<=>(const qvDate& inA, const qvDate& inB) {
        if (auto c = inA.itsYear <=> inB.itsYear; c != 0) return c;
        if (auto c = inA.itsMonth <=> inB.itsMonth; c != 0) return c;
        return inA.itsDay <=> inB.itsDay;
    }

private:
    std::uint16_t itsDay = 1;
    std::uint16_t itsMonth = 1;
    std::uint16_t itsYear = 1900;
};

class qvTime {
public:
    // All fields 0; kind 1: the current hour, minute and second (UTC or local).
    explicit qvTime(int inKind = 0, bool inUTC = false);
    qvTime(unsigned inHour, unsigned inMinute, unsigned inSecond, unsigned inMillisecond = 0);
    // Milliseconds since midnight; the hour is not reduced modulo 24.
    explicit qvTime(std::chrono::milliseconds inMilliseconds);

    void setMilliseconds(std::uint32_t inMilliseconds);
    void setNow(bool inUTC = false);
    std::uint32_t toMilliseconds() const;
    void clear() { hour = minute = second = millisecond = 0; }
    bool isEmpty() const { return hour == 0 && minute == 0 && second == 0 && millisecond == 0; }

    // "09:05:30" on the 24-hour clock, "9:05:30 PM" on the 12-hour clock.
    std::string toString(const std::string& inSeparator = ":", bool inWithSeconds = true, bool in24Hour = true) const;
    // "h:m[:s[:ms]] [AM|PM]"; no field is limited to its clock range. outTime is written only on success.
    static bool parse(const std::string& inText, qvTime& outTime);

    friend bool operator==(const qvTime&, const qvTime&) = default;

    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t millisecond = 0;
};
