#!/bin/bash
# AXFR of a large zone from a local named: our zone-transfer client (dns_bench, BM_AxfrFromNamed)
# and `dig axfr` to /dev/null, side by side in one run against the same server.
#
#   bench/axfr_vs_dig.sh [BUILD_DIR] [RECORDS]      (defaults: build, 1000000)
#
# named runs from its own temporary directory on 127.0.0.1 at a free port and is stopped at the
# end. Prints the median times of three runs each and the ratio ours / dig (below 1: faster).
set -euo pipefail

BUILD_DIR=${1:-build}
RECORDS=${2:-1000000}
BENCH="$BUILD_DIR/bench/lib/dns/dns_bench"
PY=/usr/bin/python3
[ -x "$BENCH" ] || { echo "no $BENCH; build the target dns_bench first" >&2; exit 1; }

source "$(dirname "$0")/lib/bench_work.sh"

ZONE=bench.test.
PORT=$(free_port)

write_bench_zone "$WORK/db.zone" "$RECORDS"

KEY_TEXT=$(/usr/sbin/tsig-keygen -a hmac-sha256 bench-key)
SECRET=$(echo "$KEY_TEXT" | sed -n 's/.*secret "\(.*\)";/\1/p')
{
named_options "$PORT" none
cat <<EOF
controls { };
$KEY_TEXT
zone "$ZONE" { type primary; file "$WORK/db.zone"; allow-transfer { any; }; };
EOF
} > "$WORK/named.conf"
: > "$WORK/bind.keys"
/usr/sbin/named -g -n 4 -c "$WORK/named.conf" > "$WORK/named.log" 2>&1 &
SERVER_PID=$!

wait_for_named "$PORT" "$ZONE"

now() { date +%s.%N; }
DIG_TIMES=()
for run in 1 2 3; do
    start=$(now)
    /usr/bin/dig @127.0.0.1 -p "$PORT" AXFR "$ZONE" > /dev/null
    end=$(now)
    DIG_TIMES+=("$(echo "$end - $start" | bc -l)")
done

QV_AXFR_PORT=$PORT QV_AXFR_ZONE=$ZONE QV_AXFR_KEY="hmac-sha256:bench-key:$SECRET" \
    "$BENCH" --benchmark_filter=BM_AxfrFromNamed --benchmark_repetitions=3 \
    --benchmark_out="$WORK/bench.json" --benchmark_out_format=json > "$WORK/bench.txt"

$PY - "$WORK/bench.json" "${DIG_TIMES[@]}" <<'EOF'
import json, statistics, sys
data = json.load(open(sys.argv[1]))
dig = statistics.median(float(t) for t in sys.argv[2:])
runs = {}
for b in data["benchmarks"]:
    if b.get("run_type") == "iteration" and "error_occurred" not in b:
        runs.setdefault(b["run_name"], []).append(b)
print("dig axfr > /dev/null: median %.3f s (runs: %s)" % (dig, ", ".join("%.3f" % float(t) for t in sys.argv[2:])))
for name, bs in runs.items():
    secs = statistics.median(b["real_time"] for b in bs) / 1000.0
    print("%s: median %.3f s, %d records, ratio ours/dig %.2f" % (name, secs, int(bs[0]["records"]), secs / dig))
if not runs:
    print(open(sys.argv[1]).read())
EOF
