/*
 * Carries a log message from the library's form to the bytes a sink writes, judging it throughout
 * on the system's own severity scale. The distributing sink works out the severity once, offers
 * the message to each attached sink whose threshold lets it pass, and each sink then formats or
 * forwards it for itself. The pattern fields and the console colour ask for the severity again,
 * and a tag in the message tells whether it carries an exact one or only the library's level.
 * Thread id, thread name and record id are taken while formatting, so a message has to be
 * formatted on the thread that logged it. Nothing here locks the sink list or the streams; callers
 * must serialise their calls.
 */
#include "runtime/qvLogRecord.h"

#include "foundation/qvGUID.h"
#include "foundation/qvLog.h"
#include "foundation/qvStringEscape.h"
#include "runtime/qvThread.h"

#include <spdlog/details/os.h>
#include <syslog.h>

#include <exception>

#include <nlohmann/json.hpp>

namespace {

// One row per severity, "off" to "trace".
constexpr qvSeverityTraits kSeverityTraits[kLogSeverityCount] = {
    {LOG_INFO, "\033[m", false},                // off
    {LOG_CRIT, "\033[1m\033[41m", true},        // critical
    {LOG_ERR, "\033[31m\033[1m", true},         // error
    {LOG_WARNING, "\033[33m\033[1m", true},     // warning
    {LOG_NOTICE, "\033[35m", true},             // notice
    {LOG_INFO, "\033[32m\033[1m", true},        // major
    {LOG_INFO, "\033[32m", true},               // info
    {LOG_DEBUG, "\033[36m\033[1m", true},       // verbose
    {LOG_DEBUG, "\033[36m", false},             // debug
    {LOG_DEBUG, "\033[37m", false},             // trace
};

// Ends the coloured range, so that the rest of the line and whatever follows on the terminal is
// shown normally.
constexpr const char* kColorReset = "\033[m";

// Marks the messages the process logger made; no pattern of ours shows a function name.
constexpr char kRecordTag[] = "qvLogRecord";

// The mapping loses detail: 4, 5 and 6 all become info, 7 and 8 both debug, which is why the
// record keeps its own number. Severity 0 and out-of-range values become info rather than the
// library's "off".
spdlog::level::level_enum libraryLevel(int inSeverity) {
    switch (inSeverity) {
        case 1: return spdlog::level::critical;
        case 2: return spdlog::level::err;
        case 3: return spdlog::level::warn;
        case 4:
        case 5:
        case 6: return spdlog::level::info;
        case 7:
        case 8: return spdlog::level::debug;
        case 9: return spdlog::level::trace;
        default: return spdlog::level::info;
    }
}

// Copies the bytes at once, so a view of a temporary string is fine as an argument.
void append(spdlog::memory_buf_t& ioBuffer, std::string_view inText) {
    ioBuffer.append(inText.data(), inText.data() + inText.size());
}

}  // namespace

// Checking both ends keeps the index inside the table: -1 and 10 both give row 0, which has
// informational priority and no immediate flush.
const qvSeverityTraits& qvSeverityTraitsOf(int inSeverity) noexcept {
    return kSeverityTraits[inSeverity >= 0 && inSeverity < kLogSeverityCount ? inSeverity : 0];
}

// ---- Records ----------------------------------------------------------------------------------

qvLogRecord::qvLogRecord(std::string_view inLoggerName, int inSeverity, spdlog::log_clock::time_point inTime,
                         std::string_view inText)
    : spdlog::details::log_msg(inTime, spdlog::source_loc(nullptr, 0, kRecordTag),
                               spdlog::string_view_t(inLoggerName.data(), inLoggerName.size()),
                               libraryLevel(inSeverity), spdlog::string_view_t(inText.data(), inText.size())),
      severity(inSeverity) {}

// Compares addresses, not text: a function name that merely reads the same does not match. The
// cast relies on the qvLogRecord constructor being what sets the tag, and on the message being
// passed by reference; a copy sliced to a plain log_msg would keep the tag but have no severity
// behind it.
const qvLogRecord* qvLogRecord::from(const spdlog::details::log_msg& inMessage) noexcept {
    if (inMessage.source.funcname != kRecordTag) return nullptr;
    return static_cast<const qvLogRecord*>(&inMessage);
}

// Without a record the answer is only as fine as the library's level: a notice (4) that had
// travelled as plain info would come back as 6. A level outside the listed ones gives 0, which
// passes any threshold from 0 up.
int qvSeverityOf(const spdlog::details::log_msg& inMessage) noexcept {
    if (const qvLogRecord* theRecord = qvLogRecord::from(inMessage)) return theRecord->severity;
    switch (inMessage.level) {
        case spdlog::level::trace: return 9;
        case spdlog::level::debug: return 8;
        case spdlog::level::info: return 6;
        case spdlog::level::warn: return 3;
        case spdlog::level::err: return 2;
        case spdlog::level::critical: return 1;
        default: return 0;
    }
}

// ---- Formatting -------------------------------------------------------------------------------

void severity_name_formatter_flag::format(const spdlog::details::log_msg& inMessage, const std::tm&,
                                          spdlog::memory_buf_t& outBuffer) {
    std::string_view theName = qvSeverityName(qvSeverityOf(inMessage));
    // A name that fills the field is written whole unless the pattern asks for truncation: under
    // "%-7l" an eight-letter name takes eight columns and shifts the rest of the line.
    if (!padinfo_.enabled() || theName.size() >= padinfo_.width_) {
        if (padinfo_.enabled() && padinfo_.truncate_) theName = theName.substr(0, padinfo_.width_);
        append(outBuffer, theName);
        return;
    }
    // Cannot wrap below zero, since names as wide as the field have already returned.
    const std::size_t thePad = padinfo_.width_ - theName.size();
    using Side = spdlog::details::padding_info::pad_side;
    // The side names where the spaces go, not where the text goes. Under "%-7l" a four-letter name
    // has thePad 3 and theLeft 0, so all three spaces follow it; centred, one would precede it and
    // two follow.
    std::size_t theLeft = 0;
    if (padinfo_.side_ == Side::left)
        theLeft = thePad;
    else if (padinfo_.side_ == Side::center)
        theLeft = thePad / 2;
    outBuffer.append(std::string(theLeft, ' '));
    append(outBuffer, theName);
    outBuffer.append(std::string(thePad - theLeft, ' '));
}

// The padding need not be copied: the pattern formatter sets it on each clone as it compiles the
// pattern.
std::unique_ptr<spdlog::custom_flag_formatter> severity_name_formatter_flag::clone() const {
    return std::make_unique<severity_name_formatter_flag>();
}

// Ignores the message and asks the running thread, which is right only while records are formatted
// inside the logging call. The width in "%-5," has no effect, because padinfo_ is not read.
void thread_id_formatter_flag::format(const spdlog::details::log_msg&, const std::tm&, spdlog::memory_buf_t& outBuffer) {
    append(outBuffer, threadIdToText(qvThread::getCurrentThread()->getThreadId()));
}

std::unique_ptr<spdlog::custom_flag_formatter> thread_id_formatter_flag::clone() const {
    return std::make_unique<thread_id_formatter_flag>();
}

void thread_name_formatter_flag::format(const spdlog::details::log_msg&, const std::tm&,
                                        spdlog::memory_buf_t& outBuffer) {
    append(outBuffer, qvThread::getCurrentThread()->getName());
}

std::unique_ptr<spdlog::custom_flag_formatter> thread_name_formatter_flag::clone() const {
    return std::make_unique<thread_name_formatter_flag>();
}

// The id belongs to the formatted line rather than to the record: two sinks using this field would
// write different ids for the same message.
void uuid_formatter_flag::format(const spdlog::details::log_msg&, const std::tm&, spdlog::memory_buf_t& outBuffer) {
    append(outBuffer, qvGUID(true).toString(false));
}

std::unique_ptr<spdlog::custom_flag_formatter> uuid_formatter_flag::clone() const {
    return std::make_unique<uuid_formatter_flag>();
}

// The replace handler matters: the default one throws on invalid UTF-8. The other arguments give
// one compact line and leave valid non-ASCII characters unescaped.
std::string qvJsonLogString(std::string_view inText) {
    return nlohmann::json(std::string(inText)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The quotes are part of the output, so the JSON pattern has %j without quotes around it; adding
// them there would break the line's JSON.
void json_sanitized_message::format(const spdlog::details::log_msg& inMessage, const std::tm&,
                                    spdlog::memory_buf_t& outBuffer) {
    append(outBuffer, qvJsonLogString(std::string_view(inMessage.payload.data(), inMessage.payload.size())));
}

std::unique_ptr<spdlog::custom_flag_formatter> json_sanitized_message::clone() const {
    return std::make_unique<json_sanitized_message>();
}

void text_record_message::format(const spdlog::details::log_msg& inMessage, const std::tm&,
                                 spdlog::memory_buf_t& outBuffer) {
    const std::string_view theText(inMessage.payload.data(), inMessage.payload.size());
    append(outBuffer, qvStringUtils::escapeLogRecord(theText));
}

std::unique_ptr<spdlog::custom_flag_formatter> text_record_message::clone() const {
    return std::make_unique<text_record_message>();
}

// The fields must be registered before set_pattern, which compiles the pattern on the spot.
// Registered later, 'l' and 'v' would already be bound to the library's own fields.
std::unique_ptr<spdlog::formatter> qvMakeLogFormatter(qvLogPattern inPattern) {
    auto theFormatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\n");
    theFormatter->add_flag<severity_name_formatter_flag>('l');
    theFormatter->add_flag<thread_id_formatter_flag>(',');
    theFormatter->add_flag<thread_name_formatter_flag>('*');
    theFormatter->add_flag<uuid_formatter_flag>('&');
    theFormatter->add_flag<json_sanitized_message>('j');
    theFormatter->add_flag<text_record_message>('v');
    theFormatter->set_pattern(inPattern == qvLogPattern::json ? kLogJsonPattern : kLogTextPattern);
    return theFormatter;
}

// ---- Distributing sink ------------------------------------------------------------------------

void qvDistributingSink::addSink(const qvLogSinkPtr& inSink) {
    // Refusing null here lets the loops below use every entry unchecked. Duplicates are kept, and
    // a sink added twice gets each record twice.
    if (inSink) itsSinks.push_back(inSink);
}

void qvDistributingSink::removeSink(const qvLogSinkPtr& inSink) { std::erase(itsSinks, inSink); }

void qvDistributingSink::sink_it_(const spdlog::details::log_msg& inMessage) {
    const int theSeverity = qvSeverityOf(inMessage);
    std::exception_ptr theFirstFailure;
    for (const qvLogSinkPtr& theSink : itsSinks) {
        if (!theSink->passes(theSeverity)) continue;
        try {
            theSink->log(inMessage);
        } catch (const std::exception&) {
            // Only the first failure is kept, and the loop goes on, so the sinks after the failing
            // one still get the record.
            if (!theFirstFailure) theFirstFailure = std::current_exception();
        }
    }
    if (theFirstFailure) std::rethrow_exception(theFirstFailure);
}

// Thresholds play no part here: a sink may still hold records it accepted before its threshold was
// lowered.
void qvDistributingSink::flush_() {
    std::exception_ptr theFirstFailure;
    for (const qvLogSinkPtr& theSink : itsSinks) {
        try {
            theSink->flush();
        } catch (const std::exception&) {
            if (!theFirstFailure) theFirstFailure = std::current_exception();
        }
    }
    if (theFirstFailure) std::rethrow_exception(theFirstFailure);
}

// ---- Console sink -----------------------------------------------------------------------------

qvConsoleSink::qvConsoleSink()
    : qvConsoleSink(stderr, spdlog::details::os::in_terminal(stderr) && spdlog::details::os::is_color_terminal()) {}

// The stream stays the caller's: it is never closed here and must outlive the sink.
qvConsoleSink::qvConsoleSink(std::FILE* inStream, bool inColors) : itsStream(inStream), itsColors(inColors) {}

void qvConsoleSink::sink_it_(const spdlog::details::log_msg& inMessage) {
    spdlog::memory_buf_t theLine;
    formatter_->format(inMessage, theLine);
    // The formatter stores the range in the message when it meets %^ and %$, so it can be read
    // only after format. In the text pattern the date, time and separator take 26 characters, so a
    // name of up to seven letters is coloured from 26 to 33.
    const std::size_t theStart = inMessage.color_range_start;
    const std::size_t theEnd = inMessage.color_range_end;
    // An empty range, or one that ends past this line, gives an uncoloured line; the test also
    // keeps the three lengths below from wrapping.
    if (itsColors && theEnd > theStart && theEnd <= theLine.size()) {
        const char* theColor = qvSeverityTraitsOf(qvSeverityOf(inMessage)).color;
        std::fwrite(theLine.data(), 1, theStart, itsStream);
        std::fputs(theColor, itsStream);
        std::fwrite(theLine.data() + theStart, 1, theEnd - theStart, itsStream);
        std::fputs(kColorReset, itsStream);
        std::fwrite(theLine.data() + theEnd, 1, theLine.size() - theEnd, itsStream);
    } else {
        std::fwrite(theLine.data(), 1, theLine.size(), itsStream);
    }
}

void qvConsoleSink::flush_() { std::fflush(itsStream); }

// ---- System-log sink --------------------------------------------------------------------------

namespace {
// The system log has one identity per process: only the sink that opened it last closes it.
std::atomic<const qvSyslogSink*> gSyslogOwner{nullptr};
}  // namespace

qvSyslogSink::qvSyslogSink(const std::string& inIdentity) : itsIdentity(inIdentity) {
    ::openlog(itsIdentity.empty() ? nullptr : itsIdentity.c_str(), 0, LOG_USER);
    // The newest sink takes over ownership, as its openlog call has replaced the identity of any
    // earlier one.
    gSyslogOwner.store(this);
}

qvSyslogSink::~qvSyslogSink() {
    const qvSyslogSink* theSelf = this;
    // Closes the log only if no later sink has opened it since; otherwise destroying an old sink
    // would drop the identity of the new one. The exchange needs a variable it can overwrite on
    // failure, hence theSelf.
    if (gSyslogOwner.compare_exchange_strong(theSelf, nullptr)) ::closelog();
}

void qvSyslogSink::sink_it_(const spdlog::details::log_msg& inMessage) {
    // The formatter is not used, so patterns have no effect on this sink. The explicit length is
    // needed because the payload need not end in a null, and the fixed format keeps a '%' in the
    // text from being read as a conversion.
    const int thePriority = qvSeverityTraitsOf(qvSeverityOf(inMessage)).syslogPriority;
    ::syslog(thePriority, "%.*s", static_cast<int>(inMessage.payload.size()), inMessage.payload.data());
}
