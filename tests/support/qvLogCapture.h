#pragma once
// A log backend that keeps every record it is given, and a scope that installs it in place of
// the process logger and puts the previous backend back.

#include "foundation/qvLog.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qvtest {

class CapturedLog : public qvLogBackend {
public:
    struct Record {
        int severity;
        std::string text;
    };

    // The threshold is a severity; trace (9) lets every record through.
    explicit CapturedLog(int inThreshold = 9) : itsThreshold(inThreshold) {}
    int threshold() const noexcept override { return itsThreshold; }
    void setThreshold(int inThreshold) {
        itsThreshold = inThreshold;
        thresholdChanged();
    }
    void write(int inSeverity, std::string_view inText) override {
        std::lock_guard<std::mutex> theLock(itsMutex);
        itsRecords.push_back({inSeverity, std::string(inText)});
    }
    std::vector<Record> records() const {
        std::lock_guard<std::mutex> theLock(itsMutex);
        return itsRecords;
    }
    // The records that contain the text.
    std::vector<Record> find(const std::string& inText) const {
        std::vector<Record> theFound;
        for (const Record& theRecord : records())
            if (theRecord.text.find(inText) != std::string::npos) theFound.push_back(theRecord);
        return theFound;
    }
    std::size_t count(const std::string& inText) const { return find(inText).size(); }
    bool contains(const std::string& inText) const { return !find(inText).empty(); }
    // The severity of the first record holding the text, or -1.
    int severityOf(const std::string& inText) const {
        const std::vector<Record> theFound = find(inText);
        return theFound.empty() ? -1 : theFound.front().severity;
    }
    // Every record's text, one a line, for failure messages.
    std::string all() const {
        std::string theText;
        for (const Record& theRecord : records()) theText += theRecord.text + "\n";
        return theText;
    }

private:
    int itsThreshold;
    mutable std::mutex itsMutex;
    std::vector<Record> itsRecords;
};

class LogCapture {
public:
    explicit LogCapture(int inThreshold = 9)
        : itsPrevious(qvGetLogBackend()), itsLog(std::make_shared<CapturedLog>(inThreshold)) {
        qvSetLogBackend(itsLog);
    }
    ~LogCapture() { qvSetLogBackend(itsPrevious); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    CapturedLog& log() const { return *itsLog; }
    CapturedLog* operator->() const { return itsLog.get(); }

private:
    std::shared_ptr<qvLogBackend> itsPrevious;
    std::shared_ptr<CapturedLog> itsLog;
};

}  // namespace qvtest
