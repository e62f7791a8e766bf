// The server-level DNS options write of the BIND 9 delegate end to end (edit, commit,
// named-checkconf, rndc reconfig) on a configuration of 100,000 zones in a 10 MB include, against
// named-checkconf and rndc reconfig alone on the same configuration and the same named, in one
// run. The difference is the agent's own share above the check and the reconfigure.

#include "tyBIND9BenchDelegate.h"
#include "support/qvNamedFixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

constexpr int kZones = 100000;
constexpr const char* kSecret = "c2V0LW9wdGlvbnMtYmVuY2gta2V5LXNlY3JldC0wMTIzNDU2Nzg5";

class BenchNamed {
public:
    BenchNamed() {
        char theTemplate[] = "/tmp/qv_set_options_bench_XXXXXX";
        itsDir = ::mkdtemp(theTemplate);
        itsPort = qvtest::findFreePort();
        do {
            itsControlPort = qvtest::findFreePort();
        } while (itsControlPort == itsPort);
        // A file per zone: zones sharing one file would each carry the list of all the others.
        std::filesystem::create_directories(itsDir + "/zones");
        {
            std::ofstream theZones(itsDir + "/zones.conf", std::ios::binary);
            for (int i = 0; i < kZones; ++i) {
                theZones << "zone \"zone" << i << ".bench-options.example\" {\n\ttype master;\n\tfile \"zones/db." << i
                         << "\";\n\tallow-transfer { 127.0.0.1; };\n};\n";
                std::ofstream(itsDir + "/zones/db." + std::to_string(i), std::ios::binary)
                    << "$TTL 300\n@ IN SOA ns hostmaster 1 3600 600 86400 300\n@ IN NS ns\nns IN A 127.0.0.1\n";
            }
        }
        std::ofstream(itsDir + "/named.conf", std::ios::binary)
            << "options {\n\tdirectory \"" << itsDir << "\";\n\tpid-file none;\n\tlisten-on port " << itsPort
            << " { 127.0.0.1; };\n\tlisten-on-v6 { none; };\n\trecursion no;\n\tnotify no;\n"
            << "\tdnssec-validation no;\n\tsession-keyfile \"" << itsDir << "/session.key\";\n"
            << "\tmanaged-keys-directory \"" << itsDir << "\";\n\tbindkeys-file \"" << itsDir << "/bind.keys\";\n};\n"
            << "key \"bench-key\" { algorithm hmac-sha256; secret \"" << kSecret << "\"; };\n"
            << "controls { inet 127.0.0.1 port " << itsControlPort
            << " allow { 127.0.0.1; } keys { \"bench-key\"; }; };\n"
            << "include \"" << itsDir << "/zones.conf\";\n";
        std::ofstream(itsDir + "/bind.keys", std::ios::binary);
        std::ofstream(itsDir + "/rndc.conf", std::ios::binary)
            << "key \"bench-key\" { algorithm hmac-sha256; secret \"" << kSecret << "\"; };\n"
            << "options { default-key \"bench-key\"; default-server 127.0.0.1; default-port " << itsControlPort
            << "; };\n";
        if (!itsNamed.start({"/usr/sbin/named", "-g", "-n", "2", "-c", itsDir + "/named.conf"}, itsDir + "/named.log"))
            throw std::runtime_error("named did not start");
        // Ready once the control channel answers: it opens after every zone has loaded.
        for (int i = 0; i < 1200; ++i) {
            if (std::system(rndcCommand("status").c_str()) == 0) return;
            if (!itsNamed.isRunning()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        throw std::runtime_error("named did not load the zones; see " + itsDir + "/named.log");
    }
    ~BenchNamed() {
        itsNamed.stop();
        std::filesystem::remove_all(itsDir);
    }
    std::string main() const { return itsDir + "/named.conf"; }
    std::string rndcCommand(const std::string& inCommand) const {
        return "/usr/sbin/rndc -c '" + itsDir + "/rndc.conf' " + inCommand + " > /dev/null 2>&1";
    }

private:
    std::string itsDir;
    std::uint16_t itsPort = 0;
    std::uint16_t itsControlPort = 0;
    qvtest::BackgroundProcess itsNamed;
};

BenchNamed& named() {
    static BenchNamed theNamed;
    return theNamed;
}

nlohmann::json entry(const std::string& inType, const std::string& inValue) {
    return {{"access", "allow"}, {"type", inType}, {"value", inValue}};
}

void BM_SetServerDNSOptions(benchmark::State& ioState) {
    tyBIND9BenchDelegate theDelegate(named().main());
    if (!theDelegate.initialize()) {
        ioState.SkipWithError("the first read failed");
        return;
    }
    // Two documents in turn, so that every write changes the file.
    const nlohmann::json theDocuments[2] = {
        {{"allowQuery", nlohmann::json::array({entry("ipaddress", "127.0.0.1"), entry("subnet", "10.0.0.0/8")})}},
        {{"allowQuery", nullptr}}};
    int theTurn = 0;
    for (auto _ : ioState) {
        try {
            benchmark::DoNotOptimize(theDelegate.setServerDNSOptions(theDocuments[theTurn++ % 2]));
        } catch (const std::exception& theError) {
            ioState.SkipWithError(theError.what());
            break;
        }
    }
    ioState.counters["zones"] = static_cast<double>(kZones);
}
BENCHMARK(BM_SetServerDNSOptions)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

void BM_NamedCheckconfAndRndcReconfig(benchmark::State& ioState) {
    const std::string theCheck = "/usr/bin/named-checkconf '" + named().main() + "' > /dev/null 2>&1";
    const std::string theReconfig = named().rndcCommand("reconfig");
    for (auto _ : ioState) {
        if (std::system(theCheck.c_str()) != 0) ioState.SkipWithError("named-checkconf failed");
        if (std::system(theReconfig.c_str()) != 0) ioState.SkipWithError("rndc reconfig failed");
    }
}
BENCHMARK(BM_NamedCheckconfAndRndcReconfig)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

}  // namespace
