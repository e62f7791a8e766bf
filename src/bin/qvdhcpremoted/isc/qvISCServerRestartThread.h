#pragma once
// The one thread that drives the ISC DHCP server through its restart script. A tested change
// is not applied at once: the server is restarted once the configuration has been quiet for a
// while, so a burst of changes costs one restart, and never later than a bound counted from the
// last restart. Every pass also asks the script whether the server runs.

#include "runtime/qvEvent.h"
#include "runtime/qvMemMutex.h"
#include "runtime/qvThread.h"
#include "foundation/qvTimer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class qvISCServerRestartThread : public qvThread {
public:
    using ServerPresent = std::function<bool()>;

    static constexpr std::uint32_t kMinLazySeconds = 10;
    static constexpr std::uint32_t kMinMaxLazySeconds = 30;
    static constexpr int kScriptTimeout = 60000;

    // Intervals in milliseconds, the wait before the first pass (a minute in the daemon) and the
    // limit of one run of the script.
    struct Timing {
        std::uint32_t itsFirstWait = 60000;
        std::uint32_t itsLazyRestartInterval = 60000;
        std::uint32_t itsMaxLazyRestartInterval = 300000;
        int itsScriptTimeout = kScriptTimeout;
    };

    // One run of the restart script (argument vector, no shell), its output and error collected:
    // one deadline for the whole run, reading and waiting together, after which the script's
    // process group is ended. False when it could not run or did not end in time.
    static bool runScript(const std::vector<std::string>& inArgv, int inTimeout, qvEvent* inStop, int& outStatus,
                          std::string& outOutput);

    // Seconds as the preferences give them, raised to at least 10 and 30.
    qvISCServerRestartThread(ServerPresent inServerPresent, std::uint32_t inLazySeconds, std::uint32_t inMaxSeconds);
    qvISCServerRestartThread(ServerPresent inServerPresent, const Timing& inTiming);
    ~qvISCServerRestartThread() override;

    static void requestRestart();
    static void restartNow();
    // Also asks for a status check at once: the checks before it could not run the script.
    static void setMutex(qvMutex* inMutex);
    static void setRestartScriptName(const std::string& inPath);
    // False when the script could not be run or did not exit with 0.
    static bool startServer();
    static bool stopServer();
    // The result of the last status check; false without an instance.
    static bool isServerRunning();

    // Runs the script with the argument (none when empty) under the configuration mutex.
    bool doControl(int& outStatus, const std::string& inArgument);
    void checkStatus();

    std::uint32_t lazyRestartInterval() const { return itsLazyRestartInterval; }
    std::uint32_t maxLazyRestartInterval() const { return itsMaxLazyRestartInterval; }

protected:
    void run() override;

private:
    // False when the event was set, true when the time ran out. A status check asked for in
    // the meantime is made on the way.
    bool sleepOn(std::uint32_t inMilliseconds, qvEvent* inEvent);
    std::uint32_t sinceLastChange() const;
    bool control(const char* inArgument, const char* inFailure);

    static std::atomic<qvISCServerRestartThread*> self;

    qvSingleEvent itsWakeEvent;
    std::atomic<bool> itsRestartPending{false};
    std::uint32_t itsLazyRestartInterval;
    std::uint32_t itsMaxLazyRestartInterval;
    std::uint32_t itsFirstWait;
    int itsScriptTimeout;
    qvSingleEvent itsStatusWanted;
    mutable std::mutex itsTimerLock;
    qvTimer itsLastChangeTimer;
    std::atomic<bool> itsRestartNowFlag{false};
    std::atomic<bool> itsServerRunning{true};
    mutable std::mutex itsScriptLock;
    std::string itsRestartScriptName;
    std::atomic<qvMutex*> itsMutex{nullptr};
    ServerPresent itsServerPresent;
};
