# What the benchmark scripts share, sourced once their arguments are checked: WORK, a temporary
# directory removed at exit, after our daemon whose id the script puts in DAEMON_PID and the
# server in SERVER_PID (where it started them) are stopped; free_port, a free TCP port on
# 127.0.0.1; write_bench_zone, the zone the DNS benchmarks share; write_mixed_zone, one as people
# write theirs; named_options, the options of their named; and wait_for_named, until the started
# named serves it. Python run by the scripts finds bench_daemon beside this file.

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

# write_mixed_zone PATH COUNT ORIGIN: a zone of ORIGIN with COUNT records written as people write
# theirs: $ORIGIN and $TTL at the top, the class on every line, about half A records, 15% AAAA with
# a TTL of their own, 10% CNAME to relative names, 10% TXT of two strings, 5% each of MX, SRV under
# _sip._tcp owners and CAA; every twentieth record has a comment line before it and a comment
# behind it, and every twentieth is a TXT without an owner (the A record's before it) over two
# lines in parentheses. Every name the records point to is in the zone.
write_mixed_zone() {
    /usr/bin/python3 - "$1" "$2" "$3" <<'EOF'
import sys
path, count, origin = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(path, "w") as f:
    w = f.write
    w("$ORIGIN %s\n$TTL 3600\n" % origin)
    w("@ IN SOA ns hostmaster 1 3600 600 86400 300\n@ IN NS ns\nns IN A 127.0.0.1\n")
    for i in range(50):
        w("mail%d IN A 192.0.2.%d\n" % (i, i + 10))
    for i in range(count - 53):
        k = i % 20
        h = "h%d" % i
        a = "10.%d.%d.%d" % ((i >> 16) & 255, (i >> 8) & 255, i & 255)
        if k == 0:
            w("; host %d, added by hand\n%s IN A %s ; checked\n" % (i, h, a))
        elif k == 1:
            w("\tIN TXT ( \"v=spf1 a ~all\"\n\t\t\"host %d\" )\n" % (i - 1))
        elif k < 11:
            w("%s IN A %s\n" % (h, a))
        elif k < 14:
            w("%s 7200 IN AAAA 2001:db8::%x:%x\n" % (h, i >> 16, i & 0xFFFF))
        elif k < 16:
            w("%s IN CNAME h%d\n" % (h, i - 12))
        elif k == 16:
            w("%s IN TXT \"v=spf1 include:_spf.example.net ~all\" \"record %d\"\n" % (h, i))
        elif k == 17:
            w("%s IN MX 10 mail%d\n" % (h, i % 50))
        elif k == 18:
            w("_sip._tcp.%s IN SRV 10 5 5060 h%d\n" % (h, i - 8))
        else:
            w("%s IN CAA 0 issue \"ca.example.net\"\n" % h)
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
