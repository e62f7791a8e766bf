#pragma once
// What the Kea benchmarks share: the addresses of their generated sites (subnet n is
// 10.<n/256>.<n%256>.0/24), and kea-dhcp4 -t of a document the configuration code rendered, Kea's
// own judgement timed beside the benchmarks of the code that wrote it.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace rkkeabench {

inline std::string subnetText(int inIndex) { return fmt::format("10.{}.{}.0/24", inIndex / 256, inIndex % 256); }
inline std::string address(int inIndex, int inHost) {
    return fmt::format("10.{}.{}.{}", inIndex / 256, inIndex % 256, inHost);
}
inline std::string mac(int inIndex, int inHost) {
    return fmt::format("0a:{:02x}:{:02x}:{:02x}:00:{:02x}", inIndex >> 16 & 255, inIndex >> 8 & 255, inIndex & 255, inHost);
}

// The site's subnet4: inSubnets subnets, each with a pool of hosts 50-99 and reservations of
// hosts 1 to inReservations.
inline nlohmann::json reservedSubnets(int inSubnets, int inReservations) {
    nlohmann::json theSubnets = nlohmann::json::array();
    for (int i = 0; i < inSubnets; ++i) {
        nlohmann::json theReservations = nlohmann::json::array();
        for (int h = 1; h <= inReservations; ++h)
            theReservations.push_back({{"hw-address", mac(i, h)}, {"ip-address", address(i, h)},
                                       {"hostname", fmt::format("host-{}-{}", i, h)}});
        theSubnets.push_back({{"id", i + 1},
                              {"subnet", subnetText(i)},
                              {"pools", {{{"pool", address(i, 50) + "-" + address(i, 99)}}}},
                              {"reservations", std::move(theReservations)}});
    }
    return theSubnets;
}

// Writes inDocument to a new file made from inTemplate (a mkstemp template; the file goes at
// exit) and has kea-dhcp4 check it once per iteration.
inline void checkWithKeaDhcp4(benchmark::State& ioState, const std::string& inDocument, const char* inTemplate) {
    struct Files {
        ~Files() {
            for (const std::string& thePath : paths) std::remove(thePath.c_str());
        }
        std::vector<std::string> paths;
    };
    static Files theFiles;
    std::string thePath = inTemplate;
    const int theFile = ::mkstemp(thePath.data());
    if (theFile < 0) {
        ioState.SkipWithError("mkstemp failed");
        return;
    }
    ::close(theFile);
    theFiles.paths.push_back(thePath);
    std::ofstream(thePath) << inDocument;
    const std::string theCommand = fmt::format("kea-dhcp4 -t {} > /dev/null 2>&1", thePath);
    for (auto _ : ioState) {
        if (std::system(theCommand.c_str()) != 0) ioState.SkipWithError("kea-dhcp4 -t refused the document");
    }
}

}  // namespace rkkeabench
