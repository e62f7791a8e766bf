#!/bin/bash
# One-record UpdateZone of a large static BIND 9 zone through the real qvremoted's socket, the way
# the central server meets it: the first change after an editor saved the file (GetZone, then
# `sed -i` appends a record: a new file renamed into place), the first change after a GetZone that
# read the file (`sed -i`, then GetZone), and changes in a row. Two zones of the same size are
# changed side by side, round by round: the benchmark's own (one record a line, no class) and one
# written as people write theirs (directives, the class on every line, comment lines and trailing
# comments, owner-less records over two lines in parentheses, CNAME, SRV and CAA records; see
# write_mixed_zone), which is put back in that form before each first change after an editor's
# save. Beside them, in the same run on the same files, `named-checkzone` of each zone: the
# figures come with the ratios ours / named-checkzone and the daemon's CPU time of each change,
# and last the ratios of the two shapes (people's / the benchmark's).
#
#   bench/zone_edit_daemon.sh [BUILD_DIR] [RECORDS] [ROUNDS] [NAMED]   (defaults: build, 1000000, 5, 1)
#
# named (with its control channel, so that the daemon's reload after each change is the real one)
# and qvremoted run from their own temporary directory on 127.0.0.1 at free ports and are stopped
# at the end; after each change, off the clock, named serves the new serial before the next one
# starts. With NAMED 0 no named runs: the reload after each change fails at once (the reply
# says so), and the figures are the daemon's own, without named's load of each new file beside
# them on the same machine. Every change is checked in the file afterwards: ours is in it, and so
# is the outside edit made before it; each file as the daemon wrote it last passes
# `named-checkzone -D` at the end, the people's zone with the same records as named reads from the
# file as written first, with the changes made to it.
set -euo pipefail

BUILD_DIR=${1:-build}
RECORDS=${2:-1000000}
ROUNDS=${3:-5}
WITH_NAMED=${4:-1}
PROGRAM="$BUILD_DIR/src/bin/qvremoted/qvremoted"
PY=/usr/bin/python3
SUPPORT="$(cd "$(dirname "$0")/.." && pwd)/tests/support"
[ -x "$PROGRAM" ] || { echo "no $PROGRAM; build it first" >&2; exit 1; }

source "$(dirname "$0")/lib/bench_work.sh"

PORT=$(free_port)
CONTROL_PORT=$(free_port)
DAEMON_PORT=$(free_port)

# The shapes in the order of the figures: name, zone, file.
SHAPES=(bench bench.test. "$WORK/db.zone" mixed mixed.test. "$WORK/db.mixed")
write_bench_zone "$WORK/db.zone" "$RECORDS"
write_mixed_zone "$WORK/db.mixed" "$RECORDS" mixed.test.

KEY_TEXT=$(/usr/sbin/tsig-keygen -a hmac-sha256 rndc-key)
{
named_options "$PORT" "\"$WORK/named.pid\""
cat <<EOF
$KEY_TEXT
controls { inet 127.0.0.1 port $CONTROL_PORT allow { 127.0.0.1; } keys { "rndc-key"; }; };
zone "bench.test." { type primary; file "$WORK/db.zone"; };
zone "mixed.test." { type primary; file "$WORK/db.mixed"; };
EOF
} > "$WORK/named.conf"
: > "$WORK/bind.keys"
if [ "$WITH_NAMED" = 1 ]; then
    /usr/sbin/named -g -n 2 -c "$WORK/named.conf" > "$WORK/named.log" 2>&1 &
    SERVER_PID=$!
    wait_for_named "$PORT" bench.test.
    wait_for_named "$PORT" mixed.test.
fi

mkdir -p "$WORK/data" "$WORK/root"
VELMORA_DATA_ROOT="$WORK/root" "$PROGRAM" -f -4 -d "$WORK/data" -p "$DAEMON_PORT" -ll 2 -c "$WORK/named.conf" \
    > "$WORK/daemon.out" 2>&1 &
DAEMON_PID=$!
for _ in $(seq 300); do grep -q "Listening started" "$WORK/daemon.out" && break; sleep 0.1; done
grep -q "Listening started" "$WORK/daemon.out" || { cat "$WORK/daemon.out" >&2; exit 1; }

# The anchor: named-checkzone of each file, three times, without the lookups of out-of-zone
# names that would time the resolver instead. The people's zone as named reads it is kept, to
# compare with what the daemon leaves behind.
CHECKZONE="/usr/bin/named-checkzone -q -i none -m ignore -M ignore -S ignore -n ignore"
CHECK_TIMES=()
for ((s = 0; s < ${#SHAPES[@]}; s += 3)); do
    times=
    for _ in 1 2 3; do
        start=$(date +%s.%N)
        $CHECKZONE "${SHAPES[s + 1]}" "${SHAPES[s + 2]}"
        end=$(date +%s.%N)
        times+="$(echo "$end - $start" | bc -l),"
    done
    CHECK_TIMES+=("${SHAPES[s]}" "${SHAPES[s + 1]}" "${SHAPES[s + 2]}" "${times%,}")
done
$CHECKZONE -D -o "$WORK/mixed.read" mixed.test. "$WORK/db.mixed"
cp "$WORK/db.mixed" "$WORK/mixed.hand"

$PY - "$SUPPORT" "$DAEMON_PORT" "$DAEMON_PID" "$ROUNDS" "$WORK/mixed.hand" "$WITH_NAMED" "$PORT" "${CHECK_TIMES[@]}" <<'EOF'
import os, statistics, subprocess, sys, time
sys.path.insert(0, sys.argv[1])
import bench_daemon, qv_dns_forms
port, pid, rounds, hand = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
with_named, named_port = sys.argv[6] == "1", sys.argv[7]
shapes = []  # (name, zone, file, named-checkzone's times)
for k in range(8, len(sys.argv), 4):
    shapes.append((sys.argv[k], sys.argv[k + 1], sys.argv[k + 2], [float(t) for t in sys.argv[k + 3].split(",")]))

def cpu():
    return bench_daemon.process_cpu(pid)

c = bench_daemon.logged_in(port, 600.0)

def call(name, fields):
    typ, data = qv_dns_forms.encode_request(name, fields)
    r = c.call(typ, data) if name != "GetZone" else c.read_reply(c.send_request(typ, data)[0], timeout=600.0)
    if r["error"]:
        sys.exit("%s failed: %s" % (name, r))
    return r

local = {"guid": "{00000000-0000-0000-0000-000000000000}", "serverID": 0, "name": "local",
         "address": "0" * 32, "isLocal": 1, "serverType": 2, "serviceCode": 0, "queryAddress": "0" * 32,
         "auxAddress": "0" * 32, "productName": "", "auxText1": "", "auxText2": "", "providerProperties": "",
         "expandControlStatements": 0, "useTTLDirective": 0}
server = qv_dns_forms.decode_reply("AddDNSServer", call("AddDNSServer", {"server": local})["data"])["server"]
sid = server["serverID"]
counter = [0]
reloads_failed = [0]

def zid(zone):
    return {"name": zone, "view": "", "second": "", "provider": ""}

def served_serial(zone):
    out = subprocess.run(["/usr/bin/dig", "@127.0.0.1", "-p", named_port, "+short", "+time=2", "+tries=1",
                          "SOA", zone], capture_output=True, text=True).stdout.split()
    return out[2] if len(out) >= 3 else None

def update(zone):
    """One UpdateZone adding a record; (seconds of the reply, daemon CPU seconds, its name). With
    named, it has loaded the changed zone before this returns: named, busy loading one shape's
    zone, would hold back the reload of the other's change."""
    served = served_serial(zone) if with_named else None
    counter[0] += 1
    name = "bench%d" % counter[0]
    change = {"kind": "create", "before_pos": -1, "after_pos": -1,
              "after": {"name": name, "ttl": "", "type": 1, "data": "192.0.2.%d" % (counter[0] % 250 + 1)}}
    before, start = cpu(), time.monotonic()
    r = call("UpdateZone", {"serverID": sid, "zone": zid(zone), "changes": [change], "replace": False})
    seconds, used = time.monotonic() - start, cpu() - before
    reply = qv_dns_forms.decode_reply("UpdateZone", r["data"])
    if reply["failed"]:
        sys.exit("the change failed: %s" % reply)
    if reply["updateError"]:
        reloads_failed[0] += 1
        return seconds, used, name
    deadline = time.monotonic() + 300
    while with_named and served_serial(zone) == served:
        if time.monotonic() > deadline:
            sys.exit("named did not load the change of %s" % zone)
        time.sleep(0.05)
    return seconds, used, name

def holds(path, *names):
    with open(path, "rb") as f:
        text = f.read()
    for n in names:
        if ("\n%s\t" % n).encode() not in text and ("\n%s " % n).encode() not in text:
            sys.exit("%s is missing from %s" % (n, path))

def get_zone(zone):
    call("GetZone", {"serverID": sid, "zone": zid(zone), "wins": False, "dnssec": True})

keys = ("after sed -i", "first after GetZone", "in a row")
zone_of = {path: zone for _, zone, path, _ in shapes}
results = {shape[0]: {key: [] for key in keys} for shape in shapes}
for _, zone, _, _ in shapes:
    get_zone(zone)
    update(zone)  # the zone read once
def save_by_hand(path, edits):
    """The people's zone as its editor holds it: the text as written by hand with the edits made
    so far, saved as careful editors save (a new file synced, then renamed into place). Synced, it
    leaves no more unwritten data to the change than the benchmark's own zone has: the one save
    of the round is the `sed -i` after it."""
    with open(hand) as f:
        text = f.read()
    # Its person steps the serial too, past the one named serves.
    serial = int(served_serial(zone_of[path]) or 1) + 1
    text = text.replace(" hostmaster 1 ", " hostmaster %d " % serial, 1)
    with open(path + ".edit", "w") as f:
        f.write(text + "".join("%s IN A 192.0.2.9\n" % e for e in edits))
        f.flush()
        os.fsync(f.fileno())
    os.rename(path + ".edit", path)

# Round by round, each shape in turn: both meet the same load of the machine. The people's zone
# is put back in the form its person wrote before each first change after the editor's save: the
# daemon writes its own form, and the change is to meet theirs every time.
for i in range(rounds):
    for shape, zone, path, _ in shapes:
        if shape == "mixed":
            save_by_hand(path, ["outside%d" % j for j in range(i)])
        get_zone(zone)
        outside = "outside%d" % i
        subprocess.run(["sed", "-i", "$a %s IN A 192.0.2.9" % outside, path], check=True)
        s, u, name = update(zone)
        holds(path, outside, name)
        results[shape]["after sed -i"].append((s, u))
for i in range(rounds):
    for shape, zone, path, _ in shapes:
        # The edit comes first here: the GetZone reads the file, and the change after it is the
        # first one on what it read.
        outside = "seen%d" % i
        subprocess.run(["sed", "-i", "$a %s IN A 192.0.2.9" % outside, path], check=True)
        get_zone(zone)
        s, u, name = update(zone)
        holds(path, outside, name)
        results[shape]["first after GetZone"].append((s, u))
for i in range(2 * rounds):
    for shape, zone, path, _ in shapes:
        s, u, name = update(zone)
        holds(path, name)
        results[shape]["in a row"].append((s, u))
c.close()

medians = {}
for shape, zone, path, check_runs in shapes:
    check = statistics.median(check_runs)
    print("%s (%s): named-checkzone of the file: median %.3f s (runs: %s)"
          % (shape, zone, check, ", ".join("%.3f" % t for t in check_runs)))
    for key, runs in results[shape].items():
        secs = statistics.median(s for s, _ in runs)
        used = statistics.median(u for _, u in runs)
        medians[(shape, key)] = (secs, used)
        print("  UpdateZone %-20s median %.3f s, daemon CPU %.2f s, ratio ours/named-checkzone %.2f (runs: %s)"
              % (key + ":", secs, used, secs / check, ", ".join("%.3f" % s for s, _ in runs)))
if reloads_failed[0]:
    print("named's reload failed after %d of the changes" % reloads_failed[0])
first, other = shapes[0][0], shapes[1][0]
for key in keys:
    (s0, u0), (s1, u1) = medians[(first, key)], medians[(other, key)]
    print("UpdateZone %-20s %s / %s: %.2f s / %.2f s = %.2f, daemon CPU %.2f s / %.2f s = %.2f"
          % (key + ":", other, first, s1, s0, s1 / s0, u1, u0, u1 / u0 if u0 else float("nan")))
EOF
$CHECKZONE -D "${SHAPES[1]}" "${SHAPES[2]}" > /dev/null && echo "the ${SHAPES[0]} zone file as written passes named-checkzone -D"
# What named reads from the people's zone as the daemon wrote it is what it read from the file as
# the person wrote it, but for the serial and the records the benchmark and its edits added.
$CHECKZONE -D -o "$WORK/mixed.written" mixed.test. "$WORK/db.mixed"
added='^(bench|outside|seen)[0-9]+\.mixed\.test\.[[:space:]]'
soa='^mixed\.test\.[[:space:]]+[0-9]+[[:space:]]+IN[[:space:]]+SOA[[:space:]]'
if ! diff <(grep -Ev "$soa" "$WORK/mixed.read") <(grep -Ev "$added|$soa" "$WORK/mixed.written") > "$WORK/mixed.diff"; then
    head -20 "$WORK/mixed.diff" >&2
    echo "the mixed zone file as written holds other records than the one read" >&2
    exit 1
fi
echo "the mixed zone file as written passes named-checkzone -D with the records named read from the one written by hand"
