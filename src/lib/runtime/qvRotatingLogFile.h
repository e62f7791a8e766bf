#pragma once
// The log file: a file whose name carries the local date of its records, so that every day
// starts a new file, and which is optionally cut at a byte limit into numbered pieces:
// "logs/name.2026-12-17.log" is written to, "logs/name.2026-12-17.1.log" … ".99.log" are the
// older pieces of that day. Files of earlier days are never touched again, and nothing is ever
// deleted. The sink needs no lock: the log mutex serialises every call.

#include "runtime/qvLogRecord.h"

#include <spdlog/details/file_helper.h>

#include <chrono>
#include <cstdint>
#include <string>

class daily_size_rotating_sink : public qvLogSink {
public:
    using Clock = spdlog::log_clock;

    // Opens piece 0 of today's file at once (append mode, missing directories created); throws
    // the library's error when it cannot. inNow stands in for the clock, for tests.
    daily_size_rotating_sink(const std::string& inBaseFileName, std::uint64_t inByteLimit,
                             Clock::time_point inNow = Clock::now());

    // 0 = no rotation by size.
    void setByteLimit(std::uint64_t inByteLimit) { itsByteLimit = inByteLimit; }
    std::uint64_t getByteLimit() const { return itsByteLimit; }
    std::uint64_t getCurrentSize() const { return itsCurrentSize; }
    // The name of the file open now, with date and index.
    const std::string& getCurrentFileName() const { return itsFile.filename(); }
    Clock::time_point getNextRotation() const { return itsNextRotation; }

    // Piece inIndex (0 to 99) of the base name on the date text "YYYY-MM-DD".
    static std::string pieceName(const std::string& inBaseFileName, const std::string& inDateText, int inIndex);
    // "YYYY-MM-DD" of the local date; throws "time_t value out of range" when it cannot be had.
    static std::string localDateText(Clock::time_point inTime);
    // The local midnight that ends the day of inTime.
    static Clock::time_point nextLocalMidnight(Clock::time_point inTime);

    static constexpr int kMaxPieces = 100;

protected:
    void sink_it_(const spdlog::details::log_msg& inMessage) override;
    void flush_() override;

private:
    void openPieceZero();
    void rotateBySize();

    std::string itsBaseFileName;
    std::uint64_t itsByteLimit;
    std::uint64_t itsCurrentSize = 0;
    std::string itsDateText;
    Clock::time_point itsNextRotation;
    spdlog::details::file_helper itsFile;
};
