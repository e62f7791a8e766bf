#!/usr/bin/env python3
"""Loopback stand-ins for two DNS web services, speaking their documented wire forms over HTTPS
on 127.0.0.1. Standard library only.

    ws_standin.py akamai|ns1 CERT KEY SETTINGS.json

Prints "PORT OTHER_PORT CONTROL_PORT" as its first line. OTHER_PORT is a second HTTPS listener
that only records what reaches it (a page link pointing there must never be followed).

akamai: the Edge DNS configuration API "v2" under /config-dns/v2/: zones (pageSize, page, sortBy,
  search; metadata.page/lastPage), POST zones/?contractId, zones/Z/recordsets GET (paged, types),
  POST (initial sets) and PUT (the whole list; refused without the apex SOA and NS or when the SOA
  serial does not rise), //data/contracts, /data/authorities, POST zones/delete-requests. Every
  request's EdgeGrid signature is checked; a reused nonce or a stale timestamp gets 401.
ns1: the API under /v1/: zones/ (Link-paged), zones/Z GET (limit, Link-paged records with
  short_answers), PUT (create), POST (SOA values), DELETE; zones/Z/D/T GET, PUT (refused when the
  set exists), POST (404 when absent), DELETE. X-NSONE-Key is checked.

The plain-HTTP control port (tests only) takes JSON:
  POST /config     merge into the settings
  POST /script     append canned replies [{"status", "headers", "body", "match", "method", "count"}]
  POST /seed       akamai: {"zone", "type", "recordsets": [...]}; ns1: {"zone": document,
                   "records": [record documents]}
  POST /interpose  akamai: [{"zone", "count", "recordsets": [...]}]: another writer: before each of
                   the next "count" replacements of the zone's record sets, these sets replace
                   those of their name and type and the SOA serial rises by one
  GET  /requests   what the HTTPS ports received, in order (each with "listener")
  GET  /state      the stored zones
  POST /clear      forget requests, canned replies and zones
"""
import base64
import calendar
import hashlib
import hmac
import json
import ssl
import sys
import threading
import time
import uuid
from urllib.parse import parse_qsl, unquote, urlsplit

from standin_http import ControlHandler, JSONHandler, Reply, serve_control, serve_tls, take_canned

lock = threading.Lock()
settings = {
    "client_token": "akab-client", "access_token": "akab-access", "client_secret": "c2VjcmV0",
    "check_signatures": True, "check_serial": True, "max_skew": 300, "max_body": 131072,
    "contracts": [{"contractId": "ctr_1", "authorities": ["a1-1.akam.net.", "a2-2.akam.net."]}],
    "api_key": "ns1-key", "zone_page": 2500, "link_base": None,
}
requests = []
script = []
interposed = []
nonces = set()
zones = {}          # akamai: name -> {"zone", "type", "recordsets": [...]}; ns1: name -> {"doc", "records": {(domain,type): rec}}
service = "akamai"
ports = {}


def problem(status, title, detail=None):
    body = {"type": "https://problems.example/%d" % status, "title": title, "status": status}
    if detail is not None:
        body["detail"] = detail
    return Reply(status, body)


def canned_for(method, path):
    with lock:
        return take_canned(script, method, path)


def b64hmac(data, key):
    return base64.b64encode(hmac.new(key.encode(), data.encode(), hashlib.sha256).digest()).decode()


class Handler(JSONHandler):
    listener = "main"

    def handle_any(self, method):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        parts = urlsplit(self.path) if not self.path.startswith("//") else urlsplit("http://x" + self.path)
        entry = {"listener": self.listener, "method": method, "path": unquote(parts.path), "rawtarget": self.path,
                 "params": dict(parse_qsl(parts.query, keep_blank_values=True)),
                 "headers": {k: v for k, v in self.headers.items()}, "body": body.decode("utf-8", "replace")}
        with lock:
            requests.append(entry)
        try:
            if self.listener != "main":
                raise Reply(404, {"message": "not here"})
            if service == "akamai":
                self.check_edgegrid(method, body)
            else:
                if self.headers.get("X-NSONE-Key") != settings["api_key"]:
                    raise Reply(401, {"message": "Unauthorized"})
            canned = canned_for(method, entry["path"])
            if canned is not None:
                self.send(canned.get("status", 200), canned.get("body"), canned.get("headers", {}))
                return
            if service == "akamai":
                self.akamai(method, entry, body)
            else:
                self.ns1(method, entry, body)
        except Reply as reply:
            self.send(reply.status, reply.body, reply.headers)

    do_GET = lambda self: self.handle_any("GET")
    do_PUT = lambda self: self.handle_any("PUT")
    do_POST = lambda self: self.handle_any("POST")
    do_DELETE = lambda self: self.handle_any("DELETE")

    # ---- EdgeGrid ---------------------------------------------------------------------------

    def check_edgegrid(self, method, body):
        if not settings["check_signatures"]:
            return
        auth = self.headers.get("Authorization", "")
        if not auth.startswith("EG1-HMAC-SHA256 "):
            raise problem(401, "Not authorized", "Missing EdgeGrid authorization")
        fields = dict(p.split("=", 1) for p in auth[len("EG1-HMAC-SHA256 "):].split(";") if "=" in p)
        if fields.get("client_token") != settings["client_token"] or fields.get("access_token") != settings["access_token"]:
            raise problem(401, "Not authorized", "Invalid client token")
        stamp = fields.get("timestamp", "")
        try:
            then = calendar.timegm(time.strptime(stamp, "%Y%m%dT%H:%M:%S+0000"))
        except ValueError:
            raise problem(401, "Not authorized", "Invalid timestamp")
        if abs(time.time() - then) > settings["max_skew"]:
            raise problem(401, "Not authorized", "Invalid timestamp")
        with lock:
            if fields.get("nonce") in nonces:
                raise problem(401, "Not authorized", "Invalid nonce")
            nonces.add(fields.get("nonce"))
        content_hash = ""
        if method == "POST" and body:
            content_hash = base64.b64encode(hashlib.sha256(body[:settings["max_body"]]).digest()).decode()
        prefix = auth[:auth.index("signature=")]
        data = "\t".join([method, "https", self.headers.get("Host", ""), self.path, "", content_hash, prefix])
        key = b64hmac(stamp, settings["client_secret"])
        if not hmac.compare_digest(b64hmac(data, key), fields.get("signature", "")):
            raise problem(401, "Not authorized", "The signature does not match")

    # ---- Akamai -----------------------------------------------------------------------------

    def akamai(self, method, entry, body):
        prefix = "/config-dns/v2/"
        path = entry["path"]
        if not path.startswith(prefix):
            raise problem(404, "Not found")
        rest = path[len(prefix):]
        params = entry["params"]
        if rest == "/data/contracts" and method == "GET":
            raise Reply(200, {"contracts": [{"contractId": c["contractId"]} for c in settings["contracts"]]})
        if rest == "/data/authorities" and method == "GET":
            found = [c for c in settings["contracts"] if c["contractId"] == params.get("contractIds")]
            raise Reply(200, {"contracts": found})
        if rest in ("zones", "zones/") and method == "GET":
            with lock:
                items = [{"zone": z["zone"], "type": z["type"]} for z in zones.values()]
            if "search" in params:
                items = [z for z in items if params["search"] in z["zone"]]
            if params.get("sortBy") == "zone":
                items.sort(key=lambda z: z["zone"])
            raise Reply(200, self.page(items, "zones", params))
        if rest in ("zones", "zones/") and method == "POST":
            doc = json.loads(body)
            if not params.get("contractId"):
                raise problem(400, "Bad request", "contractId missing")
            name = doc["zone"].rstrip(".")
            with lock:
                if name in zones:
                    raise problem(409, "Conflict", "Zone exists")
                zones[name] = {"zone": name, "type": doc.get("type", "primary").upper(), "recordsets": None}
            raise Reply(201, {"zone": name, "type": "PRIMARY"})
        if rest == "zones/delete-requests" and method == "POST":
            doc = json.loads(body)
            with lock:
                for name in doc.get("zones", []):
                    zones.pop(name.rstrip("."), None)
            raise Reply(201, {"requestId": str(uuid.uuid4())})
        bits = rest.split("/")
        if len(bits) == 3 and bits[0] == "zones" and bits[2] == "recordsets":
            name = bits[1].rstrip(".")
            with lock:
                zone = zones.get(name)
                if zone is None:
                    raise problem(404, "Not Found", "Zone %s does not exist" % name)
                if method == "GET":
                    sets = list(zone["recordsets"] or [])
                    if "types" in params:
                        wanted = params["types"].split(",")
                        sets = [s for s in sets if s["type"] in wanted]
                    raise Reply(200, self.page(sets, "recordsets", params))
                doc = json.loads(body)
                sets = doc.get("recordsets", [])
                if method == "POST":
                    if zone["recordsets"]:
                        raise problem(409, "Conflict", "Record sets already exist")
                    zone["recordsets"] = sets
                    raise Reply(201, doc)
                if method == "PUT":
                    self.interpose(name, zone)
                    self.check_replacement(name, zone, sets)
                    zone["recordsets"] = sets
                    raise Reply(200, doc)
        raise problem(404, "Not found")

    @staticmethod
    def interpose(name, zone):
        for other in interposed:
            if other["zone"].rstrip(".") != name or other.get("count", 1) <= 0:
                continue
            other["count"] = other.get("count", 1) - 1
            sets = zone["recordsets"] or []
            for given in other["recordsets"]:
                sets = [s for s in sets if (s["name"], s["type"]) != (given["name"], given["type"])] + [given]
            for soa in (s for s in sets if s["type"] == "SOA"):
                fields = soa["rdata"][0].split()
                fields[2] = str(int(fields[2]) + 1)
                soa["rdata"] = [" ".join(fields)]
            zone["recordsets"] = sets

    def check_replacement(self, name, zone, sets):
        apex = name + "."
        soa = [s for s in sets if s["type"] == "SOA" and s["name"].rstrip(".") == name]
        ns = [s for s in sets if s["type"] == "NS" and s["name"].rstrip(".") == name]
        if not soa or not ns:
            raise problem(400, "Bad request", "The apex SOA and NS record sets are required")
        old = [s for s in (zone["recordsets"] or []) if s["type"] == "SOA"]
        if old and settings["check_serial"]:
            old_serial = int(old[0]["rdata"][0].split()[2])
            new_serial = int(soa[0]["rdata"][0].split()[2])
            if new_serial <= old_serial:
                raise problem(400, "Bad request", "SOA serial must increase")
        del apex

    @staticmethod
    def page(items, member, params):
        size = max(1, int(params.get("pageSize", "25")))
        page = max(1, int(params.get("page", "1")))
        last = max(1, (len(items) + size - 1) // size)
        chunk = items[(page - 1) * size: page * size]
        return {"metadata": {"page": page, "pageSize": size, "totalElements": len(items), "lastPage": last}, member: chunk}

    # ---- NS1 --------------------------------------------------------------------------------

    def link(self, path, query):
        base = settings["link_base"] or ("https://" + self.headers.get("Host", ""))
        return {"Link": '<%s%s?%s>; rel="next"' % (base, path, query)}

    def ns1(self, method, entry, body):
        path = entry["path"]
        params = entry["params"]
        if not path.startswith("/v1/"):
            raise Reply(404, {"message": "Not Found"})
        bits = [b for b in path[4:].split("/") if b != ""]
        if bits == ["zones"] and method == "GET":
            with lock:
                names = sorted(zones)
            start = int(params.get("after", "0"))
            size = settings["zone_page"]
            chunk = names[start:start + size]
            headers = self.link("/v1/zones/", "after=%d" % (start + size)) if start + size < len(names) else {}
            with lock:
                docs = [self.zone_summary(zones[n]) for n in chunk]
            raise Reply(200, docs, headers)
        if len(bits) == 2 and bits[0] == "zones":
            name = bits[1]
            with lock:
                zone = zones.get(name)
                if method == "GET":
                    if zone is None:
                        raise Reply(404, {"message": "zone not found"})
                    limit = int(params.get("limit", "1000000"))
                    start = int(params.get("after", "0"))
                    records = sorted(zone["records"].values(), key=lambda r: (r["domain"], r["type"]))
                    doc = dict(zone["doc"])
                    doc["records"] = [self.summary(r) for r in records[start:start + limit]]
                    headers = {}
                    if start + limit < len(records):
                        headers = self.link("/v1/zones/" + name, "limit=%d&after=%d" % (limit, start + limit))
                    raise Reply(200, doc, headers)
                if method == "PUT":
                    doc = json.loads(body)
                    if zone is not None:
                        raise Reply(400, {"message": "zone already exists"})
                    if doc.get("zone") != name or "_" in name or name != name.lower() or "." not in name:
                        raise Reply(400, {"message": "Input validation failed (Value failed validation)"})
                    zones[name] = {"doc": {"id": uuid.uuid4().hex[:24], "zone": name, "ttl": 3600, "nx_ttl": 3600,
                                           "serial": 1, "refresh": 43200, "retry": 7200, "expiry": 1209600,
                                           "hostmaster": "hostmaster@nsone.net",
                                           "dns_servers": ["dns1.p01.nsone.net", "dns2.p01.nsone.net"]},
                                   "records": {}}
                    zones[name]["records"][(name, "NS")] = {
                        "id": uuid.uuid4().hex[:24], "zone": name, "domain": name, "type": "NS", "ttl": 3600,
                        "answers": [{"answer": [s]} for s in zones[name]["doc"]["dns_servers"]]}
                    raise Reply(200, self.zone_summary(zones[name]))
                if zone is None:
                    raise Reply(404, {"message": "zone not found"})
                if method == "POST":
                    doc = json.loads(body)
                    for key in ("hostmaster", "serial", "refresh", "retry", "expiry", "nx_ttl", "ttl"):
                        if key in doc:
                            if key != "hostmaster" and not isinstance(doc[key], int):
                                raise Reply(400, {"message": "Input validation failed (%s)" % key})
                            zone["doc"][key] = doc[key]
                    raise Reply(200, zone["doc"])
                if method == "DELETE":
                    del zones[name]
                    raise Reply(200, {})
        if len(bits) == 4 and bits[0] == "zones":
            name, domain, rtype = bits[1], bits[2], bits[3]
            with lock:
                zone = zones.get(name)
                if zone is None:
                    raise Reply(404, {"message": "zone not found"})
                key = (domain.lower(), rtype)
                found = zone["records"].get(key)
                if method == "GET":
                    if found is None:
                        raise Reply(404, {"message": "record not found"})
                    raise Reply(200, found)
                if method == "DELETE":
                    if found is None:
                        raise Reply(404, {"message": "record not found"})
                    del zone["records"][key]
                    raise Reply(200, {})
                doc = json.loads(body)
                if not isinstance(doc.get("ttl", 0), int) or not isinstance(doc.get("answers"), list):
                    raise Reply(400, {"message": "Input validation failed (ttl or answers)"})
                if method == "PUT":
                    if found is not None:
                        raise Reply(400, {"message": "record already exists"})
                    doc = dict(doc)
                    doc["id"] = uuid.uuid4().hex[:24]
                    zone["records"][key] = doc
                    raise Reply(200, doc)
                if method == "POST":
                    if found is None:
                        raise Reply(404, {"message": "record not found"})
                    doc = dict(doc)
                    doc["id"] = found["id"]
                    zone["records"][key] = doc
                    raise Reply(200, doc)
        raise Reply(404, {"message": "Not Found"})

    @staticmethod
    def zone_summary(zone):
        doc = {k: v for k, v in zone["doc"].items() if k in ("id", "zone", "ttl", "serial", "secondary")}
        return doc

    @staticmethod
    def summary(record):
        def text(value):
            return str(value)
        shorts = []
        for answer in record.get("answers", []):
            fields = list(answer.get("answer", []))
            if record["type"] == "CAA" and len(fields) == 3:
                fields[2] = '"%s"' % fields[2]
            shorts.append(" ".join(text(f) for f in fields))
        return {"id": record.get("id", ""), "domain": record["domain"], "type": record["type"],
                "ttl": record.get("ttl", 3600), "short_answers": shorts}


class Other(Handler):
    listener = "other"


class Control(ControlHandler):
    def do_GET(self):
        with lock:
            if self.path == "/requests":
                self.reply(requests)
            elif self.path == "/state":
                if service == "akamai":
                    self.reply(zones)
                else:
                    self.reply({n: {"doc": z["doc"], "records": list(z["records"].values())} for n, z in zones.items()})
            else:
                self.reply(None)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        doc = json.loads(self.rfile.read(length) or b"null")
        with lock:
            if self.path == "/config":
                settings.update(doc)
            elif self.path == "/script":
                script.extend(doc)
            elif self.path == "/interpose":
                interposed.extend(doc)
            elif self.path == "/clear":
                requests.clear()
                script.clear()
                zones.clear()
                interposed.clear()
            elif self.path == "/reset":
                requests.clear()
            elif self.path == "/seed":
                if service == "akamai":
                    zones[doc["zone"]] = {"zone": doc["zone"], "type": doc.get("type", "PRIMARY"),
                                          "recordsets": doc.get("recordsets", [])}
                else:
                    name = doc["zone"]["zone"]
                    zones[name] = {"doc": doc["zone"], "records": {}}
                    for record in doc.get("records", []):
                        record = dict(record)
                        record.setdefault("id", uuid.uuid4().hex[:24])
                        zones[name]["records"][(record["domain"].lower(), record["type"])] = record
        self.reply({"ok": True})


def main():
    global service
    service, cert, key, settings_path = sys.argv[1:5]
    with open(settings_path, encoding="utf-8") as handle:
        settings.update(json.load(handle))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    main_server = serve_tls(Handler, context)
    other = serve_tls(Other, context)
    threading.Thread(target=other.serve_forever, daemon=True).start()
    control = serve_control(Control)
    print("%d %d %d" % (main_server.server_address[1], other.server_address[1], control.server_address[1]), flush=True)
    main_server.serve_forever()


if __name__ == "__main__":
    main()
