// ConfigBackup of a configuration directory of 10,000 zone statements and zone files (tens of
// MB) through the secure endpoint, the connection handler, a response thread, the controller and
// the delegate base's tar run, beside "tar -cf" of the same directory alone. The ratio is printed
// after the table.

#include "commands/tyNResConfigBackupCommands.h"
#include "tyBenchDelegate.h"
#include "tyServerController.h"

#include "lib/net/qvBenchLoopback.h"
#include "server/qvServer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kZones = 10000;

// The work directory: the data path (its "backups" gets the archive) and the configuration.
const std::filesystem::path& workDirectory() {
    static const std::filesystem::path theDirectory = [] {
        std::string theTemplate = (std::filesystem::temp_directory_path() / "backup-bench-XXXXXX").string();
        if (!::mkdtemp(theTemplate.data())) throw std::runtime_error("mkdtemp failed");
        return std::filesystem::path(theTemplate);
    }();
    return theDirectory;
}

std::filesystem::path configDirectory() { return workDirectory() / "etc" / "bind"; }

// named.conf with one zone statement per zone, and each zone's file of a few dozen records.
void makeConfiguration() {
    std::filesystem::create_directories(configDirectory() / "zones");
    std::ofstream theConf(configDirectory() / "named.conf");
    theConf << "options { directory \"" << configDirectory().string() << "\"; };\n";
    for (int i = 0; i < kZones; ++i) {
        const std::string theZone = "zone" + std::to_string(i) + ".example";
        theConf << "zone \"" << theZone << "\" { type master; file \"zones/db." << theZone
                << "\"; allow-transfer { any; }; };\n";
        std::ofstream theFile(configDirectory() / "zones" / ("db." + theZone));
        theFile << "$TTL 3600\n@ IN SOA ns1." << theZone << ". hostmaster." << theZone << ". 1 3600 600 86400 300\n"
                << "@ IN NS ns1\nns1 IN A 192.0.2.1\n";
        for (int h = 0; h < 40; ++h) theFile << "host" << h << " IN A 198.51.100." << h << "\n";
    }
}

class BenchDaemon : public qvServer {
public:
    BenchDaemon() : qvServer(kDescription, 1337, 200) { itsDataPath = workDirectory().string(); }

private:
    static constexpr const char* kDescription[] = {"Tollenby DNS Server Controller", "Tollenby DNS Server Controller",
                                                   "dns_server_controller"};
};

// The delegate base's backups of the configuration directory, as the local BIND 9 server's.
class BackupDelegate : public tyBenchDelegate {
public:
    using tyBenchDelegate::tyBenchDelegate;
    std::string getConfigDirectory() override { return configDirectory().string(); }
};

std::uint32_t backupServer() {
    static const std::uint32_t theID = [] {
        tyServerController& theController = tyServerController::instance();
        theController.setDelegateCreator(2, [](const tyServerInfo& inInfo) -> std::unique_ptr<tyServerDelegate> {
            return std::make_unique<BackupDelegate>(inInfo);
        });
        tyServerInfo theInfo;
        theInfo.serverType = 2;
        theInfo.isLocal = 1;
        theController.addServer(theInfo);
        return theInfo.serverID;
    }();
    return theID;
}

// A ConfigBackup request for the server inServerID; its reply is the archive.
bool backup(qvbench::BenchClient& ioClient, std::uint32_t inServerID) {
    qvDynamicNetWriter theWriter;
    theWriter.writeUInt32(inServerID);
    return ioClient.request(tyNResConfigBackup::tyNResConfigBackup_type, qvbench::text(theWriter));
}

void BM_ConfigBackupThroughTheDaemon(benchmark::State& ioState) {
    static qvbench::BenchServer theServer(
        qvResponseFactory{{tyNResConfigBackup::tyNResConfigBackup_type, &tyNResConfigBackup::create}});
    qvbench::BenchClient theClient(theServer.port(), qvbench::anonymousLogin(), 60000, 600000);
    const std::uint32_t theID = backupServer();
    for (auto _ : ioState) {
        if (!backup(theClient, theID)) {
            ioState.SkipWithError("ConfigBackup failed");
            break;
        }
    }
    ioState.SetBytesProcessed(static_cast<std::int64_t>(ioState.iterations() * theClient.replySize()));
}

void BM_TarAlone(benchmark::State& ioState) {
    const std::string theArchive = (workDirectory() / "alone.tar").string();
    const std::string theCommand = "cd '" + configDirectory().parent_path().string() + "' && tar -cf '" + theArchive +
                                   "' -- bind";
    for (auto _ : ioState) {
        if (std::system(theCommand.c_str()) != 0) {
            ioState.SkipWithError("tar failed");
            break;
        }
    }
    ioState.SetBytesProcessed(static_cast<std::int64_t>(ioState.iterations() * std::filesystem::file_size(theArchive)));
}

BENCHMARK(BM_ConfigBackupThroughTheDaemon)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(5.0);
BENCHMARK(BM_TarAlone)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(5.0);

// Prints the time of a ConfigBackup over the time of tar alone.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& inRuns) override {
        ConsoleReporter::ReportRuns(inRuns);
        for (const Run& theRun : inRuns) {
            if (theRun.run_type == Run::RT_Aggregate) continue;
            const double theTime = theRun.GetAdjustedRealTime();
            if (theRun.benchmark_name().find("ConfigBackup") != std::string::npos)
                itsBackup = theTime;
            else
                itsTar = theTime;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (itsBackup > 0 && itsTar > 0)
            std::printf("ConfigBackup %.1f ms, tar -cf alone %.1f ms, ratio %.2f\n", itsBackup, itsTar,
                        itsBackup / itsTar);
    }

private:
    double itsBackup = 0;
    double itsTar = 0;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    makeConfiguration();
    BenchDaemon theDaemon;
    backupServer();
    RatioReporter theReporter;
    benchmark::RunSpecifiedBenchmarks(&theReporter);
    benchmark::Shutdown();
    std::filesystem::remove_all(workDirectory());
    return 0;
}
