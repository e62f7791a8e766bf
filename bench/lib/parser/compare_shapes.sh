#!/bin/sh
# Runs compare_checkzone.sh over every zone shape the loader is held to and prints, per shape,
# the name server's checker and our parser side by side: seconds, MB/s and the speed ratio
# (theirs/ours, and their CPU time/our time). The full report of each shape comes first.
#
# usage: bench/lib/parser/compare_shapes.sh BUILD_DIR [REPS]
set -eu
build=${1:?usage: compare_shapes.sh BUILD_DIR [REPS]}
reps=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# name, entries, shape
set -- "1M mixed" 1000000 mixed "1M directives" 1000000 directives "100k mixed" 100000 mixed \
    "20k long TXT" 20000 longtxt
n=0
while [ $# -ge 3 ]; do
    n=$((n + 1))
    echo "== $1"
    "$here/compare_checkzone.sh" "$build" "$2" "$reps" "$3" | tee "$work/$n"
    printf '%s\n' "$1" >"$work/$n.name"
    shift 3
done

echo
printf '%-15s %22s %22s %7s %9s\n' shape "named-checkzone" "qvMasterFileParser" ratio "CPU ratio"
i=1
while [ "$i" -le "$n" ]; do
    theirs=$(sed -n 's/^named-checkzone -q -i none: *\([0-9.]*\) s (\([0-9]*\) MB\/s).*/\1 s \2 MB\/s/p' "$work/$i")
    ours=$(sed -n 's/^qvMasterFileParser: *\([0-9.]*\) s (\([0-9]*\) MB\/s).*/\1 s \2 MB\/s/p' "$work/$i")
    ratio=$(sed -n 's/^speed ratio (theirs\/ours): *//p' "$work/$i")
    cpu=$(sed -n 's/^speed ratio (their CPU\/our time): *//p' "$work/$i")
    printf '%-15s %22s %22s %7s %9s\n' "$(cat "$work/$i.name")" "$theirs" "$ours" "$ratio" "$cpu"
    i=$((i + 1))
done
