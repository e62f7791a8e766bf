// What a command and a login cost the daemon, beside a plain Python thread-per-connection server
// of the same protocol (connection_standin.py) in the same run. The real qvupdaterd (qvremoted
// when not run as root; QV_BENCH_DAEMON names another of the three) serves on loopback from a
// temporary data directory; the C++ client of the net benchmarks talks to both:
//   RoundTripCPU      the server's CPU (user + system, from /proc) per TestConnection round trip
//                     of 64 bytes on one connection;
//   RoundTrips        round trips per second over 16 connections at once, one thread each, with
//                     the server's and this client's CPU per round trip beside it;
//   Echo              the time of one TestConnection echo of 29000, 31000, 60000 and 200000 bytes
//                     (replies of one, two and seven chunks) on one connection;
//   LoginCPU          the server's CPU per login (the encrypted hello, Connect, Login, close),
//                     one client at a time and 16 at once.
// After the table: the CPU per round trip of both, the rates, and for logins the ratio of the
// cost under 16 clients to the lone cost for both servers and the daemon's ratio over the
// stand-in's.

#include "lib/net/qvBenchLoopback.h"
#include "lib/qvBenchMain.h"
#include "lib/server/qvDaemonTestSupport.h"
#include "runtime/qvOperation.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace {

using qvbench::BenchClient;

// The CPU time a process has used, in microseconds.
double cpuMicroseconds(pid_t inPid) {
    std::ifstream theFile("/proc/" + std::to_string(inPid) + "/stat");
    std::string theText((std::istreambuf_iterator<char>(theFile)), std::istreambuf_iterator<char>());
    const auto theClose = theText.rfind(')');
    if (theClose == std::string::npos) return 0;
    std::istringstream theFields(theText.substr(theClose + 2));
    std::string theField;
    unsigned long long theUser = 0;
    unsigned long long theSystem = 0;
    // Fields 3 to 13 precede utime (14) and stime (15).
    for (int i = 3; i <= 13; ++i) theFields >> theField;
    theFields >> theUser >> theSystem;
    return static_cast<double>(theUser + theSystem) * 1e6 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

class Servers {
public:
    Servers() {
        const std::string theData = itsDir.file("data");
        std::filesystem::create_directories(theData);
        std::filesystem::create_directories(itsDir.file("root"));
        qvtest::writeFile(theData + "/preferences.cfg", qvtest::preferenceFile({{"MaxCurrentConnections", "200"}}));
        const char* theChosen = std::getenv("QV_BENCH_DAEMON");
        const std::string theProgram = theChosen && *theChosen ? theChosen
                                       : ::geteuid() == 0      ? "qvupdaterd"
                                                               : "qvremoted";
        itsDaemonPort = qvtest::freePort();
        itsDaemon = std::make_unique<qvtest::ChildProcess>(
            qvtest::daemonBinary(theProgram),
            std::vector<std::string>{"-f", "-4", "-d", theData, "-p", std::to_string(itsDaemonPort)}, itsDir.str(),
            std::map<std::string, std::string>{{"VELMORA_DATA_ROOT", itsDir.file("root")}});
        if (!itsDaemon->waitForErr("Listening started on port [" + std::to_string(itsDaemonPort) + "]."))
            throw std::runtime_error(theProgram + " did not start: " + itsDaemon->err());
        itsStandin = std::make_unique<qvtest::ChildProcess>(
            "/usr/bin/python3", std::vector<std::string>{std::string(QV_SOURCE_DIR) + "/bench/lib/server/connection_standin.py"},
            itsDir.str());
        if (!qvtest::waitUntil([&] { return itsStandin->out().find('\n') != std::string::npos; }, 30000))
            throw std::runtime_error("the stand-in did not start: " + itsStandin->err());
        itsStandinPort = static_cast<std::uint16_t>(std::stoi(itsStandin->out()));
        // The first login claims the daemon; every later one presents the same fingerprint.
        BenchClient theClaim(itsDaemonPort);
    }

    std::uint16_t port(bool inDaemon) const { return inDaemon ? itsDaemonPort : itsStandinPort; }
    pid_t pid(bool inDaemon) const { return inDaemon ? itsDaemon->pid() : itsStandin->pid(); }

private:
    qvtest::TempDir itsDir;
    std::uint16_t itsDaemonPort = 0;
    std::uint16_t itsStandinPort = 0;
    std::unique_ptr<qvtest::ChildProcess> itsDaemon;
    std::unique_ptr<qvtest::ChildProcess> itsStandin;
};

Servers& servers() {
    static Servers theServers;
    return theServers;
}

// The server's CPU over one benchmark run, taken by its first thread around the timed loop
// (whose start and end every thread passes together); the client's own beside it.
struct CpuWindow {
    double itsStart = 0;
    double itsClientStart = 0;
    std::atomic<std::uint64_t> itsCount{0};
};

// Each client thread as a thread of our own. A thread that is none waits on the main thread's
// nudge pipe, which all of them would share: sixteen threads emptying and polling one pipe
// measure the pipe's lock, not the server.
// The benchmark's first thread is the process's main thread, which has a pipe of its own.
class ClientThread {
public:
    explicit ClientThread(int inIndex) {
        if (!pthread_equal(qvThread::getCurrentThread()->getThreadId(), currentThreadId()))
            itsIdentity.emplace("BenchClient " + std::to_string(inIndex));
    }

private:
    std::optional<qv::OperationThread> itsIdentity;
};

void BM_RoundTripCPU(benchmark::State& ioState, bool inDaemon) {
    const pid_t thePid = servers().pid(inDaemon);
    BenchClient theClient(servers().port(inDaemon));
    theClient.echo();
    const double theStart = cpuMicroseconds(thePid);
    for (auto _ : ioState) {
        if (!theClient.echo()) {
            ioState.SkipWithError("round trip failed");
            break;
        }
    }
    ioState.counters["server_cpu_us"] = (cpuMicroseconds(thePid) - theStart) / static_cast<double>(ioState.iterations());
}
BENCHMARK_CAPTURE(BM_RoundTripCPU, daemon, true)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_RoundTripCPU, standin, false)->UseRealTime()->MinTime(3.0);

CpuWindow gRoundTripWindow;

void BM_RoundTrips(benchmark::State& ioState, bool inDaemon) {
    const ClientThread theThread(ioState.thread_index());
    const pid_t thePid = servers().pid(inDaemon);
    BenchClient theClient(servers().port(inDaemon));
    theClient.echo();
    bool theFirst = ioState.thread_index() == 0;
    for (auto _ : ioState) {
        // Taken once every thread is in the loop: the other connections' hellos are no round
        // trips.
        if (theFirst) {
            gRoundTripWindow.itsStart = cpuMicroseconds(thePid);
            gRoundTripWindow.itsClientStart = cpuMicroseconds(::getpid());
            theFirst = false;
        }
        if (!theClient.echo()) {
            ioState.SkipWithError("round trip failed");
            break;
        }
    }
    ioState.SetItemsProcessed(ioState.iterations());
    if (ioState.thread_index() == 0) {
        // Read at once, before the connections close: every thread has run as many round trips
        // as this one when the loop ends.
        const double theTrips =
            std::max(1.0, static_cast<double>(ioState.iterations()) * static_cast<double>(ioState.threads()));
        ioState.counters["server_cpu_us"] = (cpuMicroseconds(thePid) - gRoundTripWindow.itsStart) / theTrips;
        ioState.counters["client_cpu_us"] =
            (cpuMicroseconds(::getpid()) - gRoundTripWindow.itsClientStart) / theTrips;
    }
}
BENCHMARK_CAPTURE(BM_RoundTrips, daemon, true)->UseRealTime()->Threads(16)->MinTime(3.0);
BENCHMARK_CAPTURE(BM_RoundTrips, standin, false)->UseRealTime()->Threads(16)->MinTime(3.0);

// One TestConnection echo of the argument's size per iteration, on one connection: a reply of
// one chunk (29000 bytes), of two (31000 and 60000) and of seven (200000). A reply of several
// chunks must not wait for the client's delayed acknowledgement.
void BM_Echo(benchmark::State& ioState, bool inDaemon) {
    BenchClient theClient(servers().port(inDaemon));
    qvDynamicNetWriter theWriter;
    theWriter.writeBool(true);
    theWriter.writeBlob(std::string(static_cast<std::size_t>(ioState.range(0)), 'x'));
    const std::string theBody = qvbench::text(theWriter);
    std::string theReply;
    if (!theClient.request(qvNResTestConnection::kType, theBody, &theReply) ||
        theReply.size() < static_cast<std::size_t>(ioState.range(0))) {
        ioState.SkipWithError("echo failed");
        return;
    }
    for (auto _ : ioState) {
        if (!theClient.request(qvNResTestConnection::kType, theBody)) {
            ioState.SkipWithError("round trip failed");
            break;
        }
    }
}
BENCHMARK_CAPTURE(BM_Echo, daemon, true)->Arg(29000)->Arg(31000)->Arg(60000)->Arg(200000)->UseRealTime()->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Echo, standin, false)
    ->Arg(29000)
    ->Arg(31000)
    ->Arg(60000)
    ->Arg(200000)
    ->UseRealTime()
    ->MinTime(1.0);

CpuWindow gLoginWindow;

void BM_LoginCPU(benchmark::State& ioState, bool inDaemon) {
    const pid_t thePid = servers().pid(inDaemon);
    if (ioState.thread_index() == 0) {
        gLoginWindow.itsCount = 0;
        gLoginWindow.itsStart = cpuMicroseconds(thePid);
    }
    for (auto _ : ioState) {
        try {
            BenchClient theClient(servers().port(inDaemon), qvbench::anonymousLogin(), 30000, 30000, true);
        } catch (const std::exception& e) {
            ioState.SkipWithError(e.what());
            break;
        }
        ++gLoginWindow.itsCount;
    }
    if (ioState.thread_index() == 0) {
        // A connection's end is the server's work too: it is given a moment to finish.
        ::usleep(200000);
        ioState.counters["server_cpu_us"] =
            (cpuMicroseconds(thePid) - gLoginWindow.itsStart) / static_cast<double>(gLoginWindow.itsCount.load());
    }
}
BENCHMARK_CAPTURE(BM_LoginCPU, daemon, true)->UseRealTime()->Threads(1)->Threads(16)->MinTime(3.0);
BENCHMARK_CAPTURE(BM_LoginCPU, standin, false)->UseRealTime()->Threads(1)->Threads(16)->MinTime(3.0);

// Prints the table as usual, then the figures of both servers side by side.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& inRuns) override {
        ConsoleReporter::ReportRuns(inRuns);
        for (const Run& theRun : inRuns) {
            const std::string theName = theRun.benchmark_name();
            const bool theDaemon = theName.find("daemon") != std::string::npos;
            const auto theCpu = theRun.counters.find("server_cpu_us");
            if (theName.rfind("BM_RoundTripCPU", 0) == 0 && theCpu != theRun.counters.end())
                itsRoundTripCpu[theDaemon] = theCpu->second.value;
            if (theName.rfind("BM_RoundTrips", 0) == 0) {
                const auto theRate = theRun.counters.find("items_per_second");
                if (theRate != theRun.counters.end()) itsRate[theDaemon] = theRate->second.value;
                if (theCpu != theRun.counters.end()) itsLoadedCpu[theDaemon] = theCpu->second.value;
                const auto theClient = theRun.counters.find("client_cpu_us");
                if (theClient != theRun.counters.end()) itsClientCpu[theDaemon] = theClient->second.value;
            }
            if (theName.rfind("BM_LoginCPU", 0) == 0 && theCpu != theRun.counters.end())
                itsLoginCpu[{theDaemon, static_cast<int>(theRun.threads)}] = theCpu->second.value;
            if (theName.rfind("BM_Echo", 0) == 0 && theRun.iterations > 0) {
                // "BM_Echo/daemon/29000/...": the size follows the server's name.
                const std::size_t theStart = theName.find('/', std::string("BM_Echo/").size()) + 1;
                const int theSize = std::atoi(theName.c_str() + theStart);
                itsEchoMs[{theDaemon, theSize}] = theRun.GetAdjustedRealTime() /
                                                  benchmark::GetTimeUnitMultiplier(theRun.time_unit) * 1000.0;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nserver CPU per round trip: daemon %.1f us, stand-in %.1f us, ratio %.2f\n", itsRoundTripCpu[true],
                    itsRoundTripCpu[false], ratio(itsRoundTripCpu[true], itsRoundTripCpu[false]));
        std::printf("round trips/s over 16 connections: daemon %.0f, stand-in %.0f, ratio %.2f\n", itsRate[true],
                    itsRate[false], ratio(itsRate[true], itsRate[false]));
        std::printf("CPU per round trip over 16 connections: daemon %.1f us (client %.1f us), stand-in %.1f us "
                    "(client %.1f us)\n",
                    itsLoadedCpu[true], itsClientCpu[true], itsLoadedCpu[false], itsClientCpu[false]);
        const double theDaemon = ratio(itsLoginCpu[{true, 16}], itsLoginCpu[{true, 1}]);
        const double theStandin = ratio(itsLoginCpu[{false, 16}], itsLoginCpu[{false, 1}]);
        std::printf("server CPU per login, 16 clients / 1 client: daemon %.0f / %.0f us = %.2f, stand-in %.0f / %.0f us = "
                    "%.2f; daemon's ratio over the stand-in's %.2f\n",
                    itsLoginCpu[{true, 16}], itsLoginCpu[{true, 1}], theDaemon, itsLoginCpu[{false, 16}],
                    itsLoginCpu[{false, 1}], theStandin, ratio(theDaemon, theStandin));
        // A reply of several chunks is within 3 ms plus twice the one-chunk figure.
        const double theLimit = 3.0 + 2.0 * itsEchoMs[{true, 29000}];
        for (const int theSize : {29000, 31000, 60000, 200000})
            std::printf("echo of %d bytes: daemon %.2f ms, stand-in %.2f ms, ratio %.2f%s\n", theSize,
                        itsEchoMs[{true, theSize}], itsEchoMs[{false, theSize}],
                        ratio(itsEchoMs[{true, theSize}], itsEchoMs[{false, theSize}]),
                        theSize == 29000 ? ""
                        : itsEchoMs[{true, theSize}] <= theLimit ? " (within 3 ms + 2 x 29000's)"
                                                                  : " (PAST 3 ms + 2 x 29000's)");
    }

private:
    static double ratio(double inA, double inB) { return inB > 0 ? inA / inB : 0; }

    std::map<bool, double> itsRoundTripCpu;
    std::map<bool, double> itsRate;
    std::map<bool, double> itsLoadedCpu;
    std::map<bool, double> itsClientCpu;
    std::map<std::pair<bool, int>, double> itsLoginCpu;
    std::map<std::pair<bool, int>, double> itsEchoMs;
};

}  // namespace

int main(int argc, char** argv) {
    return qvbench::runBenchmarks<RatioReporter>(argc, argv, [] { servers(); });
}
