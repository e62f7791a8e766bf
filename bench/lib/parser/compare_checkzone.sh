#!/bin/sh
# Loads one generated zone with the name server's checker (load only: -q -i none) and with our
# master-file parser into a record collection, side by side in one run, and prints the times,
# the memory per record of each and both ratios. Every figure is the median of REPS runs; the
# load average is printed with them because a busy machine stretches every time. The checker
# reads on one thread, so its CPU time is near what it takes on an idle machine, and the ratio of
# it to our time is the one a busy machine does not raise.
#
# Memory: the checker's peak RSS beyond that of a tiny zone of the same shape, per entry written;
# ours as the heap the loaded collection holds (the benchmark's counters: per entry held, and
# per DNS record, since comments and empty lines are entries too) and as the benchmark
# process's peak RSS beyond that of the tiny zone, per entry written.
#
# SHAPE is one of make_zone.py's (mixed, directives, longtxt); the tiny zone has the same shape.
#
# usage: bench/lib/parser/compare_checkzone.sh BUILD_DIR [COUNT] [REPS] [SHAPE]
set -eu
build=${1:?usage: compare_checkzone.sh BUILD_DIR [COUNT] [REPS] [SHAPE]}
count=${2:-1000000}
reps=${3:-3}
shape=${4:-mixed}
here=$(cd "$(dirname "$0")" && pwd)
bench="$build/bench/lib/parser/parser_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

/usr/bin/python3 "$here/make_zone.py" "$work/zone.db" "$count" "$shape"
/usr/bin/python3 "$here/make_zone.py" "$work/tiny.db" 200 "$shape"

theirs() {  # zone file, output file
    /usr/bin/time -f "%e %U %S %M" -o "$2" named-checkzone -q -i none bench.test "$1"
}
ours() {  # zone file, time output, json output
    QV_BENCH_ZONE="$1" /usr/bin/time -f "%e %U %S %M" -o "$2" "$bench" --benchmark_filter='^BM_ParseZone/' \
        --benchmark_format=json --benchmark_out="$3" --benchmark_out_format=json >/dev/null
}

theirs "$work/tiny.db" "$work/theirs-tiny.time"
ours "$work/tiny.db" "$work/ours-tiny.time" "$work/ours-tiny.json"
uptime >"$work/load-before"
i=1
while [ "$i" -le "$reps" ]; do
    theirs "$work/zone.db" "$work/theirs-$i.time"
    ours "$work/zone.db" "$work/ours-$i.time" "$work/ours-$i.json"
    i=$((i + 1))
done
uptime >"$work/load-after"

/usr/bin/python3 - "$work" "$count" "$reps" "$shape" <<'PY'
import json, os, statistics, sys
work, count, reps, shape = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
megabytes = os.path.getsize(work + "/zone.db") / 1e6

def timed(name):
    s, user, system, kb = open("%s/%s" % (work, name)).read().split()
    return float(s), int(kb), float(user) + float(system)

def run(name):
    r = json.load(open("%s/%s" % (work, name)))["benchmarks"][0]
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[r["time_unit"]]
    return r["real_time"] * scale, r["bytes_per_entry"], int(r["entries"]), r["bytes_per_record"], int(r["records"])

theirs_tiny_kb = timed("theirs-tiny.time")[1]
ours_tiny_kb = timed("ours-tiny.time")[1]
theirs_s = statistics.median(timed("theirs-%d.time" % i)[0] for i in range(1, reps + 1))
theirs_kb = statistics.median(timed("theirs-%d.time" % i)[1] for i in range(1, reps + 1))
theirs_cpu = statistics.median(timed("theirs-%d.time" % i)[2] for i in range(1, reps + 1))
ours_runs = [run("ours-%d.json" % i) for i in range(1, reps + 1)]
ours_s = statistics.median(r[0] for r in ours_runs)
ours_heap = statistics.median(r[1] for r in ours_runs)
entries = ours_runs[0][2]
ours_heap_record = statistics.median(r[3] for r in ours_runs)
records = ours_runs[0][4]
ours_kb = statistics.median(timed("ours-%d.time" % i)[1] for i in range(1, reps + 1))
theirs_rss = (theirs_kb - theirs_tiny_kb) * 1024.0 / count
ours_rss = (ours_kb - ours_tiny_kb) * 1024.0 / count

print("zone: %s shape, %.1f MB, %d entries written, %d read by us, %d of them DNS records; medians of %d runs"
      % (shape, megabytes, count, entries, records, reps))
print("load before: %s" % open(work + "/load-before").read().strip())
print("load after:  %s" % open(work + "/load-after").read().strip())
print("named-checkzone -q -i none: %.3f s (%.0f MB/s), peak RSS %.0f bytes/record, %.3f s of CPU"
      % (theirs_s, megabytes / theirs_s, theirs_rss, theirs_cpu))
print("qvMasterFileParser:         %.3f s (%.0f MB/s), heap %.0f bytes/entry (%.0f per DNS record), peak RSS %.0f bytes/record"
      % (ours_s, megabytes / ours_s, ours_heap, ours_heap_record, ours_rss))
print("speed ratio (theirs/ours):         %.2f" % (theirs_s / ours_s))
print("speed ratio (their CPU/our time):  %.2f" % (theirs_cpu / ours_s))
print("memory ratio (their RSS/our heap): %.2f" % (theirs_rss / ours_heap if ours_heap else 0))
print("memory ratio (their RSS/our RSS):  %.2f" % (theirs_rss / ours_rss if ours_rss else 0))
PY
