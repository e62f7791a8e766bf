// ConfigBackup of a configuration directory of 10,000 zone statements and zone files (tens of
// MB) through the secure endpoint, the connection handler, a response thread, the controller and
// the delegate base's tar run, beside "tar -cf" of the same directory alone. The ratio is printed
// after the table.

#include "commands/tyNResConfigBackupCommands.h"
#include "tyServerController.h"

#include "net/qvNetObjectHandler.h"
#include "net/qvNetObjectHeader.h"
#include "net/qvNetPacketLayer.h"
#include "net/qvNetWriter.h"
#include "net/qvSecureTCPEndpoint.h"
#include "runtime/qvEvent.h"
#include "server/qvServer.h"

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kZones = 10000;

const bool kMainRegistered = (qvThread::registerMainThread(), true);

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

class BenchLogin : public qvNetResponse {
public:
    std::uint16_t getType() const override { return 1; }
    bool requiresLogin() const override { return false; }
    std::uint16_t readFromNet(qvNetReader&) override {
        if (auto* theHandler = dynamic_cast<qvNetObjectHandler*>(getHandler())) theHandler->setLoggedIn(true);
        return 0;
    }
};

qvNetResponse* makeLogin(std::uint16_t) { return new BenchLogin; }

class Acceptor : public qvThread {
public:
    explicit Acceptor(std::function<void()> inBody) : qvThread(nullptr), itsBody(std::move(inBody)) {}
    ~Acceptor() override { stopAndJoin(0); }

protected:
    void run() override { itsBody(); }

private:
    std::function<void()> itsBody;
};

class BenchServer {
public:
    BenchServer() : itsListener(&itsStop, -1, true) {
        itsFactory = {{1, &makeLogin}, {tyNResConfigBackup::tyNResConfigBackup_type, &tyNResConfigBackup::create}};
        itsListener.setAddressFamily(qvSecureTCPEndpoint::kFamilyIPv4);
        if (itsListener.startListen(0, qvIPv6("127.0.0.1")) != 0) throw std::runtime_error("listen failed");
        sockaddr_in theAddress{};
        socklen_t theLength = sizeof theAddress;
        ::getsockname(itsListener.getListenSockets().at(0), reinterpret_cast<sockaddr*>(&theAddress), &theLength);
        itsPort = ntohs(theAddress.sin_port);
        itsAcceptor = std::make_unique<Acceptor>([this] {
            while (!itsStop.isSet()) {
                qvSecureTCPEndpoint* theConnection = itsListener.acceptConnection();
                if (!theConnection) continue;
                auto theHandler = std::make_unique<qvNetObjectHandler>(nullptr, theConnection, true, 30000);
                theHandler->setResponseFactory(itsFactory);
                theHandler->start();
                std::lock_guard<std::mutex> theLock(itsMutex);
                itsHandlers.push_back(std::move(theHandler));
            }
        });
        itsAcceptor->start();
    }
    ~BenchServer() {
        itsStop.set();
        itsAcceptor->stopAndJoin(0);
        for (auto& theHandler : itsHandlers) theHandler->stopAndJoin(0);
    }
    std::uint16_t port() const { return itsPort; }

private:
    qvSingleEvent itsStop;
    qvSecureTCPEndpoint itsListener;
    qvResponseFactory itsFactory;
    std::uint16_t itsPort = 0;
    std::unique_ptr<Acceptor> itsAcceptor;
    std::mutex itsMutex;
    std::vector<std::unique_ptr<qvNetObjectHandler>> itsHandlers;
};

// One connection: the hello, a login, then ConfigBackup requests; a reply is read to its last
// chunk and its size kept.
class BenchClient {
public:
    explicit BenchClient(std::uint16_t inPort) {
        auto* theEndpoint = new qvSecureTCPEndpoint(nullptr, 60000, false);
        if (theEndpoint->connect(qvIPv6("127.0.0.1"), inPort) != 0) {
            delete theEndpoint;
            throw std::runtime_error("connect failed");
        }
        itsLayer = std::make_unique<qvNetPacketLayer>(theEndpoint, false);
        request(1, std::string(3, '\0') + std::string(8, '\0'));
    }

    bool request(std::uint16_t inType, const std::string& inBody) {
        const std::uint16_t theId = static_cast<std::uint16_t>(itsNextId++ % 65534 + 1);
        qvNetObjectHeader theHeader;
        theHeader.refId = theId;
        theHeader.type = inType;
        theHeader.status = qvNetObjectHeader::kRequest | qvNetObjectHeader::kNew | qvNetObjectHeader::kLast;
        itsSend.grow(static_cast<std::uint32_t>(inBody.size()) + 10);
        const std::uint32_t theLength = theHeader.write(itsSend.payload());
        std::memcpy(itsSend.payload() + theLength, inBody.data(), inBody.size());
        if (itsLayer->writeFrame(itsSend, theLength + static_cast<std::uint32_t>(inBody.size())) != 0) return false;
        itsReplySize = 0;
        for (;;) {
            std::uint32_t theSize = 0;
            if (itsLayer->readFrame(itsReceive, theSize, 600000) != 0) return false;
            qvNetObjectHeader theReply;
            const std::uint32_t theHeaderSize = qvNetObjectHeader::read(itsReceive.payload(), theSize, theReply);
            if (theHeaderSize == 0) return false;
            if (theReply.refId != theId) continue;
            itsReplySize += theSize - theHeaderSize;
            if (theReply.status & qvNetObjectHeader::kLast) return theReply.error == 0;
        }
    }
    bool backup(std::uint32_t inServerID) {
        qvDynamicNetWriter theWriter;
        theWriter.writeUInt32(inServerID);
        return request(tyNResConfigBackup::tyNResConfigBackup_type,
                       std::string(reinterpret_cast<const char*>(theWriter.data()), theWriter.length()));
    }
    std::uint64_t replySize() const { return itsReplySize; }

private:
    std::unique_ptr<qvNetPacketLayer> itsLayer;
    qvNetPacketBuffer itsSend{30010};
    qvNetPacketBuffer itsReceive{30010};
    std::uint32_t itsNextId = 0;
    std::uint64_t itsReplySize = 0;
};

// The delegate base's backups of the configuration directory, as the local BIND 9 server's.
class BackupDelegate : public tyServerDelegate {
public:
    using tyServerDelegate::tyServerDelegate;
    bool initialize() override { return true; }
    bool readConfiguration(qvEvent*) override { return true; }
    std::string getConfigDirectory() override { return configDirectory().string(); }
    void getServerStatus(qvProperties&) override {}
    void getServerOptions(qvProperties&) override {}
    void setServerOptions(const qvProperties&, bool) override {}
    void reloadServer(bool) override {}
    void reloadZone(const std::string&, const std::string&) override {}
    void deleteZone(const qvZoneIdentifier&) override {}
    void enableZone(const std::string&, const std::string&, bool) override {}
    void getZoneOptions(const std::string&, const std::string&, qvProperties&) override {}
    void setZoneOptions(const std::string&, const std::string&, const qvProperties&, bool) override {}
    void adjustZoneTransfer(const std::string&, const std::string&, bool&) override {}
    void writeZoneFile(const tyZonePtr&, const qvRecordCollection&, bool) override {}
    void addDynamicRecord(const tyZonePtr&, const qvResourceRecord&) override {}
    void deleteDynamicRecord(const tyZonePtr&, const qvResourceRecord&) override {}
    void modifyDynamicRecord(const tyZonePtr&, const qvResourceRecord&, const qvResourceRecord&) override {}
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

void BM_ConfigBackupThroughTheDaemon(benchmark::State& ioState) {
    static BenchServer theServer;
    BenchClient theClient(theServer.port());
    const std::uint32_t theID = backupServer();
    for (auto _ : ioState) {
        if (!theClient.backup(theID)) {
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
