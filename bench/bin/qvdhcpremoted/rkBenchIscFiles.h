#pragma once
// What the ISC benchmarks make their files with: the paths of a configuration, a lease file and
// a restart script that passes, and the first three parts of the n-th subnet of /24 networks.

#include <string>

namespace rkbench {

struct IscFiles {
    std::string itsConf;
    std::string itsLeases;
    std::string itsScript;
};

// "10.a.b" for "subnet 10.a.b.0 netmask 255.255.255.0".
inline std::string subnetText(unsigned inIndex) {
    return "10." + std::to_string(inIndex / 256) + "." + std::to_string(inIndex % 256);
}

}  // namespace rkbench
