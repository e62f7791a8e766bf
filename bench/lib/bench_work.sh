# What the benchmark scripts share, sourced once their arguments are checked: WORK, a temporary
# directory removed at exit, after our daemon whose id the script puts in DAEMON_PID and the
# server in SERVER_PID (where it started them) are stopped; free_port, a free TCP port on
# 127.0.0.1; write_bench_zone, the zone the DNS benchmarks share; named_options, the options of
# their named; and wait_for_named, until the started named serves it. Python run by the scripts
# finds bench_daemon beside this file.

export PYTHONPATH="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
WORK=$(mktemp -d)
DAEMON_PID=
SERVER_PID=
bench_cleanup() {
    # Our daemon goes before the server it manages.
    for pid in $DAEMON_PID $SERVER_PID; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$WORK"
}
trap bench_cleanup EXIT

free_port() {
    /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# write_bench_zone PATH COUNT: a zone of bench.test. with COUNT records, A, AAAA, TXT and MX in a
# ratio that makes typical zones and transfer messages.
write_bench_zone() {
    /usr/bin/python3 - "$1" "$2" <<'EOF'
import sys
path, count = sys.argv[1], int(sys.argv[2])
with open(path, "w") as f:
    f.write("$TTL 3600\n@ SOA ns.bench.test. hostmaster.bench.test. 1 3600 600 86400 300\n@ NS ns\nns A 127.0.0.1\n")
    for i in range(count - 3):
        k = i % 8
        if k < 4:
            f.write("h%d A 10.%d.%d.%d\n" % (i, (i >> 16) & 255, (i >> 8) & 255, i & 255))
        elif k < 6:
            f.write("h%d AAAA 2001:db8::%x:%x\n" % (i, i >> 16, i & 0xffff))
        elif k == 6:
            f.write('h%d TXT "v=spf1 include:_spf.example.net ~all" "record %d"\n' % (i, i))
        else:
            f.write("h%d MX 10 mail%d.example.net.\n" % (i, i % 100))
EOF
}

# named_options PORT PID_FILE: the options statement of a named in WORK that serves 127.0.0.1:PORT
# alone, authoritative only; PID_FILE is a quoted path or none.
named_options() {
    cat <<EOF
options {
  directory "$WORK";
  pid-file $2;
  session-keyfile "$WORK/session.key";
  managed-keys-directory "$WORK";
  bindkeys-file "$WORK/bind.keys";
  listen-on port $1 { 127.0.0.1; };
  listen-on-v6 { none; };
  recursion no;
  dnssec-validation no;
  notify no;
};
EOF
}

# wait_for_named PORT ZONE: waits (at most 300 s) until the named in SERVER_PID answers the
# zone's SOA on 127.0.0.1:PORT; its log ($WORK/named.log) and a failure when it ends instead.
wait_for_named() {
    for _ in $(seq 1 600); do
        if /usr/bin/dig @127.0.0.1 -p "$1" +short +time=1 +tries=1 SOA "$2" 2>/dev/null | grep -q hostmaster; then
            return 0
        fi
        kill -0 "$SERVER_PID" 2>/dev/null || { cat "$WORK/named.log" >&2; exit 1; }
        sleep 0.5
    done
}
