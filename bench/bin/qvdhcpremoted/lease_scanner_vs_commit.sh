#!/bin/bash
# The lease scanner of this checkout beside the one of an earlier commit, in one run: builds that
# commit's lease_file_bench in a temporary work tree (ccache makes it cheap), then runs both on
# the same generated lease file, alternately, and prints each round and the median ratio.
#
#   bench/bin/qvdhcpremoted/lease_scanner_vs_commit.sh BUILD_DIR COMMIT [ROUNDS] [FILTER]
#
# FILTER is a benchmark both versions have (default: the whole GetAllLeases read of 100k leases).
# Ratio = ours / theirs in CPU time: below 1, this checkout is faster.
set -euo pipefail

BUILD_DIR=$(cd "${1:?usage: lease_scanner_vs_commit.sh BUILD_DIR COMMIT [ROUNDS] [FILTER]}" && pwd)
COMMIT=${2:?usage: lease_scanner_vs_commit.sh BUILD_DIR COMMIT [ROUNDS] [FILTER]}
ROUNDS=${3:-5}
FILTER=${4:-'BM_Scanner/100000/'}
OURS="$BUILD_DIR/bench/bin/qvdhcpremoted/lease_file_bench"
[ -x "$OURS" ] || { echo "no $OURS; build the target lease_file_bench first" >&2; exit 1; }

REPO=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
WORK=$(mktemp -d)
cleanup() {
    git -C "$REPO" worktree remove --force "$WORK/tree" >/dev/null 2>&1 || true
    rm -rf "$WORK"
}
trap cleanup EXIT

git -C "$REPO" worktree add --detach "$WORK/tree" "$COMMIT" >/dev/null 2>&1
export CCACHE_BASEDIR="$WORK/tree" CCACHE_NOHASHDIR=1
# The same build type as ours, so that only the code differs.
TYPE=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt")
cmake -S "$WORK/tree" -B "$WORK/build" -G Ninja -DCMAKE_BUILD_TYPE="${TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$WORK/build" --target lease_file_bench -j "$(nproc)" >/dev/null
THEIRS="$WORK/build/bench/bin/qvdhcpremoted/lease_file_bench"

# CPU time in ms of the one benchmark the filter selects.
cpu_ms() {
    "$1" --benchmark_filter="$FILTER" --benchmark_min_time=2 --benchmark_format=csv 2>/dev/null |
        awk -F, 'NR > 1 && $1 !~ /^name/ { print $4; exit }'
}

printf '%-6s %12s %12s %8s\n' round "ours ms" "$(git -C "$REPO" rev-parse --short "$COMMIT") ms" ratio
RATIOS=()
for i in $(seq "$ROUNDS"); do
    theirs=$(cpu_ms "$THEIRS")
    ours=$(cpu_ms "$OURS")
    ratio=$(echo "scale=3; $ours / $theirs" | bc)
    RATIOS+=("$ratio")
    printf '%-6s %12.1f %12.1f %8s\n' "$i" "$ours" "$theirs" "$ratio"
done
median=$(printf '%s\n' "${RATIOS[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
echo "median ratio (ours/theirs, CPU): $median"
