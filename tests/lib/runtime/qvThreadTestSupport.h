#pragma once
// What the thread tests share: a log backend that keeps the records, and waiting for a condition
// with a limit, a thread that runs a function.

#include "foundation/qvLog.h"
#include "support/qvLogCapture.h"
#include "runtime/qvThread.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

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
