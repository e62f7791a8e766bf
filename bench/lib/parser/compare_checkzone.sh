#!/bin/sh
# Parses one generated zone with our master-file parser and with the name server's checker, side
# by side, and prints both times, the ratio and the memory each needs per record.
#
# usage: bench/lib/parser/compare_checkzone.sh BUILD_DIR [COUNT]
set -eu
build=${1:?usage: compare_checkzone.sh BUILD_DIR [COUNT]}
count=${2:-1000000}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

/usr/bin/python3 "$here/make_zone.py" "$work/zone.db" "$count"
/usr/bin/python3 "$here/make_zone.py" "$work/tiny.db" 200

# The checker's memory for the records is what it holds beyond a tiny zone of the same shape.
/usr/bin/time -f "%e %M" -o "$work/tiny.time" named-checkzone -q bench.test "$work/tiny.db"
/usr/bin/time -f "%e %M" -o "$work/full.time" named-checkzone -q bench.test "$work/zone.db"

QV_BENCH_ZONE="$work/zone.db" "$build/bench/lib/parser/parser_bench" --benchmark_filter=BM_ParseZone \
    --benchmark_format=json --benchmark_out="$work/ours.json" --benchmark_out_format=json >/dev/null

/usr/bin/python3 - "$work" "$count" <<'PY'
import json, sys
work, count = sys.argv[1], int(sys.argv[2])
tiny_s, tiny_kb = open(work + "/tiny.time").read().split()
full_s, full_kb = open(work + "/full.time").read().split()
run = json.load(open(work + "/ours.json"))["benchmarks"][0]
ours_s = run["real_time"] / 1000.0 if run["time_unit"] == "ms" else run["real_time"] / 1e9
entries = run["entries"]
theirs_bpr = (int(full_kb) - int(tiny_kb)) * 1024.0 / count
print("zone entries:            %d" % count)
print("named-checkzone:         %.2f s, %.0f bytes/record" % (float(full_s), theirs_bpr))
print("qvMasterFileParser:      %.2f s, %.0f bytes/record (%d entries)" % (ours_s, run["bytes_per_entry"], entries))
print("speed ratio (theirs/ours): %.2f" % (float(full_s) / ours_s))
PY
