#!/usr/bin/python3
"""Drives the updater's appliance commands over the protocol client (tests/support/qv_client.py),
inside the appliance session's namespaces (tests/support/appliance/appliance_session.sh).

    appliance_client.py --port P --steps FILE --state DIR

FILE holds a JSON list of steps; one JSON object with a result per step is printed. A step is a
list whose first element names it:
  a command: ["services_get"], ["services_set", [[name, state], ...]], ["support", save_path],
    ["power", byte], ["anycast_get"], ["anycast_set", text], ["info"], ["net_get"],
    ["net_set", config], ["ntp_get"], ["ntp_set", text], ["snmp_get"], ["snmp_set", text],
    ["ns_get"], ["ns_set", [address, ...]], ["syslog_get"], ["syslog_set", text],
    ["backup", full, save_path], ["restore", [[name, contents], ...]], ["raw", type, hex]
  the stand-ins: ["knobs", {...}] (replaces knobs.json), ["calls"] (the calls logged since the
    last ["calls"]), ["kernel"] (ip -j addr and route, host name), ["write", path, text],
    ["read", path], ["parallel", [steps], ...] (each branch on a connection of its own),
    ["sleep", seconds], ["rss"] (the daemon's peak and current resident memory in bytes)
A network configuration in a step is the wire form as JSON: {"hostname", "interfaces":
[{"active", "description", "name", "type", "parents", "vlanid" (or null), "v4", "v6"}], "routes":
[{"gateway", "network"}]}, each address [text, cidr, flags or null].
"""

import ipaddress
import json
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import qv_client  # noqa: E402

TYPES = {
    "services_get": 0x8000, "services_set": 0x8001, "support": 0x800B, "power": 0x8015,
    "anycast_get": 0x8030, "anycast_set": 0x8031, "info": 0x8050, "net_get": 0x8051, "net_set": 0x8052,
    "snmp_get": 0x8053, "snmp_set": 0x8054, "ntp_get": 0x8055, "ntp_set": 0x8056, "ns_get": 0x8057,
    "ns_set": 0x8058, "syslog_get": 0x8059, "syslog_set": 0x805A, "backup": 0x801A, "restore": 0x801B,
}
STATE = None
CALLS_SEEN = [0]
LOCK = threading.Lock()


def signed(v):
    return v - (1 << 32) if v & 0x80000000 else v


def address_bytes(text):
    a = ipaddress.ip_address(text)
    if a.version == 4:
        return b"\x00" * 10 + b"\xff\xff" + a.packed
    return a.packed


def address_text(raw):
    a = ipaddress.IPv6Address(bytes(raw))
    if a.ipv4_mapped:
        return str(a.ipv4_mapped)
    return str(a)


def write_address(w, a):
    w.data += address_bytes(a[0])
    w.u32(a[1] & 0xFFFFFFFF)
    if len(a) > 2 and a[2] is not None:
        w.u8(1).u32(a[2] & 0xFFFFFFFF)
    else:
        w.u8(0)


def read_address(r):
    text = address_text(r.take(16))
    cidr = signed(r.u32())
    flags = signed(r.u32()) if r.u8() else None
    return [text, cidr, flags]


def encode_config(c):
    w = qv_client.Writer().text(c.get("hostname", "").encode())
    w.u32(len(c.get("interfaces", [])))
    for i in c.get("interfaces", []):
        w.u8(1 if i.get("active") else 0).text(i.get("description", "").encode()).text(i["name"].encode())
        w.text(i.get("type", "").encode()).u32(len(i.get("parents", [])))
        for p in i.get("parents", []):
            w.text(p.encode())
        if i.get("vlanid") is None:
            w.u8(0)
        else:
            w.u8(1).u32(i["vlanid"] & 0xFFFFFFFF)
        for key in ("v4", "v6"):
            w.u32(len(i.get(key, [])))
            for a in i.get(key, []):
                write_address(w, a)
    w.u32(len(c.get("routes", [])))
    for rt in c.get("routes", []):
        write_address(w, rt["gateway"])
        w.text(rt["network"].encode())
    return w.bytes()


def decode_config(r):
    c = {"hostname": r.text(), "interfaces": [], "routes": []}
    for _ in range(r.u32()):
        i = {"active": r.u8() != 0, "description": r.text(), "name": r.text(), "type": r.text()}
        i["parents"] = [r.text() for _ in range(r.u32())]
        i["vlanid"] = signed(r.u32()) if r.u8() else None
        i["v4"] = [read_address(r) for _ in range(r.u32())]
        i["v6"] = [read_address(r) for _ in range(r.u32())]
        c["interfaces"].append(i)
    for _ in range(r.u32()):
        g = read_address(r)
        c["routes"].append({"gateway": g, "network": r.text()})
    return c


def record(w, name, contents, flag=0):
    w.u8(1).u8(1).u16(2026).u8(0).u8(0).u8(0).u16(0).text(name.encode())
    w.blob(contents if isinstance(contents, bytes) else contents.encode()).u8(flag)


def encode(kind, step):
    w = qv_client.Writer()
    if kind == "services_set":
        w.u32(len(step[1]))
        for name, state in step[1]:
            w.text(name.encode()).u8(1 if state else 0)
    elif kind == "power":
        w.u8(step[1])
    elif kind in ("anycast_set", "ntp_set", "snmp_set", "syslog_set"):
        w.text(step[1].encode())
    elif kind == "net_set":
        return encode_config(step[1])
    elif kind == "ns_set":
        w.u32(len(step[1]))
        for a in step[1]:
            w.text(a.encode())
    elif kind == "backup":
        w.u8(1 if step[1] else 0)
    elif kind == "restore":
        w.u32(len(step[1]))
        for name, contents in step[1]:
            if isinstance(contents, dict):
                with open(contents["file"], "rb") as f:
                    contents = f.read()
            record(w, name, contents)
    return w.bytes()


def decode(kind, step, data, out):
    r = qv_client.Reader(data)
    if kind in ("services_get", "services_set"):
        out["states"] = [[r.text(), r.u8() != 0] for _ in range(r.u32())]
    elif kind == "support":
        out["name"] = r.text()
        blob = r.blob()
        out["size"] = len(blob)
        with open(step[1], "wb") as f:
            f.write(blob)
    elif kind in ("anycast_get", "ntp_get", "snmp_get", "syslog_get"):
        out["text"] = r.data[r.pos:-1].decode() if r.data else ""
        r.text()
    elif kind == "info":
        out["version"] = r.text()
        out["patches"] = [r.text() for _ in range(r.u32())]
        out["vendor"] = r.u8()
    elif kind == "net_get":
        out["config"] = decode_config(r)
    elif kind == "ns_get":
        out["servers"] = [r.text() for _ in range(r.u32())]
    elif kind == "backup":
        out["date"] = [r.u8(), r.u8(), r.u16()]
        out["time"] = [r.u8(), r.u8(), r.u8(), r.u16()]
        out["name"] = r.text()
        blob = r.blob()
        out["size"] = len(blob)
        out["flag"] = r.u8()
        with open(step[2], "wb") as f:
            f.write(blob)
    out["consumed"] = r.done()


def formatted(message):
    """The message's text with its parameters in place, as the central server shows it."""
    text = message["text"]
    for letter, value in message.get("params", {}).items():
        text = text.replace("$" + letter, value)
    return text


def state_file(name):
    return os.path.join(STATE, name)


def new_calls():
    with LOCK:
        try:
            with open(state_file("calls.jsonl")) as f:
                lines = f.read().splitlines()
        except OSError:
            lines = []
        out = [json.loads(line) for line in lines[CALLS_SEEN[0]:]]
        CALLS_SEEN[0] = len(lines)
    return out


def kernel():
    def ipj(*a):
        out = subprocess.run(["/usr/sbin/ip", "-j", *a], capture_output=True, text=True).stdout
        return json.loads(out) if out.strip() else []
    return {"addr": ipj("-d", "addr", "show"), "route": ipj("route", "show"), "route6": ipj("-6", "route", "show"),
            "hostname": subprocess.run(["/usr/bin/hostname"], capture_output=True, text=True).stdout.strip()}


def run_steps(port, steps, fingerprint):
    c = qv_client.Connection(port, timeout=300)
    c.hello()
    c.connect_command()
    login = c.login(fingerprint)
    if login["error"]:
        return [{"login_error": login["error"]}]
    results = []
    try:
        for step in steps:
            kind = step[0]
            out = {}
            if kind in TYPES:
                refid, _ = c.send_request(TYPES[kind], encode(kind, step))
                r = c.read_reply(refid, timeout=300)
                out["error"] = r["error"]
                if r.get("message"):
                    out["message"] = formatted(r["message"])
                if not r["error"]:
                    decode(kind, step, r["data"], out)
            elif kind == "raw":
                r = c.call(step[1], bytes.fromhex(step[2]))
                out["error"] = r["error"]
                if r.get("message"):
                    out["message"] = formatted(r["message"])
                out["data"] = bytes(r["data"]).hex()
            elif kind == "knobs":
                with open(state_file("knobs.json"), "w") as f:
                    json.dump(step[1], f)
            elif kind == "calls":
                out["calls"] = new_calls()
            elif kind == "kernel":
                out = kernel()
            elif kind == "write":
                with open(step[1], "w") as f:
                    f.write(step[2])
            elif kind == "read":
                with open(step[1]) as f:
                    out["text"] = f.read()
            elif kind == "rss":
                with open("/proc/%s/status" % os.environ["QV_DAEMON_PID"]) as f:
                    for line in f:
                        if line.startswith(("VmHWM:", "VmRSS:")):
                            out[line.split(":")[0]] = int(line.split()[1]) * 1024
            elif kind == "sleep":
                time.sleep(step[1])
            elif kind == "parallel":
                outs = qv_client.run_branches(step[1:], lambda b: run_steps(port, b, fingerprint), stagger=1.0)
                out["branches"] = outs
            out["t"] = round(time.monotonic(), 3)
            results.append(out)
    except qv_client.Closed:
        results.append({"closed": True})
    finally:
        c.close()
    return results


def run(a, steps):
    global STATE
    STATE = a.state
    return run_steps(a.port, steps, a.fingerprint)


def main():
    qv_client.steps_main(run, lambda ap: ap.add_argument("--state", required=True))


if __name__ == "__main__":
    main()
