#!/usr/bin/python3
"""A Generic DNS server script as an administrator would write it for a BIND name server: the
zones come from a state file, records by AXFR with dig, changes by nsupdate, the service status
from whether named answers.

Usage: generic_dns_script.py STATE [--variant NAME] METHOD

STATE is a JSON file: {"server": "127.0.0.1", "port": 5300, "key": "hmac-sha256:name:secret",
"zones": [{"name", "view", "type", "dynamic"}], "views": [...], "productType": "...",
"serviceStatus": "..." (forced), "records": [...] (GetRecords without named), "zoneSizes": {zone: count}
(GetRecords of that zone without named: its SOA, its NS and A records up to count), "sleepZones":
[zone] (GetRecords of it sleeps "sleepSeconds", 60 by default), "record": path}. Each run appends {"argv", "input"} as one JSON
line to "record": the arguments after the state file and the bytes read from standard input.

Variants answer wrongly on purpose: empty, warning, two, exit3, error-empty, error-null,
error-string, error-message, sleep, bare (neither result nor error), echo, pieces (the answer of
the state's "pieces", see below).
"""

import json
import os
import re
import signal
import subprocess
import sys
import time

RCODES = {"FORMERR": 1, "SERVFAIL": 2, "NXDOMAIN": 3, "NOTIMP": 4, "REFUSED": 5, "YXDOMAIN": 6,
          "YXRRSET": 7, "NXRRSET": 8, "NOTAUTH": 9, "NOTZONE": 10}


def absolute(name):
    return name if name.endswith(".") else name + "."


def owner(name, zone):
    if name in ("", "@"):
        return absolute(zone)
    return name if name.endswith(".") else name + "." + absolute(zone)


class Server:
    def __init__(self, state):
        self.state = state

    def dig(self, *args):
        cmd = ["dig", "@" + self.state.get("server", "127.0.0.1"), "-p", str(self.state.get("port", 53)),
               "+time=2", "+tries=1"]
        if self.state.get("key"):
            cmd += ["-y", self.state["key"]]
        done = subprocess.run(cmd + list(args), capture_output=True, text=True, timeout=30)
        return done.returncode, done.stdout

    def serial(self, zone):
        status, out = self.dig("+short", "SOA", absolute(zone))
        fields = out.split()
        return fields[2] if status == 0 and len(fields) >= 7 else ""

    def records(self, zone):
        status, out = self.dig("+noall", "+answer", "+nocomments", "axfr", absolute(zone))
        if status != 0:
            raise RuntimeError("dig axfr failed for " + zone)
        seen_soa = False
        result = []
        for line in out.splitlines():
            if not line.strip() or line.startswith(";"):
                continue
            fields = re.findall(r'"(?:[^"\\]|\\.)*"|\S+', line)
            if len(fields) < 4 or fields[3] == "TSIG":
                continue
            if fields[3] == "SOA":
                if seen_soa:  # the closing SOA of the transfer
                    continue
                seen_soa = True
            result.append({"name": fields[0], "ttl": fields[1], "type": fields[3],
                           "data": "\t".join(fields[4:]), "comment": ""})
        return result

    def update(self, zone, lines):
        script = "server %s %s\nzone %s\n%s\nsend\n" % (
            self.state.get("server", "127.0.0.1"), self.state.get("port", 53), absolute(zone), "\n".join(lines))
        cmd = ["nsupdate"] + (["-y", self.state["key"]] if self.state.get("key") else [])
        done = subprocess.run(cmd, input=script, capture_output=True, text=True, timeout=30)
        return done.returncode, (done.stdout + done.stderr).strip()

    def answers(self):
        zones = self.state.get("zones", [])
        status, out = self.dig("+short", "SOA", absolute(zones[0]["name"]) if zones else ".")
        return status == 0 and out.strip() != ""


def record_line(record, zone, with_ttl=True):
    data = record.get("data", "").replace("\t", " ")
    ttl = (record.get("ttl") or "3600") + " " if with_ttl else ""
    return "%s %sIN %s %s" % (owner(record.get("name", ""), zone), ttl, record.get("type", ""), data)


def generated_records(zone, count):
    result = [{"name": "@", "ttl": "3600", "type": "SOA", "comment": "",
               "data": "ns.%s\thostmaster.%s\t1\t3600\t600\t86400\t300" % (zone, zone)},
              {"name": "@", "ttl": "3600", "type": "NS", "data": "ns." + zone, "comment": ""}]
    for i in range(count - 2):
        result.append({"name": "host%d" % i, "ttl": "3600", "type": "A", "comment": "",
                       "data": "10.%d.%d.%d" % ((i >> 16) & 255, (i >> 8) & 255, i & 255)})
    return result


def find_zone(state, params):
    wanted = absolute(params.get("name", "")).lower()
    for zone in state.get("zones", []):
        if absolute(zone.get("name", "")).lower() == wanted and zone.get("view", "") == params.get("view", ""):
            return zone
    return None


def answer(state, method, request):
    server = Server(state)
    params = request.get("params", {})
    if method == "GetServerInfo":
        return {"type": state["productType"]} if "productType" in state else {}
    if method == "GetServiceStatus":
        if "serviceStatus" in state:
            return {"serviceStatus": state["serviceStatus"]}
        return {"serviceStatus": "running" if server.answers() else "stopped"}
    if method == "GetViews":
        return {"views": state["views"]} if "views" in state else {}
    if method == "GetZones":
        zones = []
        for zone in state.get("zones", []):
            listed = dict(zone)
            listed["serial"] = server.serial(zone["name"])
            zones.append(listed)
        return {"zones": zones}
    if method == "GetZone":
        zone = find_zone(state, params)
        if zone is None:
            return {}
        listed = dict(zone)
        listed["serial"] = server.serial(zone["name"])
        return {"zone": listed}
    if method == "GetRecords":
        zone = absolute(params.get("name", "")).lower()
        if zone in state.get("sleepZones", []):
            time.sleep(state.get("sleepSeconds", 60))
            return {"dnsRecords": []}
        if zone in state.get("zoneSizes", {}):
            return {"dnsRecords": generated_records(zone, state["zoneSizes"][zone])}
        if "records" in state:  # records as given, for replies named would not make
            return {"dnsRecords": state["records"]}
        return {"dnsRecords": server.records(params["name"])}
    if method == "UpdateZone":
        failed = []
        for change in params.get("dnsRecordChanges", []):
            lines = []
            if change["type"] in ("RemoveDNSRecord", "ModifyDNSRecord"):
                lines.append("update delete " + record_line(change["dnsRecordBefore"], params["name"], False))
            if change["type"] in ("AddDNSRecord", "ModifyDNSRecord"):
                lines.append("update add " + record_line(change["dnsRecordAfter"], params["name"]))
            status, out = server.update(params["name"], lines)
            if status != 0:
                code = next((v for k, v in RCODES.items() if k in out), 2)
                failed.append({"changeIndex": int(change["changeIndex"]), "errorValue": code, "errorMessage": out})
        return {"serial": server.serial(params["name"]), "failedUpdates": failed}
    if method in ("CreateZone", "DeleteZone"):
        return {}
    raise RuntimeError("unknown method " + method)


def main():
    args = sys.argv[1:]
    state_path = args.pop(0)
    variant = ""
    if args and args[0] == "--variant":
        variant = args[1]
        args = args[2:]
    method = args[-1] if args else ""
    raw = sys.stdin.buffer.read()
    with open(state_path, encoding="utf-8") as f:
        state = json.load(f)
    if state.get("record"):
        with open(state["record"], "a", encoding="utf-8") as f:
            f.write(json.dumps({"argv": args, "input": raw.decode("latin-1"), "pid": os.getpid()}) + "\n")

    if variant == "empty":
        return 0
    if variant == "warning":
        sys.stderr.write("warning: the zone list is cached\n")
        sys.stderr.flush()
    if variant == "two":
        print('{"result":{}}{"result":{}}')
        return 0
    if variant == "exit3":
        print(json.dumps({"result": {"views": ["v"]}}))
        return 3
    if variant.startswith("error-"):
        error = {"empty": {}, "null": {"message": None}, "string": "broken",
                 "message": {"message": "zone store is locked"}}[variant[6:]]
        print(json.dumps({"error": error}))
        return 0
    if variant == "sleep":
        time.sleep(60)
        return 0
    if variant == "pieces":
        # The answer of the state's "pieces" (latin-1 texts), written one by one with "pause"
        # seconds after each, as a script that prints while it works; "die" ends it by SIGKILL
        # after the last piece.
        for piece in state.get("pieces", []):
            sys.stdout.buffer.write(piece.encode("latin-1"))
            sys.stdout.flush()
            time.sleep(state.get("pause", 0))
        if state.get("die"):
            os.kill(os.getpid(), signal.SIGKILL)
        return 0
    if variant == "bare":
        print("{}")
        return 0
    if variant == "echo":
        print(json.dumps({"result": {}}))
        return 0
    try:
        print(json.dumps({"result": answer(state, method, json.loads(raw.decode("utf-8")))}))
    except Exception as e:  # the delegate shows the message
        print(json.dumps({"error": {"message": "%s: %s" % (type(e).__name__, e)}}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
