#pragma once
// What the ISC benchmarks make their files with: the paths of a configuration, a lease file and
// a restart script that passes, the delegate on them, and the first three parts of the n-th
// subnet of /24 networks.

#include "isc/rkISCDHCPServerDelegate4.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <sys/stat.h>

namespace rkbench {

struct IscFiles {
    std::string itsConf;
    std::string itsLeases;
    std::string itsScript;

    // "dhcpd.conf", "dhcpd.leases" and "restart.sh" in the directory, none of them written yet.
    static IscFiles in(const std::filesystem::path& inDirectory) {
        return {(inDirectory / "dhcpd.conf").string(), (inDirectory / "dhcpd.leases").string(),
                (inDirectory / "restart.sh").string()};
    }
    // The script that passes: the delegate's own share of a write, without dhcpd's test.
    void writeScript() const {
        std::ofstream(itsScript) << "#!/bin/sh\nexit 0\n";
        ::chmod(itsScript.c_str(), 0755);
    }
};

// The delegate of an ISC DHCP server on the files.
inline std::unique_ptr<rkISCDHCPServerDelegate4> makeIscDelegate(const IscFiles& inFiles, const std::string& inName = {}) {
    rkServerInfo theInfo;
    theInfo.itsServerType = DHCPServerType::iscDHCP;
    theInfo.itsName = inName;
    auto theDelegate = std::make_unique<rkISCDHCPServerDelegate4>(theInfo);
    theDelegate->itsConfigFileName = inFiles.itsConf;
    theDelegate->itsLeaseFileName = inFiles.itsLeases;
    theDelegate->itsRestartScriptName = inFiles.itsScript;
    return theDelegate;
}

// "10.a.b" for "subnet 10.a.b.0 netmask 255.255.255.0".
inline std::string subnetText(unsigned inIndex) {
    return "10." + std::to_string(inIndex / 256) + "." + std::to_string(inIndex % 256);
}

}  // namespace rkbench
