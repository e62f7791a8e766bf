#pragma once
// The BIND 9 delegate as the benchmarks drive it: a local server named "bench", reading the
// benchmark's own generated configuration rather than the system's.

#include "bind/tyBIND9Delegate.h"

#include <string>

inline tyServerInfo tyBIND9BenchInfo() {
    tyServerInfo theInfo;
    theInfo.serverType = 2;
    theInfo.isLocal = 1;
    theInfo.name = "bench";
    return theInfo;
}

class tyBIND9BenchDelegate : public ty::BIND9Delegate {
public:
    explicit tyBIND9BenchDelegate(const std::string& inConfig) : BIND9Delegate(tyBIND9BenchInfo()), itsConfigFile(inConfig) {}

protected:
    DaemonOptions daemonOptions() const override { return {itsConfigFile, std::string(), std::string()}; }

private:
    std::string itsConfigFile;
};
