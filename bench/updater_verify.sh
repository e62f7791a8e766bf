#!/bin/bash
# Update packages of the largest size off the appliance (209,715,200 bytes):
#  1. the updater's signature check (updater_bench, BM_VerifyPackage) side by side with
#     `openssl dgst -sha256 -verify` on the same file, key and signature;
#  2. the peak resident memory of the updater's test build during one upload of that package
#     over the protocol client, over the file size.
#
#   bench/updater_verify.sh [BUILD_DIR]      (default: build; run as root)
#
# Everything lives in a temporary directory, the daemon runs on a free loopback port and is
# stopped at the end.
set -euo pipefail

BUILD_DIR=$(cd "${1:-build}" && pwd)
SRC_DIR=$(cd "$(dirname "$0")/.." && pwd)
BENCH="$BUILD_DIR/bench/bin/qvupdaterd/updater_bench"
DAEMON="$BUILD_DIR/tests/bin/qvupdaterd/qvupdaterd_testbuild"
PY=/usr/bin/python3
SIZE=209715200
for f in "$BENCH" "$DAEMON"; do [ -x "$f" ] || { echo "no $f; build it first" >&2; exit 1; }; done

source "$(dirname "$0")/lib/bench_work.sh"

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -pkeyopt rsa_keygen_pubexp:17 -out "$WORK/key.pem" 2>/dev/null
openssl pkey -in "$WORK/key.pem" -pubout -out "$WORK/pub.pem"
KEY=$(openssl pkey -in "$WORK/key.pem" -pubout -outform DER | od -An -v -tx1 | tr -d ' \n' | tr a-f A-F)

# A package that installs nothing: a tar.gz whose top directory holds a script and random data.
mkdir -p "$WORK/pkg/big"
printf '#!/bin/sh\nexit 0\n' > "$WORK/pkg/big/run.sh"
chmod +x "$WORK/pkg/big/run.sh"
head -c $((SIZE - 1048576)) /dev/urandom > "$WORK/pkg/big/data.bin"
tar -czf "$WORK/big.tar.gz" -C "$WORK/pkg" big
rm -rf "$WORK/pkg"
# Padded to the exact size (tar ignores what follows its end).
truncate -s $SIZE "$WORK/big.tar.gz"
openssl dgst -sha256 -sign "$WORK/key.pem" -out "$WORK/big.sig" "$WORK/big.tar.gz"
SIG=$(od -An -v -tx1 "$WORK/big.sig" | tr -d ' \n')

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

echo "== verify $SIZE bytes"
cat "$WORK/big.tar.gz" > /dev/null
OPENSSL_TIMES=$(for i in 1 2 3; do
    s=$(date +%s.%N)
    openssl dgst -sha256 -verify "$WORK/pub.pem" -signature "$WORK/big.sig" "$WORK/big.tar.gz" > /dev/null
    e=$(date +%s.%N)
    echo "($e - $s) * 1000" | bc -l
done | median)
OURS=$(QV_BENCH_PACKAGE="$WORK/big.tar.gz" QV_BENCH_SIGNATURE="$SIG" QV_BENCH_KEY="$KEY" \
    "$BENCH" --benchmark_filter=BM_VerifyPackage --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median"?,/ {print $4}')
printf 'openssl dgst -verify  %8.1f ms\n' "$OPENSSL_TIMES"
printf 'verifyPackageSignature %7.1f ms\n' "$OURS"
printf 'ratio ours / openssl   %7.2f\n' "$(echo "$OURS / $OPENSSL_TIMES" | bc -l)"

echo "== upload $SIZE bytes"
mkdir -p "$WORK/root" "$WORK/tmp"
PORT=$(free_port)
VELMORA_DATA_ROOT="$WORK/root" TMPDIR="$WORK/tmp" VELMORA_TEST_UPDATE_KEY="$KEY" \
    "$DAEMON" -f -4 -p "$PORT" -ll 3 2> "$WORK/daemon.log" &
SERVER_PID=$!
for i in $(seq 100); do grep -q "Listening started" "$WORK/daemon.log" && break; sleep 0.1; done
BEFORE=$(awk '/VmHWM/ {print $2}' /proc/$SERVER_PID/status)
printf '[["upload", {"name": "big.tar.gz", "sig": "%s", "file": "%s"}], ["info", "%s"]]' "$SIG" "$WORK/big.tar.gz" "$SIG" > "$WORK/steps.json"
s=$(date +%s.%N)
RESULT=$($PY "$SRC_DIR/tests/bin/qvupdaterd/updater_client.py" --port "$PORT" --steps "$WORK/steps.json" 2>/dev/null)
e=$(date +%s.%N)
PEAK=$(awk '/VmHWM/ {print $2}' /proc/$SERVER_PID/status)
echo "$RESULT"
printf 'upload took            %7.1f s\n' "$(echo "$e - $s" | bc -l)"
printf 'peak RSS before upload %7.1f MB\n' "$(echo "$BEFORE / 1024" | bc -l)"
printf 'peak RSS after upload  %7.1f MB\n' "$(echo "$PEAK / 1024" | bc -l)"
printf 'peak RSS / file size   %7.2f\n' "$(echo "$PEAK * 1024 / $SIZE" | bc -l)"
