#pragma once
// What the thread tests share: a log backend that keeps the records, and waiting for a condition
// with a limit, a thread that runs a function.

#include "foundation/qvLog.h"
#include "runtime/qvThread.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

// Keeps every record at or above the threshold (trace by default) while it is installed.
class CapturedLog : public qvLogBackend {
public:
    struct Record {
        int severity;
        std::string text;
    };

    explicit CapturedLog(int inThreshold = 9) : itsThreshold(inThreshold) {}
    int threshold() const noexcept override { return itsThreshold; }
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

private:
    int itsThreshold;
    mutable std::mutex itsMutex;
    std::vector<Record> itsRecords;
};

// Installs a CapturedLog for one scope and puts the previous backend back.
class LogCapture {
public:
    explicit LogCapture(int inThreshold = 9)
        : itsPrevious(qvGetLogBackend()), itsLog(std::make_shared<CapturedLog>(inThreshold)) {
        qvSetLogBackend(itsLog);
    }
    ~LogCapture() { qvSetLogBackend(itsPrevious); }
    CapturedLog& log() { return *itsLog; }

private:
    std::shared_ptr<qvLogBackend> itsPrevious;
    std::shared_ptr<CapturedLog> itsLog;
};

// Polls the condition every millisecond until it holds or the limit passes.
inline bool eventually(const std::function<bool()>& inCondition, int inLimitMs = 5000) {
    const auto theEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(inLimitMs);
    while (!inCondition()) {
        if (std::chrono::steady_clock::now() >= theEnd) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A thread whose body is a function; its destructor stops and joins it.
class FunctionThread : public qvThread {
public:
    using Body = std::function<void(FunctionThread&)>;
    explicit FunctionThread(Body inBody, const std::string& inName = std::string()) : itsBody(std::move(inBody)) {
        setName(inName);
    }
    FunctionThread(qvThread* inParent, Body inBody) : qvThread(inParent), itsBody(std::move(inBody)) {}
    ~FunctionThread() override { stopAndJoin(); }

protected:
    void run() override {
        if (itsBody) itsBody(*this);
    }

private:
    Body itsBody;
};

}  // namespace qvtest
