#!/bin/bash
# What the real qvremoted holds once a round of mixed commands is over, round after round,
# through its socket: each round CONNECTIONS logged-in connections post COMMANDS commands each,
# up to eight in flight, chosen at random: GetZone of Generic (script) zones of 1 to 9,000
# records under many distinct names, GetZone of a zone whose script sleeps (cancelled at once),
# of a zone that does not exist, and echoes of 0 to 70 kB. After each round the connections close
# and the daemon's resident memory, once settled, is that round's idle figure; the figure before
# the first round is the anchor, and the growth over it is printed for each round, with that of
# the last round over the first, beside what the resident memory is made of (the allocator's
# heaps, thread stacks, other maps; bench/lib/memory_account.py, through gdb), the round's time
# and the latency of its zone commands and of its echoes. The daemon gets the environment, so
# GLIBC_TUNABLES=glibc.malloc.arena_max=512 runs it as on a machine of 64 cores.
#
#   bench/idle_memory_rounds.sh [BUILD_DIR] [CONNECTIONS] [COMMANDS] [ROUNDS] [SLEEP_SECONDS]
#   (defaults: build, 32, 300, 5, 60)
#
# The daemon runs in the foreground from its own temporary directory on 127.0.0.1 at a free port
# and is stopped at the end; its /proc/PID/smaps_rollup is printed after the last round.
set -euo pipefail

BUILD_DIR=${1:-build}
CONNECTIONS=${2:-32}
COMMANDS=${3:-300}
ROUNDS=${4:-5}
SLEEP_SECONDS=${5:-60}
PROGRAM="$BUILD_DIR/src/bin/qvremoted/qvremoted"
PY=/usr/bin/python3
SUPPORT="$(cd "$(dirname "$0")/.." && pwd)/tests/support"
[ -x "$PROGRAM" ] || { echo "no $PROGRAM; build it first" >&2; exit 1; }

source "$(dirname "$0")/lib/bench_work.sh"

mkdir -p "$WORK/data" "$WORK/root"
PORT=$(free_port)
$PY - "$WORK/state.json" "$(free_port)" "$SLEEP_SECONDS" <<'EOF'
import json, sys
sizes = [1, 10, 120, 700, 1500, 2500, 4000, 5500, 7000, 9000]
zones = {"z%d-%d.test." % (size, k): size for size in sizes for k in range(12)}
with open(sys.argv[1], "w") as f:
    json.dump({"serviceStatus": "running", "zones": [], "port": int(sys.argv[2]), "zoneSizes": zones,
               "sleepZones": ["sleep%d.test." % k for k in range(8)], "sleepSeconds": int(sys.argv[3])}, f)
EOF
printf '<GenericDNSScript value="%s %s %s" />\n' "$PY" "$SUPPORT/generic_dns_script.py" "$WORK/state.json" \
    > "$WORK/data/preferences.cfg"
VELMORA_DATA_ROOT="$WORK/root" "$PROGRAM" -f -4 -d "$WORK/data" -p "$PORT" -ll 2 > "$WORK/daemon.out" 2>&1 &
DAEMON_PID=$!
for _ in $(seq 300); do grep -q "Listening started" "$WORK/daemon.out" && break; sleep 0.1; done
grep -q "Listening started" "$WORK/daemon.out" || { cat "$WORK/daemon.out" >&2; exit 1; }

$PY - "$SUPPORT" "$PORT" "$WORK/state.json" "$WORK/steps.json" <<'EOF'
import json, sys
sys.path.insert(0, sys.argv[1])
import bench_daemon, qv_dns_forms
port = int(sys.argv[2])
state = json.load(open(sys.argv[3]))
c = bench_daemon.logged_in(port, 600.0)
generic = {"guid": "{00000000-0000-0000-0000-000000000000}", "serverID": 0, "name": "generic",
           "address": "0" * 32, "isLocal": 0, "serverType": 5, "serviceCode": 0, "queryAddress": "0" * 32,
           "auxAddress": "0" * 32, "productName": "", "auxText1": "", "auxText2": "", "providerProperties": "",
           "expandControlStatements": 0, "useTTLDirective": 0}
typ, data = qv_dns_forms.encode_request("AddDNSServer", {"server": generic})
r = c.read_reply(c.send_request(typ, data)[0], timeout=600.0)
if r["error"]:
    sys.exit("AddDNSServer failed: %s" % r)
sid = qv_dns_forms.decode_reply("AddDNSServer", r["data"])["server"]["serverID"]
c.close()

def get_zone(name):
    return ["GetZone", {"serverID": sid, "zone": {"name": name, "view": "", "second": "", "provider": ""},
                        "wins": False}]
json.dump({"zones": [get_zone(z) for z in state["zoneSizes"]],
           "sleeping": [get_zone(z) for z in state["sleepZones"]],
           "missing": [get_zone("missing%d.test." % k) for k in range(8)]}, open(sys.argv[4], "w"))
EOF

# One round at a time, each with commands of its own, so that what the daemon holds can be
# accounted for after each (bench/lib/memory_account.py).
ACCOUNT="$(dirname "$0")/lib/memory_account.py"
echo "idle at the start: $($PY "$ACCOUNT" "$DAEMON_PID" --malloc-info)"
IDLE=()
for ROUND in $(seq "$ROUNDS"); do
    OUT=$($PY "$SUPPORT/qv_client.py" rounds --port "$PORT" --connections "$CONNECTIONS" --count "$COMMANDS" \
        --rounds 1 --seed "$ROUND" --pid "$DAEMON_PID" --steps "@$WORK/steps.json" 2>&1 | tail -1)
    [ ${#IDLE[@]} -eq 0 ] && IDLE+=("$($PY -c 'import json, sys; print(json.loads(sys.argv[1])["idle_kb"][0])' "$OUT")")
    IDLE+=("$($PY -c 'import json, sys; print(json.loads(sys.argv[1])["idle_kb"][1])' "$OUT")")
    $PY - "$OUT" "$ROUND" "${IDLE[0]}" "${IDLE[1]}" "${IDLE[$ROUND]}" <<'EOF'
import json, sys
out = json.loads(sys.argv[1])
start, first, now = (int(x) for x in sys.argv[3:6])
print("round %s: %.1f s, %d answered, %d cancelled, errors %s; zone commands %s ms, echoes %s ms (median, p95)"
      % (sys.argv[2], out["round_seconds"][0], out["answered"], out["cancelled"], out["errors"],
         out.get("zones_ms"), out.get("echoes_ms")))
print("  idle %.1f MB, %+.1f MB over the start, %+.1f MB over round 1"
      % (now / 1024, (now - start) / 1024, (now - first) / 1024))
EOF
    echo "  $($PY "$ACCOUNT" "$DAEMON_PID" --malloc-info)"
done
echo "threads: $(ls /proc/$DAEMON_PID/task | wc -l), children: $(pgrep -P "$DAEMON_PID" | wc -l)"
grep -E "^(Rss|Anonymous|Private_Dirty)" "/proc/$DAEMON_PID/smaps_rollup"
