#include "foundation/qvLog.h"

#include "foundation/qvException.h"
#include "foundation/qvMessage.h"

#include <atomic>

namespace {

std::atomic<std::shared_ptr<qvLogBackend>>& backendSlot() noexcept {
    static std::atomic<std::shared_ptr<qvLogBackend>> theSlot;
    return theSlot;
}

// A copy of the installed backend's threshold: the level test is a single atomic read, cheap
// enough for the hot paths that guard their internal checks with it.
constexpr int kNoBackend = -2;
std::atomic<int> gPublishedThreshold{kNoBackend};

constexpr const char* kSeverityNames[10] = {"off",  "critical", "error",   "warning", "notice",
                                            "major", "info",    "verbose", "debug",   "trace"};

void writeAtSeverity(int inSeverity, std::string_view inText) noexcept {
    if (!inText.empty()) {
        const std::size_t theZero = inText.find('\0');
        if (theZero != std::string_view::npos) inText = inText.substr(0, theZero);
    }
    if (inSeverity > gPublishedThreshold.load(std::memory_order_relaxed)) return;
    std::shared_ptr<qvLogBackend> theBackend = backendSlot().load();
    if (!theBackend) return;
    try {
        if (inSeverity <= theBackend->threshold()) theBackend->write(inSeverity, inText);
    } catch (const std::exception&) {
        // The record is lost; logging never fails its caller.
    }
}

}  // namespace

void qvSetLogBackend(std::shared_ptr<qvLogBackend> inBackend) noexcept {
    const int theThreshold = inBackend ? inBackend->threshold() : kNoBackend;
    backendSlot().store(std::move(inBackend));
    gPublishedThreshold.store(theThreshold, std::memory_order_relaxed);
}

void qvLogBackend::thresholdChanged() noexcept {
    if (backendSlot().load().get() == this) gPublishedThreshold.store(threshold(), std::memory_order_relaxed);
}

std::shared_ptr<qvLogBackend> qvGetLogBackend() noexcept { return backendSlot().load(); }

const char* qvSeverityName(int inSeverity) noexcept {
    return inSeverity >= 0 && inSeverity <= 9 ? kSeverityNames[inSeverity] : kSeverityNames[0];
}

bool logLevelFiltered(unsigned char inLevel) noexcept {
    const int theThreshold = gPublishedThreshold.load(std::memory_order_relaxed);
    if (theThreshold == kNoBackend) return true;
    if (inLevel > 7) return theThreshold < 0;
    return inLevel + 2 > theThreshold;
}

void logText(unsigned char inLevel, std::string_view inText) noexcept { writeAtSeverity(qvLevelToSeverity(inLevel), inText); }

void logRaw(int inSeverity, std::string_view inText) noexcept { writeAtSeverity(inSeverity, inText); }

void logWriteMessage(unsigned char inLevel, const qvMessage& inMessage) noexcept {
    try {
        logText(inLevel, inMessage.text());
    } catch (const std::exception&) {
    }
}

void qvReportAssertion(const char* inFile, int inLine, const char* inCondition, const char* inExplanation) noexcept {
    if (inExplanation)
        logPrintf(5, "Assertion failed.  File: %s, line: %d.  Offending command: \"%s\". --- %s", inFile, inLine,
                  inCondition, inExplanation);
    else
        logPrintf(5, "Assertion failed.  File: %s, line: %d.  Offending command: \"%s\".", inFile, inLine, inCondition);
}

void qvThrowInternalError(const char* inFile, int inLine, const char* inCondition) {
    if (!logLevelFiltered(6)) qvReportAssertion(inFile, inLine, inCondition);
    throw qvException(qvErr_internal, qvSupportNoticeInternal());
}
