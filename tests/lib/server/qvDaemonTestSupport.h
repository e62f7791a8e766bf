#pragma once
// Runs the real daemon programs of the build tree as child processes: output into files, every
// wait bounded, and whatever was started is killed when the test ends.

#include "support/qvTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

inline std::string daemonBinary(const std::string& inName) {
    return std::string(QV_BINARY_DIR) + "/src/bin/" + inName + "/" + inName;
}

inline bool runningAsRoot() {
    return ::geteuid() == 0;
}

// Polls the condition every 20 ms until it holds or the limit passes.
inline bool waitUntil(const std::function<bool()>& inCondition, int inLimitMs) {
    const auto theEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(inLimitMs);
    while (std::chrono::steady_clock::now() < theEnd) {
        if (inCondition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return inCondition();
}

inline std::string readIfExists(const std::string& inPath) {
    std::error_code theError;
    if (!std::filesystem::exists(inPath, theError)) return std::string();
    try {
        return readFile(inPath);
    } catch (...) {
        return std::string();
    }
}

inline bool processAlive(pid_t inPid) {
    return inPid > 0 && ::kill(inPid, 0) == 0;
}

// The environment with sanitizer options added for one child, after the suite's own. Only a
// sanitizer build changes anything: a test that faults a daemon on purpose, or starts it where the
// sanitizer's runtime cannot work, names what the sanitizer must leave alone.
inline std::map<std::string, std::string> withSanitizerOptions(std::map<std::string, std::string> inEnvironment,
                                                               const std::string& inOptions) {
#ifdef __SANITIZE_ADDRESS__
    const char* theSuite = ::getenv("ASAN_OPTIONS");
    inEnvironment["ASAN_OPTIONS"] = (theSuite && *theSuite ? std::string(theSuite) + ":" : std::string()) + inOptions;
#elif defined(__SANITIZE_THREAD__)
    const char* theSuite = ::getenv("TSAN_OPTIONS");
    inEnvironment["TSAN_OPTIONS"] = (theSuite && *theSuite ? std::string(theSuite) + ":" : std::string()) + inOptions;
#else
    (void)inOptions;
#endif
    return inEnvironment;
}

// One started program. Environment entries with an empty value are removed from the child's.
class ChildProcess {
public:
    ChildProcess(const std::string& inProgram, const std::vector<std::string>& inArguments,
                 const std::string& inOutputDirectory, const std::map<std::string, std::string>& inEnvironment = {},
                 const std::string& inArgv0 = std::string())
        : itsOutPath(inOutputDirectory + "/stdout-" + std::to_string(++counter()) + ".txt"),
          itsErrPath(inOutputDirectory + "/stderr-" + std::to_string(counter()) + ".txt") {
        std::vector<std::string> theArgs;
        theArgs.push_back(inArgv0.empty() ? inProgram : inArgv0);
        for (const std::string& theArg : inArguments) theArgs.push_back(theArg);
        itsPid = ::fork();
        if (itsPid == 0) {
            const int theOut = ::open(itsOutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int theErr = ::open(itsErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int theNull = ::open("/dev/null", O_RDONLY);
            // The test process may block signals for its own signal thread; the program must not
            // start with them blocked.
            sigset_t theNone;
            sigemptyset(&theNone);
            ::sigprocmask(SIG_SETMASK, &theNone, nullptr);
            for (int theSignal : {SIGPIPE, SIGHUP, SIGINT, SIGTERM}) ::signal(theSignal, SIG_DFL);
            ::dup2(theNull, 0);
            ::dup2(theOut, 1);
            ::dup2(theErr, 2);
            for (const auto& [theName, theValue] : inEnvironment) {
                if (theValue.empty())
                    ::unsetenv(theName.c_str());
                else
                    ::setenv(theName.c_str(), theValue.c_str(), 1);
            }
            std::vector<char*> theArgv;
            for (std::string& theArg : theArgs) theArgv.push_back(theArg.data());
            theArgv.push_back(nullptr);
            ::execv(inProgram.c_str(), theArgv.data());
            ::_exit(127);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { kill(); }

    pid_t pid() const { return itsPid; }
    std::string out() const { return readIfExists(itsOutPath); }
    std::string err() const { return readIfExists(itsErrPath); }

    // Generous: daemons start slowly on a loaded machine, and a wait that ends early costs nothing.
    bool waitForErr(const std::string& inText, int inLimitMs = 60000) const {
        return waitUntil([&] { return err().find(inText) != std::string::npos; }, inLimitMs);
    }

    void signal(int inSignal) const {
        if (itsPid > 0 && !itsReaped) ::kill(itsPid, inSignal);
    }

    // The exit code, 128 + the signal for a death by signal, -1 when the limit passed.
    int waitExit(int inLimitMs = 10000) {
        if (itsReaped) return itsStatus;
        const bool theDone = waitUntil(
            [&] {
                int theStatus = 0;
                if (::waitpid(itsPid, &theStatus, WNOHANG) != itsPid) return false;
                itsReaped = true;
                itsStatus = WIFEXITED(theStatus) ? WEXITSTATUS(theStatus) : 128 + WTERMSIG(theStatus);
                return true;
            },
            inLimitMs);
        return theDone ? itsStatus : -1;
    }

    void kill() {
        if (itsPid <= 0 || itsReaped) return;
        ::kill(itsPid, SIGKILL);
        int theStatus = 0;
        ::waitpid(itsPid, &theStatus, 0);
        itsReaped = true;
    }

private:
    static int& counter() {
        static int theCounter = 0;
        return theCounter;
    }

    std::string itsOutPath;
    std::string itsErrPath;
    pid_t itsPid = -1;
    bool itsReaped = false;
    int itsStatus = -1;
};

// A daemon that is not our child (started in the background): killed by pid at the end.
class DetachedDaemon {
public:
    explicit DetachedDaemon(pid_t inPid = -1) : itsPid(inPid) {}
    DetachedDaemon(const DetachedDaemon&) = delete;
    DetachedDaemon& operator=(const DetachedDaemon&) = delete;
    ~DetachedDaemon() {
        if (processAlive(itsPid)) ::kill(itsPid, SIGKILL);
    }
    void set(pid_t inPid) { itsPid = inPid; }
    pid_t pid() const { return itsPid; }
    bool waitGone(int inLimitMs) const {
        return waitUntil([&] { return !processAlive(itsPid) || isZombie(); }, inLimitMs);
    }

private:
    bool isZombie() const {
        const std::string theStat = readIfExists("/proc/" + std::to_string(itsPid) + "/stat");
        const auto theClose = theStat.rfind(')');
        return theClose != std::string::npos && theStat.size() > theClose + 2 && theStat[theClose + 2] == 'Z';
    }

    pid_t itsPid;
};

// A TCP client on loopback.
class Client {
public:
    explicit Client(std::uint16_t inPort, bool inIPv6 = false) {
        itsSocket = ::socket(inIPv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        if (inIPv6) {
            sockaddr_in6 theAddress{};
            theAddress.sin6_family = AF_INET6;
            theAddress.sin6_addr = in6addr_loopback;
            theAddress.sin6_port = htons(inPort);
            itsConnected = ::connect(itsSocket, reinterpret_cast<sockaddr*>(&theAddress), sizeof theAddress) == 0;
        } else {
            sockaddr_in theAddress{};
            theAddress.sin_family = AF_INET;
            theAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            theAddress.sin_port = htons(inPort);
            itsConnected = ::connect(itsSocket, reinterpret_cast<sockaddr*>(&theAddress), sizeof theAddress) == 0;
        }
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client() { close(); }

    bool connected() const { return itsConnected; }
    void close() {
        if (itsSocket >= 0) ::close(itsSocket);
        itsSocket = -1;
    }

    // Reads what arrives until the peer closes or the limit passes; outClosed tells which.
    std::string readUntilClosed(int inLimitMs, bool& outClosed) {
        std::string theData;
        outClosed = false;
        const auto theEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(inLimitMs);
        while (itsSocket >= 0) {
            const auto theLeft =
                std::chrono::duration_cast<std::chrono::milliseconds>(theEnd - std::chrono::steady_clock::now())
                    .count();
            if (theLeft <= 0) break;
            pollfd thePoll{itsSocket, POLLIN, 0};
            if (::poll(&thePoll, 1, static_cast<int>(theLeft)) <= 0) break;
            char theBuffer[256];
            const ssize_t theRead = ::recv(itsSocket, theBuffer, sizeof theBuffer, 0);
            if (theRead <= 0) {
                outClosed = true;
                break;
            }
            theData.append(theBuffer, static_cast<std::size_t>(theRead));
        }
        return theData;
    }

private:
    int itsSocket = -1;
    bool itsConnected = false;
};

// The preference file form the daemons read: one element per line.
inline std::string preferenceFile(const std::vector<std::pair<std::string, std::string>>& inEntries) {
    std::string theText;
    for (const auto& [theKey, theValue] : inEntries) theText += "<" + theKey + " value=\"" + theValue + "\" />\n";
    return theText;
}

inline std::uint32_t fileMode(const std::string& inPath) {
    struct stat theStat {};
    if (::stat(inPath.c_str(), &theStat) != 0) return 0xFFFFFFFFu;
    return theStat.st_mode & 07777;
}

}  // namespace qvtest
