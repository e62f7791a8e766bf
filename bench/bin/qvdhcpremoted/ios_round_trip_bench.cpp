// One command's round trip on the router session through sshd and the router stand-in: the
// delegate's session as it connects (TCP_NODELAY on), beside the same session with the option
// taken off its socket again (Nagle, as the session was before), in the same run; the ratios of
// the rates follow the table. A command is written in two pieces (its text, then the line end),
// so Nagle holds the second until the first is acknowledged. Two measures: the whole command
// as the delegate runs it (runCommand, which reads on until the output has been quiet for two
// polls of 100 ms), and the wire's part of it, from the command's writes (doSend) to the
// arrival of the prompt that ends its output.

#include "ios/rkIOSServerDelegate4.h"

#include "lib/qvBenchMain.h"
#include "support/qvSshdFixture.h"
#include "support/qvTestSupport.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <libssh/libssh.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The delegate with the socket of its session in view.
class SocketDelegate : public rkIOSServerDelegate4 {
public:
    using rkIOSServerDelegate4::rkIOSServerDelegate4;
    int socket() const { return itsSession != nullptr ? ssh_get_fd(itsSession) : -1; }
    // The command's writes, then reads until its output ends in the prompt; false on a failure.
    bool untilPrompt(const std::string& inCommand) {
        doSend(inCommand);
        std::string theOutput;
        char theBuffer[4096];
        while (theOutput.size() < 3 || theOutput.compare(theOutput.size() - 3, 3, "R1#") != 0) {
            const int theRead = ssh_channel_read_timeout(itsChannel, theBuffer, sizeof theBuffer, 0, 5000);
            if (theRead <= 0) return false;
            theOutput.append(theBuffer, static_cast<std::size_t>(theRead));
        }
        return true;
    }
};

struct Site {
    Site() {
        // The stand-in's own small router.
        std::string theError;
        if (!itsSshd.start(&theError)) throw std::runtime_error(theError);
        rkServerInfo theInfo;
        theInfo.itsName = "bench";
        theInfo.itsAddress = qvIPv6("127.0.0.1");
        theInfo.itsServerType = DHCPServerType::ciscoIOS;
        theInfo.itsConnectionTexts = {qvtest::SshdServer::kUser, qvtest::SshdServer::kPassword, "enable-pw", ""};
        rkIOSSessionSettings theSettings;
        theSettings.itsPort = itsSshd.port();
        theSettings.itsKnownHostsFile = itsSshd.writeKnownHosts(itsSshd.knownHostsLine());
        itsDelegate = std::make_unique<SocketDelegate>(theInfo, theSettings);
        if (!itsDelegate->initialize()) throw std::runtime_error("the delegate did not initialise");
    }
    qvtest::SshdServer itsSshd;
    std::unique_ptr<SocketDelegate> itsDelegate;
};

Site& site() {
    static Site theSite;
    return theSite;
}

// Sets the socket's TCP_NODELAY for the run and puts the delegate's own value back after it.
void roundTrips(benchmark::State& ioState, int inNoDelay) {
    SocketDelegate& theDelegate = *site().itsDelegate;
    const int theSocket = theDelegate.socket();
    int theOwn = 0;
    socklen_t theLength = sizeof theOwn;
    if (theSocket < 0 || ::getsockopt(theSocket, IPPROTO_TCP, TCP_NODELAY, &theOwn, &theLength) != 0 ||
        ::setsockopt(theSocket, IPPROTO_TCP, TCP_NODELAY, &inNoDelay, sizeof inNoDelay) != 0) {
        ioState.SkipWithError("no session socket");
        return;
    }
    for (auto _ : ioState) {
        const bool theOk = ioState.range(0) == 0 ? theDelegate.runCommand("terminal length 0", true).find("R1#") !=
                                                       std::string::npos
                                                 : theDelegate.untilPrompt("terminal length 0");
        if (!theOk) {
            ioState.SkipWithError("no prompt");
            break;
        }
    }
    ::setsockopt(theSocket, IPPROTO_TCP, TCP_NODELAY, &theOwn, sizeof theOwn);
    ioState.counters["session_nodelay"] = theOwn;
    ioState.SetItemsProcessed(ioState.iterations());
}

// Argument 0: the whole command (runCommand); 1: up to the prompt's arrival.
void BM_RoundTripNoDelay(benchmark::State& ioState) { roundTrips(ioState, 1); }
BENCHMARK(BM_RoundTripNoDelay)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(0)->Arg(1)->Iterations(50);

void BM_RoundTripNagle(benchmark::State& ioState) { roundTrips(ioState, 0); }
BENCHMARK(BM_RoundTripNagle)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(0)->Arg(1)->Iterations(50);

// The console table, then for each measure the NODELAY run beside the Nagle run.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& inRuns) override {
        ConsoleReporter::ReportRuns(inRuns);
        for (const Run& theRun : inRuns) {
            const std::string theName = theRun.benchmark_name();
            const bool thePrompt = theName.find("/1/") != std::string::npos;
            (theName.find("NoDelay") != std::string::npos ? itsNoDelay : itsNagle)[thePrompt] =
                theRun.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const bool thePrompt : {false, true}) {
            if (!itsNoDelay.count(thePrompt) || !itsNagle.count(thePrompt) || itsNoDelay[thePrompt] == 0) continue;
            std::printf("%s: TCP_NODELAY %.2f ms, Nagle %.2f ms, ratio Nagle / NODELAY %.2f\n",
                        thePrompt ? "up to the prompt" : "whole command   ", itsNoDelay[thePrompt], itsNagle[thePrompt],
                        itsNagle[thePrompt] / itsNoDelay[thePrompt]);
        }
    }

private:
    std::map<bool, double> itsNoDelay;
    std::map<bool, double> itsNagle;
};

}  // namespace

int main(int argc, char** argv) {
    return qvbench::runBenchmarks<Reporter>(argc, argv, [] { site(); });
}
