#pragma once
// The records of the process logger and the sinks that write them. The logging library knows
// seven levels and the system ten, so each record carries the system's severity beside the
// library's message, and every sink of ours has a threshold on the ten-step scale:
// 0 "off", 1 "critical", 2 "error", 3 "warning", 4 "notice", 5 "major", 6 "info", 7 "verbose",
// 8 "debug", 9 "trace". A record passes a sink when its severity is not above the threshold.
//
// Two line layouts exist: the text form of the log file and the console, and a JSON form for
// the console. Both are library patterns with fields of our own (level name, thread id and name,
// a record id, the JSON message).

#include <spdlog/details/log_msg.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// ---- The severity scale -------------------------------------------------------------------

inline constexpr int kLogSeverityCount = 10;

// What the system does with each severity: the system-log priority, the console colour and
// whether the sinks are flushed right after the record.
struct qvSeverityTraits {
    int syslogPriority;
    const char* color;
    bool flushAtOnce;
};
// Out-of-range severities are treated as 0 ("off").
const qvSeverityTraits& qvSeverityTraitsOf(int inSeverity) noexcept;

// ---- Records --------------------------------------------------------------------------------

// A library message with the system's severity beside it. Only the process logger makes these;
// a sink recognises one by its tag and falls back to the library's level for any other message.
struct qvLogRecord : spdlog::details::log_msg {
    qvLogRecord(std::string_view inLoggerName, int inSeverity, spdlog::log_clock::time_point inTime,
                std::string_view inText);
    int severity;

    // The record behind a library message, or null for a message that some other caller made.
    static const qvLogRecord* from(const spdlog::details::log_msg& inMessage) noexcept;
};

// The severity of any message that reaches a sink.
int qvSeverityOf(const spdlog::details::log_msg& inMessage) noexcept;

// ---- Formatting -----------------------------------------------------------------------------

enum class qvLogPattern { text, json };

inline constexpr const char* kLogTextPattern = "%Y-%m-%d %T.%e | %^%-7l%$ | %-5, %-20* | %v";
inline constexpr const char* kLogJsonPattern =
    "{\"timestamp\": \"%Y-%m-%dT%H:%M:%S%z\", \"type\":\"systemlog\", \"level\": \"%l\", \"user\": {\"id\": \"%P\"}, "
    "\"thread\": {\"id\": \"%,\", \"name\": \"%*\"}, \"id\": \"%&\", \"message\": %j}";

// A pattern formatter (local time, "\n" line ends) with the system's own fields registered;
// every sink gets its own.
std::unique_ptr<spdlog::formatter> qvMakeLogFormatter(qvLogPattern inPattern);

// The severity name in place of the library's level ('l'), padded as the pattern asks.
class severity_name_formatter_flag : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& inMessage, const std::tm& inTime, spdlog::memory_buf_t& outBuffer) override;
    std::unique_ptr<spdlog::custom_flag_formatter> clone() const override;
};

// The id of the calling thread's qvThread (','), at its natural length.
class thread_id_formatter_flag : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& inMessage, const std::tm& inTime, spdlog::memory_buf_t& outBuffer) override;
    std::unique_ptr<spdlog::custom_flag_formatter> clone() const override;
};

// The name of the calling thread's qvThread ('*'), at its natural length.
class thread_name_formatter_flag : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& inMessage, const std::tm& inTime, spdlog::memory_buf_t& outBuffer) override;
    std::unique_ptr<spdlog::custom_flag_formatter> clone() const override;
};

// A fresh GUID without braces for every record ('&').
class uuid_formatter_flag : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& inMessage, const std::tm& inTime, spdlog::memory_buf_t& outBuffer) override;
    std::unique_ptr<spdlog::custom_flag_formatter> clone() const override;
};

// The message as a JSON string with its quotes ('j'). Bytes that are not UTF-8 become U+FFFD:
// a record is never lost for a bad byte in its text.
class json_sanitized_message : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& inMessage, const std::tm& inTime, spdlog::memory_buf_t& outBuffer) override;
    std::unique_ptr<spdlog::custom_flag_formatter> clone() const override;
};

// The message of the text form ('v', in place of the library's own): one record stays one entry
// of the log whatever its text carries, since a line break in a peer's zone name or a tool's
// output would otherwise begin a line that reads as a record of its own. Continuation lines are
// indented and other control bytes but the tab written as \xHH.
class text_record_message : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& inMessage, const std::tm& inTime, spdlog::memory_buf_t& outBuffer) override;
    std::unique_ptr<spdlog::custom_flag_formatter> clone() const override;
};

// The JSON string form of a text, as the 'j' field writes it.
std::string qvJsonLogString(std::string_view inText);

// ---- Sinks ----------------------------------------------------------------------------------

// The base of the system's sinks: the library's sink without a lock of its own (the log mutex
// serialises every call) and a threshold on the ten-step scale.
class qvLogSink : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
public:
    explicit qvLogSink(int inThreshold = 9) : itsThreshold(inThreshold) {}

    int threshold() const noexcept { return itsThreshold.load(std::memory_order_relaxed); }
    void setThreshold(int inThreshold) noexcept { itsThreshold.store(inThreshold, std::memory_order_relaxed); }
    bool passes(int inSeverity) const noexcept { return inSeverity <= threshold(); }

private:
    std::atomic<int> itsThreshold;
};

using qvLogSinkPtr = std::shared_ptr<qvLogSink>;

// Forwards each record to the attached sinks whose threshold it passes. A sink that fails loses
// the record alone; the first failure is passed on afterwards for the library to report.
class qvDistributingSink : public qvLogSink {
public:
    qvDistributingSink() : qvLogSink(9) {}

    void addSink(const qvLogSinkPtr& inSink);
    // Removes every entry of that sink.
    void removeSink(const qvLogSinkPtr& inSink);
    const std::vector<qvLogSinkPtr>& sinks() const { return itsSinks; }

protected:
    void sink_it_(const spdlog::details::log_msg& inMessage) override;
    void flush_() override;

private:
    std::vector<qvLogSinkPtr> itsSinks;
};

// Standard error (or another stream), coloured by severity over the pattern's colour range when
// the stream is a terminal that can show colours.
class qvConsoleSink : public qvLogSink {
public:
    qvConsoleSink();
    qvConsoleSink(std::FILE* inStream, bool inColors);

    bool hasColors() const { return itsColors; }

protected:
    void sink_it_(const spdlog::details::log_msg& inMessage) override;
    void flush_() override;

private:
    std::FILE* itsStream;
    bool itsColors;
};

// The system log: opened with the logger name as identity, no options, facility LOG_USER; each
// record is handed over as its bare text at the severity's priority.
class qvSyslogSink : public qvLogSink {
public:
    explicit qvSyslogSink(const std::string& inIdentity);
    ~qvSyslogSink() override;

protected:
    void sink_it_(const spdlog::details::log_msg& inMessage) override;
    void flush_() override {}

private:
    std::string itsIdentity;  // the system log keeps the pointer
};
