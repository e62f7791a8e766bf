#include "runtime/qvRotatingLogFile.h"

#include "runtime/qvThread.h"

#include <spdlog/common.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <tuple>

#include <fmt/format.h>

namespace {

std::tm localTime(daily_size_rotating_sink::Clock::time_point inTime) {
    const std::time_t theSeconds = daily_size_rotating_sink::Clock::to_time_t(inTime);
    std::tm theParts{};
    if (::localtime_r(&theSeconds, &theParts) == nullptr) throw spdlog::spdlog_ex("time_t value out of range");
    return theParts;
}

}  // namespace

daily_size_rotating_sink::daily_size_rotating_sink(const std::string& inBaseFileName, std::uint64_t inByteLimit,
                                                   Clock::time_point inNow)
    : itsBaseFileName(inBaseFileName), itsByteLimit(inByteLimit) {
    itsDateText = localDateText(inNow);
    openPieceZero();
    itsCurrentSize = itsFile.size();
    itsNextRotation = nextLocalMidnight(inNow);
}

std::string daily_size_rotating_sink::pieceName(const std::string& inBaseFileName, const std::string& inDateText,
                                                int inIndex) {
    const auto [theStem, theExtension] = spdlog::details::file_helper::split_by_extension(inBaseFileName);
    return fmt::format("{}.{}{}{}", theStem, inDateText, inIndex == 0 ? std::string() : fmt::format(".{}", inIndex),
                       theExtension);
}

std::string daily_size_rotating_sink::localDateText(Clock::time_point inTime) {
    const std::tm theParts = localTime(inTime);
    return fmt::format("{:04}-{:02}-{:02}", theParts.tm_year + 1900, theParts.tm_mon + 1, theParts.tm_mday);
}

daily_size_rotating_sink::Clock::time_point daily_size_rotating_sink::nextLocalMidnight(Clock::time_point inTime) {
    std::tm theParts = localTime(inTime);
    theParts.tm_mday += 1;
    theParts.tm_hour = 0;
    theParts.tm_min = 0;
    theParts.tm_sec = 0;
    // Let the calendar decide whether daylight saving time is in force at that midnight: the
    // flag of the present moment would put the cut an hour off on the days the clocks change.
    theParts.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&theParts));
}

void daily_size_rotating_sink::openPieceZero() { itsFile.open(pieceName(itsBaseFileName, itsDateText, 0), false); }

void daily_size_rotating_sink::sink_it_(const spdlog::details::log_msg& inMessage) {
    if (inMessage.time >= itsNextRotation) {
        itsFile.close();
        itsDateText = localDateText(inMessage.time);
        openPieceZero();
        itsCurrentSize = 0;
        itsNextRotation = nextLocalMidnight(inMessage.time);
    }
    spdlog::memory_buf_t theLine;
    formatter_->format(inMessage, theLine);
    if (itsByteLimit != 0 && itsCurrentSize + theLine.size() > itsByteLimit) rotateBySize();
    itsFile.write(theLine);
    itsCurrentSize += theLine.size();
}

void daily_size_rotating_sink::rotateBySize() {
    for (int i = kMaxPieces - 2; i >= 1; --i) {
        const std::string theFrom = pieceName(itsBaseFileName, itsDateText, i);
        if (std::filesystem::exists(theFrom)) {
            std::rename(theFrom.c_str(), pieceName(itsBaseFileName, itsDateText, i + 1).c_str());
        }
    }
    itsFile.flush();
    itsFile.close();
    const std::string theZero = pieceName(itsBaseFileName, itsDateText, 0);
    const std::string theOne = pieceName(itsBaseFileName, itsDateText, 1);
    if (std::rename(theZero.c_str(), theOne.c_str()) != 0) {
        // Another process may hold the file for a moment; one more try, then keep writing to
        // piece 0 (it grows past the limit and the next record tries again).
        qvThread::waitForEvent(100, nullptr);
        std::rename(theZero.c_str(), theOne.c_str());
    }
    openPieceZero();
    itsCurrentSize = itsFile.size();
}

void daily_size_rotating_sink::flush_() { itsFile.flush(); }
