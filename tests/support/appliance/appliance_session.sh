#!/bin/sh
# One appliance session, run as
#   unshare -m -u -n --propagation private /bin/sh appliance_session.sh WORK PROGRAM PORT -- CLIENT...
# inside the new namespaces: mounts over /usr/local, /sys/class, /var and /usr/sbin put the
# stand-ins and fixtures of WORK at the appliance's fixed paths, the loopback link comes up, the
# updater starts on PORT, the client runs, the updater stops, and the kernel's network state is
# written into WORK. Every mount and link vanishes with the namespaces; nothing on the host
# changes.
set -eu
WORK=$1
PROGRAM=$2
PORT=$3
shift 4
HERE=$(cd "$(dirname "$0")" && pwd)

ip link set lo up

mount -t tmpfs tmpfs /usr/local
mkdir -p /usr/local/brindlemark /usr/local/bin /usr/local/cli/scripts /usr/local/qv /usr/local/.standin
echo "$WORK/state" > /usr/local/.standin/state_dir
cp "$HERE/standin_common.py" /usr/local/.standin/
install -m 0755 "$HERE/VantorClient" /usr/local/brindlemark/VantorClient
install -m 0755 "$HERE/clish" /usr/local/bin/clish
install -m 0644 "$HERE/cli_common.sh" /usr/local/cli/scripts/cli_common.sh
for f in qvServices.py qvAnyCast.py qvCreateSupportInfo.sh qvDeltaBackup.sh qvDeltaRestore.sh; do
    install -m 0755 "$HERE/$f" "/usr/local/qv/$f"
done
if [ -f "$WORK/fixture/version.dat" ]; then cp "$WORK/fixture/version.dat" /usr/local/brindlemark/version.dat; fi

mount -t tmpfs tmpfs /sys/class
mkdir -p /sys/class/dmi/id
if [ -f "$WORK/fixture/product_name" ]; then cp "$WORK/fixture/product_name" /sys/class/dmi/id/product_name; fi

mount -t tmpfs tmpfs /var
mkdir -p /var/patch
if [ -f "$WORK/fixture/patchDb.csv" ]; then cp "$WORK/fixture/patchDb.csv" /var/patch/patchDb.csv; fi

# reboot is a link to systemctl: a bind mount over it would cover systemctl; the overlay's own
# upper directory lies on a tmpfs of this namespace.
mount -t tmpfs tmpfs "$WORK/overlay"
mkdir "$WORK/overlay/up" "$WORK/overlay/work"
mount -t overlay overlay -o "lowerdir=/usr/sbin,upperdir=$WORK/overlay/up,workdir=$WORK/overlay/work" /usr/sbin
rm -f /usr/sbin/reboot /usr/sbin/poweroff
install -m 0755 "$HERE/recorder" /usr/sbin/reboot
install -m 0755 "$HERE/recorder" /usr/sbin/poweroff
# Without the recorders in place the daemon never starts.
grep -q standin-recorder /usr/sbin/reboot && grep -q standin-recorder /usr/sbin/poweroff || exit 97

hostname appliance-test
if [ -f "$WORK/fixture/network.sh" ]; then /bin/sh -e "$WORK/fixture/network.sh"; fi

# The background start opens its log only once it runs: the wait below must not find an earlier
# session's line in it.
: > "$WORK/daemon.log"
"$PROGRAM" -f -4 -p "$PORT" -ll 6 > "$WORK/daemon.log" 2>&1 &
DAEMON=$!
i=0
until grep -q "Listening started on port \[$PORT\]" "$WORK/daemon.log"; do
    i=$((i + 1))
    if [ $i -gt 400 ] || ! kill -0 $DAEMON 2>/dev/null; then kill $DAEMON 2>/dev/null || true; exit 98; fi
    sleep 0.05
done

set +e
QV_DAEMON_PID=$DAEMON "$@" > "$WORK/client.out" 2> "$WORK/client.err"
CLIENT=$?
kill -TERM $DAEMON
wait $DAEMON
echo $? > "$WORK/daemon.exit"
ip -j -d addr show > "$WORK/ip-addr.json"
ip -j route show > "$WORK/ip-route.json"
hostname > "$WORK/hostname.txt"
exit $CLIENT
