#pragma once
// A qvdhcpremoted started for a test: it counts as started once it listens, stops on SIGTERM, and
// its log outlives it so a test can read what it wrote on the way down.

#include "lib/server/qvDaemonTestSupport.h"
#include "support/qvDhcpSession.h"

#include <csignal>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rktest {

class DaemonProcess {
public:
    DaemonProcess() = default;
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;
    ~DaemonProcess() {
        if (itsProcess) stop();
    }
    // Whether the daemon listened on inPort within the limit.
    bool start(const std::string& inProgram, const std::vector<std::string>& inArguments, const std::string& inDir,
               const std::map<std::string, std::string>& inEnvironment, std::uint16_t inPort) {
        itsProcess = std::make_unique<qvtest::ChildProcess>(inProgram, inArguments, inDir, inEnvironment);
        return itsProcess->waitForErr(qvtest::dhcpListeningLine(inPort), 20000);
    }
    // The exit code; -1 when it was not running.
    int stop() {
        if (!itsProcess) return -1;
        itsProcess->signal(SIGTERM);
        const int theCode = itsProcess->waitExit(20000);
        itsLog = itsProcess->err();
        itsProcess.reset();
        return theCode;
    }
    std::string log() const { return itsProcess ? itsProcess->err() : itsLog; }

private:
    std::unique_ptr<qvtest::ChildProcess> itsProcess;
    std::string itsLog;
};

}  // namespace rktest
