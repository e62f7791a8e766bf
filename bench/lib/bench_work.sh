# What the benchmark scripts share, sourced once their arguments are checked: WORK, a temporary
# directory removed at exit, after the server whose id the script puts in SERVER_PID (if it
# started one) is stopped; and free_port, a free TCP port on 127.0.0.1.

WORK=$(mktemp -d)
SERVER_PID=
bench_cleanup() {
    if [ -n "$SERVER_PID" ]; then
        kill "$SERVER_PID" 2>/dev/null || true
        wait "$SERVER_PID" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap bench_cleanup EXIT

free_port() {
    /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
