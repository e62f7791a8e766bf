#!/bin/bash
# GetScopeList of a local ISC DHCP server through the real qvdhcpremoted's socket, the way the
# central server meets it: 410 subnets, 10,000 hosts and 100,000 leases (every uid distinct, a
# host made over OMAPI and a failover state block among them, as dhcpd writes them). Registering
# the server (GetDHCPServerInfo) reads both files; the first list follows it, and the lists after
# that find both unchanged.
# Beside them, in the same run on the same connection, a TestConnection that echoes the list's
# own reply bytes: the same size and the same compression through the same road, with no DHCP
# work behind it. The ratios ours / echo are printed after the figures, with the daemon's CPU
# time of each call (the kernel counts it in clock ticks, 10 ms here: the figure of the unchanged
# lists is their mean, that of a single call is a whole number of ticks). When the in-process benchmark isc_scope_counts_bench is built, its unchanged
# list (the delegate called directly, on files it makes the same way) follows as a second anchor:
# what the socket and the command add to the delegate's own work.
#
#   bench/scope_list_daemon.sh [BUILD_DIR] [CALLS]   (defaults: build, 21)
#
# qvdhcpremoted runs from its own temporary directory on 127.0.0.1 at a free port and is stopped
# at the end; its restart script only exits 0, so no dhcpd runs. Every reply is checked: 410
# scopes, the first one counting more than its 8 hosts' addresses, and every unchanged list the
# same bytes as the first.
set -euo pipefail

BUILD_DIR=${1:-build}
CALLS=${2:-21}
PROGRAM="$BUILD_DIR/src/bin/qvdhcpremoted/qvdhcpremoted"
IN_PROCESS="$BUILD_DIR/bench/bin/qvdhcpremoted/isc_scope_counts_bench"
PY=/usr/bin/python3
SUPPORT="$(cd "$(dirname "$0")/.." && pwd)/tests/support"
[ -x "$PROGRAM" ] || { echo "no $PROGRAM; build it first" >&2; exit 1; }

source "$(dirname "$0")/lib/bench_work.sh"

DAEMON_PORT=$(free_port)

# The files of the in-process scope-count benchmark, made the same way.
$PY - "$WORK" <<'EOF'
import os, sys, time
work = sys.argv[1]
subnets, hosts, leases = 410, 10000, 100000

def subnet(i):
    return "10.%d.%d" % (i // 256, i % 256)

with open(os.path.join(work, "dhcpd.conf"), "w") as f:
    f.write("authoritative;\nddns-update-style none;\n")
    for s in range(subnets):
        f.write("subnet %s.0 netmask 255.255.255.0 {\n\trange %s.10 %s.254;\n}\n" % (subnet(s), subnet(s), subnet(s)))
    for h in range(hosts):
        f.write("host h%d {\n\thardware ethernet 02:00:00:%02x:%02x:%02x;\n\tfixed-address %s.%d;\n}\n"
                % (h, (h >> 16) & 255, (h >> 8) & 255, h & 255, subnet(h % subnets), 2 + h // subnets % 8))
with open(os.path.join(work, "dhcpd.leases"), "w") as f:
    f.write("# The format of this file is documented in the dhcpd.leases(5) manual page.\n"
            "authoring-byte-order little-endian;\nserver-duid \"\\000\\001\\000\\001{}\\\"#\";\n\n")
    for i in range(leases):
        a, b, c = (i >> 16) & 255, (i >> 8) & 255, i & 255
        f.write("lease %s.%d {\n  starts 4 2026/12/17 10:00:00;\n  ends 3 2036/12/17 12:00:00;\n"
                "  tstp 3 2036/12/17 12:00:00;\n  cltt 4 2026/12/17 10:00:00;\n  binding state %s;\n"
                "  next binding state free;\n  rewind binding state free;\n  hardware ethernet 52:54:00:%02x:%02x:%02x;\n"
                "  uid \"\\001RT\\000%03o\\%03o\\%03o\";\n  client-hostname \"client-%d\";\n}\n"
                % (subnet(i % subnets), 10 + i // subnets, "active" if i % 3 else "free", a, b, c, a, b, c, i))
        if i == leases // 2:
            f.write("host omapi-made {\n  dynamic;\n  hardware ethernet 52:54:00:ff:ff:01;\n"
                    "  fixed-address 10.0.0.250;\n}\nfailover peer \"fo\" state {\n"
                    "  my state normal at 4 2026/12/17 10:00:00;\n  partner state normal at 4 2026/12/17 10:00:00;\n}\n")
# Old files: a file of this very second could still change unseen, and would be read again.
old = time.time() - 3600
for name in ("dhcpd.conf", "dhcpd.leases"):
    os.utime(os.path.join(work, name), (old, old))
EOF
printf '#!/bin/sh\nexit 0\n' > "$WORK/restart.sh"
chmod 755 "$WORK/restart.sh"

mkdir -p "$WORK/data" "$WORK/root"
VELMORA_DATA_ROOT="$WORK/root" "$PROGRAM" -f -4 -p "$DAEMON_PORT" -ll 2 -d "$WORK/data" -c "$WORK/dhcpd.conf" \
    -e "$WORK/dhcpd.leases" -r "$WORK/restart.sh" > "$WORK/daemon.out" 2>&1 &
DAEMON_PID=$!
for _ in $(seq 300); do grep -qF "Listening started on port [$DAEMON_PORT]." "$WORK/daemon.out" && break; sleep 0.1; done
grep -qF "Listening started on port [$DAEMON_PORT]." "$WORK/daemon.out" || { cat "$WORK/daemon.out" >&2; exit 1; }

$PY - "$SUPPORT" "$DAEMON_PORT" "$DAEMON_PID" "$CALLS" > "$WORK/figures" <<'EOF'
import statistics, sys, time
sys.path.insert(0, sys.argv[1])
import bench_daemon, dhcp_forms
port, pid, calls = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])

def cpu():
    return bench_daemon.process_cpu(pid)

c = bench_daemon.logged_in(port, 120.0)

def call(name, fields):
    typ = dhcp_forms.COMMAND_BY_NAME[name][0]
    data, _ = dhcp_forms.encode_request(name, fields)
    r = c.read_reply(c.send_request(typ, data)[0], timeout=120.0)
    if r["error"]:
        sys.exit("%s failed: %s" % (name, r))
    return r

# The local server, registered as the central server does.
record = {"id": 0xFFFFFFFF, "name": "isc", "address": "127.0.0.1", "local": True, "versionText": "",
          "serverType": 2, "serverSubType": 0, "cloudType": 0, "manageIPv6": False, "value1": 0, "value2": 0,
          "text1": "", "text2": "", "text3": "", "text4": "", "running": False}
before, start = cpu(), time.monotonic()
server = dhcp_forms.decode_reply("GetDHCPServerInfo", call("GetDHCPServerInfo", {"server": record})["data"])[0]["server"]
register, register_cpu = time.monotonic() - start, cpu() - before
if not server["local"]:
    sys.exit("the server was not registered as the local one: %s" % server)
sid = server["id"]

def scope_list():
    """(seconds of the reply, daemon CPU seconds, the reply's bytes, its chunks)."""
    before, start = cpu(), time.monotonic()
    r = call("GetScopeList", {"serverID": sid})
    seconds, used = time.monotonic() - start, cpu() - before
    reply, whole = dhcp_forms.decode_reply("GetScopeList", r["data"])
    scopes = reply["scopes"]
    if not whole or len(scopes) != 410:
        sys.exit("the reply holds %d scopes, not 410 (read to its end: %s)" % (len(scopes), whole))
    if not 8 < scopes[0]["used"] < 250:
        sys.exit("the first scope counts %d used addresses" % scopes[0]["used"])
    return seconds, used, r["data"], len(r["chunks"])

def echo(data):
    before, start = cpu(), time.monotonic()
    r = c.test_connection(data)
    seconds, used = time.monotonic() - start, cpu() - before
    if r["error"] or r["data"][-len(data):] != data:
        sys.exit("the echo failed: %s" % r.get("error"))
    return seconds, used

first, first_cpu, reply, chunks = scope_list()
unchanged, echoes = [], []
for _ in range(calls):
    s, u, again, _ = scope_list()
    if again != reply:
        sys.exit("an unchanged list answered otherwise than the first")
    unchanged.append((s, u))
    echoes.append(echo(reply))
c.close()

def median(runs, i):
    return statistics.median(r[i] for r in runs)

e = median(echoes, 0)
print("reply: 410 scopes, %d bytes in %d chunks" % (len(reply), chunks))
tick = 1e3 / bench_daemon.CLOCK_TICKS
print("GetDHCPServerInfo (register): %.2f ms, daemon CPU %.0f ms (in ticks of %.0f ms)" % (register * 1e3, register_cpu * 1e3, tick))
print("GetScopeList first:            %.2f ms, daemon CPU %.0f ms (in ticks of %.0f ms)" % (first * 1e3, first_cpu * 1e3, tick))
print("GetScopeList unchanged:        median %.2f ms, daemon CPU %.2f ms a call (%d calls; runs: %s)"
      % (median(unchanged, 0) * 1e3, sum(u for _, u in unchanged) / len(unchanged) * 1e3, len(unchanged),
         ", ".join("%.1f" % (s * 1e3) for s, _ in unchanged)))
print("TestConnection echo of it:     median %.2f ms, daemon CPU %.2f ms a call"
      % (e * 1e3, sum(u for _, u in echoes) / len(echoes) * 1e3))
print("ratio unchanged / echo %.2f, first / echo %.1f" % (median(unchanged, 0) / e, first / e))
EOF
cat "$WORK/figures"
if [ -x "$IN_PROCESS" ]; then
    # After the daemon's run, so that the two do not share the machine.
    "$IN_PROCESS" --benchmark_filter='^BM_UnchangedScopeList/' --benchmark_format=json 2>/dev/null |
        $PY -c '
import json, re, sys
b = json.load(sys.stdin)["benchmarks"][0]
ours = float(re.search(r"GetScopeList unchanged: +median ([0-9.]+) ms", open(sys.argv[1]).read()).group(1))
print("in process, unchanged:        mean %.2f ms, CPU %.2f ms a call (%d calls)" % (b["ours_s"] * 1e3, b["ours_cpu_s"] * 1e3, b["iterations"]))
print("ratio unchanged through the socket / in process %.2f" % (ours / (b["ours_s"] * 1e3)))
' "$WORK/figures"
else
    echo "(no $IN_PROCESS: build the target isc_scope_counts_bench for the in-process figure)"
fi
