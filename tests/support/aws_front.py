#!/usr/bin/env python3
"""A loopback HTTPS front before moto_server: checks every SigV4 signature with botocore's
signer against the keys it knows, records each request, and answers what moto lacks (refusals
per role, EC2 dry runs, scripted failures and silence, the instance metadata service).

The configuration file is read again whenever it changes:
  secrets: {access key id: secret}        keys of the tests' own users
  roles:   [role ARN, ...]                AssumeRole of any other ARN is refused
  denyRoute53, denyEC2: [role ARN or access key id, ...]
  script:  {"generation": n, "steps": [{"match": action, "status": s, "code": c, "body": b,
            "silence": seconds}, ...]}  played in order before forwarding, each once
  imds:    {"role": name, "AccessKeyId": .., "SecretAccessKey": .., "Token": ..}
  regions: [region, ...]                  EC2 dry runs signed for any other region are refused
                                          (403 UnauthorizedOperation)
  refuse:  [{"action": a, "region": r, "status": s, "code": c, "message": m}, ...]  refusals
           that stay (region optional)
  pageSize: n                             DescribeVpcs, DescribeSubnets and DescribeInstances
                                          answered in pages of n cut from moto's whole answer
                                          (moto ignores MaxResults); NextToken "page-<offset>"
  repeatToken: true                       every later page hands back the token it was asked with
  events:  [{"EventTime": epoch, "CloudTrailEvent": text}, ...]   CloudTrail events before
            those of the ChangeResourceRecordSets calls forwarded; LookupEvents (which moto
            lacks) answers them 50 a page
  recordedEvents: false                   answers only the configured events
  failEventsPage: n                       that page of LookupEvents answers an error
  emptyZoneList: true                     ListHostedZones answers no zones
  failVPCs: [vpc id, ...]                 AssociateVPCWithHostedZone of these answers
                                          ConflictingDomainExists
  rrsetPageSize: n                        ListResourceRecordSets pages (default 300)
  interpose: {"zone": id, "count": n, "body": change batch XML}   another writer: before each of
                                          the next n change batches for the zone is checked, this
                                          batch is applied to moto first ("{n}" in it becomes 1, 2, …)
A script step with "pass": true is used up and the request goes on as usual.

Route 53 applies a change batch whole or not at all and checks it against the stored sets
first; moto applies it change by change and deletes whatever values it is given. The front
checks each batch whole against moto's sets and refuses it with InvalidChangeBatch as Route 53
does (the check and the batch's forwarding are one step, as Route 53 applies batches one at a time), and pages record sets by name, type and set identifier itself (moto loops on one page
when sets share a name and type).
"""
import argparse
import datetime
import http.client
import http.server
import json
import os
import re
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET

from botocore.auth import SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

LOCK = threading.Lock()
BATCH_LOCK = threading.Lock()
STATE = {"mtime": None, "config": {}, "generation": None, "steps": [], "assumed": {}, "imds_tokens": set(),
         "events": []}
PAGED = {"DescribeVpcs": "vpcSet", "DescribeSubnets": "subnetSet", "DescribeInstances": "reservationSet"}
EVENTS_PAGE = 50
RRSET_PATH = re.compile(r"^/2013-04-01/hostedzone/([^/]+)/rrset/?$")
ROLE_ARN = re.compile(r"^arn:aws:iam::\d{12}:role/[\w+=,.@-]+$")


R53_NS = "https://route53.amazonaws.com/doc/2013-04-01/"
LABEL = re.compile(r"^(\*|[A-Za-z0-9_]([A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?)$")


def norm(name):
    name = (name or "").lower().replace("\\052", "*")
    return name if name.endswith(".") else name + "."


def valid_domain(name):
    labels = norm(name)[:-1].split(".")
    return len(name) <= 255 and all(LABEL.match(label) for label in labels)


def child(el, name):
    found = next((c for c in el if c.tag.split("}")[-1] == name), None)
    return found.text if found is not None and found.text is not None else ""


def set_key(el):
    return norm(child(el, "Name")), child(el, "Type"), child(el, "SetIdentifier")


def set_value(el):
    values = sorted(v.text or "" for v in el.iter() if v.tag.split("}")[-1] == "Value")
    alias = next((c for c in el if c.tag.split("}")[-1] == "AliasTarget"), None)
    return child(el, "TTL") if alias is None else "alias:" + norm(child(alias, "DNSName")), values


def strip_ns(el):
    copy = ET.Element(el.tag.split("}")[-1])
    copy.text = el.text
    for c in el:
        copy.append(strip_ns(c))
    return copy


def config():
    with LOCK:
        try:
            mtime = os.stat(ARGS.config).st_mtime_ns
        except OSError:
            return STATE["config"]
        if mtime != STATE["mtime"]:
            with open(ARGS.config) as f:
                STATE["config"] = json.load(f)
            STATE["mtime"] = mtime
            script = STATE["config"].get("script", {})
            if script.get("generation") != STATE["generation"]:
                STATE["generation"] = script.get("generation")
                STATE["steps"] = list(script.get("steps", []))
        return STATE["config"]


def next_step(action):
    with LOCK:
        for i, step in enumerate(STATE["steps"]):
            if step.get("match") in (None, action):
                return STATE["steps"].pop(i)
    return None


def record(entry):
    with LOCK:
        with open(ARGS.record, "a") as f:
            f.write(json.dumps(entry) + "\n")


def xml_error(code, message, service):
    if service == "ec2":
        return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response><Errors><Error><Code>%s</Code><Message>%s</Message>"
                "</Error></Errors><RequestID>front</RequestID></Response>" % (code, message))
    return ("<ErrorResponse><Error><Type>Sender</Type><Code>%s</Code><Message>%s</Message></Error>"
            "<RequestId>front</RequestId></ErrorResponse>" % (code, message))


def event_named(event, name):
    """Events whose text does not read are kept: the client must pass over them itself."""
    if name is None:
        return True
    try:
        recorded = json.loads(event["CloudTrailEvent"])
    except ValueError:
        return True
    return not isinstance(recorded, dict) or recorded.get("eventName", name) == name


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, content_type="text/xml"):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def refuse(self, status, code, message, service):
        if service in ("organizations", "cloudtrail"):
            self.reply(status, json.dumps({"__type": code, "message": message}), "application/x-amz-json-1.1")
        else:
            self.reply(status, xml_error(code, message, service))

    def do_PUT(self):
        self.handle_any()

    def do_GET(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()

    def do_DELETE(self):
        self.handle_any()

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if ARGS.imds:
            return self.metadata()
        cfg = config()
        split = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qsl(split.query, keep_blank_values=True)
        form = dict(urllib.parse.parse_qsl(body.decode("utf-8", "replace"), keep_blank_values=True)) \
            if "x-www-form-urlencoded" in (self.headers.get("Content-Type") or "") else {}
        target = self.headers.get("X-Amz-Target") or ""
        action = form.get("Action") or (target.split(".")[-1] if target else split.path)
        auth = self.headers.get("Authorization") or ""
        entry = {"method": self.command, "path": split.path, "query": query, "action": action,
                 "headers": {k.lower(): v for k, v in self.headers.items()}, "form": form}
        if body and "xml" in (self.headers.get("Content-Type") or ""):
            entry["body"] = body.decode("utf-8", "replace")
        m = re.match(r"AWS4-HMAC-SHA256 Credential=([^/]*)/(\d{8})/([^/]*)/([^/]*)/aws4_request, "
                     r"SignedHeaders=([^,]*), Signature=([0-9a-f]{64})$", auth)
        service = m.group(4) if m else ""
        entry.update({"akid": m.group(1) if m else "", "region": m.group(3) if m else "", "service": service})
        if not m:
            entry["verdict"] = "unsigned"
            record(entry)
            return self.refuse(403, "MissingAuthenticationToken", "Request is missing Authentication Token", service)
        akid = m.group(1)
        with LOCK:
            assumed = STATE["assumed"].get(akid)
        imds = cfg.get("imds", {})
        if assumed:
            secret, token, role = assumed
        elif akid in cfg.get("secrets", {}):
            secret, token, role = cfg["secrets"][akid], None, akid
        elif imds and akid == imds.get("AccessKeyId"):
            secret, token, role = imds["SecretAccessKey"], imds["Token"], akid
        else:
            entry["verdict"] = "unknown key"
            record(entry)
            return self.refuse(403, "InvalidClientTokenId", "The security token included in the request is invalid.", service)
        entry["identity"] = role
        amz_date = self.headers.get("X-Amz-Date") or ""
        try:
            when = datetime.datetime.strptime(amz_date, "%Y%m%dT%H%M%SZ").replace(tzinfo=datetime.timezone.utc)
            skew = abs((datetime.datetime.now(datetime.timezone.utc) - when).total_seconds())
        except ValueError:
            skew = 1e9
        if skew > 300:
            entry["verdict"] = "expired"
            record(entry)
            return self.refuse(403, "SignatureDoesNotMatch", "Signature expired", service)
        sent_token = self.headers.get("X-Amz-Security-Token")
        signed = m.group(5).split(";")
        headers = {}
        for name in signed:
            if self.headers.get(name) is None:
                entry["verdict"] = "signed header missing"
                record(entry)
                return self.refuse(403, "SignatureDoesNotMatch", "Signed header missing", service)
            headers[name] = self.headers.get(name)
        request = AWSRequest(method=self.command, url="https://%s%s" % (self.headers.get("Host"),
                                                                     urllib.parse.unquote(split.path)),
                             data=body, headers=headers, params=query or None)
        request.context["timestamp"] = amz_date
        signer = SigV4Auth(Credentials(akid, secret, sent_token), service, m.group(3))
        expected = signer.signature(signer.string_to_sign(request, signer.canonical_request(request)), request)
        if expected != m.group(6) or (token or None) != (sent_token or None) \
                or ("x-amz-security-token" not in signed and sent_token):
            entry["verdict"] = "bad signature"
            record(entry)
            return self.refuse(403, "SignatureDoesNotMatch",
                               "The request signature we calculated does not match the signature you provided.", service)
        entry["verdict"] = "ok"
        step = next_step(action)
        if step is not None and step.get("pass"):
            step = None
        if step is not None:
            entry["scripted"] = step
            record(entry)
            if "silence" in step:
                time.sleep(step["silence"])
                self.close_connection = True
                return
            if "body" in step:
                return self.reply(step.get("status", 200), step["body"])
            return self.refuse(step.get("status", 400), step.get("code", "Throttling"), step.get("message", "Rate exceeded"),
                               service)
        record(entry)
        if service == "sts" and action == "AssumeRole":
            arn = form.get("RoleArn", "")
            if not ROLE_ARN.match(arn) or ("roles" in cfg and arn not in cfg["roles"]):
                return self.refuse(403, "AccessDenied", "User is not authorized to perform: sts:AssumeRole on resource: "
                                   + arn, service)
        if service == "route53" and role in cfg.get("denyRoute53", []):
            return self.refuse(403, "AccessDenied", "User is not authorized to perform: route53:ListHostedZones", service)
        if service == "ec2":
            if role in cfg.get("denyEC2", []):
                return self.refuse(403, "UnauthorizedOperation", "You are not authorized to perform this operation.",
                                   service)
            for rule in cfg.get("refuse", []):
                if rule.get("action") == action and rule.get("region") in (None, entry["region"]):
                    return self.refuse(rule.get("status", 403), rule.get("code", "UnauthorizedOperation"),
                                       rule.get("message", "You are not authorized to perform this operation."), service)
            if form.get("DryRun") == "true":
                if "regions" in cfg and entry["region"] not in cfg["regions"]:
                    return self.refuse(403, "UnauthorizedOperation", "You are not authorized to perform this operation.",
                                       service)
                return self.refuse(412, "DryRunOperation", "Request would have succeeded, but DryRun flag is set.", service)
            if action in PAGED and cfg.get("pageSize"):
                return self.paged(form, action, cfg, entry["region"])
        if service == "cloudtrail" and action == "LookupEvents":
            return self.lookup_events(cfg, body)
        if service == "route53":
            path = split.path.rstrip("/")
            if self.command == "GET" and path == "/2013-04-01/hostedzone" and cfg.get("emptyZoneList"):
                return self.reply(200, "<ListHostedZonesResponse xmlns=\"%s\"><HostedZones/><IsTruncated>false"
                                  "</IsTruncated><MaxItems>100</MaxItems></ListHostedZonesResponse>" % R53_NS)
            rrset = RRSET_PATH.match(split.path)
            if rrset and self.command == "GET":
                return self.list_rrsets(rrset.group(1), dict(query), cfg)
            if rrset and self.command == "POST":
                with BATCH_LOCK:
                    self.interpose(rrset.group(1), cfg)
                    problems = self.check_batch(rrset.group(1), body)
                    if problems:
                        return self.refuse(400, "InvalidChangeBatch", "[" + ", ".join(problems) + "]", service)
                    return self.forward(body, service, action, form)
            if self.command == "POST" and path.endswith("/associatevpc"):
                root = ET.fromstring(body)
                vpc = [el.text for el in root.iter() if el.tag.split("}")[-1] == "VPCId"]
                if vpc and vpc[0] in cfg.get("failVPCs", []):
                    return self.refuse(400, "ConflictingDomainExists", "The VPC %s already has a zone of that name"
                                       % vpc[0], service)
            if self.command == "POST" and path == "/2013-04-01/hostedzone":
                names = [el.text for el in ET.fromstring(body).iter() if el.tag.split("}")[-1] == "Name"]
                if not names or not valid_domain(names[0]):
                    return self.refuse(400, "InvalidDomainName", "%s is not a valid domain name" % (names or [""])[0],
                                       service)
        return self.forward(body, service, action, form)

    def interpose(self, zone, cfg):
        """Another writer's batch, applied to moto just before the client's own is checked."""
        other = cfg.get("interpose") or {}
        if other.get("zone") != zone:
            return
        with LOCK:
            done = STATE.setdefault("interposed", {})
            key = json.dumps(other, sort_keys=True)
            if done.get(key, 0) >= other.get("count", 1):
                return
            done[key] = done.get(key, 0) + 1
            number = done[key]
        body = other["body"].replace("{n}", str(number)).encode()
        connection = http.client.HTTPConnection("127.0.0.1", ARGS.moto_port, timeout=60)
        connection.request("POST", "/2013-04-01/hostedzone/%s/rrset" % zone, body=body,
                           headers={"Authorization": self.headers.get("Authorization") or "",
                                    "Content-Type": "application/xml", "Content-Length": str(len(body))})
        response = connection.getresponse()
        response.read()
        connection.close()
        with LOCK:
            STATE.setdefault("rrsets", {}).pop(zone, None)

    def moto_sets(self, zone, fresh=False):
        """Every record set of the zone as moto holds it, in moto's order. A listing read for the
        first page serves the later pages of the same listing (as AWS pages one listing); a change
        forwarded to the zone drops it."""
        with LOCK:
            cached = STATE.setdefault("rrsets", {}).get(zone)
        if cached is not None and not fresh:
            return cached, None
        connection = http.client.HTTPConnection("127.0.0.1", ARGS.moto_port, timeout=120)
        connection.request("GET", "/2013-04-01/hostedzone/%s/rrset?maxitems=100000000" % zone,
                           headers={"Authorization": self.headers.get("Authorization") or ""})
        response = connection.getresponse()
        data = response.read()
        connection.close()
        if response.status != 200:
            return None, (response.status, data)
        root = ET.fromstring(data)
        sets = [el for el in root.iter() if el.tag.split("}")[-1] == "ResourceRecordSet"]
        with LOCK:
            STATE["rrsets"][zone] = sets
        return sets, None

    def list_rrsets(self, zone, query, cfg):
        sets, failure = self.moto_sets(zone, fresh=not query.get("name"))
        if failure:
            return self.reply(failure[0], failure[1])
        start = 0
        if query.get("name"):
            wanted = (norm(query["name"]), query.get("type", ""), query.get("identifier", ""))
            keys = [set_key(el) for el in sets]
            start = next((i for i, k in enumerate(keys) if k[:2] == wanted[:2] and (not wanted[2] or k[2] == wanted[2])),
                         len(sets))
        size = int(query.get("maxitems") or cfg.get("rrsetPageSize", 300))
        page = sets[start:start + size]
        out = ET.Element("ListResourceRecordSetsResponse", xmlns=R53_NS)
        container = ET.SubElement(out, "ResourceRecordSets")
        for el in page:
            container.append(strip_ns(el))
        ET.SubElement(out, "IsTruncated").text = "true" if start + size < len(sets) else "false"
        if start + size < len(sets):
            following = sets[start + size]
            ET.SubElement(out, "NextRecordName").text = child(following, "Name")
            ET.SubElement(out, "NextRecordType").text = child(following, "Type")
            if child(following, "SetIdentifier"):
                ET.SubElement(out, "NextRecordIdentifier").text = child(following, "SetIdentifier")
        ET.SubElement(out, "MaxItems").text = str(size)
        self.reply(200, ET.tostring(out, encoding="utf-8", xml_declaration=True))

    def check_batch(self, zone, body):
        sets, failure = self.moto_sets(zone, fresh=True)
        if failure:
            return []
        connection = http.client.HTTPConnection("127.0.0.1", ARGS.moto_port, timeout=60)
        connection.request("GET", "/2013-04-01/hostedzone/%s" % zone,
                           headers={"Authorization": self.headers.get("Authorization") or ""})
        response = connection.getresponse()
        zone_xml = response.read()
        connection.close()
        zone_name = norm(next((el.text for el in ET.fromstring(zone_xml).iter() if el.tag.split("}")[-1] == "Name"), ""))
        state = {set_key(el): set_value(el) for el in sets}
        problems = []
        values = characters = 0
        for change in [el for el in ET.fromstring(body).iter() if el.tag.split("}")[-1] == "Change"]:
            action = child(change, "Action")
            rrset = next(el for el in change if el.tag.split("}")[-1] == "ResourceRecordSet")
            key = set_key(rrset)
            value = set_value(rrset)
            described = "resource record set [name='%s', type='%s'%s]" % (
                key[0].replace("*", "\\052"), key[1], ", set-identifier='%s'" % key[2] if key[2] else "")
            weight = 2 if action == "UPSERT" else 1
            values += weight * len(value[1])
            characters += weight * sum(len(v) for v in value[1])
            if key[0] != zone_name and not key[0].endswith("." + zone_name):
                problems.append("RRSet with DNS name %s is not permitted in zone %s" % (key[0], zone_name))
            elif action == "CREATE" and key in state:
                problems.append("Tried to create %s but it already exists" % described)
            elif action == "DELETE" and key not in state:
                problems.append("Tried to delete %s but it was not found" % described)
            elif action == "DELETE" and state[key] != value:
                problems.append("Tried to delete %s but the values provided do not match the current values" % described)
            if action == "DELETE":
                state.pop(key, None)
            else:
                state[key] = value
        if values > 1000:
            problems.append("Number of records in the change batch exceeds the limit of 1000")
        if characters > 32000:
            problems.append("Number of characters in the record values exceeds the limit of 32000")
        return problems

    def paged(self, form, action, cfg, region):
        token = form.pop("NextToken", "")
        form.pop("MaxResults", None)
        offset = int(token[len("page-"):]) if token.startswith("page-") else 0
        # The first page reads moto's whole answer; the later pages of that listing are cut from
        # it, so that a long listing costs moto one answer, as AWS's own paging would.
        key = (action, region, tuple(sorted(form.items())))
        with LOCK:
            data = STATE.setdefault("listings", {}).get(key) if offset else None
        if data is None:
            body = urllib.parse.urlencode(form).encode()
            connection = http.client.HTTPConnection("127.0.0.1", ARGS.moto_port, timeout=120)
            headers = {k: v for k, v in self.headers.items() if k.lower() not in ("connection", "expect", "content-length")}
            headers["Content-Length"] = str(len(body))
            connection.request("POST", self.path, body=body, headers=headers)
            response = connection.getresponse()
            data = response.read()
            connection.close()
            if response.status != 200:
                return self.reply(response.status, data)
            with LOCK:
                STATE.setdefault("listings", {})[key] = data
        root = ET.fromstring(data)
        namespace = root.tag[1:].split("}")[0] if root.tag.startswith("{") else ""
        ET.register_namespace("", namespace)
        prefix = "{%s}" % namespace if namespace else ""
        container = root.find(prefix + PAGED[action])
        items = list(container)
        for item in items:
            container.remove(item)
        size = int(cfg["pageSize"])
        for item in items[offset:offset + size]:
            container.append(item)
        if offset + size < len(items):
            element = ET.SubElement(root, prefix + "nextToken")
            element.text = token if cfg.get("repeatToken") and token else "page-%d" % (offset + size)
        self.reply(200, ET.tostring(root, encoding="utf-8", xml_declaration=True))

    def lookup_events(self, cfg, body):
        try:
            request = json.loads(body or b"{}")
        except ValueError:
            return self.refuse(400, "InvalidParameterException", "Body is not JSON", "cloudtrail")
        wanted = {a.get("AttributeKey"): a.get("AttributeValue") for a in request.get("LookupAttributes", [])}
        start = request.get("StartTime", 0)
        with LOCK:
            events = list(cfg.get("events", [])) + (list(STATE["events"]) if cfg.get("recordedEvents", True) else [])
        events = [e for e in events if e["EventTime"] >= start and event_named(e, wanted.get("EventName"))]
        token = request.get("NextToken") or "page-1"
        if not token.startswith("page-"):
            return self.refuse(400, "InvalidNextTokenException", "Invalid NextToken", "cloudtrail")
        page = int(token[5:])
        if cfg.get("failEventsPage") == page:
            return self.refuse(400, "ThrottlingException", "Rate exceeded", "cloudtrail")
        chunk = events[(page - 1) * EVENTS_PAGE:page * EVENTS_PAGE]
        reply = {"Events": [{"EventId": "e%d" % i, "EventName": "ChangeResourceRecordSets", "EventTime": e["EventTime"],
                             "CloudTrailEvent": e["CloudTrailEvent"]} for i, e in enumerate(chunk)]}
        if len(events) > page * EVENTS_PAGE:
            reply["NextToken"] = "page-%d" % (page + 1)
        self.reply(200, json.dumps(reply), "application/x-amz-json-1.1")

    def forward(self, body, service, action, form):
        connection = http.client.HTTPConnection("127.0.0.1", ARGS.moto_port, timeout=60)
        headers = {k: v for k, v in self.headers.items() if k.lower() not in ("connection", "expect")}
        connection.request(self.command, self.path, body=body, headers=headers)
        response = connection.getresponse()
        data = response.read()
        connection.close()
        if service == "sts" and action == "AssumeRole" and response.status == 200:
            root = ET.fromstring(data)
            texts = {el.tag.split("}")[-1]: el.text for el in root.iter()}
            with LOCK:
                STATE["assumed"][texts["AccessKeyId"]] = (texts["SecretAccessKey"], texts["SessionToken"], form["RoleArn"])
        changed = RRSET_PATH.match(urllib.parse.urlsplit(self.path).path)
        if service == "route53" and self.command == "POST" and changed:
            with LOCK:
                STATE.setdefault("rrsets", {}).pop(changed.group(1), None)
        if service == "route53" and self.command == "POST" and changed and response.status == 200:
            event = {"eventName": "ChangeResourceRecordSets", "eventSource": "route53.amazonaws.com",
                     "requestParameters": {"hostedZoneId": changed.group(1)}}
            with LOCK:
                STATE["events"].append({"EventTime": int(time.time()), "CloudTrailEvent": json.dumps(event)})
        self.reply(response.status, data, response.getheader("Content-Type") or "text/xml")

    def metadata(self):
        cfg = config().get("imds", {})
        record({"imds": True, "method": self.command, "path": self.path})
        if self.command == "PUT" and self.path == "/latest/api/token":
            token = "imds-token-%d" % time.time_ns()
            with LOCK:
                STATE["imds_tokens"].add(token)
            return self.reply(200, token, "text/plain")
        with LOCK:
            known = self.headers.get("X-aws-ec2-metadata-token") in STATE["imds_tokens"]
        if not known:
            return self.reply(401, "", "text/plain")
        base = "/latest/meta-data/iam/security-credentials/"
        if self.path == base and cfg:
            return self.reply(200, cfg["role"], "text/plain")
        if cfg and self.path == base + cfg["role"]:
            keys = {"Code": "Success", "Type": "AWS-HMAC", "AccessKeyId": cfg["AccessKeyId"],
                    "SecretAccessKey": cfg["SecretAccessKey"], "Token": cfg["Token"],
                    "Expiration": (datetime.datetime.utcnow() + datetime.timedelta(hours=6)).strftime("%Y-%m-%dT%H:%M:%SZ")}
            return self.reply(200, json.dumps(keys), "application/json")
        return self.reply(404, "", "text/plain")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--moto-port", type=int, default=0)
    parser.add_argument("--config", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--imds", action="store_true")
    parser.add_argument("--port-file", required=True)
    ARGS = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    if ARGS.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(ARGS.cert, ARGS.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(ARGS.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(ARGS.port_file + ".tmp", ARGS.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
