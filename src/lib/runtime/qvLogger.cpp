/*
 * Holds the one logging state of the process and rebuilds its sinks whenever the destination
 * changes. A logging call reaches write, which takes the log mutex, checks the threshold and
 * passes a record through the process logger to the distributing sink and on to the attached
 * sinks. The configuration functions change the same state under the same mutex, and a thread
 * already holding it locks it again in nested calls, so it has to stay recursive. Two lists must
 * agree: the distributing sink's, which routes records, and itsSinks, from which the overall
 * threshold and the sinks to carry over a rebuild are taken. A new destination that fails to open
 * is replaced by the previous one, and the failure is logged there.
 */
#include "runtime/qvLogger.h"

#include "foundation/qvLog.h"
#include "runtime/qvLogRecord.h"
#include "runtime/qvMemMutex.h"
#include "runtime/qvRotatingLogFile.h"

#include <spdlog/logger.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <limits>

#include <fmt/format.h>

namespace {

// A destination other than 1, 2 or 3 takes the default branch in reconfigure, which attaches no
// destination sink and leaves just the extra sinks.
constexpr int kDestinationNone = 0;
constexpr int kDestinationSyslog = 1;
constexpr int kDestinationConsole = 2;
constexpr int kDestinationFile = 3;
constexpr std::uint64_t kBytesPerMegabyte = 1048576;

// Level 0 still lets severities 1 and 2 through; the initial level 3 gives 5, and 7 gives 9, the
// whole scale. Levels from 8 up give 0, which shuts out severities 1 to 9.
int thresholdForLevel(std::uint8_t inLevel) { return inLevel <= 7 ? inLevel + 2 : 0; }

// Caps instead of wrapping, since a wrapped product could turn a huge limit into a tiny one. 100
// gives 104857600, 0 stays 0, and anything above 17592186044415 gives the largest 64-bit value.
std::uint64_t bytesOf(std::uint64_t inMegabytes) {
    if (inMegabytes > std::numeric_limits<std::uint64_t>::max() / kBytesPerMegabyte)
        return std::numeric_limits<std::uint64_t>::max();
    return inMegabytes * kBytesPerMegabyte;
}

// Uses the form that reports errors without throwing, because it runs while the state is built,
// before main. With an empty result, names built on the directory simply stay relative.
std::string startDirectory() {
    std::error_code theError;
    const std::filesystem::path theDirectory = std::filesystem::current_path(theError);
    return theError ? std::string() : theDirectory.string();
}

// The library's logger with a way in for our records: they go to the distributing sink as they
// are, and the flush follows the system's scale rather than the library's level.
class qvProcessLogger : public spdlog::logger {
public:
    qvProcessLogger(std::string inName, std::shared_ptr<qvDistributingSink> inSink)
        : spdlog::logger(std::move(inName), std::move(inSink)) {
        // Opens the library's own level filter fully and turns off its flush by level, so that
        // thresholds and flushing are decided on the ten-step scale alone.
        set_level(spdlog::level::trace);
        flush_on(spdlog::level::off);
    }

    // Calls the protected sink_it_ directly, because the library's public log calls would build a
    // plain message and lose the severity. An exception derived from std::exception that a sink
    // throws ends in the library's error handler there.
    void logRecord(const qvLogRecord& inRecord) {
        sink_it_(inRecord);
        // By the severity table, 1 to 7 are flushed at once, while 8 and 9 wait for a later flush.
        if (qvSeverityTraitsOf(inRecord.severity).flushAtOnce && inRecord.severity != 0) flush_();
    }
};

// The logging state of the process, and the backend behind the logging calls.
class LoggerState : public qvLogBackend {
public:
    // The initialisers depend on the declaration order: itsLoggerName and itsDistSink must be
    // declared before itsLogger, which is built from both.
    LoggerState()
        : itsLogDirectory(startDirectory()),
          itsConsoleSink(std::make_shared<qvConsoleSink>()),
          itsDistSink(std::make_shared<qvDistributingSink>()),
          itsLogger(std::make_shared<qvProcessLogger>(itsLoggerName, itsDistSink)) {
        // Sets the threshold without attaching the sink: itsThreshold stays 0, and severities 1 to
        // 9 are dropped, until a destination or an extra sink is attached.
        itsConsoleSink->setThreshold(thresholdForLevel(itsLevel));
    }

    // Read without the mutex, so a caller can rule out a message cheaply; the value may be just
    // out of date, so write checks again.
    int threshold() const noexcept override { return itsThreshold.load(std::memory_order_relaxed); }

    void write(int inSeverity, std::string_view inText) override {
        // The log mutex reports a deadlock through the log; while this thread is still waiting
        // for the mutex, such a report is dropped rather than waiting again.
        static thread_local bool tAcquiring = false;
        if (tAcquiring) return;
        tAcquiring = true;
        std::unique_ptr<qvStMutex> theLock;
        try {
            theLock = std::make_unique<qvStMutex>(&itsMutex);
        } catch (...) {
            // Without this reset a failed lock would silence the thread for good.
            tAcquiring = false;
            throw;
        }
        // Cleared as soon as the mutex is held, so that a message logged while this one is being
        // written is not dropped.
        tAcquiring = false;
        // Checked under the mutex, since the sinks may have changed while this thread waited.
        if (inSeverity > threshold()) return;
        // The record only refers to the logger's name and the caller's text, so it must not
        // outlive this call.
        const qvLogRecord theRecord(itsLogger->name(), inSeverity, spdlog::log_clock::now(), inText);
        itsLogger->logRecord(theRecord);
    }

    // --- under the log mutex ---

    void attach(const qvLogSinkPtr& inSink) {
        // The sink must not be null, as recompute reads the threshold of every entry. Attaching
        // one twice doubles its output; a single detach removes both entries.
        qvStMutex theLock(&itsMutex);
        itsDistSink->addSink(inSink);
        itsSinks.push_back(inSink);
        recompute();
    }

    void detach(const qvLogSinkPtr& inSink) {
        // reconfigure passes sinks that may not exist, so null is simply ignored.
        if (!inSink) return;
        qvStMutex theLock(&itsMutex);
        // Flushes while the sink is still on the list; once removed, it would no longer be reached
        // by a flush from here.
        flushDistributed();
        itsDistSink->removeSink(inSink);
        std::erase(itsSinks, inSink);
        recompute();
    }

    // The overall threshold is the highest of all attached sinks: with the console at 5 and an
    // extra sink at 9 it is 9, and the console still filters for itself. With no sinks it is 0. A
    // threshold set directly on an attached sink counts here only at the next recompute.
    void recompute() {
        int theMax = 0;
        for (const qvLogSinkPtr& theSink : itsSinks) theMax = std::max(theMax, theSink->threshold());
        itsDistSink->setThreshold(theMax);
        itsThreshold.store(theMax, std::memory_order_relaxed);
        thresholdChanged();
    }

    // Touches the destination sinks alone; extra sinks keep their own thresholds. The console sink
    // is updated even while detached, so it has the right level when attached again.
    void applyLevelThresholds() {
        const int theThreshold = thresholdForLevel(itsLevel);
        if (itsFileSink) itsFileSink->setThreshold(theThreshold);
        if (itsSyslogSink) itsSyslogSink->setThreshold(theThreshold);
        if (itsConsoleSink) itsConsoleSink->setThreshold(theThreshold);
        recompute();
    }

    void reconfigure();
    void flushAll() noexcept;

    int itsDestination = kDestinationConsole;
    std::string itsLoggerName = "unknown";
    std::string itsLogFileName = "infoLog.log";
    // Base for relative names in setLogFileName; a name already stored is not changed with it.
    std::string itsLogDirectory;
    // In megabytes, as set; bytesOf converts it when it is handed to the file sink.
    std::uint64_t itsSizeLimit = 0;
    std::uint8_t itsLevel = 3;
    bool itsJsonConsole = false;
    bool itsConsoleMirror = true;
    // Exists for the whole life of the state, attached or not, unlike the file and system-log
    // sinks, which are dropped at each rebuild.
    std::shared_ptr<qvConsoleSink> itsConsoleSink;
    std::shared_ptr<daily_size_rotating_sink> itsFileSink;
    std::shared_ptr<qvSyslogSink> itsSyslogSink;
    std::shared_ptr<qvDistributingSink> itsDistSink;
    std::shared_ptr<qvProcessLogger> itsLogger;
    // Destination sinks and extra sinks together, matching the distributing sink's list; attach
    // and detach change both.
    std::vector<qvLogSinkPtr> itsSinks;
    std::atomic<int> itsThreshold{0};
    qvMemMutex itsMutex{"qvInfoLog"};

private:
    void flushDistributed() {
        try {
            itsDistSink->flush();
        } catch (const std::exception&) {
            // A sink that cannot flush must not keep it from being exchanged.
        }
    }
};

// Built on first use, so logging during another source's static initialisation works whatever the
// order.
std::shared_ptr<LoggerState>& stateHolder() {
    static std::shared_ptr<LoggerState> theState = std::make_shared<LoggerState>();
    return theState;
}

LoggerState& state() { return *stateHolder(); }

void installBackend() noexcept {
    const std::shared_ptr<LoggerState>& theState = stateHolder();
    // Does nothing when this state is already installed, so it can be called before every change
    // of destination.
    if (qvGetLogBackend() != theState) qvSetLogBackend(theState);
}

// The state exists, and is behind the logging calls, before main runs.
const bool kInstalled = (installBackend(), true);

[[noreturn]] void terminateHandler() {
    // flushAll takes no mutex, so it does not wait for a thread that holds the log mutex. The
    // abort is required, as a terminate handler must not return.
    state().flushAll();
    spdlog::shutdown();
    std::abort();
}

void LoggerState::flushAll() noexcept {
    try {
        itsLogger->flush();
    } catch (...) {
    }
}

void LoggerState::reconfigure() {
    // Held for the whole rebuild, so no record is written while the sinks are half exchanged.
    qvStMutex theLock(&itsMutex);
    // 1. The destination's sinks go; the console sink is kept for later use.
    detach(itsSyslogSink);
    detach(itsConsoleSink);
    detach(itsFileSink);
    // Both are let go before a new one is made, so the old sink has given up its file or the
    // system log by the time the new one opens it.
    itsSyslogSink.reset();
    itsFileSink.reset();
    // 2. What the list still holds are the extra sinks.
    const std::vector<qvLogSinkPtr> theExtras = itsSinks;
    // Walks a copy, because detach erases from itsSinks.
    for (const qvLogSinkPtr& theSink : theExtras) detach(theSink);
    // 3. A new logger over a new distributing sink.
    itsDistSink = std::make_shared<qvDistributingSink>();
    // A logger's name is fixed when it is made, so a new name needs a new logger.
    itsLogger = std::make_shared<qvProcessLogger>(itsLoggerName, itsDistSink);
    // 4. The destination.
    try {
        switch (itsDestination) {
            case kDestinationSyslog:
                itsSyslogSink = std::make_shared<qvSyslogSink>(itsLoggerName);
                if (itsConsoleMirror) attach(itsConsoleSink);
                attach(itsSyslogSink);
                break;
            case kDestinationConsole: attach(itsConsoleSink); break;
            case kDestinationFile:
                // Made before anything is attached: if it throws, no destination sink is on the
                // list.
                itsFileSink = std::make_shared<daily_size_rotating_sink>(itsLogFileName, bytesOf(itsSizeLimit));
                if (itsConsoleMirror) attach(itsConsoleSink);
                attach(itsFileSink);
                break;
            default: break;
        }
    } catch (...) {
        // Puts the extra sinks back before passing the failure on; otherwise the rollback's own
        // rebuild would find none to keep.
        for (const qvLogSinkPtr& theSink : theExtras) attach(theSink);
        throw;
    }
    // 5.-7. Patterns of the destination's sinks.
    for (const qvLogSinkPtr& theSink : itsSinks) theSink->set_formatter(qvMakeLogFormatter(qvLogPattern::text));
    // Must follow the loop above, which has just given the console the text layout.
    if (itsJsonConsole && itsConsoleSink) itsConsoleSink->set_formatter(qvMakeLogFormatter(qvLogPattern::json));
    // 8. The extra sinks keep their own patterns and thresholds.
    for (const qvLogSinkPtr& theSink : theExtras) attach(theSink);
    // 9. The library's default logger, and a last flush should the process terminate.
    spdlog::set_default_logger(itsLogger);
    // Set on every rebuild, so it replaces a handler that was installed elsewhere in between.
    std::set_terminate(terminateHandler);
    // 10.
    applyLevelThresholds();
}

// Sets the destination (and, for the file form, the name) and rebuilds; rolls back on failure.
void changeDestination(const std::string& inLoggerName, int inDestination, const std::string* inFileName) {
    installBackend();
    LoggerState& s = state();
    std::string theSavedFileName;
    int theSavedDestination = 0;
    {
        qvStMutex theLock(&s.itsMutex);
        s.itsLoggerName = inLoggerName;
        theSavedFileName = s.itsLogFileName;
        theSavedDestination = s.itsDestination;
    }
    // Keeps a copy of the message, since the exception is gone by the time the rollback has run.
    std::string theFailure;
    try {
        // An empty name keeps the one already stored.
        if (inFileName && !inFileName->empty()) setLogFileName(*inFileName);
        {
            qvStMutex theLock(&s.itsMutex);
            s.itsDestination = inDestination;
        }
        s.reconfigure();
        return;
    } catch (const std::exception& e) {
        theFailure = e.what();
    }
    try {
        {
            qvStMutex theLock(&s.itsMutex);
            s.itsLogFileName = theSavedFileName;
            s.itsDestination = theSavedDestination;
        }
        s.reconfigure();
    } catch (...) {
        // The previous destination could not be restored either; the caller is not told, and no
        // message is logged.
        return;
    }
    // Logged only now, so that it reaches the restored destination.
    logRaw(2, fmt::format("Failed opening new log destination: {}. Rolled back to previous configuration.", theFailure));
}

}  // namespace

// With the file destination, the stored file name is used as it stands.
void setLogDestination(const std::string& inLoggerName, int inDestination) {
    changeDestination(inLoggerName, inDestination, nullptr);
}

void setLogFile(const std::string& inLoggerName, const std::string& inFileName) {
    changeDestination(inLoggerName, kDestinationFile, &inFileName);
}

// Only stores the name; the file changes at the next rebuild. With the log directory "/data",
// "app" becomes "/data/logs/app.log", "sub/app.txt" becomes "/data/sub/app.txt", and the absolute
// "/tmp/app" becomes "/tmp/app.log".
void setLogFileName(const std::string& inFileName) {
    LoggerState& s = state();
    std::string theDirectory;
    {
        qvStMutex theLock(&s.itsMutex);
        theDirectory = s.itsLogDirectory;
    }
    const std::filesystem::path theName(inFileName);
    std::filesystem::path thePath;
    if (theName.has_parent_path())
        thePath = theName.is_absolute() ? theName : std::filesystem::path(theDirectory) / theName;
    else
        thePath = std::filesystem::path(theDirectory) / "logs" / theName;
    // Anything after a last dot counts as an extension, so "app.v2" is left as it is.
    if (!thePath.has_extension()) thePath.replace_extension(".log");
    qvStMutex theLock(&s.itsMutex);
    s.itsLogFileName = thePath.string();
}

std::string getLogFileName() {
    LoggerState& s = state();
    qvStMutex theLock(&s.itsMutex);
    return s.itsLogFileName;
}

std::string getLogFileDirectory() {
    LoggerState& s = state();
    std::string theName;
    {
        qvStMutex theLock(&s.itsMutex);
        // Empty for every destination but the file, even if a file name is stored.
        if (s.itsDestination != kDestinationFile) return std::string();
        theName = s.itsLogFileName;
    }
    if (theName.empty()) return std::string();
    std::error_code theError;
    const std::filesystem::path theAbsolute = std::filesystem::absolute(theName, theError);
    return theError ? std::string() : theAbsolute.parent_path().string();
}

std::string getCurrentLogFile() {
    LoggerState& s = state();
    qvStMutex theLock(&s.itsMutex);
    // Asks the sink for the file in use, which can differ from getLogFileName when a new name
    // awaits a rebuild.
    return s.itsFileSink ? s.itsFileSink->getCurrentFileName() : std::string();
}

void setLogDirectory(const std::string& inDirectory) {
    LoggerState& s = state();
    qvStMutex theLock(&s.itsMutex);
    s.itsLogDirectory = inDirectory;
}

std::string getLogDirectory() {
    LoggerState& s = state();
    qvStMutex theLock(&s.itsMutex);
    return s.itsLogDirectory;
}

void setLogLevel(std::uint8_t inLevel) {
    LoggerState& s = state();
    qvStMutex theLock(&s.itsMutex);
    // Kept as given, even above 7, and applied to the running sinks without a rebuild.
    s.itsLevel = inLevel;
    s.applyLevelThresholds();
}

std::uint8_t getLogLevel() {
    LoggerState& s = state();
    qvStMutex theLock(&s.itsMutex);
    return s.itsLevel;
}

int getLogDestination() {
    LoggerState& s = state();
    qvStMutex theLock(&s.itsMutex);
    return s.itsDestination;
}

std::string getLoggerName() {
    LoggerState& s = state();
    qvStMutex theLock(&s.itsMutex);
    return s.itsLoggerName;
}

void setLogFileSizeLimit(std::uint64_t inMegabytes) {
    LoggerState& s = state();
    qvStMutex theLock(&s.itsMutex);
    s.itsSizeLimit = inMegabytes;
    // A running file sink takes the new limit at once; otherwise it waits for the next file sink.
    if (s.itsFileSink) s.itsFileSink->setByteLimit(bytesOf(inMegabytes));
}

std::uint64_t getLogFileSizeLimit() {
    LoggerState& s = state();
    qvStMutex theLock(&s.itsMutex);
    return s.itsSizeLimit;
}

void setConsoleMirror(bool inMirror) {
    LoggerState& s = state();
    qvStMutex theLock(&s.itsMutex);
    // Without this return a repeated call would attach the console sink twice and double every
    // line.
    if (s.itsConsoleMirror == inMirror) return;
    s.itsConsoleMirror = inMirror;
    // For the console destination the sink is the destination itself, so only the flag is stored.
    if (s.itsDestination == kDestinationSyslog || s.itsDestination == kDestinationFile) {
        if (inMirror)
            s.attach(s.itsConsoleSink);
        else
            s.detach(s.itsConsoleSink);
        s.applyLevelThresholds();
    }
}

void setJsonConsole(bool inJson) {
    LoggerState& s = state();
    qvStMutex theLock(&s.itsMutex);
    s.itsJsonConsole = inJson;
    // Turning JSON on takes effect at once; turning it off stores the flag, and the text layout
    // comes back with the next rebuild that attaches the console.
    if (inJson && s.itsConsoleSink) s.itsConsoleSink->set_formatter(qvMakeLogFormatter(qvLogPattern::json));
}

bool getJsonConsole() {
    LoggerState& s = state();
    qvStMutex theLock(&s.itsMutex);
    return s.itsJsonConsole;
}

void addLogSink(const std::shared_ptr<qvLogSink>& inSink, bool inGiveTextPattern) {
    if (!inSink) return;
    // Set before attaching, so that the sink's first record already has the text layout.
    if (inGiveTextPattern) inSink->set_formatter(qvMakeLogFormatter(qvLogPattern::text));
    state().attach(inSink);
}

// The sink is flushed before it goes; null or a sink that is not attached removes nothing.
void removeLogSink(const std::shared_ptr<qvLogSink>& inSink) { state().detach(inSink); }

void flushLog() {
    LoggerState& s = state();
    qvStMutex theLock(&s.itsMutex);
    s.flushAll();
}

void shutdownLogging() {
    LoggerState& s = state();
    qvStMutex theLock(&s.itsMutex);
    s.flushAll();
    // Drops the library's hold on its loggers. The state keeps its own share of itsLogger, so a
    // later logging call still finds a valid logger.
    spdlog::shutdown();
}
