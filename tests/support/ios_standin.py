#!/usr/bin/python3
"""A router's command shell for tests, run by sshd as the forced command of the test user.

It speaks on the session's pseudo-terminal as the device does: raw mode, its own echo (none for
passwords), CR LF line ends, the prompts NAME>, NAME#, NAME(config)# and NAME(dhcp-config)#, the
four "show" outputs the delegate reads, the configuration lines of DHCP pools, exclusions and
the global properties with their "no" forms, and "copy" to the start-up configuration.

The device's state lives in STATE (JSON) and survives the session; every line received is
appended to RECORD as {"mode": ..., "line": ...}. Knobs come from the state's "knobs" object:
  first_prompt   "user" (default) or "privileged"
  enable_password  the enable secret (default "enable-pw")
  enable_tries   wrong secrets before "% Bad secrets" (default 3)
  version        the version word of "show version"; null for no version line
  pool_form      "a": "Leased addresses" column, "b": "Leased/Excluded/Total" column,
                 "bad": a count line without "addresses"
  refuse         line prefixes answered with the caret error
  invalid_network  network-line prefixes answered with "is an invalid network"
  pause_ms       a pause that splits every prompt after the first in two writes
  fragment       output written in pieces of this many bytes
  silence        line prefixes never answered
  drop           line prefixes on which the session ends at once
"""

import json
import os
import re
import sys
import termios
import time
import tty

STATE = sys.argv[1]
RECORD = sys.argv[2]


_loaded = {"raw": None, "state": None}


def load():
    # A large device's state is parsed again only when a test changed it.
    with open(STATE, "rb") as f:
        raw = f.read()
    if raw != _loaded["raw"]:
        _loaded["state"] = json.loads(raw)
        _loaded["raw"] = raw
    return _loaded["state"]


def save(state):
    tmp = STATE + ".tmp"
    with open(tmp, "w") as f:
        json.dump(state, f)
    os.replace(tmp, STATE)
    _loaded["raw"] = None


state = load()
knobs = dict(state.get("knobs", {}))
out_fd = sys.stdout.fileno()
in_fd = sys.stdin.fileno()
paging = True


def write(text):
    data = text.encode()
    step = int(knobs.get("fragment", 0) or 0)
    if step <= 0:
        os.write(out_fd, data)
        return
    for i in range(0, len(data), step):
        os.write(out_fd, data[i:i + step])
        time.sleep(0.01)


def record(mode, line):
    with open(RECORD, "a") as f:
        f.write(json.dumps({"mode": mode, "line": line}) + "\n")


def hostname():
    return state.get("hostname", "R1")


def prompt(mode, first=False):
    name = hostname()
    text = {"user": name + ">", "priv": name + "#", "config": name + "(config)#",
            "dhcp": name + "(dhcp-config)#"}[mode]
    pause = int(knobs.get("pause_ms", 0) or 0)
    if pause > 0 and not first:
        write(text[:2])
        time.sleep(pause / 1000.0)
        write(text[2:])
    else:
        write(text)


def read_line(echo=True):
    """One line from the terminal; None when the session ends."""
    buf = b""
    while True:
        try:
            ch = os.read(in_fd, 1)
        except OSError:
            return None
        if not ch:
            return None
        if ch in (b"\r", b"\n"):
            write("\r\n")
            return buf.decode(errors="replace")
        buf += ch
        if echo:
            os.write(out_fd, ch)


def refuse(line):
    write(" " * (len(prompt_text()) + 0) + "^\r\n% Invalid input detected at '^' marker.\r\n\r\n")


def prompt_text():
    return hostname() + "#"


def lines_out(lines):
    """Writes lines, paged by " --More-- " until "terminal length 0"."""
    if not paging:
        write("".join(line + "\r\n" for line in lines))
        return
    count = 0
    for line in lines:
        if paging and count == 20:
            write(" --More-- ")
            if read_line(echo=False) is None:
                sys.exit(0)
            count = 0
        write(line + "\r\n")
        count += 1


def running_config(cfg):
    lines = ["Building configuration...", "", "Current configuration : 1234 bytes", "!",
             "version 15.2", "hostname " + cfg.get("hostname", "R1"), "!"]
    for banner in cfg.get("banners", []):
        lines += banner
    for key, value in cfg.get("domain", []):
        lines.append("%s %s" % (key, value))
    for extra in cfg.get("extra", []):
        lines.append(extra)
    for rng in cfg.get("excluded", []):
        lines.append("ip dhcp excluded-address " + " ".join(rng))
    lines.append("!")
    for pool in cfg.get("pools", []):
        lines.append("ip dhcp pool " + pool["name"])
        for body in pool["lines"]:
            lines.append(" " + body)
        lines.append("!")
    lines += ["line vty 0 4", " transport input ssh", "!", "end"]
    return lines


def ip_int(text):
    a, b, c, d = (int(x) for x in text.split("."))
    return (a << 24) | (b << 16) | (c << 8) | d


def int_ip(value):
    return "%d.%d.%d.%d" % ((value >> 24) & 255, (value >> 16) & 255, (value >> 8) & 255, value & 255)


def pool_statistics():
    import bisect
    form = knobs.get("pool_form", "a")
    bound = sorted(ip_int(b["ip"]) for b in state.get("bindings", []))
    lines = []
    for pool in state.get("pools", []):
        network = [l for l in pool["lines"] if l.startswith("network ")]
        if not network:
            continue
        parts = network[0].split()
        first = ip_int(parts[1])
        last = first | (~ip_int(parts[2]) & 0xFFFFFFFF)
        leased = bisect.bisect_right(bound, last) - bisect.bisect_left(bound, first)
        total = max(last - first - 1, 0)
        lines += ["", "Pool %s :" % pool["name"],
                  " Utilization mark (high/low)    : 100 / 0",
                  " Subnet size (first/next)       : 0 / 0",
                  (" Total frogs : %d" if form == "bad" else " Total addresses                : %d") % total,
                  " Leased addresses               : %d" % leased,
                  " Pending event                  : none",
                  " 1 subnet is currently in the pool :"]
        if form == "b":
            lines.append(" Current index        IP address range                    Leased/Excluded/Total")
            lines.append(" %-20s %-16s - %-16s %d / 0 / %d" % (int_ip(first + 1), int_ip(first + 1),
                                                               int_ip(last - 1), leased, total))
        else:
            lines.append(" Current index        IP address range                    Leased addresses")
            lines.append(" %-20s %-16s - %-16s %d" % (int_ip(first + 1), int_ip(first + 1), int_ip(last - 1),
                                                      leased))
    return lines


def bindings():
    # A long identifier wraps as the device wraps it: its first part, ending in ".", on the
    # address line with the expiry and the type, the rest on indented lines below.
    lines = ["Bindings from all pools not associated with VRF:",
             "IP address          Client-ID/              Lease expiration        Type",
             "                    Hardware address/",
             "                    User name"]
    for b in state.get("bindings", []):
        ident = b["id"]
        chunks = []
        # The column holds 20 characters of the identifier, four dotted groups.
        while len(ident) > 23:
            cut = ident.rfind(".", 0, 20) + 1
            chunks.append(ident[:cut])
            ident = ident[cut:]
        chunks.append(ident)
        lines.append("%-20s%-24s%-24s%s" % (b["ip"], chunks[0], b["expires"], b.get("type", "Automatic")))
        for c in chunks[1:]:
            lines.append("%-20s%s" % ("", c))
    return lines


def show_version():
    version = knobs.get("version", "15.2(4)M3")
    lines = []
    if version is not None:
        lines.append("Cisco IOS Software, 2800 Software (C2800NM-ADVIPSERVICESK9-M), Version %s, RELEASE SOFTWARE (fc2)"
                     % version)
    lines += ["Technical Support: http://www.example.com/techsupport", "",
              "ROM: System Bootstrap, Version 12.4(13r)T, RELEASE SOFTWARE (fc1)", "",
              "R1 uptime is 1 hour, 2 minutes"]
    return lines


def matches(line, key):
    return any(line.startswith(p) for p in knobs.get(key, []) or [])


def find_pool(name):
    for pool in state.setdefault("pools", []):
        if pool["name"] == name:
            return pool
    return None


def pool_key(line):
    words = line.split()
    if not words:
        return ""
    if words[0] in ("option", "address") and len(words) > 1:
        return " ".join(words[:2])
    if words[0] == "import":
        return "import all"
    return words[0]


POOL_WORDS = {"network", "host", "hardware-address", "client-identifier", "client-name", "import", "dns-server",
              "default-router", "domain-name", "lease", "option", "address", "netbios-name-server",
              "netbios-node-type", "next-server", "bootfile"}


def apply_pool(pool, line):
    words = line.split()
    negative = words[0] == "no"
    body = words[1:] if negative else words
    if not body or body[0] not in POOL_WORDS:
        return False
    if not negative and body[0] == "hardware-address":
        if len(body) < 2 or not re.fullmatch(r"[0-9a-fA-F]{4}\.[0-9a-fA-F]{4}\.[0-9a-fA-F]{4}", body[1]):
            return False
    if not negative and body[0] in ("network", "host"):
        if len(body) < 2:
            return False
        if len(body) == 2:
            # The classful mask, as the device fills it in.
            first = int(body[1].split(".")[0])
            body = body + ["255.0.0.0" if first < 128 else "255.255.0.0" if first < 192 else "255.255.255.0"]
    key = pool_key(" ".join(body))
    pool["lines"] = [l for l in pool["lines"] if pool_key(l) != key]
    if not negative:
        pool["lines"].append(" ".join(body))
    return True


def apply_global(line):
    words = line.split()
    negative = words[0] == "no"
    body = words[1:] if negative else words
    text = " ".join(body)
    if text.startswith("ip dhcp excluded-address ") and len(body) in (4, 5):
        rng = body[3:]
        if len(rng) == 1:
            rng = [rng[0], rng[0]] if negative else rng
        state["excluded"] = [r for r in state.setdefault("excluded", []) if (r if len(r) == 2 else r * 2) != (rng if len(rng) == 2 else rng * 2)]
        if not negative:
            state["excluded"].append(body[3:])
        return True
    if text.startswith("ip dhcp pool ") and negative and len(body) >= 4:
        state["pools"] = [p for p in state.setdefault("pools", []) if p["name"] != " ".join(body[3:])]
        return True
    if body and body[0] == "hostname":
        if negative:
            state["hostname"] = "Router"
            return True
        if len(body) == 2:
            state["hostname"] = body[1]
            return True
        return False
    for key in ("ip domain name", "ip domain-name"):
        if text == key or text.startswith(key + " "):
            state["domain"] = [d for d in state.setdefault("domain", []) if d[0] != key]
            if not negative and len(body) == len(key.split()) + 1:
                state["domain"].append([key, body[-1]])
            return True
    return False


def main():
    global paging, state
    old = None
    try:
        old = termios.tcgetattr(in_fd)
        # Input typed before the shell started (a client that does not wait for the prompt)
        # is kept, as the device keeps it.
        tty.setraw(in_fd, termios.TCSANOW)
    except termios.error:
        pass
    mode = "priv" if knobs.get("first_prompt") == "privileged" else "user"
    pool_name = None
    tries = 0
    write("\r\n")
    prompt(mode, first=True)
    while True:
        line = read_line()
        if line is None:
            break
        state = load()
        # The knobs a test sets now are all there are.
        knobs.clear()
        knobs.update(dict(state.get("knobs", {})))
        record(mode, line)
        text = line.strip()
        if matches(text, "drop"):
            os._exit(0)
        if matches(text, "silence"):
            continue
        if text == "":
            prompt(mode)
            continue
        if matches(text, "refuse"):
            refuse(text)
            prompt(mode)
            continue
        if mode == "user":
            if text == "enable":
                while True:
                    write("Password: ")
                    secret = read_line(echo=False)
                    if secret is None:
                        return
                    record("password", "*")
                    if secret == knobs.get("enable_password", "enable-pw"):
                        mode = "priv"
                        break
                    tries += 1
                    if tries >= int(knobs.get("enable_tries", 3)):
                        write("% Bad secrets\r\n\r\n")
                        break
            elif text in ("terminal length 0", "term shell"):
                if text == "terminal length 0":
                    paging = False
            elif text == "show version":
                lines_out(show_version())
            else:
                refuse(text)
        elif mode == "priv":
            if text == "terminal length 0":
                paging = False
            elif text == "term shell":
                pass
            elif text == "show version":
                lines_out(show_version())
            elif text == "show running-config":
                lines_out(running_config(state))
            elif text == "show ip dhcp pool":
                lines_out(pool_statistics())
            elif text == "show ip dhcp binding":
                lines_out(bindings())
            elif text in ("configure terminal", "conf t"):
                write("Enter configuration commands, one per line.  End with CNTL/Z.\r\n")
                mode = "config"
            elif text == "copy system:running-config nvram:startup-config":
                write("Destination filename [startup-config]? ")
                if read_line() is None:
                    return
                saved = {k: v for k, v in state.items() if k not in ("knobs", "startup", "bindings")}
                state["startup"] = saved
                save(state)
                write("Building configuration...\r\n[OK]\r\n")
            elif text.startswith("clear ip dhcp binding "):
                address = text.split()[-1]
                before = len(state.get("bindings", []))
                state["bindings"] = [b for b in state.get("bindings", []) if b["ip"] != address]
                if len(state["bindings"]) == before:
                    write("%% Address %s is not in the database.\r\n" % address)
                save(state)
            elif text == "exit":
                return
            else:
                refuse(text)
        elif mode == "config":
            if text in ("exit", "end"):
                mode = "priv"
            elif text.startswith("ip dhcp pool ") and len(text.split()) >= 4:
                name = text[len("ip dhcp pool "):]
                pool_name = name
                if find_pool(name) is None:
                    state["pools"].append({"name": name, "lines": []})
                save(state)
                mode = "dhcp"
            elif apply_global(text):
                save(state)
            else:
                refuse(text)
        elif mode == "dhcp":
            if text == "exit":
                mode = "config"
            elif matches(text, "invalid_network"):
                write("%s is an invalid network.\r\n" % " ".join(text.split()[1:]))
            elif find_pool(pool_name) is not None and apply_pool(find_pool(pool_name), text):
                save(state)
            else:
                refuse(text)
        prompt(mode)
    if old is not None:
        termios.tcsetattr(in_fd, termios.TCSADRAIN, old)


if __name__ == "__main__":
    main()
