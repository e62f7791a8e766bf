#!/bin/bash
# What one GetZone of a large Generic (script) zone makes the real qvremoted hold, through its
# socket: the daemon's peak resident memory during the command above what it held just before,
# beside the reply the command sends (the anchor); the ratio working memory / reply is printed
# for each round, each with a daemon of its own (memory a command took and the allocator kept
# would make the next command's peak look small). The script answers as an administrator's
# would: the zone's records as one JSON object the way Python's json.dump writes it (A, AAAA, TXT
# and MX records in the ratio of the other DNS benchmarks), after reading its request.
#
#   bench/generic_getzone_memory.sh [BUILD_DIR] [RECORDS] [ROUNDS]   (defaults: build, 150000, 3)
#
# The daemon runs in the foreground from its own temporary directory on 127.0.0.1 at a free port
# and is stopped at the end. The peak is the kernel's (VmHWM, reset before the command through
# /proc/PID/clear_refs), so no short peak is missed between samples. A GetZone of a small zone
# comes first: what the first command of any kind costs once (threads, their stacks) is not the
# large command's.
set -euo pipefail

BUILD_DIR=${1:-build}
RECORDS=${2:-150000}
ROUNDS=${3:-3}
PROGRAM="$BUILD_DIR/src/bin/qvremoted/qvremoted"
PY=/usr/bin/python3
SUPPORT="$(cd "$(dirname "$0")/.." && pwd)/tests/support"
[ -x "$PROGRAM" ] || { echo "no $PROGRAM; build it first" >&2; exit 1; }

source "$(dirname "$0")/lib/bench_work.sh"

$PY - "$WORK/records.json" "$RECORDS" <<'EOF'
import json, sys
path, count = sys.argv[1], int(sys.argv[2])
records = [{"name": "bench.test.", "type": "SOA", "ttl": "3600",
            "data": "ns.bench.test.\thostmaster.bench.test.\t1\t3600\t600\t86400\t300", "comment": ""},
           {"name": "bench.test.", "type": "NS", "ttl": "3600", "data": "ns", "comment": ""},
           {"name": "ns", "type": "A", "ttl": "3600", "data": "127.0.0.1", "comment": ""}]
for i in range(count - 3):
    k = i % 8
    if k < 4:
        rec = ("A", "10.%d.%d.%d" % ((i >> 16) & 255, (i >> 8) & 255, i & 255))
    elif k < 6:
        rec = ("AAAA", "2001:db8::%x:%x" % (i >> 16, i & 0xffff))
    elif k == 6:
        rec = ("TXT", '"v=spf1 include:_spf.example.net ~all"\t"record %d"' % i)
    else:
        rec = ("MX", "10\tmail%d.example.net." % (i % 100))
    records.append({"name": "h%d" % i, "type": rec[0], "ttl": "3600", "data": rec[1], "comment": ""})
with open(path, "w") as f:
    json.dump({"result": {"dnsRecords": records}}, f)
EOF

cat > "$WORK/script.sh" <<EOF
#!/bin/sh
REQUEST=\$(cat)
case "\$1" in
GetRecords)
    case "\$REQUEST" in *bench.test.*) exec cat "$WORK/records.json" ;; esac
    echo '{"result": {"dnsRecords": [{"name": "warm.test.", "type": "NS", "ttl": "60", "data": "ns"}]}}' ;;
GetServiceStatus) echo '{"result": {"serviceStatus": "running"}}' ;;
GetZone) echo '{"result": {"zone": {"name": "bench.test."}}}' ;;
GetZones) echo '{"result": {"zones": [{"name": "bench.test."}, {"name": "warm.test."}]}}' ;;
*) echo '{"result": {}}' ;;
esac
EOF
chmod +x "$WORK/script.sh"

for ROUND in $(seq "$ROUNDS"); do
    rm -rf "$WORK/data" "$WORK/root"
    mkdir -p "$WORK/data" "$WORK/root"
    PORT=$(free_port)
    printf '<GenericDNSScript value="%s" />\n' "$WORK/script.sh" > "$WORK/data/preferences.cfg"
    VELMORA_DATA_ROOT="$WORK/root" "$PROGRAM" -f -4 -d "$WORK/data" -p "$PORT" -ll 2 > "$WORK/daemon.out" 2>&1 &
    DAEMON_PID=$!
    for _ in $(seq 300); do grep -q "Listening started" "$WORK/daemon.out" && break; sleep 0.1; done
    grep -q "Listening started" "$WORK/daemon.out" || { cat "$WORK/daemon.out" >&2; exit 1; }

    $PY - "$SUPPORT" "$PORT" "$DAEMON_PID" "$ROUND" "$(stat -c %s "$WORK/records.json")" <<'EOF'
import sys, time
sys.path.insert(0, sys.argv[1])
import bench_daemon, qv_dns_forms
port, pid, round_number, script_bytes = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])

def status_kb(key):
    with open("/proc/%d/status" % pid) as f:
        return next(int(l.split()[1]) for l in f if l.startswith(key + ":"))

c = bench_daemon.logged_in(port, 600.0)

def call(name, fields):
    typ, data = qv_dns_forms.encode_request(name, fields)
    r = c.read_reply(c.send_request(typ, data)[0], timeout=600.0)
    if r["error"]:
        sys.exit("%s failed: %s" % (name, r))
    return r

def zone(name):
    return {"name": name, "view": "", "second": "", "provider": ""}

generic = {"guid": "{00000000-0000-0000-0000-000000000000}", "serverID": 0, "name": "generic",
           "address": "0" * 32, "isLocal": 0, "serverType": 5, "serviceCode": 0, "queryAddress": "0" * 32,
           "auxAddress": "0" * 32, "productName": "", "auxText1": "", "auxText2": "", "providerProperties": "",
           "expandControlStatements": 0, "useTTLDirective": 0}
sid = qv_dns_forms.decode_reply("AddDNSServer", call("AddDNSServer", {"server": generic})["data"])["server"]["serverID"]
if round_number == 1:
    print("the script's answer: %d bytes" % script_bytes)
call("GetZone", {"serverID": sid, "zone": zone("warm.test."), "wins": False, "dnssec": True})
time.sleep(1.0)
before = status_kb("VmRSS")
with open("/proc/%d/clear_refs" % pid, "w") as f:
    f.write("5")
start = time.monotonic()
r = call("GetZone", {"serverID": sid, "zone": zone("bench.test."), "wins": False, "dnssec": True})
seconds = time.monotonic() - start
peak = status_kb("VmHWM")
reply = len(r["data"])
count = len(qv_dns_forms.decode_reply("GetZone", r["data"])["collection"]["records"])
working = (peak - before) * 1024
print("GetZone %d: %d records, reply %.2f MB, resident %.1f MB before, peak %.1f MB: working memory %.1f MB,"
      " ratio working memory / reply %.2f (%.2f s)"
      % (round_number, count, reply / 1e6, before / 1024, peak / 1024, working / 1e6, working / reply, seconds))
c.close()
EOF
    kill "$DAEMON_PID"
    wait "$DAEMON_PID" || true
    DAEMON_PID=
done
