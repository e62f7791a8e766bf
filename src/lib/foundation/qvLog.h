#pragma once
// The logging calls every source file uses. They never throw and never fail: a record that
// cannot be formatted or written is dropped. The process logger plugs in behind them as a
// qvLogBackend; until one is installed, nothing is written.

#include <memory>
#include <string>
#include <string_view>

#include <fmt/printf.h>

class qvMessage;

// What the process logger offers the calls: its threshold on the ten-step severity scale
// (0 "off" … 9 "trace"), readable without a lock, and the hand-over of one record.
class qvLogBackend {
public:
    virtual ~qvLogBackend() = default;
    virtual int threshold() const noexcept = 0;
    // Makes and distributes one record under the log mutex; may throw std::exception.
    virtual void write(int inSeverity, std::string_view inText) = 0;

protected:
    // A backend calls this after its threshold changed, so that the level test, which reads
    // only a published copy of the threshold, sees the new value.
    void thresholdChanged() noexcept;
};

void qvSetLogBackend(std::shared_ptr<qvLogBackend> inBackend) noexcept;
std::shared_ptr<qvLogBackend> qvGetLogBackend() noexcept;

// The names of the ten severities, "off" to "trace"; out-of-range values give "off".
const char* qvSeverityName(int inSeverity) noexcept;

// Program levels 0 (errors) … 7 (trace) are severities 2 … 9; any other level is severity 0.
constexpr int qvLevelToSeverity(unsigned inLevel) noexcept { return inLevel > 7 ? 0 : static_cast<int>(inLevel) + 2; }

bool logLevelFiltered(unsigned char inLevel) noexcept;
void logText(unsigned char inLevel, std::string_view inText) noexcept;
void logRaw(int inSeverity, std::string_view inText) noexcept;
void logWriteMessage(unsigned char inLevel, const qvMessage& inMessage) noexcept;

template <typename... Args>
void logPrintf(unsigned char inLevel, const char* inFormat, const Args&... inArgs) noexcept {
    // A record the level drops is not formatted: debug records sit on the paths of every packet.
    if (logLevelFiltered(inLevel)) return;
    try {
        logText(inLevel, fmt::sprintf(inFormat, inArgs...));
    } catch (const std::exception&) {
        // A format that does not fit its arguments loses the record, never the caller.
    }
}

// Reports a failed internal check at level 5 when level 6 passes the filter.
void qvReportAssertion(const char* inFile, int inLine, const char* inCondition,
                       const char* inExplanation = nullptr) noexcept;

// A check that only reports; evaluated only when level 6 passes the filter.
#define QV_ASSERT(cond)                                                                   \
    do {                                                                                  \
        if (!logLevelFiltered(6) && !(cond)) qvReportAssertion(__FILE__, __LINE__, #cond); \
    } while (0)
#define QV_ASSERT_MSG(cond, explanation)                                                 \
    do {                                                                                 \
        if (!logLevelFiltered(6) && !(cond))                                             \
            qvReportAssertion(__FILE__, __LINE__, #cond, (explanation));                 \
    } while (0)
// A check that reports under a text of its own: the condition as the log has always named it.
#define QV_ASSERT_AS(cond, text)                                                          \
    do {                                                                                  \
        if (!logLevelFiltered(6) && !(cond)) qvReportAssertion(__FILE__, __LINE__, (text)); \
    } while (0)
// Reports a condition text that failed where the test itself was made by the caller.
#define QV_ASSERT_TEXT(text)                                                               \
    do {                                                                                   \
        if (!logLevelFiltered(6)) qvReportAssertion(__FILE__, __LINE__, (text));           \
    } while (0)
// A check that the code cannot go past: always evaluated; on failure it reports and throws 261
// with the internal-error support notice.
#define QV_VERIFY(cond)                                                                    \
    do {                                                                                   \
        if (!(cond)) qvThrowInternalError(__FILE__, __LINE__, #cond);                      \
    } while (0)
[[noreturn]] void qvThrowInternalError(const char* inFile, int inLine, const char* inCondition);
