#include "support/qvDhcpdFixture.h"

#include "support/qvTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace qvtest {

namespace {
constexpr const char* kScript = R"SCRIPT(#!/bin/sh
# The test's restart script: records each call, tests with dhcpd -t, drives dhcpd on the files here.
D=$(cd "$(dirname "$0")" && pwd)
echo "${1:-restart} $(date +%s.%N)" >> "$D/calls.log"
CONF="$D/dhcpd.conf"; LEASES="$D/dhcpd.leases"; PIDF="$D/dhcpd.pid"
[ -f "$D/config.path" ] && CONF=$(cat "$D/config.path")
inns() { if [ -f "$D/netns.pid" ]; then nsenter --net=/proc/$(cat "$D/netns.pid")/ns/net "$@"; else "$@"; fi; }
running() { [ -f "$PIDF" ] && kill -0 "$(cat "$PIDF")" 2>/dev/null; }
start() { touch "$LEASES"; inns /usr/sbin/dhcpd -4 -cf "$CONF" -lf "$LEASES" -pf "$PIDF" qv0 >>"$D/dhcpd.log" 2>&1; }
stop() {
  if running; then
    P=$(cat "$PIDF"); kill "$P"
    for i in $(seq 50); do kill -0 "$P" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -f "$PIDF"
}
case "$1" in
  -config)
    [ -f "$D/config.sleep" ] && sleep "$(cat "$D/config.sleep")"
    [ -f "$D/config.run" ] && sh -c "$(cat "$D/config.run")"
    exec /usr/sbin/dhcpd -t -cf "$CONF" ;;
  status) [ -f "$D/status.code" ] && exit "$(cat "$D/status.code")"; running ;;
  start) [ -f "$D/fake" ] && exit 0; start ;;
  stop) [ -f "$D/fake" ] && exit 0; stop ;;
  "") [ -f "$D/fake" ] && exit 0; stop; start ;;
  *) exit 2 ;;
esac
)SCRIPT";
}  // namespace

std::string writeDhcpRestartScript(const std::string& inDirectory) {
    const std::string thePath = inDirectory + "/restartdhcp.sh";
    writeFile(thePath, kScript);
    ::chmod(thePath.c_str(), 0755);
    return thePath;
}

std::vector<DhcpScriptCall> readDhcpScriptCalls(const std::string& inDirectory) {
    std::vector<DhcpScriptCall> theCalls;
    std::ifstream theInput(inDirectory + "/calls.log");
    for (std::string theLine; std::getline(theInput, theLine);) {
        std::istringstream theWords(theLine);
        DhcpScriptCall theCall;
        theWords >> theCall.itsArgument >> theCall.itsTime;
        theCalls.push_back(theCall);
    }
    return theCalls;
}

DhcpNamespace::DhcpNamespace(const std::string& inDirectory) : itsDirectory(inDirectory) {}

DhcpNamespace::~DhcpNamespace() { stop(); }

bool DhcpNamespace::start(std::string& outReason) {
    const std::string theSetup =
        "ip link set lo up && ip link add qv0 type veth peer name qv1 && ip addr add 10.77.0.1/24 dev qv0 && "
        "ip link set qv0 up && ip link set qv1 up && exec sleep 3600";
    if (!itsHolder.start({"/usr/bin/unshare", "--net", "/bin/sh", "-c", theSetup}, itsDirectory + "/netns.log")) {
        outReason = "unshare could not be started";
        return false;
    }
    const std::string thePid = std::to_string(itsHolder.pid());
    for (int i = 0; i < 100; ++i) {
        int theStatus = -1;
        const std::string theAddresses =
            runCommand("nsenter --net=/proc/" + thePid + "/ns/net ip -4 addr show qv0 2>&1", &theStatus);
        // The carrier of a veth comes up a moment after its link; code that lists running
        // interfaces would not see qv0 before it.
        if (theStatus == 0 && theAddresses.find("10.77.0.1/24") != std::string::npos &&
            theAddresses.find("LOWER_UP") != std::string::npos) {
            writeFile(itsDirectory + "/netns.pid", thePid);
            return true;
        }
        if (!itsHolder.isRunning()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    outReason = "namespace not ready: " + readFile(itsDirectory + "/netns.log");
    stop();
    return false;
}

void DhcpNamespace::stop() {
    itsHolder.stop();
    ::unlink((itsDirectory + "/netns.pid").c_str());
}

}  // namespace qvtest
