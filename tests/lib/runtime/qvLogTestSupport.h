/*
 * The logger is shared by the whole process, so a test's settings would leak into the next one
 * without the save in SetUp and the restore in TearDown. Sinks made through attachCapture are
 * remembered and detached before the settings go back. Capturing works at the sink level, on
 * formatted records, while silencing works on file descriptor 2 and so also covers output that
 * bypasses the logger.
 */
#pragma once
// What the logging tests share: a sink that keeps what it is given, and a fixture that puts the
// process logger back as it found it.

#include "foundation/qvLog.h"
#include "runtime/qvLogRecord.h"
#include "runtime/qvLogger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace qvtest {

// The file destination writes to the console too; tests that log much keep it quiet.
class QuietStderr {
public:
    QuietStderr() : itsSaved(::dup(2)) {
        // Flushing before the swap sends text already buffered to the real standard error.
        std::fflush(stderr);
        const int theNull = ::open("/dev/null", O_WRONLY);
        ::dup2(theNull, 2);
        ::close(theNull);
    }
    ~QuietStderr() {
        // Flushed while descriptor 2 still points at the null device, so leftovers are discarded
        // instead of appearing after the restore.
        std::fflush(stderr);
        ::dup2(itsSaved, 2);
        ::close(itsSaved);
    }
    // A copy would restore and close the same saved descriptor twice.
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int itsSaved;
};

class CaptureSink : public qvLogSink {
public:
    // The default of 9 admits every severity from 0 to 9.
    explicit CaptureSink(int inThreshold = 9) : qvLogSink(inThreshold) {}

    struct Line {
        int severity;
        std::string text;
    };
    std::vector<Line> lines;
    int flushes = 0;

protected:
    void sink_it_(const spdlog::details::log_msg& inMessage) override {
        spdlog::memory_buf_t theBuffer;
        // The text depends on the pattern set on this sink and includes the line end.
        formatter_->format(inMessage, theBuffer);
        lines.push_back({qvSeverityOf(inMessage), std::string(theBuffer.data(), theBuffer.size())});
    }
    void flush_() override { ++flushes; }
};

class LoggerStateGuard : public ::testing::Test {
protected:
    // A derived fixture that overrides this must call it before touching the logger.
    void SetUp() override {
        itsName = getLoggerName();
        itsDestination = getLogDestination();
        itsLevel = getLogLevel();
        itsFileName = getLogFileName();
        itsDirectory = getLogDirectory();
        itsSizeLimit = getLogFileSizeLimit();
        itsJson = getJsonConsole();
    }
    void TearDown() override {
        for (const auto& theSink : itsSinks) removeLogSink(theSink);
        setJsonConsole(itsJson);
        setLogFileSizeLimit(itsSizeLimit);
        setLogDirectory(itsDirectory);
        setLogLevel(itsLevel);
        // Only an absolute name is put back; an empty or relative one is skipped, since setting a
        // relative name resolves it against the log directory.
        if (!itsFileName.empty() && itsFileName[0] == '/') setLogFileName(itsFileName);
        // Comes last because switching JSON off takes effect when the destination is rebuilt. A
        // saved file destination, 3, is replaced by 0, so no log file is opened here.
        setLogDestination(itsName, itsDestination == 3 ? 0 : itsDestination);
    }
    std::shared_ptr<CaptureSink> attachCapture(int inThreshold = 9, bool inTextPattern = true) {
        auto theSink = std::make_shared<CaptureSink>(inThreshold);
        if (!inTextPattern) theSink->set_pattern("%v");
        addLogSink(theSink, inTextPattern);
        // Keeps the sink so that TearDown can detach it even when the test ends early.
        itsSinks.push_back(theSink);
        return theSink;
    }

private:
    std::string itsName;
    int itsDestination = 0;
    std::uint8_t itsLevel = 3;
    std::string itsFileName;
    std::string itsDirectory;
    std::uint64_t itsSizeLimit = 0;
    bool itsJson = false;
    std::vector<std::shared_ptr<CaptureSink>> itsSinks;
};

}  // namespace qvtest
