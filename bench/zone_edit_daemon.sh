#!/bin/bash
# One-record UpdateZone of a large static BIND 9 zone through the real qvremoted's socket, the way
# the central server meets it: the first change after an editor saved the file (GetZone, then
# `sed -i` appends a record: a new file renamed into place), the first change after a GetZone that
# read the file (`sed -i`, then GetZone), and changes in a row. Beside them, in the same run on the
# same file, `named-checkzone` of the zone: the ratios ours / named-checkzone are printed after the
# figures, with the daemon's CPU time of each change.
#
#   bench/zone_edit_daemon.sh [BUILD_DIR] [RECORDS] [ROUNDS] [NAMED]   (defaults: build, 1000000, 5, 1)
#
# named (with its control channel, so that the daemon's reload after each change is the real one)
# and qvremoted run from their own temporary directory on 127.0.0.1 at free ports and are stopped
# at the end. With NAMED 0 no named runs: the reload after each change fails at once (the reply
# says so), and the figures are the daemon's own, without named's load of each new file beside
# them on the same machine. Every change is checked in the file afterwards: ours is in it, and so is the outside
# edit made before it; the file passes named-checkzone at the end.
set -euo pipefail

BUILD_DIR=${1:-build}
RECORDS=${2:-1000000}
ROUNDS=${3:-5}
WITH_NAMED=${4:-1}
PROGRAM="$BUILD_DIR/src/bin/qvremoted/qvremoted"
PY=/usr/bin/python3
SUPPORT="$(cd "$(dirname "$0")/.." && pwd)/tests/support"
[ -x "$PROGRAM" ] || { echo "no $PROGRAM; build it first" >&2; exit 1; }

source "$(dirname "$0")/lib/bench_work.sh"

ZONE=bench.test.
PORT=$(free_port)
CONTROL_PORT=$(free_port)
DAEMON_PORT=$(free_port)

write_bench_zone "$WORK/db.zone" "$RECORDS"

KEY_TEXT=$(/usr/sbin/tsig-keygen -a hmac-sha256 rndc-key)
{
named_options "$PORT" "\"$WORK/named.pid\""
cat <<EOF
$KEY_TEXT
controls { inet 127.0.0.1 port $CONTROL_PORT allow { 127.0.0.1; } keys { "rndc-key"; }; };
zone "$ZONE" { type primary; file "$WORK/db.zone"; };
EOF
} > "$WORK/named.conf"
: > "$WORK/bind.keys"
if [ "$WITH_NAMED" = 1 ]; then
    /usr/sbin/named -g -n 2 -c "$WORK/named.conf" > "$WORK/named.log" 2>&1 &
    SERVER_PID=$!
    wait_for_named "$PORT" "$ZONE"
fi

mkdir -p "$WORK/data" "$WORK/root"
VELMORA_DATA_ROOT="$WORK/root" "$PROGRAM" -f -4 -d "$WORK/data" -p "$DAEMON_PORT" -ll 2 -c "$WORK/named.conf" \
    > "$WORK/daemon.out" 2>&1 &
DAEMON_PID=$!
for _ in $(seq 300); do grep -q "Listening started" "$WORK/daemon.out" && break; sleep 0.1; done
grep -q "Listening started" "$WORK/daemon.out" || { cat "$WORK/daemon.out" >&2; exit 1; }

# The anchor: named-checkzone of the same file, three times, without the lookups of out-of-zone
# names that would time the resolver instead.
CHECKZONE="/usr/bin/named-checkzone -q -i none -m ignore -M ignore -S ignore -n ignore"
CHECK_TIMES=()
for _ in 1 2 3; do
    start=$(date +%s.%N)
    $CHECKZONE "$ZONE" "$WORK/db.zone"
    end=$(date +%s.%N)
    CHECK_TIMES+=("$(echo "$end - $start" | bc -l)")
done

$PY - "$SUPPORT" "$DAEMON_PORT" "$DAEMON_PID" "$WORK/db.zone" "$ZONE" "$ROUNDS" "${CHECK_TIMES[@]}" <<'EOF'
import statistics, subprocess, sys, time
sys.path.insert(0, sys.argv[1])
import bench_daemon, qv_dns_forms
port, pid, path, zone, rounds = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5], int(sys.argv[6])
check = statistics.median(float(t) for t in sys.argv[7:])

def cpu():
    return bench_daemon.process_cpu(pid)

c = bench_daemon.logged_in(port, 600.0)

def call(name, fields):
    typ, data = qv_dns_forms.encode_request(name, fields)
    r = c.call(typ, data) if name != "GetZone" else c.read_reply(c.send_request(typ, data)[0], timeout=600.0)
    if r["error"]:
        sys.exit("%s failed: %s" % (name, r))
    return r

local = {"guid": "{00000000-0000-0000-0000-000000000000}", "serverID": 0, "name": "local",
         "address": "0" * 32, "isLocal": 1, "serverType": 2, "serviceCode": 0, "queryAddress": "0" * 32,
         "auxAddress": "0" * 32, "productName": "", "auxText1": "", "auxText2": "", "providerProperties": "",
         "expandControlStatements": 0, "useTTLDirective": 0}
server = qv_dns_forms.decode_reply("AddDNSServer", call("AddDNSServer", {"server": local})["data"])["server"]
sid = server["serverID"]
zid = {"name": zone, "view": "", "second": "", "provider": ""}
counter = [0]

def update():
    """One UpdateZone adding a record; (seconds of the reply, daemon CPU seconds, its name)."""
    counter[0] += 1
    name = "bench%d" % counter[0]
    change = {"kind": "create", "before_pos": -1, "after_pos": -1,
              "after": {"name": name, "ttl": "", "type": 1, "data": "192.0.2.%d" % (counter[0] % 250 + 1)}}
    before, start = cpu(), time.monotonic()
    r = call("UpdateZone", {"serverID": sid, "zone": zid, "changes": [change], "replace": False})
    seconds, used = time.monotonic() - start, cpu() - before
    reply = qv_dns_forms.decode_reply("UpdateZone", r["data"])
    if reply["failed"]:
        sys.exit("the change failed: %s" % reply)
    return seconds, used, name

def holds(*names):
    with open(path, "rb") as f:
        text = f.read()
    for n in names:
        if ("\n%s\t" % n).encode() not in text and ("\n%s " % n).encode() not in text:
            sys.exit("%s is missing from the zone file" % n)

def get_zone():
    call("GetZone", {"serverID": sid, "zone": zid, "wins": False, "dnssec": True})

results = {"after sed -i": [], "first after GetZone": [], "in a row": []}
get_zone()
update()  # the zone read once
for i in range(rounds):
    get_zone()
    outside = "outside%d" % i
    subprocess.run(["sed", "-i", "$a %s IN A 192.0.2.9" % outside, path], check=True)
    s, u, name = update()
    holds(outside, name)
    results["after sed -i"].append((s, u))
for i in range(rounds):
    # The edit comes first here: the GetZone reads the file, and the change after it is the
    # first one on what it read.
    outside = "seen%d" % i
    subprocess.run(["sed", "-i", "$a %s IN A 192.0.2.9" % outside, path], check=True)
    get_zone()
    s, u, name = update()
    holds(outside, name)
    results["first after GetZone"].append((s, u))
for i in range(2 * rounds):
    s, u, name = update()
    results["in a row"].append((s, u))
holds(name)
c.close()

print("named-checkzone of the file: median %.3f s (runs: %s)" % (check, ", ".join("%.3f" % float(t) for t in sys.argv[7:])))
for key, runs in results.items():
    secs = statistics.median(s for s, _ in runs)
    used = statistics.median(u for _, u in runs)
    print("UpdateZone %-20s median %.3f s, daemon CPU %.2f s, ratio ours/named-checkzone %.2f (runs: %s)"
          % (key + ":", secs, used, secs / check, ", ".join("%.3f" % s for s, _ in runs)))
EOF
$CHECKZONE -D "$ZONE" "$WORK/db.zone" > /dev/null && echo "the zone file as written passes named-checkzone -D"
