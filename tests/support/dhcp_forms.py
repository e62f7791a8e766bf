#!/usr/bin/python3
"""Payload forms of the DHCP records, written from their field tables apart from the daemon's code.

Each record is a dict whose keys are the fields' names; write_<record>(w, value) appends it to a
qv_client.Writer and read_<record>(r) takes it from a qv_client.Reader. Addresses are texts
(IPv4 addresses travel IPv4-mapped), JSON values are Python values, lists are lists and the
optional parts are None when absent. Readers build new records; they check no content.

    from dhcp_forms import encode, decode
    data = encode("lease", {...});  lease = decode("lease", data)
"""

import ipaddress
import json
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from qv_client import Reader, Writer, ProtocolError  # noqa: E402


# --- values ------------------------------------------------------------------------------------

def addr_bytes(text):
    a = ipaddress.ip_address(text or "::")
    if a.version == 4:
        return b"\x00" * 10 + b"\xff\xff" + a.packed
    return a.packed


def addr_text(raw):
    if raw[:12] == b"\x00" * 10 + b"\xff\xff":
        return str(ipaddress.IPv4Address(raw[12:]))
    return str(ipaddress.IPv6Address(raw))


def w_addr(w, text):
    w.data += addr_bytes(text)


def r_addr(r):
    return addr_text(r.take(16))


def w_json(w, value):
    w.text(json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode("utf-8"))


def r_json(r):
    return json.loads(r.text().encode("latin-1").decode("utf-8"))


def w_i32(w, v):
    w.u32(v & 0xFFFFFFFF)


def r_i32(r):
    v = r.u32()
    return v - (1 << 32) if v & 0x80000000 else v


def w_count(w, items):
    w.u32(len(items))


def w_range(w, rng):
    w_addr(w, rng[0])
    w_addr(w, rng[1])


def r_range(r):
    return [r_addr(r), r_addr(r)]


def r_list(r, read_one):
    return [read_one(r) for _ in range(r.u32())]


# --- client identifier: kind byte, text ----------------------------------------------------------

def write_identifier(w, v):
    w.u8(v["kind"] & 0xFF)
    w.text(v["text"])


def read_identifier(r):
    return {"kind": r.u8(), "text": r.text()}


# --- scopes, pools, reservations -----------------------------------------------------------------

SCOPE_FIELDS = [("address", "addr"), ("lastAddress", "addr"), ("value1", "i32"), ("value2", "i32"),
                ("value3", "i32"), ("serverAddress", "addr"), ("name", "text"), ("description", "text"),
                ("enabled", "u32"), ("superscope", "text"), ("available", "u32"), ("used", "u32"),
                ("value4", "i32"), ("text4", "text")]

WRITERS = {"addr": w_addr, "i32": w_i32, "u32": lambda w, v: w.u32(v), "u16": lambda w, v: w.u16(v),
           "u8": lambda w, v: w.u8(v), "bool": lambda w, v: w.boolean(v), "text": lambda w, v: w.text(v)}
READERS = {"addr": r_addr, "i32": r_i32, "u32": lambda r: r.u32(), "u16": lambda r: r.u16(),
           "u8": lambda r: r.u8(), "bool": lambda r: r.boolean(), "text": lambda r: r.text()}


def write_fields(w, v, fields):
    for name, kind in fields:
        WRITERS[kind](w, v[name])


def read_fields(r, fields, into=None):
    out = {} if into is None else into
    for name, kind in fields:
        out[name] = READERS[kind](r)
    return out


def write_scope(w, v):
    write_fields(w, v, SCOPE_FIELDS)


def read_scope(r):
    return read_fields(r, SCOPE_FIELDS)


POOL_FIELDS = [("from", "addr"), ("to", "addr"), ("failoverPeer", "text"), ("text2", "text"),
               ("failoverRole", "text")]


def write_pool(w, v):
    write_fields(w, v, POOL_FIELDS)


def read_pool(r):
    return read_fields(r, POOL_FIELDS)


RESERVATION_TEXTS = ["description", "protocol", "ddnsHostName", "filename", "serverName", "nextServer"]


def write_reservation(w, v):
    w.text(v["name"])
    w_count(w, v["addresses"])
    for a in v["addresses"]:
        w_addr(w, a)
    for name in RESERVATION_TEXTS:
        w.text(v[name])
    write_identifier(w, v["clientIdentifier"])


def read_reservation(r):
    v = {"name": r.text(), "addresses": r_list(r, r_addr)}
    for name in RESERVATION_TEXTS:
        v[name] = r.text()
    v["clientIdentifier"] = read_identifier(r)
    return v


def write_scope_info(w, v):
    write_scope(w, v["scope"])
    w_count(w, v["pools"])
    for p in v["pools"]:
        write_pool(w, p)
    w_count(w, v["excludeRanges"])
    for x in v["excludeRanges"]:
        w_range(w, x)
    w_count(w, v["reservations"])
    for x in v["reservations"]:
        write_reservation(w, x)


def read_scope_info(r):
    return {"scope": read_scope(r), "pools": r_list(r, read_pool), "excludeRanges": r_list(r, r_range),
            "reservations": r_list(r, read_reservation)}


SCOPE_REF_FIELDS = [("address", "addr"), ("lastAddress", "addr"), ("text", "text")]


def write_scope_ref(w, v):
    write_fields(w, v, SCOPE_REF_FIELDS)


def read_scope_ref(r):
    return read_fields(r, SCOPE_REF_FIELDS)


# --- leases and groups ---------------------------------------------------------------------------

def write_lease(w, v):
    w_addr(w, v["ip"])
    # state travels before text4
    for name in ["hostName", "text2", "expires", "state", "text4"]:
        w.text(v[name])
    write_identifier(w, v["clientIdentifier"])
    extra = v["extra"]
    w.boolean(extra is not None)
    if extra is not None:
        w.text(extra["text1"])
        w.text(extra["text2"])
        w.boolean(extra["flag"])


def read_lease(r):
    v = {"ip": r_addr(r)}
    for name in ["hostName", "text2", "expires", "state", "text4"]:
        v[name] = r.text()
    v["clientIdentifier"] = read_identifier(r)
    v["extra"] = {"text1": r.text(), "text2": r.text(), "flag": r.boolean()} if r.boolean() else None
    return v


def write_lease_address(w, v):
    write_lease(w, v["lease"])
    w_addr(w, v["address"])


def read_lease_address(r):
    return {"lease": read_lease(r), "address": r_addr(r)}


def write_network_client(w, v):
    write_lease(w, v["lease"])
    w_json(w, v["properties"])


def read_network_client(r):
    return {"lease": read_lease(r), "properties": r_json(r)}


def write_scope_lease_history_entry(w, v):
    w.text(v["text"])
    w_addr(w, v["address"])
    write_identifier(w, v["clientIdentifier"])


def read_scope_lease_history_entry(r):
    return {"text": r.text(), "address": r_addr(r), "clientIdentifier": read_identifier(r)}


def write_scope_lease_history(w, v):
    w_count(w, v["entries"])
    for e in v["entries"]:
        write_scope_lease_history_entry(w, e)
    write_lease(w, v["lease"])


def read_scope_lease_history(r):
    return {"entries": r_list(r, read_scope_lease_history_entry), "lease": read_lease(r)}


GROUP_FIELDS = [("number", "i32"), ("serverAddress", "addr"), ("scopeAddress", "addr"), ("groupID", "i32"),
                ("groupName", "text"), ("parentGroupID", "i32"), ("parentGroupName", "text")]


def write_group(w, v):
    write_fields(w, v, GROUP_FIELDS)


def read_group(r):
    return read_fields(r, GROUP_FIELDS)


# --- cloud networks ------------------------------------------------------------------------------

def write_network(w, v):
    w.text(v["name"])
    w.text(v["id"])
    w_count(w, v["ranges"])
    for x in v["ranges"]:
        w_range(w, x)
    w_json(w, v["properties"])


def read_network(r):
    return {"name": r.text(), "id": r.text(), "ranges": r_list(r, r_range), "properties": r_json(r)}


def write_subnet(w, v):
    w.text(v["name"])
    w.text(v["id"])
    w_addr(w, v["address"])
    w_addr(w, v["lastAddress"])
    w.boolean(v["scopeInfo"] is not None)
    if v["scopeInfo"] is not None:
        write_scope_info(w, v["scopeInfo"])
    w.text(v["networkText"])
    w_json(w, v["properties"])


def read_subnet(r):
    v = {"name": r.text(), "id": r.text(), "address": r_addr(r), "lastAddress": r_addr(r)}
    v["scopeInfo"] = read_scope_info(r) if r.boolean() else None
    v["networkText"] = r.text()
    v["properties"] = r_json(r)
    return v


def _write_groups(w, groups, write_one):
    w.u32(len(groups))
    for key in sorted(groups, key=lambda k: k.encode("latin-1")):
        w.text(key)
        w_count(w, groups[key])
        for x in groups[key]:
            write_one(w, x)


def _read_groups(r, read_one):
    groups = {}
    for _ in range(r.u32()):
        key = r.text()
        items = r_list(r, read_one)
        groups.setdefault(key, items)
    return groups


def write_cloud_state(w, v):
    # networks in the order the sender keeps them (the caller gives them in set order)
    w_count(w, v["networks"])
    for n in v["networks"]:
        write_network(w, n)
    _write_groups(w, v["subnets"], write_subnet)
    _write_groups(w, v["clients"], write_network_client)


def read_cloud_state(r):
    return {"networks": r_list(r, read_network), "subnets": _read_groups(r, read_subnet),
            "clients": _read_groups(r, read_network_client)}


# --- servers and failover ------------------------------------------------------------------------

SERVER_INFO_FIELDS = [("id", "u32"), ("name", "text"), ("address", "addr"), ("local", "bool"),
                      ("versionText", "text"), ("serverType", "u8"), ("serverSubType", "u8"),
                      ("cloudType", "u8"), ("manageIPv6", "bool"), ("value1", "u8"), ("value2", "u8"),
                      ("text1", "text"), ("text2", "text"), ("text3", "text"), ("text4", "text"),
                      ("running", "bool")]


def write_server_info(w, v):
    write_fields(w, v, SERVER_INFO_FIELDS)


def read_server_info(r):
    return read_fields(r, SERVER_INFO_FIELDS)


RELATIONSHIP_HEAD = [("name", "text"), ("primaryServer", "text"), ("secondaryServer", "text"), ("text4", "text"),
                     ("primaryAddress", "addr"), ("secondaryAddress", "addr"), ("mclt", "u32"),
                     ("splitPercent", "u8"), ("extraNumberA", "u32"), ("serverType", "u16"), ("mode", "u16"),
                     ("state", "u16"), ("extraNumberB", "u16")]
RELATIONSHIP_TAIL = [("extraByte", "u8"), ("primaryPort", "u16"), ("loadBalanceMaxSeconds", "u32"),
                     ("maxResponseDelay", "u32"), ("maxUnackedUpdates", "u32")]


def write_failover_relationship(w, v):
    write_fields(w, v, RELATIONSHIP_HEAD)
    scopes = sorted(set(v["scopes"]), key=addr_bytes)
    w.u32(len(scopes))
    for s in scopes:
        w_addr(w, s)
    write_fields(w, v, RELATIONSHIP_TAIL)
    w.u16(v["secondaryPort"])


def read_failover_relationship(r):
    v = read_fields(r, RELATIONSHIP_HEAD)
    v["scopes"] = sorted(set(r_list(r, r_addr)), key=addr_bytes)
    read_fields(r, RELATIONSHIP_TAIL, v)
    # older peers end the record here
    v["secondaryPort"] = r.u16() if not r.done() else None
    return v


FAILOVER_PEER_FIELDS = [("name", "text"), ("primary", "bool"), ("address", "text"), ("port", "u16"),
                        ("peerAddress", "text"), ("peerPort", "u16"), ("maxResponseDelay", "u32"),
                        ("maxUnackedUpdates", "u32"), ("mclt", "u32"), ("split", "u16"),
                        ("loadBalanceMaxSeconds", "u32")]


def write_failover_peer(w, v):
    write_fields(w, v, FAILOVER_PEER_FIELDS)


def read_failover_peer(r):
    return read_fields(r, FAILOVER_PEER_FIELDS)


PEER_INFO_FIELDS = [("name", "text"), ("url", "text"), ("role", "text"), ("state", "text")]


def write_peer_info(w, v):
    write_fields(w, v, PEER_INFO_FIELDS)


def read_peer_info(r):
    return read_fields(r, PEER_INFO_FIELDS)


# --- command records -----------------------------------------------------------------------------

PERMIT_FIELDS = [("permit", "u16"), ("access", "u16"), ("className", "text")]
DHCP_CLASS_FIELDS = [("text1", "text"), ("text2", "text"), ("text3", "text")]


def write_pool_permit(w, v):
    write_fields(w, v, PERMIT_FIELDS)


def read_pool_permit(r):
    return read_fields(r, PERMIT_FIELDS)


def write_dhcp_class(w, v):
    write_fields(w, v, DHCP_CLASS_FIELDS)


def read_dhcp_class(r):
    return read_fields(r, DHCP_CLASS_FIELDS)


def write_client_class(w, v):
    w.text(v["name"])
    w.text(v["test"])
    w_addr(w, v["nextServer"])
    w.text(v["serverHostname"])
    w.text(v["bootFileName"])
    w_count(w, v["assignments"])
    for a in v["assignments"]:
        w_addr(w, a["scopeAddress"])
        write_pool(w, a["pool"])
    w.text(v["text6"])


def read_client_class(r):
    v = {"name": r.text(), "test": r.text(), "nextServer": r_addr(r), "serverHostname": r.text(),
         "bootFileName": r.text()}
    v["assignments"] = r_list(r, lambda rr: {"scopeAddress": r_addr(rr), "pool": read_pool(rr)})
    v["text6"] = r.text()
    return v


CONDITION_FIELDS = [("value1", "u16"), ("value2", "u16"), ("value3", "u32"), ("value4", "u32"),
                    ("value5", "u32"), ("text6", "text"), ("text7", "text")]
LINK_FIELDS = [("value1", "i32"), ("value2", "u16")]
# the third to fifth flags travel in reverse order
POLICY_FLAG_ORDER = ["flagA", "flagB", "flagE", "flagD", "flagC", "flagF"]


def write_policy(w, v):
    w.text(v["name"])
    w.text(v["text2"])
    w.u32(v["value3"])
    w.boolean(v["flag4"])
    w_count(w, v["conditions"])
    for c in v["conditions"]:
        write_fields(w, c, CONDITION_FIELDS)
    w_count(w, v["links"])
    for link in v["links"]:
        write_fields(w, link, LINK_FIELDS)
    w_count(w, v["ranges"])
    for x in v["ranges"]:
        w_range(w, x)
    for f in POLICY_FLAG_ORDER:
        w.boolean(v[f])
    w.text(v["text"])
    w.u16(v["value16"])
    w.u32(v["value32"])


def read_policy(r):
    v = {"name": r.text(), "text2": r.text(), "value3": r.u32(), "flag4": r.boolean()}
    v["conditions"] = r_list(r, lambda rr: read_fields(rr, CONDITION_FIELDS))
    v["links"] = r_list(r, lambda rr: read_fields(rr, LINK_FIELDS))
    v["ranges"] = r_list(r, r_range)
    for f in POLICY_FLAG_ORDER:
        v[f] = r.boolean()
    v["text"] = r.text()
    v["value16"] = r.u16()
    v["value32"] = r.u32()
    return v


LEASE_HISTORY_ENTRY_FIELDS = [("kind", "u8"), ("time", "u32"), ("description", "text"), ("text2", "text"),
                              ("text3", "text"), ("text4", "text")]


def write_lease_history_entry(w, v):
    write_fields(w, v, LEASE_HISTORY_ENTRY_FIELDS)


def read_lease_history_entry(r):
    return read_fields(r, LEASE_HISTORY_ENTRY_FIELDS)


OPTION_VALUE_FIELDS = [("id", "text"), ("value", "text"), ("flag", "bool")]


def write_inherited_options_query(w, v):
    w_addr(w, v["scopeAddress"])
    w.text(v["groupName"])
    write_reservation(w, v["reservation"])
    write_pool(w, v["pool"])
    w.text(v["superscopeName"])
    w_count(w, v["values"])
    for x in v["values"]:
        write_fields(w, x, OPTION_VALUE_FIELDS)


def read_inherited_options_query(r):
    return {"scopeAddress": r_addr(r), "groupName": r.text(), "reservation": read_reservation(r),
            "pool": read_pool(r), "superscopeName": r.text(),
            "values": r_list(r, lambda rr: read_fields(rr, OPTION_VALUE_FIELDS))}


SCOPE_OPTIONS_REPORT_FIELDS = [("scopeText", "text"), ("scopeAddress", "addr"), ("valueText", "text"),
                               ("flag", "bool")]
RECONCILE_FIELDS = [("firstAddress", "addr"), ("secondAddress", "addr"), ("value", "u16")]
SCOPE_ERROR_FIELDS = [("scopeAddress", "addr"), ("code", "u16"), ("text", "text")]
TEXT_PAIR_FIELDS = [("first", "text"), ("second", "text")]
SINGLE_TEXT_FIELDS = [("text", "text")]


def _simple(fields):
    return (lambda w, v: write_fields(w, v, fields)), (lambda r: read_fields(r, fields))


write_scope_options_report_entry, read_scope_options_report_entry = _simple(SCOPE_OPTIONS_REPORT_FIELDS)
write_reconcile_entry, read_reconcile_entry = _simple(RECONCILE_FIELDS)
write_scope_error, read_scope_error = _simple(SCOPE_ERROR_FIELDS)
write_text_pair, read_text_pair = _simple(TEXT_PAIR_FIELDS)
write_single_text, read_single_text = _simple(SINGLE_TEXT_FIELDS)


# --- foundation records that the DHCP commands carry --------------------------------------------

def write_property_value(w, v):
    write_fields(w, v, OPTION_VALUE_FIELDS)


def read_property_value(r):
    return read_fields(r, OPTION_VALUE_FIELDS)


def w_i64(w, v):
    w.data += struct.pack(">q", v)


def r_i64(r):
    return struct.unpack(">q", r.take(8))[0]


FIELD_DEF_HEAD = [("type", "u32"), ("id", "text"), ("name", "text"), ("description", "text"), ("readOnly", "bool"),
                  ("mandatory", "bool"), ("default", "text")]
FIELD_DEF_TAIL = [("arrayMin", "u32"), ("arrayMax", "u32"), ("multiLine", "bool"), ("fqdn", "bool"),
                  ("parent", "text")]


def write_field_def(w, v):
    write_fields(w, v, FIELD_DEF_HEAD)
    w_i64(w, v["minimum"])
    w_i64(w, v["maximum"])
    write_fields(w, v, FIELD_DEF_TAIL)
    w_count(w, v["items"])
    for x in v["items"]:
        w.text(x)


def read_field_def(r):
    v = read_fields(r, FIELD_DEF_HEAD)
    v["minimum"] = r_i64(r)
    v["maximum"] = r_i64(r)
    read_fields(r, FIELD_DEF_TAIL, v)
    v["items"] = r_list(r, lambda rr: rr.text())
    return v


def write_settings(w, v):
    """v: name to value text; sent in byte-wise name order."""
    names = sorted(v, key=lambda n: n.encode("latin-1"))
    w.u32(len(names))
    for n in names:
        w.text(n).text(v[n])


def read_settings(r):
    v = {}
    for _ in range(r.u32()):
        name = r.text()
        v[name] = r.text()
    return v


def write_file_record(w, v):
    """date [day, month, year], time [hour, minute, second, millisecond], name, contents as hex, flag."""
    day, month, year = v["date"]
    hour, minute, second, millisecond = v["time"]
    w.u8(day).u8(month).u16(year).u8(hour).u8(minute).u8(second).u16(millisecond)
    w.text(v["name"]).blob(bytes.fromhex(v["contents"])).boolean(v["flag"])


def read_file_record(r):
    date = [r.u8(), r.u8(), r.u16()]
    time_of_day = [r.u8(), r.u8(), r.u8(), r.u16()]
    return {"date": date, "time": time_of_day, "name": r.text(), "contents": bytes(r.blob()).hex(),
            "flag": r.boolean()}


CLOUD_ACCOUNT_TEXTS = ["accountName", "DNSRole", "IPAMRole", "alias"]


def write_cloud_account(w, v):
    w.data += struct.pack(">Q", v["accountId"])
    for name in CLOUD_ACCOUNT_TEXTS:
        w.text(v[name])


def read_cloud_account(r):
    v = {"accountId": struct.unpack(">Q", r.take(8))[0]}
    for name in CLOUD_ACCOUNT_TEXTS:
        v[name] = r.text()
    return v


def write_discovery_result(w, v):
    w_count(w, v["accounts"])
    for a in v["accounts"]:
        write_cloud_account(w, a)
    w_count(w, v["ignoredAccounts"])
    for x in v["ignoredAccounts"]:
        w.text(x)


def read_discovery_result(r):
    return {"accounts": r_list(r, read_cloud_account), "ignoredAccounts": r_list(r, lambda rr: rr.text())}


# Bare values as list elements.
def write_address(w, v):
    w_addr(w, v)


def read_address(r):
    return r_addr(r)


def write_string(w, v):
    w.text(v)


def read_string(r):
    return r.text()


write_ip_range, read_ip_range = w_range, r_range


# --- the DHCP command set ------------------------------------------------------------------------

# (type, short name, wire name, level of the "Request from" line or None for none), in the order
# of the command table; the JSON command logs its own "Json request" line at level 3.
COMMANDS = [
    (15, "JsonCommand", "qvNOT_JsonCommand", 3),
    (52, "DHCPConfigBackup", "qvNOT_ConfigBackup", 4),
    (55, "GetServiceStatus", "qvNOT_GetServiceStatus", 4),
    (56, "SetServiceStatus", "qvNOT_SetServiceStatus", 4),
    (57, "GetSystemSettings", "qvNOT_GetSystemSettings", 4),
    (58, "SetSystemSettings", "qvNOT_SetSystemSettings", 4),
    (59, "GetServerPropertiesInfo", "qvNOT_GetServerPropertiesInfo", 4),
    (60, "GetServerProperties", "qvNOT_GetServerProperties", 4),
    (24619, "GetAllLeases", "rkNOT_GetAllLeases", 3),
    (24620, "CreateLeases", "rkNOT_CreateLeases", 3),
    (24621, "GetVendorAndUserClasses", "rkNOT_GetVendorAndUserClasses", 4),
    (24622, "GetPolicyEnforcement", "rkNOT_GetPolicyEnforcement", 4),
    (24623, "SetPolicyEnforcement", "rkNOT_SetPolicyEnforcement", 4),
    (24624, "GetPolicies", "rkNOT_GetPolicies", 4),
    (24625, "CreatePolicy", "rkNOT_CreatePolicy", 4),
    (24626, "UpdatePolicy", "rkNOT_UpdatePolicy", 4),
    (24627, "DeletePolicy", "rkNOT_DeletePolicy", 4),
    (24628, "ReplicateFailover", "rkNOT_ReplicateFailover", 4),
    (24629, "CreateFailoverRelationship", "rkNOT_CreateFailoverRelationship", 4),
    (24630, "UpdateFailoverRelationship", "rkNOT_UpdateFailoverRelationship", 4),
    (24631, "RemoveFailoverRelationship", "rkNOT_RemoveFailoverRelationship", 4),
    (24632, "GetFailoverRelationships", "rkNOT_GetFailoverRelationships", 4),
    (24633, "GetFailoverRelationship", "rkNOT_GetFailoverRelationship", 4),
    (24634, "AddScopesToFailoverRelationship", "rkNOT_AddScopesToFailoverRelationship", 4),
    (24635, "RemoveScopesFromFailoverRelationship", "rkNOT_RemoveScopesFromFailoverRelationship", 4),
    (24636, "ReconcileScope", "rkNOT_ReconcileScope", 4),
    (24637, "UpdateOptionInfo", "rkNOT_UpdateOptionInfo", 4),
    (24638, "CreateOptionInfo", "rkNOT_CreateOptionInfo", 4),
    (24639, "DeleteOptionInfo", "rkNOT_DeleteOptionInfo", 4),
    (24640, "IPFromClientIdentifierReport", "rkNOT_IPFromClientIdentifierReport", 4),
    (24641, "GetDHCPServerInfo", "rkNOT_GetServerInfo", 4),
    (24644, "SetServerProperties", "rkNOT_SetServerProperties", 3),
    (24645, "GetScopePropertiesInfo", "rkNOT_GetScopePropertiesInfo", 4),
    (24646, "GetScopeProperties", "rkNOT_GetScopeProperties", 4),
    (24647, "SetScopeProperties", "rkNOT_SetScopeProperties", 3),
    (24648, "GetGroupList", "rkNOT_GetGroupList", 4),
    (24649, "CreateGroup", "rkNOT_CreateGroup", 3),
    (24650, "UpdateGroup", "rkNOT_UpdateGroup", 3),
    (24651, "DeleteGroup", "rkNOT_DeleteGroups", 3),
    (24652, "GetScopeList", "rkNOT_GetScopeList", 4),
    (24653, "CreateScope", "rkNOT_CreateScope", 3),
    (24654, "UpdateScope", "rkNOT_UpdateScope", 3),
    (24655, "DeleteScope", "rkNOT_DeleteScopes", 3),
    (24656, "GetScopeContents", "rkNOT_GetScopeContents", 4),
    (24657, "SaveAddressPool", "rkNOT_SaveAddressPool", 3),
    (24658, "DeleteAddressPool", "rkNOT_DeleteAddressPool", 3),
    (24659, "SaveExcludeRange", "rkNOT_SaveExcludeRange", 3),
    (24660, "DeleteExcludeRange", "rkNOT_DeleteExcludeRange", 3),
    (24661, "CreateReservation", "rkNOT_CreateReservation", 3),
    (24662, "SaveReservation", "rkNOT_SaveReservation", 3),
    (24663, "DeleteReservation", "rkNOT_DeleteReservation", 3),
    (24664, "GetOptionsInfo", "rkNOT_GetOptionsInfo", 4),
    (24665, "GetOptions", "rkNOT_GetOptions", 4),
    (24666, "SetOptions", "rkNOT_SetOptions", 3),
    (24670, "DeleteLease", "rkNOT_DeleteLease", 3),
    (24671, "GetLeaseHistory", "rkNOT_GetLeaseHistory", 4),
    (24672, "GetSingleOption", "rkNOT_GetSingleOption", 4),
    (24673, "SetSingleOption", "rkNOT_SetSingleOption", 3),
    (24674, "EnableScopes", "rkNOT_EnableScopes", 3),
    (24675, "RestartServer", "rkNOT_RestartServer", 3),
    (24676, "GetAllReservations", "rkNOT_GetAllReservations", 4),
    (24677, "GetClassNames", "rkNOT_GetClassNames", 4),
    (24678, "GetSubclasses", "rkNOT_GetSubclasses", 4),
    (24679, "SetSubclasses", "rkNOT_SetSubclasses", 4),
    (24680, "GetFailoverPeers", "rkNOT_GetFailoverPeers", 4),
    (24685, "ScopeOptionsReport", "rkNOT_ScopeOptionsReport", 3),
    (24686, "GetPoolPermitList", "rkNOT_GetPoolPermitList", 4),
    (24687, "SetPoolPermitList", "rkNOT_SetPoolPermitList", 4),
    (24688, "GetScopeErrors", "rkNOT_GetScopeErrors", 4),
    (24690, "GetPeerInfo", "rkNOT_GetPeerInfo", 4),
    (24691, "GetScopeLeaseHistory", "rkNOT_GetScopeLeaseHistory", 4),
    (24832, "GetAdvancedServerOptions", "rkNOT_GetAdvancedServerOptions", 4),
    (24833, "SetAdvancedServerOptions", "rkNOT_SetAdvancedServerOptions", 3),
    (24834, "GetInheritedOptions", "rkNOT_GetInheritedOptions", 4),
    (25122, "ProbeDHCPServer", "rkNOT_ProbeDHCPServer", 4),
    (25123, "GetScopeInfoList", "rkNOT_GetScopeInfo", 4),
    (25124, "GetLease", "rkNOT_GetLease", 4),
    (25126, "GetClientClassByPool", "rkNOT_GetClientClassByPool", 4),
    (25127, "GetClientClassByScope", "rkNOT_GetClientClassByScope", 4),
    (25128, "GetClientClasses", "rkNOT_GetClientClasses", 4),
    (25129, "CreateClientClass", "rkNOT_CreateClientClass", 4),
    (25130, "RemoveClientClass", "rkNOT_RemoveClientClass", 4),
    (25131, "AssignClientClassToScope", "rkNOT_AssignClientClassToScope", 4),
    (25132, "AssignClientClassToPool", "rkNOT_AssignClientClassToPool", 4),
    (25133, "UpdateClientClass", "rkNOT_UpdateClientClass", 4),
    (25134, "FullSync", "rkNOT_FullSync", 4),
    (25135, "GetGroupReservations", "rkNOT_GetGroupReservations", 4),
    (25136, "RemoveSuperscope", "rkNOT_RemoveSuperscope", 4),
    (25137, "RemoveServer", "rkNOT_RemoveServer", 4),
    (25138, "AssignClientClassToSuperscope", "rkNOT_AssignClientClassToSuperscope", 4),
    (25139, "GetClientClassBySuperscope", "rkNOT_GetClientClassBySuperscope", 4),
    (25140, "GetNetworks", "rkNOT_GetNetworks", 4),
    (25141, "CreateNetwork", "rkNOT_CreateNetwork", None),
    (25142, "DeleteNetwork", "rkNOT_DeleteNetwork", None),
    (25143, "GetSubnets", "rkNOT_GetSubnets", 4),
    (25144, "CreateSubnet", "rkNOT_CreateSubnet", None),
    (25145, "DeleteSubnet", "rkNOT_DeleteSubnet", None),
    (25146, "GetClients", "rkNOT_GetClients", 4),
    (25147, "DiscoverCloudAccounts", "rkNOT_DiscoverCloudAccounts", None),
]

# Types inside the command ranges that no command answers.
UNREGISTERED_TYPES = [24642, 24643, 24667, 24668, 24669, 24681, 24682, 24683, 24684, 24689, 25125]

COMMAND_BY_NAME = {c[1]: c for c in COMMANDS}

ID = ("serverID", "u32")

# Request and reply fields by command: (name, kind); a kind is a scalar of WRITERS/READERS,
# "rec:R" one record R, "list:R" a count and that many R, "opt:R" a presence byte and R when it
# is not 0, "rest" whatever bytes remain (hex).
REQUESTS = {
    "DHCPConfigBackup": [ID],
    "GetServiceStatus": [ID],
    "SetServiceStatus": [ID, ("action", "u32")],
    "GetSystemSettings": [],
    "SetSystemSettings": [("settings", "rec:settings")],
    "GetServerPropertiesInfo": [ID],
    "GetServerProperties": [ID],
    "GetDHCPServerInfo": [("server", "rec:server_info")],
    "SetServerProperties": [ID, ("values", "list:property_value")],
    "RestartServer": [ID],
    "RemoveServer": [ID],
    "ProbeDHCPServer": [("unused", "u32"), ("address", "addr"), ("text", "text")],
    "GetPeerInfo": [ID, ("family", "u8")],
    "GetVendorAndUserClasses": [ID, ("family", "u8")],
    "GetAdvancedServerOptions": [ID],
    "SetAdvancedServerOptions": [ID, ("files", "list:file_record")],
    "GetNetworks": [ID],
    "CreateNetwork": [ID, ("network", "rec:network")],
    "DeleteNetwork": [ID, ("network", "rec:network")],
    "GetSubnets": [ID, ("network", "opt:network")],
    "CreateSubnet": [ID, ("subnet", "rec:subnet")],
    "DeleteSubnet": [ID, ("subnet", "rec:subnet")],
    "GetClients": [ID, ("subnet", "rec:subnet"), ("flag", "u8")],
    "FullSync": [ID],
    "DiscoverCloudAccounts": [ID, ("settings", "text")],
    # scopes and superscopes
    "GetScopeList": [ID],
    "CreateScope": [ID, ("scope", "rec:scope")],
    "UpdateScope": [ID, ("scope", "rec:scope"), ("old", "rec:scope"), ("flag1", "bool"), ("flag2", "bool")],
    "DeleteScope": [ID, ("scope", "rec:scope")],
    "EnableScopes": [ID, ("enable", "bool"), ("addresses", "list:address")],
    "GetScopeContents": [ID, ("scope", "rec:scope_ref"), ("pools", "bool"), ("exclusions", "bool"),
                         ("reservations", "bool"), ("leases", "bool")],
    "GetScopePropertiesInfo": [ID],
    "GetScopeProperties": [ID, ("address", "addr")],
    "SetScopeProperties": [ID, ("address", "addr"), ("values", "list:property_value")],
    "ReconcileScope": [ID, ("address", "addr"), ("flag", "bool")],
    "GetScopeErrors": [ID],
    "GetScopeInfoList": [ID],
    "RemoveSuperscope": [ID, ("name", "text")],
    "GetAllLeases": [ID, ("version", "u8")],
    "DeleteLease": [ID, ("scope", "addr"), ("lease", "addr")],
    "GetScopeLeaseHistory": [ID, ("since", "u32"), ("scope", "rec:scope_ref")],
    # classes, client classes and policies
    "GetClassNames": [ID],
    "GetSubclasses": [ID, ("className", "text")],
    "SetSubclasses": [ID, ("className", "text"), ("values", "list:string")],
    "GetClientClassByScope": [ID, ("scope", "rec:scope")],
    "GetClientClassByPool": [ID, ("pool", "rec:pool"), ("address", "addr")],
    "GetClientClassBySuperscope": [ID, ("name", "text"), ("version", "u8")],
    "GetClientClasses": [ID, ("version", "u8")],
    "CreateClientClass": [ID, ("clientClass", "rec:client_class"), ("options", "list:property_value"),
                          ("version", "u8")],
    "RemoveClientClass": [ID, ("clientClass", "rec:client_class"), ("version", "u8")],
    "UpdateClientClass": [ID, ("clientClass", "rec:client_class"), ("previous", "text"), ("version", "u8")],
    "AssignClientClassToScope": [ID, ("scope", "rec:scope"), ("className", "text")],
    "AssignClientClassToPool": [ID, ("pool", "rec:pool"), ("className", "text"), ("address", "addr")],
    "AssignClientClassToSuperscope": [ID, ("name", "text"), ("className", "text"), ("version", "u8")],
    "GetPolicyEnforcement": [ID, ("address", "addr")],
    "SetPolicyEnforcement": [ID, ("address", "addr"), ("enforce", "bool")],
    "GetPolicies": [ID, ("address", "addr")],
    "CreatePolicy": [ID, ("address", "addr"), ("policy", "rec:policy")],
    "UpdatePolicy": [ID, ("address", "addr"), ("previous", "text"), ("policy", "rec:policy")],
    "DeletePolicy": [ID, ("address", "addr"), ("name", "text")],
}

REPLIES = {
    "DHCPConfigBackup": [("backup", "rest")],
    "GetServiceStatus": [("status", "u32")],
    "SetServiceStatus": [],
    "GetSystemSettings": [("settings", "rec:settings")],
    "SetSystemSettings": [],
    "GetServerPropertiesInfo": [("definitions", "list:field_def")],
    "GetServerProperties": [("values", "list:property_value")],
    "GetDHCPServerInfo": [("server", "rec:server_info"), ("warning", "text")],
    "SetServerProperties": [("flag", "bool")],
    "RestartServer": [],
    "RemoveServer": [],
    "ProbeDHCPServer": [("server", "rec:server_info"), ("number", "i32")],
    "GetPeerInfo": [("peers", "list:peer_info")],
    "GetVendorAndUserClasses": [("vendorClasses", "list:dhcp_class"), ("userClasses", "list:dhcp_class")],
    "GetAdvancedServerOptions": [("files", "list:file_record")],
    "SetAdvancedServerOptions": [],
    "GetNetworks": [("networks", "list:network")],
    "CreateNetwork": [("network", "rec:network")],
    "DeleteNetwork": [],
    "GetSubnets": [("subnets", "list:subnet")],
    "CreateSubnet": [("subnet", "rec:subnet")],
    "DeleteSubnet": [],
    "GetClients": [("clients", "list:network_client")],
    "FullSync": [("state", "rec:cloud_state")],
    "DiscoverCloudAccounts": [("result", "rec:discovery_result")],
    # scopes and superscopes; GetScopeContents answers only the lists asked for (read as "rest")
    "GetScopeList": [("scopes", "list:scope")],
    "CreateScope": [("scope", "rec:scope")],
    "UpdateScope": [("scope", "rec:scope")],
    "DeleteScope": [],
    "EnableScopes": [],
    "GetScopeContents": [("contents", "rest")],
    "GetScopePropertiesInfo": [("definitions", "list:field_def")],
    "GetScopeProperties": [("values", "list:property_value")],
    "SetScopeProperties": [("scope", "rec:scope")],
    "ReconcileScope": [("entries", "list:reconcile_entry")],
    "GetScopeErrors": [("valid", "bool"), ("errors", "list:scope_error")],
    "GetScopeInfoList": [("scopes", "list:scope_info"), ("relationships", "list:failover_relationship"),
                         ("leases", "list:lease"), ("classesV4", "list:client_class"),
                         ("classesV6", "list:client_class")],
    "RemoveSuperscope": [],
    "GetAllLeases": [("leases", "list:lease")],
    "DeleteLease": [],
    "GetScopeLeaseHistory": [("history", "list:scope_lease_history")],
    # classes, client classes and policies
    "GetClassNames": [("names", "list:string")],
    "GetSubclasses": [("values", "list:string")],
    "SetSubclasses": [],
    "GetClientClassByScope": [("className", "text")],
    "GetClientClassByPool": [("className", "text")],
    "GetClientClassBySuperscope": [("className", "text")],
    "GetClientClasses": [("classes", "list:client_class")],
    "CreateClientClass": [("clientClass", "rec:client_class")],
    "RemoveClientClass": [],
    "UpdateClientClass": [],
    "AssignClientClassToScope": [],
    "AssignClientClassToPool": [],
    "AssignClientClassToSuperscope": [],
    "GetPolicyEnforcement": [("enforce", "bool")],
    "SetPolicyEnforcement": [],
    "GetPolicies": [("policies", "list:policy")],
    "CreatePolicy": [],
    "UpdatePolicy": [],
    "DeletePolicy": [],
}


# pools, exclusions, permits and failover relationships
REQUESTS.update({
    "SaveAddressPool": [ID, ("scope", "addr"), ("pool", "rec:pool"), ("old", "rec:pool"),
                        ("peer", "rec:failover_peer"), ("flag", "u8")],
    "DeleteAddressPool": [ID, ("scope", "addr"), ("pool", "rec:pool"), ("flag", "u8")],
    "SaveExcludeRange": [ID, ("scope", "rec:scope_ref"), ("first", "addr"), ("last", "addr"),
                         ("oldFirst", "addr"), ("oldLast", "addr")],
    "DeleteExcludeRange": [ID, ("scope", "rec:scope_ref"), ("first", "addr"), ("last", "addr")],
    "GetPoolPermitList": [ID, ("scope", "addr"), ("pool", "rec:pool")],
    "SetPoolPermitList": [ID, ("scope", "addr"), ("pool", "rec:pool"), ("permits", "list:pool_permit")],
    "ReplicateFailover": [ID, ("name", "text"), ("scope", "addr")],
    "CreateFailoverRelationship": [ID, ("relationship", "rec:failover_relationship")],
    "UpdateFailoverRelationship": [ID, ("relationship", "rec:failover_relationship")],
    # the family byte is optional: a step with "cut": 1 leaves it off
    "RemoveFailoverRelationship": [ID, ("name", "text"), ("mode", "u32"), ("family", "u8")],
    "GetFailoverRelationships": [ID],
    "GetFailoverRelationship": [ID, ("name", "text")],
    "AddScopesToFailoverRelationship": [ID, ("name", "text"), ("scopes", "list:address")],
    "RemoveScopesFromFailoverRelationship": [ID, ("name", "text"), ("scopes", "list:address"), ("mode", "u32")],
    "GetFailoverPeers": [ID],
})

REPLIES.update({
    "SaveAddressPool": [("text", "text")],
    "DeleteAddressPool": [],
    "SaveExcludeRange": [("text", "text")],
    "DeleteExcludeRange": [("text", "text")],
    "GetPoolPermitList": [("permits", "list:pool_permit")],
    "SetPoolPermitList": [],
    "ReplicateFailover": [],
    "CreateFailoverRelationship": [],
    "UpdateFailoverRelationship": [],
    "RemoveFailoverRelationship": [],
    "GetFailoverRelationships": [("relationships", "list:failover_relationship")],
    "GetFailoverRelationship": [("relationship", "rec:failover_relationship")],
    "AddScopesToFailoverRelationship": [],
    "RemoveScopesFromFailoverRelationship": [],
    "GetFailoverPeers": [("peers", "list:failover_peer")],
})


# reservations, host groups and options
REQUESTS.update({
    "CreateReservation": [ID, ("scope", "rec:scope_ref"), ("group", "text"), ("reservation", "rec:reservation")],
    "SaveReservation": [ID, ("scope", "rec:scope_ref"), ("group", "text"), ("reservation", "rec:reservation"),
                        ("old", "rec:reservation")],
    "DeleteReservation": [ID, ("scope", "rec:scope_ref"), ("group", "text"), ("reservation", "rec:reservation")],
    "GetAllReservations": [ID],
    "GetGroupList": [ID],
    "CreateGroup": [ID, ("group", "rec:group")],
    "UpdateGroup": [ID, ("group", "rec:group"), ("old", "rec:group")],
    "DeleteGroup": [ID, ("group", "rec:group"), ("force", "bool")],
    "GetGroupReservations": [ID, ("groupName", "text")],
    "GetOptionsInfo": [ID, ("unused", "u8"), ("version", "u8")],
    "CreateOptionInfo": [ID, ("definition", "rec:field_def"), ("version", "u8")],
    "UpdateOptionInfo": [ID, ("definition", "rec:field_def"), ("version", "u8")],
    "DeleteOptionInfo": [ID, ("definition", "rec:field_def"), ("version", "u8")],
    "GetOptions": [ID, ("scope", "rec:scope_ref"), ("policyName", "text"), ("groupName", "text"),
                   ("reservation", "rec:reservation"), ("pool", "rec:pool"), ("clientClass", "rec:client_class"),
                   ("superscopeName", "text"), ("version", "u8")],
    "SetOptions": [ID, ("scope", "rec:scope_ref"), ("policyName", "text"), ("groupName", "text"),
                   ("reservation", "rec:reservation"), ("pool", "rec:pool"), ("clientClass", "rec:client_class"),
                   ("superscopeName", "text"), ("values", "list:property_value"), ("version", "u8")],
    "GetSingleOption": [ID, ("number", "u32"), ("first", "addr"), ("second", "addr"), ("byte", "u8")],
    "SetSingleOption": [ID, ("number", "u32"), ("first", "addr"), ("second", "addr"), ("value", "rec:property_value"),
                        ("byte", "u8")],
    "GetInheritedOptions": [ID, ("scopeAddress", "addr"), ("groupName", "text"), ("policyName", "text"),
                            ("reservation", "rec:reservation"), ("pool", "rec:pool"), ("superscopeName", "text"),
                            ("version", "u8")],
    "ScopeOptionsReport": [ID, ("code", "u32"), ("first", "text"), ("second", "text"), ("mode", "u32"),
                           ("value", "text")],
})
REPLIES.update({
    "CreateReservation": [("text", "text")],
    "SaveReservation": [("text", "text")],
    "DeleteReservation": [("text", "text")],
    "GetAllReservations": [("reservations", "list:reservation")],
    "GetGroupList": [("groups", "list:group")],
    "CreateGroup": [],
    "UpdateGroup": [],
    "DeleteGroup": [],
    "GetGroupReservations": [("reservations", "list:reservation")],
    "GetOptionsInfo": [("definitions", "list:field_def")],
    "CreateOptionInfo": [],
    "UpdateOptionInfo": [],
    "DeleteOptionInfo": [],
    "GetOptions": [("values", "list:property_value")],
    "SetOptions": [],
    "GetSingleOption": [("value", "rec:property_value")],
    "SetSingleOption": [],
    "GetInheritedOptions": [("entries", "list:inherited_options_query")],
    "ScopeOptionsReport": [("entries", "list:scope_options_report_entry")],
})


# leases made by the central server and the client-identifier report
REQUESTS.update({
    "CreateLeases": [ID, ("scope", "addr"), ("leases", "list:lease")],
    "IPFromClientIdentifierReport": [ID, ("identifier", "text")],
})
REPLIES.update({
    "CreateLeases": [],
    "IPFromClientIdentifierReport": [("reservations", "list:reservation"), ("leases", "list:lease")],
})

def _write_kind(w, kind, value):
    if kind.startswith("rec:"):
        globals()["write_" + kind[4:]](w, value)
    elif kind.startswith("list:"):
        w_count(w, value)
        for x in value:
            globals()["write_" + kind[5:]](w, x)
    elif kind.startswith("opt:"):
        w.boolean(value is not None)
        if value is not None:
            globals()["write_" + kind[4:]](w, value)
    else:
        WRITERS[kind](w, value)


def _read_kind(r, kind):
    if kind.startswith("rec:"):
        return globals()["read_" + kind[4:]](r)
    if kind.startswith("list:"):
        return r_list(r, globals()["read_" + kind[5:]])
    if kind.startswith("opt:"):
        return globals()["read_" + kind[4:]](r) if r.u8() else None
    if kind == "rest":
        return bytes(r.take(len(r.data) - r.pos)).hex()
    return READERS[kind](r)


def encode_request(command, args):
    """The request payload and where each field starts and ends in it: [(name, start, end)]."""
    w = Writer()
    spans = []
    for name, kind in REQUESTS[command]:
        start = len(w.data)
        _write_kind(w, kind, args[name])
        spans.append((name, start, len(w.data)))
    return w.bytes(), spans


def decode_reply(command, data):
    """The reply's fields and whether the payload was read to its end."""
    r = Reader(data)
    out = {}
    for name, kind in REPLIES[command]:
        out[name] = _read_kind(r, kind)
    return out, r.done()


# --- a session of DHCP commands for the C++ tests ------------------------------------------------

def _reply_out(r, command=None):
    out = {"error": r["error"], "size": len(r.get("data", b""))}
    if "message" in r:
        out["message"] = r["message"]
    data = r.get("data", b"")
    out["data_hex"] = data.hex()
    if command and not r["error"]:
        try:
            out["reply"], out["consumed"] = decode_reply(command, data)
        except ProtocolError as e:
            out["decodeError"] = str(e)
    return out


def run_step(c, step):
    """One step: {"command": name, "args": {...}, optional "cut": bytes taken off the end, "extra":
    hex appended}, {"cuts": name, "args": {...}} (the request cut inside each of its fields, one
    call per field), {"type": number, "hex": payload} or {"json": name, "text": request, "server": id}."""
    from qv_client import TYPE_JSON  # noqa: E402
    if "command" in step:
        command = step["command"]
        data, _ = encode_request(command, step.get("args", {}))
        if step.get("cut"):
            data = data[:len(data) - step["cut"]]
        data += bytes.fromhex(step.get("extra", ""))
        return _reply_out(c.call(COMMAND_BY_NAME[command][0], data), command)
    if "cuts" in step:
        command = step["cuts"]
        data, spans = encode_request(command, step.get("args", {}))
        results = []
        for name, start, end in spans:
            # Inside the field: half of it, and nothing of a one-byte field.
            cut = start + (end - start) // 2
            r = _reply_out(c.call(COMMAND_BY_NAME[command][0], data[:cut]))
            r["field"] = name
            results.append(r)
        return {"cuts": results}
    if "json" in step:
        w = Writer().u32(step.get("server", 0)).text(step["json"])
        w.data += step["text"].encode("latin-1") + b"\x00"
        r = c.call(TYPE_JSON, w.bytes())
        out = _reply_out(r)
        if not r["error"]:
            out["text"] = Reader(r["data"]).text()
        return out
    return _reply_out(c.call(step["type"], bytes.fromhex(step.get("hex", ""))))


def session(port, steps, login=True, fingerprint="fp-1"):
    from qv_client import Closed, Connection  # noqa: E402
    c = Connection(port)
    out = {"steps": []}
    try:
        c.hello()
        if login:
            c.connect_command()
            out["login"] = c.login(fingerprint)["error"]
        for step in steps:
            out["steps"].append(run_step(c, step))
    except Closed:
        out["closed"] = True
    finally:
        c.close()
    return out


def main():
    import argparse
    p = argparse.ArgumentParser(description="DHCP command forms")
    sub = p.add_subparsers(dest="mode", required=True)
    s = sub.add_parser("session")
    s.add_argument("--port", type=int, required=True)
    s.add_argument("--steps", required=True, help="JSON list of steps, or @file")
    s.add_argument("--no-login", action="store_true")
    sub.add_parser("commands")
    a = p.parse_args()
    if a.mode == "commands":
        print(json.dumps({"commands": COMMANDS, "unregistered": UNREGISTERED_TYPES}))
        return 0
    text = open(a.steps[1:]).read() if a.steps.startswith("@") else a.steps
    print(json.dumps(session(a.port, json.loads(text), login=not a.no_login)))
    return 0


# --- by name -------------------------------------------------------------------------------------

RECORDS = ["identifier", "scope", "pool", "reservation", "scope_info", "scope_ref", "lease", "lease_address",
           "network_client", "scope_lease_history_entry", "scope_lease_history", "group", "network", "subnet",
           "cloud_state", "server_info", "failover_relationship", "failover_peer", "peer_info", "pool_permit",
           "dhcp_class", "client_class", "policy", "lease_history_entry", "inherited_options_query",
           "scope_options_report_entry", "reconcile_entry", "scope_error", "text_pair", "single_text",
           "property_value", "field_def", "settings", "file_record", "cloud_account", "discovery_result"]


def encode(record, value):
    w = Writer()
    globals()["write_" + record](w, value)
    return w.bytes()


def decode(record, data):
    """The record and whether the payload was read to its end."""
    r = Reader(data)
    value = globals()["read_" + record](r)
    return value, r.done()


__all__ = ["encode", "decode", "encode_request", "decode_reply", "RECORDS", "COMMANDS", "ProtocolError"]


if __name__ == "__main__":
    sys.exit(main())
