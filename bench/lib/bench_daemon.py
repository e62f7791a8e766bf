"""What the benchmark scripts' clients of a real daemon share: the daemon's CPU time so far and a
connection logged in to it. qv_client (tests/support) must be on the path."""
import os

import qv_client

# The kernel counts CPU time in these per second.
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def process_cpu(pid):
    """User and system CPU seconds the process has used."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def logged_in(port, timeout):
    """A connection to the daemon on 127.0.0.1:port past its hello, Connect and Login."""
    c = qv_client.Connection(port, timeout=timeout)
    c.hello()
    c.connect_command()
    if c.login("fp-1")["error"]:
        raise SystemExit("login refused")
    return c
