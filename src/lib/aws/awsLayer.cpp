#include "aws/awsLayer.h"

#include "aws/qvAwsSdk.h"
#include "foundation/qvLog.h"
#include "runtime/qvLogger.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

using Aws::Utils::Logging::LogLevel;

namespace {

// Carries stream statements into the program's log: dry-run chatter is dropped, and three
// complaints the layer's HTTP stack is known to make are reported once per start.
class Logger : public Aws::Utils::Logging::LogSystemInterface {
public:
    LogLevel GetLogLevel() const override { return aws::sdkLevelForProgramLevel(getLogLevel()); }
    void Log(LogLevel, const char*, const char*, ...) override {}
    void Flush() override {}

    void LogStream(LogLevel inLevel, const char* inTag, const std::ostringstream& inMessage) override {
        const std::string theText = fmt::format("{}: {}", inTag ? inTag : "", inMessage.str());
        if (theText.find("DryRun") != std::string::npos) return;
        if (theText.find("Failed setting secure crypto protocols with error code: 87") != std::string::npos) {
            if (itsCryptoReported.exchange(true)) return;
            logText(1, fmt::format("Setting secure crypto protocols for the AWS SDK HTTP client failed with error message: "
                                   "\"{}\". This is likely caused by the operating system being an older version of "
                                   "Windows that does not recognize TLS 1.3 as a secure protocol.",
                                   theText));
            return;
        }
        if (theText.find("WinHttp: Failed to WinHttpSetOption with an error code: ERROR_INVALID_PARAMETER") !=
            std::string::npos) {
            if (itsWinHttpReported.exchange(true)) return;
            logText(1, fmt::format("Configuring WinHTTP options for the AWS SDK HTTP client failed with the error: \"{}\". "
                                   "This is likely caused by the operating system being an older version of Windows "
                                   "that does not support certain WinHTTP features, such as TCP keep-alive or other "
                                   "advanced protocol settings. Consider updating the operating system to ensure "
                                   "compatibility with modern WinHTTP security protocols and HTTP features",
                                   theText));
            return;
        }
        if (theText.find("This could be because of a time skew. Attempting to adjust the signer.") != std::string::npos) {
            if (itsTimeSkewReported.exchange(true)) return;
            logText(1, theText);
            return;
        }
        logText(static_cast<unsigned char>(aws::programLevelForSdkLevel(inLevel)), theText);
    }

private:
    std::atomic<bool> itsCryptoReported{false};
    std::atomic<bool> itsWinHttpReported{false};
    std::atomic<bool> itsTimeSkewReported{false};
};

// Never destroyed: a delegate still registered at exit shuts the layer down from another
// static's destructor, which may run after these would have gone.
std::mutex& layerMutex() {
    static std::mutex* const theMutex = new std::mutex;
    return *theMutex;
}

std::shared_ptr<Logger>& currentLogger() {
    static std::shared_ptr<Logger>* const theLogger = new std::shared_ptr<Logger>;
    return *theLogger;
}

// Under the layer mutex: what a start sets up.
void beginStart() {
    currentLogger() = std::make_shared<Logger>();
    ::setenv("AWS_EC2_METADATA_DISABLED", "true", 1);
}

}  // namespace

namespace aws {

bool initAwsLayer() {
    std::lock_guard<std::mutex> theLock(layerMutex());
    const bool theWasStarted = isAwsSdkStarted();
    initAwsSdk();
    if (!theWasStarted || !currentLogger()) beginStart();
    return true;
}

void shutdownAwsLayer() {
    std::lock_guard<std::mutex> theLock(layerMutex());
    shutdownAwsSdk();
    if (!isAwsSdkStarted()) currentLogger().reset();
}

std::shared_ptr<Aws::Utils::Logging::LogSystemInterface> logSystem() {
    std::lock_guard<std::mutex> theLock(layerMutex());
    if (!isAwsSdkStarted()) {
        currentLogger().reset();
        return nullptr;
    }
    if (!currentLogger()) beginStart();
    return currentLogger();
}

void logStatement(LogLevel inLevel, const char* inTag, const std::string& inText) {
    const auto theLog = logSystem();
    if (!theLog || inLevel == LogLevel::Off || static_cast<int>(inLevel) > static_cast<int>(theLog->GetLogLevel())) return;
    std::ostringstream theStream;
    theStream << inText;
    theLog->LogStream(inLevel, inTag, theStream);
}

LogLevel sdkLevelForProgramLevel(unsigned inProgramLevel) {
    if (inProgramLevel == 0) return LogLevel::Fatal;
    if (inProgramLevel <= 4) return LogLevel::Error;
    if (inProgramLevel == 5) return LogLevel::Warn;
    if (inProgramLevel == 6) return LogLevel::Info;
    if (inProgramLevel == 7) return LogLevel::Debug;
    return LogLevel::Trace;
}

unsigned programLevelForSdkLevel(LogLevel inLevel) {
    switch (inLevel) {
        case LogLevel::Off:
        case LogLevel::Fatal: return 0;
        case LogLevel::Error: return 1;
        case LogLevel::Warn: return 5;
        case LogLevel::Info: return 6;
        default: return 7;
    }
}

}  // namespace aws
