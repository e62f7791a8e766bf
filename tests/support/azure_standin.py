#!/usr/bin/env python3
"""A loopback stand-in for Azure Resource Manager and the Azure sign-in endpoint, speaking their
documented wire forms over HTTPS on 127.0.0.1. Standard library only.

    azure_standin.py CERT KEY SETTINGS.json

Prints "ARM_PORT CONTROL_PORT" as its first line. The HTTPS port serves:
  POST /{tenant}/oauth2/token          client-credentials grant (form body) -> bearer token
  /subscriptions/{id}/...              Resource Manager: bearer token checked, api-version per
                                       kind, "value"/"nextLink" lists with "$top", PUT and DELETE
                                       with Azure-AsyncOperation or Location polling, errors
                                       wrapped {"error": {...}}; record-set PUT and DELETE
                                       honour "If-Match" (an etag) and "If-None-Match: *" with 412
                                       "PreconditionFailed"
The plain-HTTP control port (tests only) takes JSON:
  POST /config     merge into the settings (async mode, token delay, token type, ...)
  POST /script     append canned replies: [{"status", "headers", "body", "match", "method",
                   "count", "barrier"}]; the first that matches a request answers it
  POST /expire     every token issued so far answers 401 "ExpiredAuthenticationToken"
  POST /seed       {"kind", "group", "zone", "count"}: a zone with that many A record sets
  POST /resource   {"path", "body"}: a resource read by GET at that path
  POST /events     {"events": [...]}: the activity log, which every record-set PUT or DELETE
                   of a public zone also feeds
  POST /vnets      {"vnets": [{"group", "name", "body"}]}: virtual networks as Resource Manager
                   lists them (a body without inline "subnets" gets those PUT into it)
  POST /machines   {"plain": [...], "status": [...]}: the virtual-machine list and its
                   "statusOnly" form
  POST /interpose  [{"match", "count", "properties"}]: another writer: before each of the next
                   "count" record-set writes whose path holds "match", the set gets these
                   properties (made when absent) and a new etag
  GET  /requests   what the HTTPS port received, in order
  POST /reset      forget the requests
  POST /clear      forget the requests, the canned replies, the zones and the activity log
"""
import json
import ssl
import sys
import threading
import time
import uuid
from urllib.parse import parse_qsl, quote, unquote, urlsplit

from standin_http import ControlHandler, JSONHandler, Reply, serve_control, serve_tls, take_canned

lock = threading.Condition()
settings = {
    "tenant": "tenant-1",
    "client_id": "client-1",
    "client_secret": "secret",
    "resource": "https://management.core.windows.net",
    "subscription": "sub-1",
    "token_type": "Bearer",
    "token_delay": 0,
    "async": "none",          # none | azure | location
    "async_status": 202,      # first reply of an asynchronous PUT or DELETE
    "polls": 1,               # replies "InProgress" (or 202) before the final one
    "final": "Succeeded",     # Succeeded | Failed | Canceled
    "retry_after": "1",
    "page_size": 100,
    "expired_status": 401,
}
tokens = {}          # token -> "valid" | "expired"
requests = []
script = []
barriers = {}        # id of a canned reply -> arrivals
operations = {}      # id -> {"left", "final", "apply", "kind"}
zones = {}           # (kind, group, zone) -> {"id", "name", "records": {(TYPE, name): set}, "links": {}}
resources = {}       # lower-case path -> body
vnets = {}           # (group, name) -> body
subnets = {}         # (group, vnet, name) -> body
events = []
interposed = []      # other writers' changes of record sets, see /interpose
machines = {}        # "plain" / "status" -> list of machine bodies
token_count = [0]

API_VERSIONS = {
    "resourcegroups": "2021-04-01",
    "locations": "2022-12-01",
    "insights": "2017-03-01-preview",
    "dnszones": "2018-05-01",
    "privatednszones": "2018-09-01",
    "network": "2024-05-01",
    "compute": "2024-11-01",
}


def canned_for(method, path):
    with lock:
        entry = take_canned(script, method, path)
        if entry is not None and entry.get("barrier"):
            key = id(entry)
            barriers[key] = barriers.get(key, 0) + 1
            lock.notify_all()
            end = time.time() + 10
            while barriers[key] < entry["barrier"] and time.time() < end:
                lock.wait(0.05)
        return entry


def error(status, code, message):
    return Reply(status, {"error": {"code": code, "message": message}})


class Handler(JSONHandler):
    json_type = "application/json; charset=utf-8"
    text_type = json_type

    def base(self):
        return "https://" + self.headers.get("Host", "127.0.0.1")

    def handle_any(self, method):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        parts = urlsplit(self.path)
        entry = {
            "method": method,
            "path": unquote(parts.path),
            "rawpath": parts.path,
            "query": parts.query,
            "params": dict(parse_qsl(parts.query, keep_blank_values=True)),
            "headers": {k: v for k, v in self.headers.items()},
            "body": body.decode("utf-8", "replace"),
            "time": time.time(),
        }
        with lock:
            requests.append(entry)
        try:
            canned = canned_for(method, entry["path"])
            if canned is not None:
                cbody = canned.get("body")
                if isinstance(cbody, str):
                    cbody = cbody.replace("{base}", self.base())
                elif cbody is not None:
                    cbody = json.loads(json.dumps(cbody).replace("{base}", self.base()))
                headers = {k: v.replace("{base}", self.base()) for k, v in canned.get("headers", {}).items()}
                if canned.get("delay"):
                    time.sleep(canned["delay"])
                self.send(canned.get("status", 200), cbody, headers)
                return
            if entry["path"].endswith("/oauth2/token"):
                self.token(entry)
            elif entry["path"].lower().startswith("/subscriptions/"):
                self.arm(method, entry)
            else:
                raise error(404, "NotFound", "No such endpoint")
        except Reply as reply:
            self.send(reply.status, reply.body, reply.headers)

    def do_GET(self):
        self.handle_any("GET")

    def do_PUT(self):
        self.handle_any("PUT")

    def do_DELETE(self):
        self.handle_any("DELETE")

    def do_POST(self):
        self.handle_any("POST")

    def do_PATCH(self):
        self.handle_any("PATCH")

    # ---- sign-in ---------------------------------------------------------------------------

    def token(self, entry):
        tenant = entry["path"].split("/")[1]
        form = dict(parse_qsl(entry["body"], keep_blank_values=True))
        if settings["token_delay"]:
            time.sleep(settings["token_delay"])
        if tenant != settings["tenant"]:
            raise Reply(400, {"error": "invalid_request", "error_description": "AADSTS90002: Tenant not found.",
                              "error_codes": [90002]})
        if form.get("grant_type") != "client_credentials" or form.get("resource") != settings["resource"]:
            raise Reply(400, {"error": "invalid_request", "error_description": "AADSTS900144: bad request.",
                              "error_codes": [900144]})
        if form.get("client_id") != settings["client_id"] or form.get("client_secret") != settings["client_secret"]:
            raise Reply(401, {"error": "invalid_client", "error_description": "AADSTS7000215: Invalid client secret.",
                              "error_codes": [7000215]})
        with lock:
            token_count[0] += 1
            token = "token-%d-%s" % (token_count[0], uuid.uuid4().hex[:8])
            tokens[token] = "valid"
        now = int(time.time())
        self.send(200, {"token_type": settings["token_type"], "expires_in": "3599", "expires_on": str(now + 3599),
                        "resource": settings["resource"], "access_token": token})

    # ---- Resource Manager ------------------------------------------------------------------

    def check_token(self):
        auth = self.headers.get("Authorization", "")
        if not auth.startswith("Bearer "):
            raise error(401, "AuthenticationFailed", "Authentication failed. The 'Authorization' header is missing.")
        state = tokens.get(auth[7:])
        if state is None:
            raise error(401, "InvalidAuthenticationToken", "The access token is invalid.")
        if state == "expired":
            raise error(settings["expired_status"], "ExpiredAuthenticationToken",
                        "The access token expiry UTC time is earlier than current UTC time.")

    def check_version(self, entry, kind):
        wanted = API_VERSIONS[kind]
        got = entry["params"].get("api-version")
        if got != wanted:
            raise error(400, "InvalidApiVersionParameter",
                        "The api-version '%s' is invalid. The supported versions are '%s'." % (got, wanted))

    def page(self, entry, items):
        params = entry["params"]
        size = int(params.get("$top") or settings["page_size"])
        skip = int(params.get("$skiptoken") or 0)
        chunk = items[skip:skip + size]
        reply = {"value": chunk}
        if skip + size < len(items):
            query = dict(params)
            query["$skiptoken"] = str(skip + size)
            reply["nextLink"] = self.base() + entry["rawpath"] + "?" + "&".join(
                "%s=%s" % (quote(k, safe="$"), quote(v, safe="")) for k, v in query.items())
        raise Reply(200, reply)

    def start_async(self, method, apply):
        """Runs apply() now (none) or when the operation ends; answers the first reply."""
        mode = settings["async"]
        if mode == "none":
            status, body = apply()
            raise Reply(status, body)
        op = uuid.uuid4().hex
        with lock:
            operations[op] = {"left": settings["polls"], "final": settings["final"], "apply": apply,
                              "method": method, "mode": mode}
        sub = settings["subscription"]
        headers = {"Retry-After": settings["retry_after"]}
        if mode == "azure":
            headers["Azure-AsyncOperation"] = "%s/subscriptions/%s/providers/Microsoft.Network/operations/%s?api-version=2024-05-01" % (
                self.base(), sub, op)
        else:
            headers["Location"] = "%s/subscriptions/%s/providers/Microsoft.Network/operationResults/%s?api-version=2024-05-01" % (
                self.base(), sub, op)
        raise Reply(settings["async_status"], {} if method == "PUT" else None, headers)

    def poll(self, kind, op_id):
        with lock:
            op = operations.get(op_id)
        if op is None:
            raise error(404, "OperationNotFound", "No such operation")
        headers = {"Retry-After": settings["retry_after"]}
        if op["left"] > 0:
            op["left"] -= 1
            if kind == "operations":
                raise Reply(200, {"status": "InProgress"}, headers)
            headers["Location"] = self.base() + self.path
            raise Reply(202, None, headers)
        if op["final"] != "Succeeded":
            raise Reply(200, {"status": op["final"], "error": {"code": "OperationFailed", "message": "It did not work."}})
        if "result" not in op:
            op["result"] = op["apply"]()
        if kind == "operations":
            raise Reply(200, {"status": "Succeeded"})
        status, body = op["result"]
        raise Reply(204 if op["method"] == "DELETE" else 200, None if op["method"] == "DELETE" else body)

    def arm(self, method, entry):
        self.check_token()
        path = entry["path"]
        segs = path.strip("/").split("/")
        low = [s.lower() for s in segs]
        sub = segs[1]
        rest, lrest = segs[2:], low[2:]
        trailing = path.endswith("/") and len(path) > 1
        if lrest[:3] == ["providers", "microsoft.network", "operations"] and len(rest) == 4:
            self.poll("operations", rest[3])
        if lrest[:3] == ["providers", "microsoft.network", "operationresults"] and len(rest) == 4:
            self.poll("operationresults", rest[3])
        if lrest == ["resourcegroups"] and method == "GET":
            self.check_version(entry, "resourcegroups")
            groups = sorted({k[1] for k in zones} | {k[0] for k in vnets} | set(settings.get("groups", [])))
            self.page(entry, [{"id": "/subscriptions/%s/resourceGroups/%s" % (sub, g), "name": g, "location": "westeurope"}
                              for g in groups])
        if lrest == ["locations"] and method == "GET":
            self.check_version(entry, "locations")
            self.page(entry, [{"name": n, "displayName": n} for n in ("westeurope", "northeurope", "eastus")])
        if lrest == ["providers", "microsoft.insights", "eventtypes", "management", "values"] and method == "GET":
            self.check_version(entry, "insights")
            fields = entry["params"].get("$select", "").split(",")
            self.page(entry, [{k: v for k, v in e.items() if k in fields} for e in events])
        if lrest[:2] == ["providers", "microsoft.network"] and len(lrest) == 3 and method == "GET":
            kind = lrest[2]
            if kind in ("dnszones", "privatednszones"):
                self.check_version(entry, kind)
                self.page(entry, [z["body"] for k, z in sorted(zones.items()) if k[0] == kind])
            if kind == "virtualnetworks":
                self.check_version(entry, "network")
                self.page(entry, [self.with_subnets(k, v) for k, v in sorted(vnets.items())])
        if lrest[:3] == ["providers", "microsoft.compute", "virtualmachines"] and method == "GET":
            self.check_version(entry, "compute")
            status_only = entry["params"].get("statusOnly") == "true"
            form = "status" if status_only else "plain"
            if form in machines:
                self.page(entry, machines[form])
            self.page(entry, [{"name": "vm1", "statusOnly": status_only}, {"name": "vm2", "statusOnly": status_only}])
        if len(lrest) >= 4 and lrest[0] == "resourcegroups" and lrest[2:4] == ["providers", "microsoft.network"]:
            self.network(method, entry, sub, rest[1], rest[4:], lrest[4:], trailing)
        key = path.lower().rstrip("/")
        if method == "GET" and key in resources:
            self.check_version(entry, "network")
            raise Reply(200, resources[key])
        raise error(404, "ResourceNotFound", "The resource '%s' was not found." % path)

    def with_subnets(self, key, body):
        """A listed network carries its subnets inline, as Resource Manager lists them."""
        if not isinstance(body, dict) or "subnets" in body.get("properties", {}):
            return body
        inline = [s for k, s in sorted(subnets.items()) if k[:2] == key]
        if not inline:
            return body
        copy = json.loads(json.dumps(body))
        copy.setdefault("properties", {})["subnets"] = inline
        return copy

    def network(self, method, entry, sub, group, rest, lrest, trailing):
        if not lrest:
            return
        kind = lrest[0]
        if kind in ("dnszones", "privatednszones"):
            self.dns(method, entry, sub, group, kind, rest[1:], lrest[1:])
        if kind == "virtualnetworks":
            self.check_version(entry, "network")
            gkey = group.lower()
            if len(rest) == 1 and method == "GET":
                self.page(entry, [self.with_subnets(k, v) for k, v in sorted(vnets.items()) if k[0] == gkey])
            if len(rest) == 2:
                name = rest[1]
                vid = "/subscriptions/%s/resourceGroups/%s/providers/Microsoft.Network/virtualNetworks/%s" % (sub, group, name)
                if method == "PUT":
                    doc = json.loads(entry["body"])

                    def apply():
                        created = (gkey, name.lower()) not in vnets
                        doc.update({"id": vid, "name": name})
                        vnets[(gkey, name.lower())] = doc
                        return (201 if created else 200), doc
                    self.start_async("PUT", apply)
                if method == "DELETE":
                    def apply():
                        return (200 if vnets.pop((gkey, name.lower()), None) else 204), None
                    self.start_async("DELETE", apply)
                if method == "GET" and (gkey, name.lower()) in vnets:
                    raise Reply(200, vnets[(gkey, name.lower())])
            if len(rest) >= 3 and lrest[2] == "subnets":
                vkey = (gkey, rest[1].lower())
                if len(rest) == 3 and method == "GET":
                    self.page(entry, [s for k, s in sorted(subnets.items()) if k[:2] == vkey])
                if len(rest) == 4:
                    name = rest[3]
                    skey = vkey + (name.lower(),)
                    if method == "PUT":
                        doc = json.loads(entry["body"])

                        def apply():
                            created = skey not in subnets
                            doc["id"] = "/subscriptions/%s/resourceGroups/%s/providers/Microsoft.Network/virtualNetworks/%s/subnets/%s" % (
                                sub, group, rest[1], name)
                            subnets[skey] = doc
                            return (201 if created else 200), doc
                        self.start_async("PUT", apply)
                    if method == "DELETE":
                        def apply():
                            return (200 if subnets.pop(skey, None) else 204), None
                        self.start_async("DELETE", apply)
                    if method == "GET" and skey in subnets:
                        raise Reply(200, subnets[skey])

    def dns(self, method, entry, sub, group, kind, rest, lrest):
        self.check_version(entry, kind)
        gkey = group.lower()
        if not rest:
            if method == "GET":
                self.page(entry, [z["body"] for k, z in sorted(zones.items()) if k[0] == kind and k[1] == gkey])
            return
        zname = rest[0]
        zkey = (kind, gkey, zname.lower())
        rtype = "Microsoft.Network/%s" % ("dnszones" if kind == "dnszones" else "privateDnsZones")
        zid = "/subscriptions/%s/resourceGroups/%s/providers/%s/%s" % (sub, group, rtype, zname)
        if len(rest) == 1:
            if method == "DELETE" and zones.get(zkey, {}).get("links"):
                raise error(409, "CannotDeleteResource",
                            "A private DNS zone cannot be deleted while it has virtual network links.")
            if method == "PUT":
                doc = json.loads(entry["body"])

                def apply():
                    created = zkey not in zones
                    body = {"id": zid, "name": zname, "type": rtype, "location": doc.get("location"),
                            "tags": doc.get("tags", {}), "properties": doc.get("properties", {})}
                    zones.setdefault(zkey, {"records": {}, "links": {}, "order": None})["body"] = body
                    return (201 if created else 200), body
                self.start_async("PUT", apply)
            if method == "DELETE":
                def apply():
                    return (200 if zones.pop(zkey, None) else 204), None
                self.start_async("DELETE", apply)
            if method == "GET" and zkey in zones:
                raise Reply(200, zones[zkey]["body"])
            raise error(404, "ResourceNotFound", "The zone '%s' was not found." % zname)
        zone = zones.get(zkey)
        if zone is None:
            raise error(404, "ParentResourceNotFound", "Can not perform requested operation on nested resource. "
                        "Parent resource '%s' not found." % zname)
        if lrest[1] == "virtualnetworklinks" and kind == "privatednszones":
            if len(rest) == 2 and method == "GET":
                self.page(entry, [l for k, l in sorted(zone["links"].items())])
            if len(rest) == 3:
                lname = rest[2]
                if method == "PUT":
                    doc = json.loads(entry["body"])

                    def apply():
                        created = lname.lower() not in zone["links"]
                        doc.update({"id": zid + "/virtualNetworkLinks/" + lname, "name": lname})
                        zone["links"][lname.lower()] = doc
                        return (201 if created else 200), doc
                    self.start_async("PUT", apply)
                if method == "DELETE":
                    def apply():
                        return (200 if zone["links"].pop(lname.lower(), None) else 204), None
                    self.start_async("DELETE", apply)
            raise error(404, "NotFound", "No such link")
        rset_type = rest[1].upper()
        if len(rest) == 2 and method == "GET":
            if lrest[1] == "recordsets" or (lrest[1] == "all" and kind == "privatednszones"):
                wanted = None
            else:
                wanted = rset_type
            # Lists are kept between pages, so a long paged read costs one sort.
            if zone["order"] is None:
                zone["order"] = {}
            if wanted not in zone["order"]:
                zone["order"][wanted] = [zone["records"][k] for k in sorted(zone["records"]) if wanted is None or k[0] == wanted]
            self.page(entry, zone["order"][wanted])
        if len(rest) == 3:
            with lock:
                self.record_set(method, entry, kind, group, zone, zid, rtype, rset_type, rest[2])
        raise error(404, "NotFound", "The resource record '%s' does not exist." % path)

    def record_set(self, method, entry, kind, group, zone, zid, rtype, rset_type, name):
        """One record set's read or write, whole under the lock: a condition is checked against
        the set as it is when the write happens."""
        rkey = (rset_type, name.lower())
        if kind == "privatednszones" and rset_type in ("NS", "CAA"):
            raise error(400, "BadRequest", "Record type %s is not supported in a private DNS zone." % rset_type)
        if method in ("PUT", "DELETE"):
            self.interpose(entry["path"], zone, zid, rtype, rset_type, name, rkey)
            current = zone["records"].get(rkey)
            wanted = self.headers.get("If-Match")
            if wanted is not None and (current is None or current.get("etag") != wanted):
                raise error(412, "PreconditionFailed",
                            "The Etag '%s' provided in the If-Match header does not match the current Etag." % wanted)
            if self.headers.get("If-None-Match") == "*" and current is not None:
                raise error(412, "PreconditionFailed", "The record set '%s' already exists." % name)
        if method == "PUT":
            doc = json.loads(entry["body"])
            ttl_key = "ttl" if kind == "privatednszones" else "TTL"
            props = doc.get("properties", {})
            # Resource Manager reads a TTL given as a digit string and answers it as a number.
            if isinstance(props.get(ttl_key), str) and props[ttl_key].isdigit():
                props[ttl_key] = int(props[ttl_key])
            created = rkey not in zone["records"]
            doc.update({"id": "%s/%s/%s" % (zid, rset_type, name), "name": name, "type": "%s/%s" % (rtype, rset_type),
                        "etag": uuid.uuid4().hex})
            zone["records"][rkey] = doc
            zone["order"] = None
            self.record_event(kind, group, doc["id"], rset_type)
            raise Reply(201 if created else 200, doc)
        if method == "DELETE":
            if kind == "dnszones" and (rset_type == "SOA" or (rset_type == "NS" and name == "@")):
                raise error(400, "BadRequest", "The %s record set at the zone apex cannot be deleted." % rset_type)
            if rkey in zone["records"]:
                self.record_event(kind, group, zone["records"][rkey]["id"], rset_type)
            if settings["async"] != "none":
                self.start_async("DELETE", lambda: (200, None))
            found = zone["records"].pop(rkey, None)
            zone["order"] = None
            raise Reply(200 if found else 204)
        if method == "GET" and rkey in zone["records"]:
            raise Reply(200, zone["records"][rkey])

    def interpose(self, path, zone, zid, rtype, rset_type, name, rkey):
        for other in interposed:
            if other.get("count", 1) <= 0 or other["match"] not in path:
                continue
            other["count"] = other.get("count", 1) - 1
            doc = json.loads(json.dumps(zone["records"].get(rkey) or {
                "id": "%s/%s/%s" % (zid, rset_type, name), "name": name, "type": "%s/%s" % (rtype, rset_type),
                "properties": {}}))
            doc["properties"].update(other["properties"])
            doc["etag"] = uuid.uuid4().hex
            zone["records"][rkey] = doc
            zone["order"] = None
            return


    def record_event(self, kind, group, rid, rset_type):
        """Each record-set write of a public zone reaches the activity log."""
        if kind != "dnszones":
            return
        now = time.time()
        stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(now)) + ".%07dZ" % int((now % 1) * 1e7)
        with lock:
            events.append({"status": {"value": "Succeeded", "localizedValue": "Succeeded"},
                           "resourceType": {"value": "Microsoft.Network/dnszones/" + rset_type},
                           "resourceId": rid, "resourceGroupName": group, "eventTimestamp": stamp})


class Control(ControlHandler):
    def do_GET(self):
        with lock:
            self.reply(requests if self.path == "/requests" else {"tokens": token_count[0]})

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        data = json.loads(self.rfile.read(length) or b"null")
        with lock:
            if self.path == "/config":
                settings.update(data)
            elif self.path == "/script":
                script.extend(data)
            elif self.path == "/expire":
                for token in tokens:
                    tokens[token] = "expired"
            elif self.path == "/reset":
                requests.clear()
            elif self.path == "/clear":
                requests.clear()
                script.clear()
                zones.clear()
                events.clear()
                interposed.clear()
                settings.pop("groups", None)
            elif self.path == "/resource":
                resources[data["path"].lower().rstrip("/")] = data["body"]
            elif self.path == "/interpose":
                interposed.extend(data)
            elif self.path == "/events":
                events[:] = data["events"]
            elif self.path == "/vnets":
                for v in data["vnets"]:
                    vnets[(v["group"].lower(), v["name"].lower())] = v["body"]
            elif self.path == "/machines":
                machines.clear()
                machines.update(data)
            elif self.path == "/seed":
                self.seed(data)
        self.reply({"ok": True})

    def seed(self, data):
        kind, group, zname = data["kind"], data["group"], data["zone"]
        sub = settings["subscription"]
        rtype = "Microsoft.Network/%s" % ("dnszones" if kind == "dnszones" else "privateDnsZones")
        zid = "/subscriptions/%s/resourceGroups/%s/providers/%s/%s" % (sub, group, rtype, zname)
        zone = zones.setdefault((kind, group.lower(), zname.lower()), {"records": {}, "links": {}, "order": None})
        zone["body"] = {"id": zid, "name": zname, "type": rtype, "location": "global", "properties": {}}
        for i in range(data["count"]):
            name = "host%06d" % i
            zone["records"][("A", name)] = {
                "id": "%s/A/%s" % (zid, name), "name": name, "type": rtype + "/A", "etag": "e%d" % i,
                "properties": {"TTL": 3600, "ARecords": [{"ipv4Address": "10.%d.%d.%d" % (i >> 16 & 255, i >> 8 & 255, i & 255)}]}}
        zone["order"] = None


def main():
    cert, key, settings_path = sys.argv[1:4]
    with open(settings_path, encoding="utf-8") as handle:
        settings.update(json.load(handle))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    arm = serve_tls(Handler, context)
    control = serve_control(Control)
    print("%d %d" % (arm.server_address[1], control.server_address[1]), flush=True)
    arm.serve_forever()


if __name__ == "__main__":
    main()
