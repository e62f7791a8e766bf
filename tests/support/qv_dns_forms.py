#!/usr/bin/python3
"""Readers and writers of the DNS command data as the agents put it on the wire, written from the
wire tables on qv_client's Writer and Reader, for tests that decode replies or build requests.

Every form is a pair write_<kind>(w, value) / read_<kind>(r) -> value, values as plain dicts.
Texts are decoded as latin-1 (every byte kept); addresses are 32 hex digits (16 bytes, IPv4
held IPv4-mapped); GUIDs are the braced lower-case text; date-times are seconds since 1970 UTC;
JSON values are Python values. Big-endian throughout.

Command line (for C++ tests that cross-check their own forms):
  qv_dns_forms.py roundtrip KIND FILE   reads one KIND value from the hex in FILE and prints
                                        {"value": ..., "hex": <the value written again>, "rest": n}
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qv_client import ProtocolError, Reader, Writer  # noqa: E402


# --- elements -----------------------------------------------------------------------------------

def write_address(w, value):
    raw = bytes.fromhex(value)
    if len(raw) != 16:
        raise ValueError("an address is 16 bytes")
    w.data += raw


def read_address(r):
    return r.take(16).hex()


def write_guid(w, value):
    digits = value.strip("{}").replace("-", "")
    raw = bytes.fromhex(digits)
    if len(raw) != 16:
        raise ValueError("a GUID is 16 bytes")
    w.data += raw  # u32, u16, u16 big-endian, then 8 bytes: the text's own order


def read_guid(r):
    h = r.take(16).hex()
    return "{%s-%s-%s-%s-%s}" % (h[0:8], h[8:12], h[12:16], h[16:20], h[20:32])


def write_json(w, value):
    w.text(json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode("utf-8"))


def read_json(r):
    return json.loads(r.text().encode("latin-1").decode("utf-8"))


def count(r, smallest):
    """A count that cannot fit in what remains fails at once."""
    n = r.u32()
    if n > (len(r.data) - r.pos) // smallest:
        raise ProtocolError("count %d cannot fit" % n)
    return n


def write_zone_id(w, z):
    w.text(z["name"]).text(z["view"]).text(z["second"]).text(z["provider"])


def read_zone_id(r):
    return {"name": r.text(), "view": r.text(), "second": r.text(), "provider": r.text()}


def write_provider_properties(w, value):
    write_json(w, value if value else {})


def read_provider_properties(r):
    value = read_json(r)
    if not isinstance(value, dict):
        raise ProtocolError("provider properties must be an object")
    return value


def write_named_json(w, v):
    w.text(v["name"])
    write_json(w, v["value"])


def read_named_json(r):
    return {"name": r.text(), "value": read_json(r)}


# --- system settings ----------------------------------------------------------------------------

def write_settings(w, settings):
    """settings: a dict of name to value text, written in byte-wise name order."""
    names = sorted(settings, key=lambda n: n.encode("latin-1"))
    w.u32(len(names))
    for n in names:
        w.text(n).text(settings[n])


def read_settings(r):
    settings = {}
    for _ in range(r.u32()):
        name = r.text()
        settings[name] = r.text()  # a later duplicate wins
    return settings


# --- DNS command data ---------------------------------------------------------------------------

def write_zone_mod_info(w, v):
    w.u32(v["time"]).text(v["serial"])


def read_zone_mod_info(r):
    return {"time": r.u32(), "serial": r.text()}


SERVER_INFO = [
    ("guid", "guid"), ("serverID", "u32"), ("name", "text"), ("address", "address"), ("isLocal", "u8"),
    ("serverType", "u8"), ("serviceCode", "u8"), ("queryAddress", "address"), ("auxAddress", "address"),
    ("productName", "text"), ("auxText1", "text"), ("auxText2", "text"), ("providerProperties", "text"),
    # The flag declared second travels first.
    ("expandControlStatements", "u8"), ("useTTLDirective", "u8"),
]

ZONE = [
    ("zoneID", "zone_id"), ("zoneType", "u8"), ("updateMode", "u8"), ("auxFlag1", "u8"), ("enabled", "u8"),
    ("isRootHints", "u8"), ("isAbsent", "u8"), ("auxFlag2", "u8"), ("zoneFile", "text"), ("optionFile", "text"),
    ("auxText1", "text"), ("auxAddress", "address"), ("masters", "addresses"), ("alsoNotify", "addresses"),
    ("auxMode", "u8"), ("auxText2", "text"), ("timestamp", "u32"), ("serial", "text"), ("signed", "u8"),
    ("isRPZ", "u8"), ("rpzActionOverride", "u8"), ("rpzCNAMEDomain", "text"), ("auxFlag3", "u8"),
    ("networks", "links"), ("dependentZones", "zone_ids"), ("sharedZoneFileZones", "zone_ids"),
    ("sourceZone", "zone_id"), ("providerProperties", "provider_properties"),
]

FAILED_RECORD_CHANGE = [("changeIndex", "u32"), ("errorCode", "u16"), ("errorText", "text")]

SIGNING_KEY = [
    ("keyId", "guid"), ("keyStorageProvider", "text"), ("storeKeysInDirectory", "u8"), ("isKeySigningKey", "u8"),
    ("signingAlgorithm", "u8"), ("keyLength", "u32"), ("initialRolloverOffset", "u32"),
    ("dnskeySignatureValidityPeriod", "u32"), ("dsSignatureValidityPeriod", "u32"),
    ("standardSignatureValidityPeriod", "u32"), ("rolloverType", "u32"), ("rolloverPeriod", "u32"),
    ("nextRolloverAction", "u32"),
]

SIGNING_KEY_STATE = [
    ("keyId", "guid"), ("lastRolloverTime", "u32"), ("nextRolloverTime", "u32"), ("state", "u32"),
    ("currentRolloverState", "u32"), ("activeKey", "text"), ("standbyKey", "text"), ("nextKey", "text"),
]

CACHE_ENTRY = [
    ("view", "text"), ("secondText", "text"), ("thirdText", "text"), ("recordType", "u16"), ("firstNumber", "u32"),
    ("secondNumber", "u32"), ("flag", "bool"),
]

ZONE_ERROR = [("view", "text"), ("zoneName", "text"), ("code", "u16"), ("message", "text")]

DNS_OPTIONS_STATUS = [("firstFlag", "bool"), ("secondFlag", "bool"), ("value", "u8"), ("text", "text")]


def _write_list(w, items, write_one):
    w.u32(len(items))
    for item in items:
        write_one(w, item)


def _read_list(r, smallest, read_one):
    return [read_one(r) for _ in range(count(r, smallest))]


def _ascii_lower(text):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in text)


def _read_zone_ids(r):
    # A set: identities equal under the zone order (view, lower-cased absolute name, provider, second
    # name) are kept once.
    seen, out = set(), []
    for z in _read_list(r, 4, read_zone_id):
        name = _ascii_lower(z["name"])
        key = (z["view"], name if name.endswith(".") else name + ".", z["provider"], _ascii_lower(z["second"]))
        if key not in seen:
            seen.add(key)
            out.append(z)
    return out


ELEMENT_WRITERS = {
    "u8": lambda w, v: w.u8(v), "bool": lambda w, v: w.boolean(v), "u16": lambda w, v: w.u16(v),
    "u32": lambda w, v: w.u32(v), "text": lambda w, v: w.text(v), "address": write_address, "guid": write_guid,
    "zone_id": write_zone_id, "provider_properties": write_provider_properties,
    "addresses": lambda w, v: _write_list(w, v, write_address),
    "links": lambda w, v: _write_list(w, v, write_named_json),
    "zone_ids": lambda w, v: _write_list(w, v, write_zone_id),
    "u8s": lambda w, v: _write_list(w, v, lambda w2, x: w2.u8(x)),
}

ELEMENT_READERS = {
    # Flag bytes other than 0 read as set.
    "u8": lambda r: r.u8(), "bool": lambda r: r.boolean(), "u16": lambda r: r.u16(), "u32": lambda r: r.u32(),
    "text": lambda r: r.text(), "address": read_address, "guid": read_guid, "zone_id": read_zone_id,
    "provider_properties": read_provider_properties,
    "addresses": lambda r: _read_list(r, 16, read_address),
    "links": lambda r: _read_list(r, 3, read_named_json),
    "zone_ids": _read_zone_ids,
}


def _writer_of(table):
    def write(w, value):
        for key, element in table:
            ELEMENT_WRITERS[element](w, value[key])
    return write


def _reader_of(table):
    def read(r):
        return {key: ELEMENT_READERS[element](r) for key, element in table}
    return read


write_server_info, read_server_info = _writer_of(SERVER_INFO), _reader_of(SERVER_INFO)
write_zone, read_zone = _writer_of(ZONE), _reader_of(ZONE)
write_failed_record_change = _writer_of(FAILED_RECORD_CHANGE)
read_failed_record_change = _reader_of(FAILED_RECORD_CHANGE)
write_signing_key, read_signing_key = _writer_of(SIGNING_KEY), _reader_of(SIGNING_KEY)
write_signing_key_state, read_signing_key_state = _writer_of(SIGNING_KEY_STATE), _reader_of(SIGNING_KEY_STATE)
write_cache_entry, read_cache_entry = _writer_of(CACHE_ENTRY), _reader_of(CACHE_ENTRY)
write_zone_error, read_zone_error = _writer_of(ZONE_ERROR), _reader_of(ZONE_ERROR)
write_dns_options_status, read_dns_options_status = _writer_of(DNS_OPTIONS_STATUS), _reader_of(DNS_OPTIONS_STATUS)


def write_signing_key_list(w, keys):
    _write_list(w, keys, write_signing_key)


def read_signing_key_list(r):
    return _read_list(r, 52, read_signing_key)


# --- file records -------------------------------------------------------------------------------

def write_file_record(w, f):
    """f: date (day, month, year), time (hour, minute, second, millisecond), name, contents (bytes as
    hex), flag."""
    day, month, year = f["date"]
    hour, minute, second, millisecond = f["time"]
    w.u8(day & 255).u8(month & 255).u16(year).u8(hour & 255).u8(minute & 255).u8(second & 255).u16(millisecond)
    w.text(f["name"]).blob(bytes.fromhex(f["contents"])).boolean(f["flag"])


def read_file_record(r):
    date = [r.u8(), r.u8(), r.u16()]
    time = [r.u8(), r.u8(), r.u8(), r.u16()]
    return {"date": date, "time": time, "name": r.text(), "contents": bytes(r.blob()).hex(), "flag": r.boolean()}


# --- records, collections, change lists, property lists -----------------------------------------

RECORD_DEFAULTS = {"name": "", "ttl": "", "type": 0, "data": "", "comment": "", "aging": 0, "enabled": True, "ref": 0}
CONTROL_TTL = 300


def write_record(w, rec):
    """rec: name, ttl, type, data, comment, aging, enabled, ref; missing keys take RECORD_DEFAULTS."""
    v = dict(RECORD_DEFAULTS, **rec)
    w.text(v["name"]).text(v["ttl"]).u16(v["type"]).text(v["data"]).text(v["comment"]).u32(v["aging"])
    w.boolean(v["enabled"]).u32(v["ref"] & 0xFFFFFFFF)


def read_record(r):
    return {"name": r.text(), "ttl": r.text(), "type": r.u16(), "data": r.text(), "comment": r.text(),
            "aging": r.u32(), "enabled": r.boolean(), "ref": r.u32()}


# A record is at least its five NULs, type, aging, flag and reference.
RECORD_SMALLEST = 5 + 2 + 4 + 1 + 4


def write_records(w, records):
    _write_list(w, records, write_record)


def read_records(r):
    return _read_list(r, RECORD_SMALLEST, read_record)


def write_collection(w, c):
    """c: {"default_ttl": record (type 300), "records": [...]}; the count covers the default-TTL record."""
    default = dict({"type": CONTROL_TTL}, **c.get("default_ttl", {}))
    w.u32(len(c.get("records", [])) + 1)
    write_record(w, default)
    for rec in c.get("records", []):
        write_record(w, rec)


def read_collection(r):
    n = count(r, RECORD_SMALLEST)
    if n == 0:
        raise ProtocolError("a collection holds at least its default-TTL record")
    default = read_record(r)
    return {"default_ttl": default, "records": [read_record(r) for _ in range(n - 1)]}


CHANGE_KINDS = {"ignore": 0, "create": 1, "modify": 2, "delete": 3, "delete_and_add": 4}


def write_change_list(w, changes):
    """changes: [{"kind": number or name, "before_pos", "after_pos", "index", "before", "after"}]."""
    w.u32(len(changes))
    for c in changes:
        kind = c.get("kind", 0)
        w.u8(CHANGE_KINDS.get(kind, kind) if isinstance(kind, str) else kind)
        w.u32(c.get("before_pos", 0) & 0xFFFFFFFF).u32(c.get("after_pos", 0) & 0xFFFFFFFF)
        w.u32(c.get("index", 0) & 0xFFFFFFFF)
        write_record(w, c.get("before", {}))
        write_record(w, c.get("after", {}))


def read_change_list(r):
    def one(r):
        return {"kind": r.u8(), "before_pos": r.u32(), "after_pos": r.u32(), "index": r.u32(),
                "before": read_record(r), "after": read_record(r)}
    return _read_list(r, 13 + 2 * RECORD_SMALLEST, one)


def write_properties(w, props):
    """props: a dict (its order is the set's insertion order) or a list of [key, value] pairs."""
    pairs = list(props.items()) if isinstance(props, dict) else props
    w.u32(len(pairs))
    for k, v in pairs:
        w.text(k).text(v)


def read_properties(r):
    return [[r.text(), r.text()] for _ in range(count(r, 2))]


FIELD_DEF = [
    ("type", "u32"), ("id", "text"), ("name", "text"), ("description", "text"), ("readOnly", "bool"),
    ("mandatory", "bool"), ("defaultValue", "text"), ("minimum", "i64"), ("maximum", "i64"), ("arrayMin", "u32"),
    ("arrayMax", "u32"), ("multiLine", "bool"), ("fqdn", "bool"), ("parentProperty", "text"), ("listItems", "texts"),
]
FIELD_VALUE = [("id", "text"), ("value", "text"), ("flag", "bool")]


def _write_i64(w, v):
    w.data += (v & 0xFFFFFFFFFFFFFFFF).to_bytes(8, "big")


def _read_i64(r):
    return int.from_bytes(r.take(8), "big", signed=True)


def write_texts(w, texts):
    _write_list(w, texts, lambda w, t: w.text(t))


def read_texts(r):
    return _read_list(r, 1, lambda r: r.text())


ELEMENT_WRITERS.update({"i64": _write_i64, "texts": write_texts})
ELEMENT_READERS.update({"i64": _read_i64, "texts": read_texts})
write_field_def, read_field_def = _writer_of(FIELD_DEF), _reader_of(FIELD_DEF)
write_field_value, read_field_value = _writer_of(FIELD_VALUE), _reader_of(FIELD_VALUE)


def write_field_defs(w, defs):
    _write_list(w, defs, write_field_def)


def read_field_defs(r):
    return _read_list(r, 4 + 3 + 2 + 1 + 16 + 8 + 2 + 1 + 4, read_field_def)


def write_field_values(w, values):
    _write_list(w, values, write_field_value)


def read_field_values(r):
    return _read_list(r, 3, read_field_value)


def write_failed_changes(w, items):
    _write_list(w, items, write_failed_record_change)


def read_failed_changes(r):
    return _read_list(r, 7, read_failed_record_change)


def write_zones(w, zones):
    _write_list(w, zones, write_zone)


def read_zones(r):
    return _read_list(r, 40, read_zone)


def write_zone_pairs(w, pairs):
    """pairs: [{"zone": zone, "records": collection}] (CreateZones)."""
    w.u32(len(pairs))
    for p in pairs:
        write_zone(w, p["zone"])
        write_collection(w, p.get("records", {}))


KINDS = {
    "settings": (write_settings, read_settings),
    "provider_properties": (write_provider_properties, read_provider_properties),
    "named_json": (write_named_json, read_named_json),
    "zone_id": (write_zone_id, read_zone_id),
    "zone_mod_info": (write_zone_mod_info, read_zone_mod_info),
    "server_info": (write_server_info, read_server_info),
    "zone": (write_zone, read_zone),
    "failed_record_change": (write_failed_record_change, read_failed_record_change),
    "signing_key": (write_signing_key, read_signing_key),
    "signing_key_list": (write_signing_key_list, read_signing_key_list),
    "signing_key_state": (write_signing_key_state, read_signing_key_state),
    "cache_entry": (write_cache_entry, read_cache_entry),
    "zone_error": (write_zone_error, read_zone_error),
    "dns_options_status": (write_dns_options_status, read_dns_options_status),
    "file_record": (write_file_record, read_file_record),
    "record": (write_record, read_record),
    "collection": (write_collection, read_collection),
    "change_list": (write_change_list, read_change_list),
    "properties": (write_properties, read_properties),
    "field_defs": (write_field_defs, read_field_defs),
    "field_values": (write_field_values, read_field_values),
}


# --- the commands of the DNS controller ---------------------------------------------------------

def _write_opt_zone(w, z):
    # A flag byte, then the zone only when the flag is set.
    w.boolean(z is not None)
    if z is not None:
        write_zone_id(w, z)


def _read_increment_body(r, full):
    if not full:
        return {"changes": read_change_list(r)}
    # Full: either the collection form (the default-TTL control record leads) or the after-records.
    n = count(r, RECORD_SMALLEST)
    records = [read_record(r) for _ in range(n)]
    if records and records[0]["type"] == CONTROL_TTL:
        return {"collection": {"default_ttl": records[0], "records": records[1:]}}
    return {"after_records": records}


def write_file_records(w, files):
    _write_list(w, files, write_file_record)


def read_file_records(r):
    return _read_list(r, 15, read_file_record)


def read_cache_entries(r):
    return _read_list(r, 14, read_cache_entry)


def _read_scope_reply(r):
    # A flag byte, then the zone only when the flag is set.
    made = r.u8()
    return {"made": made, "zone": read_zone(r) if made else None}


COMMAND_WRITERS = dict(ELEMENT_WRITERS, **{k: v[0] for k, v in KINDS.items()}, json=write_json,
                       opt_zone=_write_opt_zone, zones=write_zones, zone_pairs=write_zone_pairs,
                       failed_changes=write_failed_changes, file_records=write_file_records)
COMMAND_READERS = dict(ELEMENT_READERS, **{k: v[1] for k, v in KINDS.items()}, json=read_json,
                       zones=read_zones, failed_changes=read_failed_changes, file_records=read_file_records,
                       cache_entries=read_cache_entries, scope_reply=_read_scope_reply)
COMMAND_READERS["zone_errors"] = lambda r: _read_list(r, 14, read_zone_error)

# name: (type code, request fields, reply fields). A request field named "x?" is optional: written
# only when the step gives it. A reply field "increment" is GetZoneIncrement's body.
DNS_COMMANDS = {
    "AddDNSServer": (0x4019, [("server", "server_info")], [("server", "server_info")]),
    "ModifyDNSServer": (0x4047, [("server", "server_info")], []),
    "GetSystemSettings": (0x39, [], [("settings", "settings")]),
    "SetSystemSettings": (0x3a, [("settings", "settings")], []),
    "GetServerPropertiesInfo": (0x3b, [("serverID", "u32")], [("definitions", "field_defs")]),
    "GetServerProperties": (0x3c, [("serverID", "u32")], [("values", "field_values")]),
    "ServerStat": (0x4011, [("serverID", "u32")], [("status", "properties")]),
    "GetServerOptions": (0x4012, [("serverID", "u32")], [("options", "properties")]),
    "SetServerOptions": (0x4013, [("serverID", "u32"), ("flag", "bool"), ("options", "properties")], []),
    "ServerReload": (0x4016, [("serverID", "u32"), ("flag", "bool")], []),
    "GetServerFileNames": (0x4058, [("serverID", "u32")], [("names", "texts")]),
    "GetServerFile": (0x4059, [("serverID", "u32"), ("name", "text")], [("contents", "text")]),
    "GetDNSOptions": (0x4054, [("serverID", "u32"), ("zone", "opt_zone")], [("options", "json")]),
    "SetDNSOptions": (0x4055, [("serverID", "u32"), ("zone", "zone_id"), ("options", "json")],
                      [("options", "json"), ("status?", "dns_options_status")]),
    "GetAccessControlLists": (0x4056, [("serverID", "u32")], [("names", "texts")]),
    "GetTSIGKeys": (0x4057, [("serverID", "u32"), ("view", "text")], [("names", "texts")]),
    "GetZone": (0x401a, [("serverID", "u32"), ("zone", "zone_id"), ("wins", "bool"), ("dnssec?", "bool")],
                [("modInfo", "zone_mod_info"), ("collection", "collection")]),
    "GetZoneIncrement": (0x401b, [("serverID", "u32"), ("zone", "zone_id"), ("wins", "bool"), ("soa", "record"),
                                  ("dnssec?", "bool")],
                         [("full", "u8"), ("modInfo", "zone_mod_info"), ("body", "increment")]),
    "CreateZone": (0x401c, [("serverID", "u32"), ("zone", "zone"), ("writeTTL", "bool"), ("records", "change_list"),
                            ("check?", "bool")],
                   [("zone", "zone"), ("reconfigFailed", "u8"), ("failed", "failed_changes")]),
    "CreateZones": (0x4053, [("serverID", "u32"), ("zones", "zone_pairs")], [("zones", "zones")]),
    "UpdateZone": (0x401d, [("serverID", "u32"), ("zone", "zone_id"), ("changes", "change_list"),
                            ("replace", "bool")],
                   [("modInfo", "zone_mod_info"), ("updateError", "u8"), ("failed", "failed_changes")]),
    "DeleteZone": (0x401e, [("serverID", "u32"), ("zone", "zone_id")], []),
    "ReloadZone": (0x401f, [("serverID", "u32"), ("view", "text"), ("name", "text")], []),
    "EnableZone": (0x4020, [("serverID", "u32"), ("view", "text"), ("name", "text"), ("enable", "bool")], []),
    "SetRecordAging": (0x403d, [("serverID", "u32"), ("zone", "zone_id"), ("record", "record"), ("flag", "bool")],
                       [("result", "u32")]),
    "GetZoneList": (0x4017, [("serverID", "u32"), ("reread", "bool"), ("first", "bool"), ("static", "bool"),
                             ("dynamic", "bool")], [("views", "texts"), ("zones", "zones")]),
    "GetZoneInfo": (0x4018, [("serverID", "u32"), ("zone", "zone_id")], [("zone", "zone")]),
    "GetZoneErrors": (0x4043, [("serverID", "u32")], [("finished", "u8"), ("errors", "zone_errors")]),
    "GetServiceStatus": (0x37, [("serverID", "u32")], [("status", "u32")]),
    "SetServiceStatus": (0x38, [("serverID", "u32"), ("status", "u32")], []),
    "ProbeDNSServer": (0x4041, [("name", "text")], [("server", "server_info"), ("status", "u32")]),
    "GetZoneOptions": (0x4021, [("serverID", "u32"), ("view", "text"), ("name", "text")],
                       [("options", "properties")]),
    "SetZoneOptions": (0x4022, [("serverID", "u32"), ("view", "text"), ("name", "text"), ("flag", "bool"),
                                ("options", "properties")], []),
    "AdjustZoneTransfer": (0x4023, [("serverID", "u32"), ("view", "text"), ("name", "text")], [("changed", "u8")]),
    "ConfigBackup": (0x34, [("serverID", "u32")], [("backup", "file_record")]),
    "ConfigRestore": (0x35, [("serverID", "u32"), ("backup", "file_record")], []),
    "GetAdvancedServerOptions": (0x4026, [("serverID", "u32")], [("files", "file_records")]),
    "SetAdvancedServerOptions": (0x4027, [("serverID", "u32"), ("files", "file_records")], []),
    "GetAdvancedZoneOptions": (0x4028, [("serverID", "u32"), ("view", "text"), ("name", "text")],
                               [("file", "file_record")]),
    "SetAdvancedZoneOptions": (0x4029, [("serverID", "u32"), ("view", "text"), ("name", "text"),
                                        ("file", "file_record")], []),
    "GetDNSRecordsInCache": (0x4035, [("serverID", "u32"), ("view", "text"), ("number", "u32"), ("name", "text")],
                             [("entries", "cache_entries")]),
    "FlushEntryFromCache": (0x4036, [("serverID", "u32"), ("view", "text"), ("name", "text"), ("wholeTree?", "bool")],
                            []),
    "EnableQueryLogging": (0x4039, [("serverID", "u32"), ("enable", "bool")], []),
    "GetDNSScopes": (0x4044, [("serverID", "u32"), ("zoneName", "text")], [("scopes", "texts")]),
    "AddDNSScope": (0x4045, [("serverID", "u32"), ("zoneName", "text"), ("scope", "text"), ("changes", "change_list")],
                    [("result", "scope_reply")]),
    "RemoveDNSScope": (0x4046, [("serverID", "u32"), ("zoneName", "text"), ("scope", "text")], []),
    # Levels are bytes; the key fields of AddWardex come all together or not at all.
    "AddWardex": (0x4060, [("serverID", "u32"), ("view", "text"), ("levels", "u8s"), ("action", "u8"),
                           ("cnameDomain", "text"), ("refresh", "u32"), ("servers", "addresses"),
                           ("keyTime?", "u32"), ("keyName?", "text"), ("algorithm?", "text"), ("secret?", "text")], []),
    "RemoveWardex": (0x4061, [("serverID", "u32"), ("view", "text"), ("levels", "u8s")], []),
    "ModifyWardex": (0x4062, [("serverID", "u32"), ("view", "text"), ("oldLevels", "u8s"), ("oldRefresh", "u32"),
                              ("levels", "u8s"), ("action", "u8"), ("cnameDomain", "text"), ("refresh", "u32"),
                              ("servers", "addresses")], []),
    "CleanupDisabledWardexZones": (0x4063, [("serverID", "u32")], []),
}


def encode_request(name, fields):
    typ, request, _ = DNS_COMMANDS[name]
    w = Writer()
    for key, element in request:
        if key.endswith("?"):
            key = key[:-1]
            if key not in fields:
                continue
        COMMAND_WRITERS[element](w, fields.get(key) if element == "opt_zone" else fields[key])
    return typ, w.bytes()


def decode_reply(name, data):
    """The reply fields as a dict, and "rest": the bytes left over (0 for a well-formed reply)."""
    _, _, reply = DNS_COMMANDS[name]
    r = Reader(data)
    out = {}
    for key, element in reply:
        if key.endswith("?"):  # an optional reply field: read only when bytes remain
            key = key[:-1]
            if r.pos >= len(data):
                continue
        if element == "increment":
            out[key] = _read_increment_body(r, out.get("full", 0))
        else:
            out[key] = COMMAND_READERS[element](r)
    out["rest"] = len(data) - r.pos
    return out


def roundtrip(kind, data):
    write, read = KINDS[kind]
    r = Reader(data)
    value = read(r)
    w = Writer()
    write(w, value)
    return {"value": value, "hex": w.bytes().hex(), "rest": len(data) - r.pos}


def main():
    if len(sys.argv) != 4 or sys.argv[1] != "roundtrip" or sys.argv[2] not in KINDS:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[3]) as f:
        data = bytes.fromhex(f.read().strip())
    try:
        print(json.dumps(roundtrip(sys.argv[2], data)))
    except ProtocolError as e:
        print(json.dumps({"error": str(e)}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
