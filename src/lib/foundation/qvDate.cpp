#include "foundation/qvDate.h"

#include "foundation/qvLog.h"

#include <cstdio>
#include <ctime>

namespace {

constexpr std::uint16_t days_pr_month[2][13] = {
    {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

constexpr std::uint16_t kDaysBeforeMonth[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool isSpace(char inChar) {
    return inChar == ' ' || inChar == '\t' || inChar == '\n' || inChar == '\r' || inChar == '\f' || inChar == '\v';
}

bool isDigit(char inChar) { return inChar >= '0' && inChar <= '9'; }

char lowerAscii(char inChar) { return (inChar >= 'A' && inChar <= 'Z') ? static_cast<char>(inChar + 32) : inChar; }

bool equalNoCase(const std::string& inA, const char* inB) {
    std::size_t i = 0;
    for (; i < inA.size() && inB[i] != '\0'; ++i) {
        if (lowerAscii(inA[i]) != lowerAscii(inB[i])) return false;
    }
    return i == inA.size() && inB[i] == '\0';
}

// A read position over a text, with the few steps the date and time forms need.
class Cursor {
public:
    explicit Cursor(const std::string& inText) : itsText(inText) {}
    bool atEnd() const { return itsPos >= itsText.size(); }
    char peek() const { return atEnd() ? '\0' : itsText[itsPos]; }
    char take() { return atEnd() ? '\0' : itsText[itsPos++]; }
    void skipSpace() {
        while (!atEnd() && isSpace(itsText[itsPos])) ++itsPos;
    }
    // An unsigned decimal number of at most nine digits.
    bool number(unsigned& outValue) {
        if (!isDigit(peek())) return false;
        unsigned long theValue = 0;
        int theDigits = 0;
        while (isDigit(peek())) {
            if (++theDigits > 9) return false;
            theValue = theValue * 10 + static_cast<unsigned>(take() - '0');
        }
        outValue = static_cast<unsigned>(theValue);
        return true;
    }
    std::string word() {
        std::string theWord;
        while (!atEnd() && !isSpace(peek())) theWord += take();
        return theWord;
    }

private:
    const std::string& itsText;
    std::size_t itsPos = 0;
};

bool brokenDownNow(bool inUTC, std::tm& outTime) {
    std::time_t theNow = std::time(nullptr);
    return (inUTC ? gmtime_r(&theNow, &outTime) : localtime_r(&theNow, &outTime)) != nullptr;
}

// Years 0 to 69 mean 2000 to 2069, 70 to 99 mean 1970 to 1999; others must lie in 1970 to 2100.
bool normaliseYear(unsigned& ioYear) {
    if (ioYear < 70) {
        ioYear += 2000;
    } else if (ioYear < 100) {
        ioYear += 1900;
    }
    return ioYear >= 1970 && ioYear <= 2100;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// qvDate

qvDate::qvDate(int inKind, bool inUTC) {
    if (inKind == 1) setNow(inUTC);
}

qvDate::qvDate(unsigned inDay, unsigned inMonth, unsigned inYear)
    : itsDay(static_cast<std::uint16_t>(inDay)),
      itsMonth(static_cast<std::uint16_t>(inMonth)),
      itsYear(static_cast<std::uint16_t>(inYear)) {
    if (itsMonth < 1 || itsMonth > 12) {
        QV_ASSERT_TEXT("(itsMonth >= 1) && (itsMonth <= 12)");
    } else if (itsDay < 1 || itsDay > days_pr_month[isLeapYear()][itsMonth]) {
        QV_ASSERT_TEXT("(itsDay >= 1) && (itsDay <= days_pr_month[isLeapYear()][itsMonth])");
    }
}

qvDate::qvDate(const std::string& inText, int inFormat) {
    if (!parse(inText, *this, inFormat)) {
        QV_ASSERT_TEXT("false");
    }
}

void qvDate::setNow(bool inUTC) {
    std::tm theTime{};
    if (brokenDownNow(inUTC, theTime)) {
        itsDay = static_cast<std::uint16_t>(theTime.tm_mday);
        itsMonth = static_cast<std::uint16_t>(theTime.tm_mon + 1);
        itsYear = static_cast<std::uint16_t>(theTime.tm_year + 1900);
    }
}

void qvDate::clear() {
    itsDay = 1;
    itsMonth = 1;
    itsYear = 1900;
}

bool qvDate::isEmpty() const {
    return itsDay == 1 && itsMonth == 1 && (itsYear == 1900 || itsYear == 1970);
}

bool qvDate::isLeapYear(unsigned inYear) {
    return inYear % 4 == 0 && (inYear % 100 != 0 || inYear % 400 == 0);
}

unsigned qvDate::daysInMonth(unsigned inMonth, unsigned inYear) {
    return inMonth <= 12 ? days_pr_month[isLeapYear(inYear)][inMonth] : 0;
}

std::uint32_t qvDate::getDayNumber() const {
    std::uint32_t theDays = (static_cast<std::uint32_t>(itsYear) - 1900) * 365;
    if (itsYear > 1900) theDays += (static_cast<std::uint32_t>(itsYear) - 1901) / 4;
    // A month outside 1 to 12 (kept from the constructor) counts no days before it.
    if (itsMonth >= 1 && itsMonth <= 12) theDays += kDaysBeforeMonth[isLeapYear()][itsMonth - 1];
    return theDays + itsDay - 1;
}

void qvDate::setDayNumber(std::uint32_t inDayNumber) {
    // The year whose 1 January is the last one on or before the day.
    std::uint32_t theYear = 1900 + inDayNumber / 366;
    auto theYearStart = [](std::uint32_t inYear) {
        return (inYear - 1900) * 365 + (inYear > 1900 ? (inYear - 1901) / 4 : 0);
    };
    while (theYearStart(theYear + 1) <= inDayNumber) ++theYear;
    std::uint32_t theDayOfYear = inDayNumber - theYearStart(theYear);
    const bool theLeap = isLeapYear(theYear);
    unsigned theMonth = 1;
    while (theMonth < 12 && kDaysBeforeMonth[theLeap][theMonth] <= theDayOfYear) ++theMonth;
    itsYear = static_cast<std::uint16_t>(theYear);
    itsMonth = static_cast<std::uint16_t>(theMonth);
    itsDay = static_cast<std::uint16_t>(theDayOfYear - kDaysBeforeMonth[theLeap][theMonth - 1] + 1);
}

void qvDate::addDays(std::int32_t inCount) {
    setDayNumber(static_cast<std::uint32_t>(static_cast<std::int64_t>(getDayNumber()) + inCount));
}

void qvDate::subtractDays(std::uint32_t inCount) {
    std::uint32_t theDay = getDayNumber();
    setDayNumber(inCount >= theDay ? 0 : theDay - inCount);
}

void qvDate::addMonths(std::uint32_t inCount) {
    std::uint32_t theYear = itsYear + inCount / 12;
    std::uint32_t theMonth = itsMonth + inCount % 12;
    if (theMonth > 12) {
        theMonth -= 12;
        ++theYear;
    }
    itsYear = static_cast<std::uint16_t>(theYear);
    itsMonth = static_cast<std::uint16_t>(theMonth);
    const unsigned theLength = daysInMonth(itsMonth, itsYear);
    if (itsDay > theLength) itsDay = static_cast<std::uint16_t>(theLength);
}

std::string qvDate::toString(int inFormat, bool inWithYear, bool inTwoDigitYear) const {
    char theYear[8] = "";
    if (inWithYear) {
        if (inTwoDigitYear) {
            std::snprintf(theYear, sizeof theYear, "%02u", static_cast<unsigned>(itsYear % 100));
        } else {
            std::snprintf(theYear, sizeof theYear, "%u", static_cast<unsigned>(itsYear));
        }
    }
    const unsigned theDay = itsDay;
    const unsigned theMonth = itsMonth;
    char theText[64];
    switch (inFormat) {
    case 1:
        if (inWithYear) std::snprintf(theText, sizeof theText, "%s-%02u-%02u", theYear, theMonth, theDay);
        else std::snprintf(theText, sizeof theText, "%02u-%02u", theMonth, theDay);
        break;
    case 2:
        if (inWithYear) std::snprintf(theText, sizeof theText, "%02u.%02u.%s", theDay, theMonth, theYear);
        else std::snprintf(theText, sizeof theText, "%02u.%02u", theDay, theMonth);
        break;
    case 3:
        if (inWithYear) std::snprintf(theText, sizeof theText, "%02u/%02u/%s", theMonth, theDay, theYear);
        else std::snprintf(theText, sizeof theText, "%02u/%02u", theMonth, theDay);
        break;
    case 4:
        std::snprintf(theText, sizeof theText, "%s%02u%02u", theYear, theMonth, theDay);
        break;
    case 5:
        std::snprintf(theText, sizeof theText, "%u-%02u-%02u", static_cast<unsigned>(itsYear), theMonth, theDay);
        break;
    default: {
        const char* theName = (theMonth >= 1 && theMonth <= 12) ? kMonthNames[theMonth - 1] : "???";
        if (inWithYear) std::snprintf(theText, sizeof theText, "%s %u, %s", theName, theDay, theYear);
        else std::snprintf(theText, sizeof theText, "%s %u", theName, theDay);
        break;
    }
    }
    std::string theResult(theText);
    if (theResult.size() > 21) theResult.resize(21);
    return theResult;
}

bool qvDate::parse(const std::string& inText, qvDate& outDate, int inFormat) {
    if (inFormat >= 4 && inFormat <= 6) {
        QV_ASSERT_TEXT("false");
        return false;
    }
    if (inFormat < 0 || inFormat > 6) return false;

    Cursor theCursor(inText);
    theCursor.skipSpace();
    unsigned theDay = 0;
    unsigned theMonth = 0;
    unsigned theYear = 0;
    if (isDigit(theCursor.peek())) {
        unsigned a = 0, b = 0, c = 0;
        theCursor.number(a);
        const char theSeparator = theCursor.take();
        if (theSeparator != '-' && theSeparator != '.' && theSeparator != '/') return false;
        theCursor.skipSpace();
        if (!theCursor.number(b)) return false;
        if (theCursor.take() != theSeparator) return false;
        theCursor.skipSpace();
        if (!theCursor.number(c)) return false;
        theCursor.skipSpace();
        if (!theCursor.atEnd()) return false;
        int theOrder = inFormat;  // 1 y-m-d, 2 d-m-y, 3 m-d-y
        if (theOrder == 0) {
            if (theSeparator == '-' || a > 1969) theOrder = 1;
            else theOrder = theSeparator == '.' ? 2 : 3;
        }
        switch (theOrder) {
        case 1: theYear = a; theMonth = b; theDay = c; break;
        case 2: theDay = a; theMonth = b; theYear = c; break;
        default: theMonth = a; theDay = b; theYear = c; break;
        }
    } else {
        if (inFormat != 0) return false;
        const std::string theName = theCursor.word();
        for (unsigned i = 0; i < 12; ++i) {
            if (equalNoCase(theName, kMonthNames[i])) theMonth = i + 1;
        }
        if (theMonth == 0) return false;
        theCursor.skipSpace();
        if (!theCursor.number(theDay)) return false;
        theCursor.skipSpace();
        if (theCursor.take() != ',') return false;
        theCursor.skipSpace();
        if (!theCursor.number(theYear)) return false;
        theCursor.skipSpace();
        if (!theCursor.atEnd()) return false;
    }
    if (!normaliseYear(theYear)) return false;
    if (theMonth < 1 || theMonth > 12) return false;
    if (theDay < 1 || theDay > daysInMonth(theMonth, theYear)) return false;
    outDate.itsDay = static_cast<std::uint16_t>(theDay);
    outDate.itsMonth = static_cast<std::uint16_t>(theMonth);
    outDate.itsYear = static_cast<std::uint16_t>(theYear);
    return true;
}

// ---------------------------------------------------------------------------------------------
// qvTime

qvTime::qvTime(int inKind, bool inUTC) {
    if (inKind == 1) setNow(inUTC);
}

qvTime::qvTime(unsigned inHour, unsigned inMinute, unsigned inSecond, unsigned inMillisecond)
    : hour(static_cast<std::uint16_t>(inHour)),
      minute(static_cast<std::uint16_t>(inMinute)),
      second(static_cast<std::uint16_t>(inSecond)),
      millisecond(static_cast<std::uint16_t>(inMillisecond)) {}

qvTime::qvTime(std::chrono::milliseconds inMilliseconds) {
    setMilliseconds(static_cast<std::uint32_t>(inMilliseconds.count()));
}

void qvTime::setMilliseconds(std::uint32_t inMilliseconds) {
    hour = static_cast<std::uint16_t>(inMilliseconds / 3600000);
    minute = static_cast<std::uint16_t>((inMilliseconds / 60000) % 60);
    second = static_cast<std::uint16_t>((inMilliseconds / 1000) % 60);
    millisecond = static_cast<std::uint16_t>(inMilliseconds % 1000);
}

void qvTime::setNow(bool inUTC) {
    std::tm theTime{};
    if (brokenDownNow(inUTC, theTime)) {
        hour = static_cast<std::uint16_t>(theTime.tm_hour);
        minute = static_cast<std::uint16_t>(theTime.tm_min);
        second = static_cast<std::uint16_t>(theTime.tm_sec);
        millisecond = 0;
    }
}

std::uint32_t qvTime::toMilliseconds() const {
    return (static_cast<std::uint32_t>(hour) * 3600 + static_cast<std::uint32_t>(minute) * 60 + second) * 1000 +
           millisecond;
}

std::string qvTime::toString(const std::string& inSeparator, bool inWithSeconds, bool in24Hour) const {
    const char* theSep = inSeparator.c_str();
    char theText[160];
    if (in24Hour) {
        if (inWithSeconds) {
            std::snprintf(theText, sizeof theText, "%02u%s%02u%s%02u", unsigned{hour}, theSep, unsigned{minute}, theSep,
                          unsigned{second});
        } else {
            std::snprintf(theText, sizeof theText, "%02u%s%02u", unsigned{hour}, theSep, unsigned{minute});
        }
    } else {
        const bool thePM = hour >= 12;
        unsigned theHour = hour;
        if (theHour == 0) theHour = 12;
        else if (theHour > 12) theHour -= 12;
        const char* theSuffix = thePM ? " PM" : " AM";
        if (inWithSeconds) {
            std::snprintf(theText, sizeof theText, "%u%s%02u%s%02u%s", theHour, theSep, unsigned{minute}, theSep,
                          unsigned{second}, theSuffix);
        } else {
            std::snprintf(theText, sizeof theText, "%u%s%02u%s", theHour, theSep, unsigned{minute}, theSuffix);
        }
    }
    std::string theResult(theText);
    if (theResult.size() > 19) theResult.resize(19);
    return theResult;
}

bool qvTime::parse(const std::string& inText, qvTime& outTime) {
    Cursor theCursor(inText);
    unsigned theHour = 0, theMinute = 0, theSecond = 0, theMillisecond = 0;
    theCursor.skipSpace();
    if (!theCursor.number(theHour)) return false;
    if (theCursor.take() != ':') return false;
    if (!theCursor.number(theMinute)) return false;
    if (theCursor.peek() == ':') {
        theCursor.take();
        if (!theCursor.number(theSecond)) return false;
        if (theCursor.peek() == ':') {
            theCursor.take();
            if (!theCursor.number(theMillisecond)) return false;
        }
    }
    if (theCursor.peek() == ' ') {
        theCursor.skipSpace();
        const std::string theWord = theCursor.word();
        if (theWord.empty()) {
            // nothing follows the blanks
        } else if (equalNoCase(theWord, "AM")) {
            if (theHour == 12) theHour = 0;
        } else if (equalNoCase(theWord, "PM")) {
            if (theHour < 12) theHour += 12;
        } else {
            return false;
        }
    }
    theCursor.skipSpace();
    if (!theCursor.atEnd()) return false;
    if (theHour > 0xFFFF || theMinute > 0xFFFF || theSecond > 0xFFFF || theMillisecond > 0xFFFF) return false;
    outTime = qvTime(theHour, theMinute, theSecond, theMillisecond);
    return true;
}
