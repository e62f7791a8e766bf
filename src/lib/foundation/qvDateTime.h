#pragma once
// The date-and-time value of the whole system: one unsigned 32-bit count of seconds since
// 1 January 1970 00:00:00 of a wall-clock date and time (no time zone), so that it travels as
// four bytes and compares as a number. 0 is the empty value. Valid years are 1970 to 2100.

#include "foundation/qvDate.h"

#include <compare>
#include <cstdint>
#include <string>

class qvDateTime {
public:
    // Units of add() and advanceBeyond().
    enum Unit : int { kSeconds = 0, kMinutes = 1, kHours = 2, kDays = 3, kWeeks = 4, kMonths = 5, kYears = 6 };

    qvDateTime() = default;
    explicit qvDateTime(std::uint32_t inSeconds) : itsTime(inSeconds) {}
    // 0, or with inNow the current local (or UTC) date and time.
    qvDateTime(bool inNow, bool inUTC);
    qvDateTime(const qvDate& inDate, const qvTime& inTime);
    // 0 when the text does not read.
    explicit qvDateTime(const std::string& inText);

    // 0 for the empty text; throws std::invalid_argument for a text that does not read.
    static qvDateTime fromString(const std::string& inText);
    static std::uint32_t makeTime(unsigned inDay, unsigned inMonth, unsigned inYear, unsigned inHour,
                                  unsigned inMinute, unsigned inSecond);

    std::uint32_t set(unsigned inDay, unsigned inMonth, unsigned inYear, unsigned inHour, unsigned inMinute,
                      unsigned inSecond);
    void set(std::uint32_t inSeconds) { itsTime = inSeconds; }
    void setNow(bool inUTC = false);
    void setHoursSince1601(std::uint32_t inHours);
    void clear() { itsTime = 0; }
    std::uint32_t getSeconds() const { return itsTime; }
    bool isEmpty() const { return itsTime == 0; }

    qvDate getDate() const;
    qvTime getTime() const;
    // Before the current local date and time.
    bool isPast() const;

    void add(std::int32_t inCount, int inUnit);
    // Moves forward by whole steps of inCount units past inOther.
    void advanceBeyond(const qvDateTime& inOther, std::int32_t inCount, int inUnit);

    // The date in inDateFormat (qvDate::toString), a blank and the 24-hour time; date format 5
    // gives the ISO form with "T" and seconds.
    std::string toString(int inDateFormat = 1, bool inWithYear = true, bool inTwoDigitYear = false,
                         bool inWithSeconds = true) const;
    // "+7d", "-1w", "2024-03-07T10:30:00", "2024-03-07 10:30 PM", "Mar 7, 2024 10:30", a date
    // alone (midnight) or a time alone (today). outSeconds is written only on success.
    static bool parse(const std::string& inText, std::uint32_t& outSeconds);

    friend bool operator==(const qvDateTime&, const qvDateTime&) = default;
    friend auto operator<=>(const qvDateTime&, const qvDateTime&) = default;

private:
    std::uint32_t itsTime = 0;
};
