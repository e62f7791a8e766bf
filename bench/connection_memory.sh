#!/bin/bash
# Resident memory of a daemon that holds many connections before Login: idle after the hello,
# after one frame of the largest size on each, and after a small frame on each (the packet
# layer's buffer shrinks back).
#
#   bench/connection_memory.sh [BUILD_DIR] [CONNECTIONS] [DAEMON]   (defaults: build, 1000, qvdhcpremoted)
#
# The daemon runs in the foreground from its own temporary directory on 127.0.0.1 at a free port
# and is stopped at the end. The connections use the plain hello.
set -euo pipefail

BUILD_DIR=${1:-build}
COUNT=${2:-1000}
DAEMON=${3:-qvdhcpremoted}
PROGRAM="$BUILD_DIR/src/bin/$DAEMON/$DAEMON"
PY=/usr/bin/python3
[ -x "$PROGRAM" ] || { echo "no $PROGRAM; build it first" >&2; exit 1; }

source "$(dirname "$0")/lib/bench_work.sh"

mkdir -p "$WORK/data" "$WORK/root"
PORT=$(free_port)
printf '<MaxCurrentConnections value="%d" />\n' "$((COUNT + 10))" > "$WORK/data/preferences.cfg"
VELMORA_DATA_ROOT="$WORK/root" "$PROGRAM" -f -4 -d "$WORK/data" -p "$PORT" -ll 0 > "$WORK/daemon.out" 2>&1 &
SERVER_PID=$!
for _ in $(seq 100); do grep -q "Listening started" "$WORK/daemon.out" && break; sleep 0.1; done
ulimit -n $((COUNT + 100))

$PY - "$PORT" "$COUNT" "$SERVER_PID" <<'PYEOF'
import os, socket, struct, sys, time
port, count, pid = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])

def rss():
    with open("/proc/%d/status" % pid) as f:
        return next(int(l.split()[1]) for l in f if l.startswith("VmRSS"))

base = rss()
socks = []
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"QVSL\x01\x00\x00\x00\x00\x00")
    if len(s.recv(10)) != 10:
        sys.exit("no hello from the daemon")
    socks.append(s)
time.sleep(1)
idle = rss()
# A keep-alive header padded to the largest frame: read whole, then dropped.
large = b"<" + struct.pack(">I", 30010) + b"\x00\x00\x00\x00\x00\x00" + os.urandom(30004) + b">"
for s in socks:
    s.sendall(large)
time.sleep(2)
after_large = rss()
small = b"<" + struct.pack(">I", 6) + b"\x00\x00\x00\x00\x00\x00" + b">"
for s in socks:
    s.sendall(small)
time.sleep(2)
after_small = rss()
print("daemon before: %d KiB" % base)
print("%d connections after the hello: %d KiB (%.1f KiB each)" % (count, idle, (idle - base) / count))
print("after a %d-byte frame on each: %d KiB (%.1f KiB each)" % (30010, after_large, (after_large - base) / count))
print("after a small frame on each: %d KiB (%.1f KiB each)" % (after_small, (after_small - base) / count))
PYEOF
