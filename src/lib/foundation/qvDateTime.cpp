#include "foundation/qvDateTime.h"

#include "foundation/qvLog.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>

namespace {

constexpr std::uint32_t kUnitSeconds[5] = {1, 60, 3600, 86400, 604800};
constexpr std::uint32_t kDay1970 = 25567;  // day number of 1 January 1970

std::string trimBlanks(const std::string& inText) {
    const std::size_t theFirst = inText.find_first_not_of(' ');
    if (theFirst == std::string::npos) return std::string();
    const std::size_t theLast = inText.find_last_not_of(' ');
    return inText.substr(theFirst, theLast - theFirst + 1);
}

bool isWhite(char inChar) {
    return inChar == ' ' || inChar == '\t' || inChar == '\n' || inChar == '\r' || inChar == '\f' || inChar == '\v';
}

bool equalNoCase(const std::string& inA, const char* inB) {
    std::size_t i = 0;
    for (; i < inA.size() && inB[i] != '\0'; ++i) {
        char a = inA[i], b = inB[i];
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
        if (a != b) return false;
    }
    return i == inA.size() && inB[i] == '\0';
}

// The unit letters of the relative form "+7d".
int relativeUnit(char inLetter) {
    switch (inLetter) {
    case 's': return qvDateTime::kSeconds;
    case 'm': return qvDateTime::kMinutes;
    case 'h': return qvDateTime::kHours;
    case 'd': return qvDateTime::kDays;
    case 'w': return qvDateTime::kWeeks;
    case 'M': return qvDateTime::kMonths;
    case 'y': return qvDateTime::kYears;
    default: return -1;
    }
}

}  // namespace

qvDateTime::qvDateTime(bool inNow, bool inUTC) {
    if (inNow) setNow(inUTC);
}

qvDateTime::qvDateTime(const qvDate& inDate, const qvTime& inTime)
    : itsTime(makeTime(inDate.getDay(), inDate.getMonth(), inDate.getYear(), inTime.hour, inTime.minute,
                       inTime.second)) {}

qvDateTime::qvDateTime(const std::string& inText) {
    parse(inText, itsTime);
}

qvDateTime qvDateTime::fromString(const std::string& inText) {
    if (inText.empty()) return qvDateTime();
    std::uint32_t theSeconds = 0;
    if (!parse(inText, theSeconds)) {
        throw std::invalid_argument("Trying to convert string to qvDateTime: " + inText);
    }
    return qvDateTime(theSeconds);
}

std::uint32_t qvDateTime::makeTime(unsigned inDay, unsigned inMonth, unsigned inYear, unsigned inHour,
                                   unsigned inMinute, unsigned inSecond) {
    if (!(inHour < 24 && inMinute < 60 && inSecond < 60)) {
        QV_ASSERT_TEXT("inHour < 24 && inMinute < 60 && inSecond < 60");
    }
    const qvDate theDate(inDay, inMonth, inYear);
    const std::int64_t theDays = static_cast<std::int64_t>(theDate.getDayNumber()) - kDay1970;
    if (theDays < 0) return 0;
    const std::uint32_t theDays32 = static_cast<std::uint32_t>(theDays);
    return ((inHour * 60u + inMinute + theDays32 * 1440u) * 60u + inSecond);
}

std::uint32_t qvDateTime::set(unsigned inDay, unsigned inMonth, unsigned inYear, unsigned inHour, unsigned inMinute,
                              unsigned inSecond) {
    itsTime = makeTime(inDay, inMonth, inYear, inHour, inMinute, inSecond);
    return itsTime;
}

void qvDateTime::setNow(bool inUTC) {
    std::time_t theNow = std::time(nullptr);
    std::tm theTime{};
    if ((inUTC ? gmtime_r(&theNow, &theTime) : localtime_r(&theNow, &theTime)) == nullptr) {
        itsTime = 0;
        return;
    }
    set(static_cast<unsigned>(theTime.tm_mday), static_cast<unsigned>(theTime.tm_mon + 1),
        static_cast<unsigned>(theTime.tm_year + 1900), static_cast<unsigned>(theTime.tm_hour),
        static_cast<unsigned>(theTime.tm_min), static_cast<unsigned>(std::min(theTime.tm_sec, 59)));
}

void qvDateTime::setHoursSince1601(std::uint32_t inHours) {
    itsTime = (inHours - 3234576u) * 3600u;
}

qvDate qvDateTime::getDate() const {
    qvDate theDate;
    theDate.setDayNumber(itsTime / 86400 + kDay1970);
    return theDate;
}

qvTime qvDateTime::getTime() const {
    const std::uint32_t theSeconds = itsTime % 86400;
    return qvTime(theSeconds / 3600, (theSeconds / 60) % 60, theSeconds % 60, 0);
}

bool qvDateTime::isPast() const {
    return *this < qvDateTime(true, false);
}

void qvDateTime::add(std::int32_t inCount, int inUnit) {
    if (inUnit >= kSeconds && inUnit <= kWeeks) {
        itsTime += static_cast<std::uint32_t>(inCount) * kUnitSeconds[inUnit];
        return;
    }
    if (inUnit != kMonths && inUnit != kYears) {
        QV_ASSERT_TEXT("false");
        return;
    }
    const qvDate theDate = getDate();
    const qvTime theTime = getTime();
    std::int64_t theYear = theDate.getYear();
    std::int64_t theMonth = theDate.getMonth();
    std::int64_t theDay = theDate.getDay();
    if (inUnit == kMonths) {
        theMonth += inCount;
        // Steps of twelve keep the arithmetic exact for counts of any size.
        if (theMonth > 12) {
            theYear += (theMonth - 1) / 12;
            theMonth = (theMonth - 1) % 12 + 1;
        } else if (theMonth < 1) {
            const std::int64_t theYears = (12 - theMonth) / 12;
            theYear -= theYears;
            theMonth += theYears * 12;
        }
        const std::int64_t theLength =
            (theYear >= 0 && theYear <= 0xFFFF) ? qvDate::daysInMonth(static_cast<unsigned>(theMonth),
                                                                      static_cast<unsigned>(theYear))
                                                : 31;
        if (theLength < theDay) {
            // The day does not exist in the target month: the first day of the month after it.
            theDay = 1;
            if (++theMonth > 12) {
                theMonth = 1;
                ++theYear;
            }
        }
    } else {
        theYear += inCount;
        if (theMonth == 2 && theDay == 29 && !(theYear >= 0 && qvDate::isLeapYear(static_cast<unsigned>(theYear)))) {
            theMonth = 3;
            theDay = 1;
        }
    }
    if (!(theYear >= 1970 && theYear <= 2100)) QV_ASSERT_TEXT("theYear >= 1970 && theYear <= 2100");
    if (!(theMonth > 0 && theMonth < 13)) QV_ASSERT_TEXT("theMonth > 0 && theMonth < 13");
    set(static_cast<unsigned>(theDay), static_cast<unsigned>(theMonth),
        static_cast<unsigned>(std::clamp<std::int64_t>(theYear, 0, 0xFFFF)), theTime.hour, theTime.minute,
        theTime.second);
}

void qvDateTime::advanceBeyond(const qvDateTime& inOther, std::int32_t inCount, int inUnit) {
    if (inCount < 1) {
        QV_ASSERT_TEXT("inCount >= 1");
        return;
    }
    if (inUnit == kWeeks || inUnit == kMonths || inUnit == kYears) {
        while (itsTime < inOther.itsTime) {
            const std::uint32_t theBefore = itsTime;
            add(inCount, inUnit);
            // A step that wraps or stands still cannot get past the other value.
            if (itsTime <= theBefore) break;
        }
        return;
    }
    if (inUnit < kSeconds || inUnit > kYears) {
        QV_ASSERT_TEXT("false");
        return;
    }
    const std::uint32_t theStep = static_cast<std::uint32_t>(inCount) * kUnitSeconds[inUnit];
    if (theStep == 0) return;
    itsTime = inOther.itsTime + theStep + (itsTime % theStep) - (inOther.itsTime % theStep);
}

std::string qvDateTime::toString(int inDateFormat, bool inWithYear, bool inTwoDigitYear, bool inWithSeconds) const {
    const qvDate theDate = getDate();
    const qvTime theTime = getTime();
    if (inDateFormat == 5) {
        return theDate.toString(5) + "T" + theTime.toString(":", true, true);
    }
    return theDate.toString(inDateFormat, inWithYear, inTwoDigitYear) + " " + theTime.toString(":", inWithSeconds, true);
}

bool qvDateTime::parse(const std::string& inText, std::uint32_t& outSeconds) {
    const std::string theText = trimBlanks(inText);

    // Relative to now: "+7d", "- 2h", "+2M".
    if (theText.size() >= 3 && (theText[0] == '+' || theText[0] == '-')) {
        std::size_t thePos = 1;
        while (thePos < theText.size() && isWhite(theText[thePos])) ++thePos;
        if (thePos >= theText.size() || theText[thePos] < '0' || theText[thePos] > '9') return false;
        std::int64_t theCount = 0;
        while (thePos < theText.size() && theText[thePos] >= '0' && theText[thePos] <= '9') {
            theCount = theCount * 10 + (theText[thePos++] - '0');
            if (theCount > 2147483647) return false;
        }
        if (thePos >= theText.size()) return false;
        const int theUnit = relativeUnit(theText[thePos]);
        if (theUnit < 0) return false;
        qvDateTime theResult(true, false);
        theResult.add(static_cast<std::int32_t>(theText[0] == '-' ? -theCount : theCount), theUnit);
        outSeconds = theResult.itsTime;
        return true;
    }

    const std::size_t theLastBlank = theText.rfind(' ');
    qvDate theDate;
    qvTime theTime;
    if (theLastBlank == std::string::npos) {
        if (theText.size() >= 19 && theText[4] == '-' && theText[7] == '-' && theText[10] == 'T') {
            if (!qvDate::parse(theText.substr(0, 10), theDate, 0)) return false;
            if (!qvTime::parse(theText.substr(11, 8), theTime)) return false;
        } else if (qvDate::parse(theText, theDate, 0)) {
            theTime = qvTime();
        } else if (qvTime::parse(theText, theTime)) {
            theDate = qvDate(1, false);
        } else {
            return false;
        }
        outSeconds = qvDateTime(theDate, theTime).itsTime;
        return true;
    }

    std::size_t theSplit = theLastBlank;
    const std::string theTail = trimBlanks(theText.substr(theLastBlank + 1));
    if (equalNoCase(theTail, "AM") || equalNoCase(theTail, "PM")) {
        const std::size_t theEarlier = trimBlanks(theText.substr(0, theLastBlank)).rfind(' ');
        if (theEarlier != std::string::npos) theSplit = theEarlier;
    }
    const std::string theHead = trimBlanks(theText.substr(0, theSplit));
    const std::string theTimeText = trimBlanks(theText.substr(theSplit + 1));
    if (!qvDate::parse(theHead, theDate, 0)) return false;
    if (!qvTime::parse(theTimeText, theTime)) return false;
    outSeconds = qvDateTime(theDate, theTime).itsTime;
    return true;
}
