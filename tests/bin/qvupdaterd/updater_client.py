#!/usr/bin/python3
"""Drives the updater's package commands over the protocol client (tests/support/qv_client.py).

    updater_client.py --port P --steps FILE

FILE holds a JSON list of steps; one JSON object with a result per step is printed. A step is a
list: ["upload", {...}] | ["downgrade", {...}] | ["info", signature] | ["update", signature] |
["version", service] | ["raw_upload", hex] | ["call", type, hex] | ["sleep", seconds] | ["wait_file", path, seconds] |
["touch", path] | ["parallel", [steps], [steps], ...] (each branch on a connection of its own).

An upload names its package bytes by "file" (read here and sent in the request) or sends none
("path_form": the daemon reads "name" itself); "extra" adds (or, negative, cuts) bytes after the
package without changing "size" (which defaults to the file's size).
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import qv_client  # noqa: E402

UPLOAD, INFO, UPDATE, VERSION, DOWNGRADE = 0x8012, 0x8013, 0x8014, 0x8043, 0x0003
START = time.monotonic()


def now():
    return round(time.monotonic() - START, 3)


def summary(r):
    out = {"error": r["error"], "t_end": now()}
    if r.get("message"):
        out["text"] = r["message"]["text"]
        out["params"] = r["message"]["params"]
    return out


def upload_request(fields):
    data = b""
    if fields.get("file"):
        with open(fields["file"], "rb") as f:
            data = f.read()
    size = fields.get("size", len(data))
    extra = fields.get("extra", 0)
    if extra > 0:
        data += b"\x00" * extra
    elif extra < 0:
        data = data[:extra]
    if fields.get("path_form"):
        data = b""
    w = qv_client.Writer().u8(fields.get("type", 1)).text(fields["name"]).text(fields.get("args", ""))
    w.text(fields.get("sig", "")).u32(size)
    return w.bytes() + data


def run_steps(port, steps, fingerprint):
    c = qv_client.Connection(port, timeout=900)
    c.hello()
    c.connect_command()
    login = c.login(fingerprint)
    results = []
    if login["error"]:
        return [{"login_error": login["error"]}]
    try:
        for step in steps:
            kind = step[0]
            if kind in ("upload", "downgrade"):
                r = c.call(UPLOAD if kind == "upload" else DOWNGRADE, upload_request(step[1]))
                c.sock.settimeout(900)
                results.append(summary(r))
            elif kind == "call":
                results.append(summary(c.call(step[1], bytes.fromhex(step[2]))))
            elif kind == "raw_upload":
                results.append(summary(c.call(UPLOAD, bytes.fromhex(step[1]))))
            elif kind == "info":
                r = c.call(INFO, qv_client.Writer().text(step[1]).bytes())
                s = summary(r)
                if not r["error"]:
                    s["state"] = r["data"][0] if len(r["data"]) == 1 else None
                    s["size"] = len(r["data"])
                results.append(s)
            elif kind == "update":
                refid, _ = c.send_request(UPDATE, qv_client.Writer().text(step[1]).bytes())
                results.append(summary(c.read_reply(refid, timeout=step[2] if len(step) > 2 else 300)))
            elif kind == "version":
                r = c.call(VERSION, qv_client.Writer().text(step[1]).bytes())
                s = summary(r)
                if not r["error"]:
                    rd = qv_client.Reader(r["data"])
                    s["version"] = rd.text()
                    s["number"] = rd.u32()
                    s["consumed"] = rd.done()
                results.append(s)
            elif kind == "sleep":
                time.sleep(step[1])
                results.append({"t_end": now()})
            elif kind == "wait_file":
                deadline = time.monotonic() + step[2]
                while not os.path.exists(step[1]) and time.monotonic() < deadline:
                    time.sleep(0.02)
                results.append({"exists": os.path.exists(step[1]), "t_end": now()})
            elif kind == "touch":
                open(step[1], "a").close()
                results.append({"t_end": now()})
            elif kind == "parallel":
                outs = qv_client.run_branches(step[1:], lambda b: run_steps(port, b, fingerprint))
                results.append({"branches": outs})
    except qv_client.Closed:
        results.append({"closed": True, "t_end": now()})
    finally:
        c.close()
    return results


def main():
    qv_client.steps_main(lambda a, steps: run_steps(a.port, steps, a.fingerprint))


if __name__ == "__main__":
    main()
