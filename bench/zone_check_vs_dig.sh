#!/bin/bash
# The zone-error pass over many zones served by named (zone_list_bench,
# BM_ZoneErrorCheckAgainstNamed) beside `dig +norec -f` asking the same SOA questions one after
# the other. The pass asks port 53, so both run in a private network namespace (loopback only)
# where named listens on 127.0.0.1:53; needs root.
#
#   bench/zone_check_vs_dig.sh [BUILD_DIR] [ZONES]      (defaults: build, 10000)
#
# Prints our time per pass, dig's, and the ratio ours / dig (below 1: faster).
set -euo pipefail

BUILD_DIR=$(cd "${1:-build}" && pwd)
ZONES=${2:-10000}
BENCH="$BUILD_DIR/bench/bin/qvremoted/zone_list_bench"
[ -x "$BENCH" ] || { echo "no $BENCH; build the target zone_list_bench first" >&2; exit 1; }

if [ -z "${QV_IN_BENCH_NETWORK:-}" ]; then
    exec unshare -n env QV_IN_BENCH_NETWORK=1 "$0" "$BUILD_DIR" "$ZONES"
fi
ip link set lo up

source "$(dirname "$0")/lib/bench_work.sh"
chmod 755 "$WORK"

cat > "$WORK/db.zone" <<'ZONE'
$TTL 3600
@ SOA ns.bench.test. hostmaster.bench.test. 1 3600 600 86400 300
@ NS ns.bench.test.
ZONE
{
    echo "options { directory \"$WORK\"; pid-file \"$WORK/named.pid\"; listen-on port 53 { 127.0.0.1; };"
    echo "  listen-on-v6 { none; }; recursion no; };"
    for i in $(seq 1 "$ZONES"); do echo "zone \"z$i.bench.test\" { type master; file \"$WORK/db.zone\"; };"; done
} > "$WORK/named.conf"
seq 1 "$ZONES" | sed 's/.*/z&.bench.test./' > "$WORK/zones.txt"
sed 's/$/ SOA/' "$WORK/zones.txt" > "$WORK/queries.txt"

named -g -c "$WORK/named.conf" > "$WORK/named.log" 2>&1 &
SERVER_PID=$!
LAST="z$ZONES.bench.test."
for _ in $(seq 1 600); do
    if dig @127.0.0.1 +short +time=1 +tries=1 SOA "$LAST" | grep -q hostmaster; then break; fi
    sleep 0.5
done
dig @127.0.0.1 +short SOA "$LAST" | grep -q hostmaster || { echo "named did not load the zones" >&2; tail "$WORK/named.log" >&2; exit 1; }

OURS=$(QV_BENCH_CHECK_ZONES="$WORK/zones.txt" "$BENCH" --benchmark_filter=BM_ZoneErrorCheckAgainstNamed \
    --benchmark_format=json | /usr/bin/python3 -c 'import json,sys; b=[x for x in json.load(sys.stdin)["benchmarks"] if "error_message" not in x]; print(b[0]["real_time"] if b else "")')
[ -n "$OURS" ] || { echo "the benchmark failed" >&2; exit 1; }
DIG=$(/usr/bin/python3 - "$WORK/queries.txt" <<'PY'
import subprocess, sys, time
times = []
for _ in range(3):
    start = time.monotonic()
    subprocess.run(["dig", "@127.0.0.1", "+norec", "+time=2", "+tries=1", "-f", sys.argv[1]],
                   stdout=subprocess.DEVNULL, check=True)
    times.append((time.monotonic() - start) * 1000)
print(sorted(times)[1])
PY
)
/usr/bin/python3 -c "import sys; o, d = float(sys.argv[1]), float(sys.argv[2]); print('zones %s: ours %.0f ms, dig %.0f ms, ratio %.2f' % (sys.argv[3], o, d, o / d))" "$OURS" "$DIG" "$ZONES"
