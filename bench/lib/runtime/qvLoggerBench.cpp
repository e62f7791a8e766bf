// Records per second through the logging calls into the log file sink at level 7, from one
// thread and from many (every record passes the one log mutex).

#include "foundation/qvLog.h"
#include "runtime/qvLogger.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A log file in a fresh directory, the console out of the way, removed at exit.
class BenchLogFile {
public:
    BenchLogFile() {
        std::string theTemplate = (std::filesystem::temp_directory_path() / "qvLoggerBench.XXXXXX").string();
        if (::mkdtemp(theTemplate.data()) == nullptr) std::abort();
        itsDirectory = theTemplate;
        // The file destination writes to the console as well; only the file is measured.
        const int theNull = ::open("/dev/null", O_WRONLY);
        ::dup2(theNull, 2);
        ::close(theNull);
        setLogDirectory(itsDirectory);
        setLogLevel(7);
        setLogFile("qvLoggerBench", "bench");
    }
    ~BenchLogFile() {
        setLogDestination("qvLoggerBench", 0);
        std::error_code theError;
        std::filesystem::remove_all(itsDirectory, theError);
    }
    static BenchLogFile& instance() {
        static BenchLogFile theFile;
        return theFile;
    }

private:
    std::string itsDirectory;
};

void BM_LogTextToFile(benchmark::State& ioState) {
    BenchLogFile::instance();
    const std::string theText = "Request from [192.0.2.17]. GetZoneIncrement executed in 3 msec.";
    for (auto _ : ioState) logText(7, theText);
    ioState.SetItemsProcessed(ioState.iterations());
}
BENCHMARK(BM_LogTextToFile)->Threads(1)->Threads(8)->UseRealTime();

// A level-4 record is flushed at once, as every record up to level 5 is.
void BM_FlushedRecordToFile(benchmark::State& ioState) {
    BenchLogFile::instance();
    const std::string theText = "Request from [192.0.2.17]. GetZoneIncrement executed in 3 msec.";
    for (auto _ : ioState) logText(4, theText);
    ioState.SetItemsProcessed(ioState.iterations());
}
BENCHMARK(BM_FlushedRecordToFile)->Threads(1)->Threads(8)->UseRealTime();

void BM_LogPrintfToFile(benchmark::State& ioState) {
    BenchLogFile::instance();
    int theCount = 0;
    for (auto _ : ioState) logPrintf(7, "Request from [%s]. %s executed in %i msec.", "192.0.2.17", "GetZone", ++theCount);
    ioState.SetItemsProcessed(ioState.iterations());
}
BENCHMARK(BM_LogPrintfToFile)->Threads(1)->Threads(8)->UseRealTime();

void BM_FilteredRecord(benchmark::State& ioState) {
    BenchLogFile::instance();
    setLogLevel(3);
    for (auto _ : ioState) {
        if (!logLevelFiltered(7)) logText(7, "never written");
    }
    setLogLevel(7);
    ioState.SetItemsProcessed(ioState.iterations());
}
BENCHMARK(BM_FilteredRecord);

}  // namespace
