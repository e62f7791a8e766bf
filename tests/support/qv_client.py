#!/usr/bin/python3
"""A client of the agents' net-object protocol, written apart from the daemon's code.

It speaks the client side of the secure hello (RSA-OAEP with SHA-1 key exchange, AES-128-CFB
session cipher, both from python3-cryptography), frames packets (zlib above 999 bytes when that
saves more than 25 %), writes object headers, chunks requests and decodes replies. Tests use it
as a module or through the scenarios at the bottom, which print one JSON object.

Wire forms, big-endian throughout:
  hello   "QVSL", four option bytes (1, 0, encryption, compression), 16-bit length of what follows
  frame   '<' or '(' (zlib), 32-bit length, payload, '>'
  header  16-bit reference id, type byte (255: extended, then 16-bit type and a zero word),
          status (0x01 request, 0x02 new, 0x04 cancel, 0x08 last), 16-bit error code
"""

import argparse
import json
import os
import random
import select
import socket
import struct
import sys
import threading
import time
import zlib

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

MAGIC = b"QVSL"
REQUEST, NEW, CANCEL, LAST = 0x01, 0x02, 0x04, 0x08
TYPE_KEEPALIVE, TYPE_ERROR = 0, 5
TYPE_LOGIN, TYPE_CONNECT, TYPE_CRASHDUMP, TYPE_JSON = 1, 2, 14, 15
TYPE_METADATA, TYPE_TESTCONNECTION = 27, 44
MAX_CHUNK = 30000


class ProtocolError(Exception):
    pass


class Closed(ProtocolError):
    pass


# --- payload encoding ---------------------------------------------------------------------------

class Writer:
    def __init__(self):
        self.data = bytearray()

    def u8(self, v):
        self.data += struct.pack(">B", v)
        return self

    def boolean(self, v):
        return self.u8(1 if v else 0)

    def u16(self, v):
        self.data += struct.pack(">H", v)
        return self

    def u32(self, v):
        self.data += struct.pack(">I", v)
        return self

    def text(self, v):
        if isinstance(v, str):
            v = v.encode("latin-1")
        self.data += v + b"\x00"
        return self

    def blob(self, v):
        self.data += struct.pack(">I", len(v)) + v
        return self

    def bytes(self):
        return bytes(self.data)


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ProtocolError("read past the end")
        v = self.data[self.pos:self.pos + n]
        self.pos += n
        return v

    def u8(self):
        return self.take(1)[0]

    def boolean(self):
        return self.u8() != 0

    def u16(self):
        return struct.unpack(">H", self.take(2))[0]

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def text(self):
        end = self.data.find(b"\x00", self.pos)
        if end < 0:
            raise ProtocolError("text without its NUL")
        v = self.data[self.pos:end]
        self.pos = end + 1
        return v.decode("latin-1")

    def blob(self):
        return self.take(self.u32())

    def done(self):
        return self.pos == len(self.data)


def decode_error_message(data):
    """The error message form: code word, marker 0x0000FFFF, text, parameters."""
    r = Reader(data)
    code = r.u32()
    text = ""
    params = {}
    if r.u32() == 0xFFFF:
        text = r.text()
    for _ in range(r.u32()):
        letter = chr(r.u8())
        value = r.text()
        params.setdefault(letter, value)
    return {"code": code, "text": text, "params": params}


def header(refid, typ, status, error=0):
    if typ >= 255:
        return struct.pack(">HBBHHH", refid, 255, status, error, typ, 0)
    return struct.pack(">HBBH", refid, typ, status, error)


def parse_header(payload):
    if len(payload) < 6:
        raise ProtocolError("short header")
    refid, typ, status, error = struct.unpack(">HBBH", payload[:6])
    if typ == 255:
        typ, reserved = struct.unpack(">HH", payload[6:10])
        return refid, typ, status, error, payload[10:]
    return refid, typ, status, error, payload[6:]


class Packet:
    def __init__(self, payload, lead):
        self.refid, self.type, self.status, self.error, self.data = parse_header(payload)
        self.lead = lead
        self.payload = payload

    def as_dict(self):
        d = {"refid": self.refid, "type": self.type, "status": self.status, "error": self.error,
             "size": len(self.data), "lead": chr(self.lead)}
        if self.error and self.data:
            d["message"] = decode_error_message(self.data)
        return d


# --- the connection -----------------------------------------------------------------------------

class Connection:
    def __init__(self, port, host="127.0.0.1", encrypt=True, compress=True, timeout=10.0, source=None):
        """source: the local address to connect from (another loopback address, 127.0.0.2 say)."""
        sock = socket.create_connection((host, port), timeout=timeout,
                                        source_address=(source, 0) if source else None)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.attach(sock, bytes([1, 0, 1 if encrypt else 0, 1 if compress else 0]))

    def attach(self, sock, offer):
        """A connection over the socket before its hello, offering the four option bytes."""
        self.sock = sock
        self.offer = offer
        self.options = None
        self.key_text = b""
        self.encryptor = None
        self.decryptor = None
        self.next_refid = 0
        self.pending = []
        self.closed = False

    # raw bytes, through the cipher once it is on
    def send_raw(self, data):
        if self.encryptor:
            data = self.encryptor.update(data)
        self.sock.sendall(data)

    def recv_exact(self, count):
        chunks = []
        while count > 0:
            piece = self.sock.recv(min(count, 65536))
            if not piece:
                self.closed = True
                raise Closed("connection closed by the server")
            if self.decryptor:
                piece = self.decryptor.update(piece)
            chunks.append(piece)
            count -= len(piece)
        return b"".join(chunks)

    def read_hello(self):
        raw = self.recv_exact(10)
        return raw[:4], raw[4:8], struct.unpack(">H", raw[8:10])[0]

    def hello(self, magic=MAGIC, second_length=None, secret_length=64, second_magic=None):
        """Runs the client side; returns the server's option bytes. The keyword arguments make
        the hello wrong on purpose."""
        self.sock.sendall(magic + self.offer + struct.pack(">H", 0))
        smagic, options, length = self.read_hello()
        if smagic != MAGIC:
            raise ProtocolError("server magic %r" % smagic)
        self.options = options
        if options[2] == 0:
            if length != 0:
                raise ProtocolError("plain hello announces %d bytes" % length)
            return options
        self.key_text = self.recv_exact(length)
        key = serialization.load_der_public_key(bytes.fromhex(self.key_text.decode("ascii")))
        secret = os.urandom(secret_length)
        cipher = key.encrypt(secret, padding.OAEP(mgf=padding.MGF1(algorithm=hashes.SHA1()),
                                                  algorithm=hashes.SHA1(), label=None))
        announced = len(cipher) if second_length is None else second_length
        self.sock.sendall((second_magic or smagic) + options + struct.pack(">H", announced))
        if second_length is None:
            self.sock.sendall(cipher)
        elif second_length > 0:
            self.sock.sendall((cipher + b"\x00" * second_length)[:second_length])
        if len(secret) >= 48:
            iv, aes_key = secret[0:16], secret[32:48]
            aes = Cipher(algorithms.AES(aes_key), modes.CFB(iv))
            self.encryptor = aes.encryptor()
            self.decryptor = aes.decryptor()
        return options

    @property
    def compressing(self):
        return bool(self.options and self.options[3])

    # frames
    def send_frame(self, payload, lead=None):
        if lead is None:
            lead = ord("<")
            if self.compressing and len(payload) >= 1000:
                packed = zlib.compress(payload, 6)
                if 100 - (len(packed) * 100) // len(payload) > 25:
                    payload, lead = packed, ord("(")
        self.send_raw(bytes([lead]) + struct.pack(">I", len(payload)) + payload + b">")

    def read_frame(self):
        head = self.recv_exact(5)
        lead = head[0]
        length = struct.unpack(">I", head[1:5])[0]
        if lead not in (ord("<"), ord("(")):
            raise ProtocolError("lead byte %r" % lead)
        body = self.recv_exact(length + 1)
        if body[-1:] != b">":
            raise ProtocolError("trailer %r" % body[-1:])
        payload = body[:-1]
        if lead == ord("("):
            payload = zlib.decompress(payload)
        return payload, lead

    # packets
    def send_packet(self, refid, typ, status, data=b"", error=0):
        self.send_frame(header(refid, typ, status, error) + data)

    def read_packet(self, timeout=None, skip_keepalives=True):
        old = self.sock.gettimeout()
        if timeout is not None:
            self.sock.settimeout(timeout)
        try:
            while True:
                payload, lead = self.read_frame()
                p = Packet(payload, lead)
                if skip_keepalives and p.type == TYPE_KEEPALIVE:
                    continue
                return p
        finally:
            self.sock.settimeout(old)

    def new_refid(self):
        self.next_refid = self.next_refid % 65534 + 1
        return self.next_refid

    def send_request(self, typ, data=b"", refid=None, chunk=MAX_CHUNK):
        """Sends a request in chunks; returns (refid, the status bytes sent)."""
        refid = refid or self.new_refid()
        statuses = []
        pieces = [data[i:i + chunk] for i in range(0, len(data), chunk)] or [b""]
        for i, piece in enumerate(pieces):
            status = REQUEST | (NEW if i == 0 else 0) | (LAST if i == len(pieces) - 1 else 0)
            statuses.append(status)
            self.send_packet(refid, typ, status, piece)
        return refid, statuses

    def read_reply(self, refid, timeout=30.0):
        """Collects the reply chunks of one request; returns a dict with error, message, data and
        the status and size of every chunk. Packets of other objects are kept for later."""
        chunks = []
        # A bytearray: appending to bytes would copy the whole reply once per chunk.
        data = bytearray()
        deadline = time.monotonic() + timeout
        while True:
            p = self.take_pending(refid)
            if p is None:
                p = self.read_packet(timeout=max(0.05, deadline - time.monotonic()))
                if p.refid != refid or p.type == TYPE_ERROR:
                    if p.type == TYPE_ERROR:
                        raise ProtocolError("connection error report %d" % p.error)
                    self.pending.append(p)
                    continue
            chunks.append({"status": p.status, "size": len(p.data), "lead": chr(p.lead)})
            if p.error:
                return {"error": p.error, "message": decode_error_message(p.data) if p.data else None,
                        "data": b"", "chunks": chunks}
            data += p.data
            if p.status & LAST:
                return {"error": 0, "message": None, "data": bytes(data), "chunks": chunks}

    def take_pending(self, refid):
        for i, p in enumerate(self.pending):
            if p.refid == refid:
                return self.pending.pop(i)
        return None

    def call(self, typ, data=b"", **kw):
        refid, _ = self.send_request(typ, data, **kw)
        return self.read_reply(refid)

    # the built-in commands
    def connect_command(self, option=None):
        r = self.call(TYPE_CONNECT, b"" if option is None else bytes([1 if option else 0]))
        if r["error"]:
            return r
        rd = Reader(r["data"])
        info = {"protocol": rd.u16(), "claimed": rd.boolean(), "kind": rd.u8(), "platform": rd.text(),
                "format": rd.u8(), "version": rd.text(), "updatable": rd.boolean(), "build": rd.u32(),
                "notReady": rd.boolean(), "guid": rd.text(), "option": rd.boolean(), "serverGuid": rd.text()}
        info["consumed"] = rd.done()
        r["info"] = info
        return r

    def login(self, fingerprint, user="admin", password="", keepalive=0, idle=0):
        w = Writer().text(user).text(password).text(fingerprint).u32(keepalive).u32(idle)
        return self.call(TYPE_LOGIN, w.bytes())

    def test_connection(self, data, echo=True, **kw):
        return self.call(TYPE_TESTCONNECTION, Writer().boolean(echo).blob(data).bytes(), **kw)

    def json_command(self, name, text, server_id=0, typ=TYPE_JSON):
        w = Writer().u32(server_id).text(name)
        w.data += (text.encode("latin-1") if isinstance(text, str) else text) + b"\x00"
        r = self.call(typ, w.bytes())
        if not r["error"]:
            r["text"] = Reader(r["data"]).text()
        return r

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


def reply_summary(r):
    out = {k: v for k, v in r.items() if k != "data"}
    out["data_hex"] = r.get("data", b"")[:64].hex()
    out["size"] = len(r.get("data", b""))
    return out


def closed_within(conn, seconds):
    """True when the server closes the connection within the time, reading what comes."""
    deadline = time.monotonic() + seconds
    try:
        while time.monotonic() < deadline:
            conn.sock.settimeout(max(0.05, deadline - time.monotonic()))
            conn.read_frame()
    except Closed:
        return True
    except (socket.timeout, TimeoutError):
        return False
    except (ConnectionResetError, BrokenPipeError):
        return True
    return False


def run_branches(branches, run, stagger=0.0):
    """Runs each branch (a list of steps) through run on a thread of its own, all at once, each
    started stagger seconds after the one before; a branch that raises gives [{"exception": ...}].
    The results in the order of the branches."""
    outs = [None] * len(branches)

    def go(i):
        try:
            outs[i] = run(branches[i])
        except Exception as e:  # noqa: BLE001
            outs[i] = [{"exception": repr(e)}]

    threads = [threading.Thread(target=go, args=(i,)) for i in range(len(branches))]
    for t in threads:
        t.start()
        if stagger:
            time.sleep(stagger)
    for t in threads:
        t.join()
    return outs


def steps_main(run_steps, add_arguments=None):
    """The main of a step client: --port, --steps (a JSON file of steps), --fingerprint and the
    client's own arguments (add_arguments(parser)); prints {"steps": run_steps(args, steps)}, or
    {"exception": ...} when the run raises."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--steps", required=True)
    ap.add_argument("--fingerprint", default="central-updater")
    if add_arguments:
        add_arguments(ap)
    a = ap.parse_args()
    with open(a.steps) as f:
        steps = json.load(f)
    try:
        out = {"steps": run_steps(a, steps)}
    except Exception as e:  # noqa: BLE001
        out = {"exception": repr(e)}
    print(json.dumps(out))


# --- scenarios for the C++ tests ------------------------------------------------------------------

def sc_hello(args):
    """The hello with the offer given; optionally wrong on purpose; then an echo of bytes that the
    test's server sends back."""
    a = args
    c = Connection(a.port, encrypt=a.encrypt, compress=a.compress)
    out = {}
    try:
        magic = a.magic.encode("ascii") if a.magic else MAGIC
        opts = c.hello(magic=magic, second_length=a.second_length, secret_length=a.secret_length)
        out["options"] = list(opts)
        out["key_length"] = len(c.key_text)
        if c.key_text:
            key = serialization.load_der_public_key(bytes.fromhex(c.key_text.decode("ascii")))
            out["key_bits"] = key.key_size
            out["exponent"] = key.public_numbers().e
            out["key_der_length"] = len(c.key_text) // 2
            out["key_upper_hex"] = c.key_text.decode("ascii") == c.key_text.decode("ascii").upper()
        if a.echo:
            c.send_raw(a.echo.encode("ascii"))
            out["echo"] = c.recv_exact(len(a.echo)).decode("ascii", "replace")
        out["closed"] = closed_within(c, a.wait)
    except Closed:
        out["closed"] = True
    except (ConnectionResetError, BrokenPipeError):
        out["closed"] = True
    finally:
        c.close()
    return out


def login_args(p):
    p.add_argument("--fingerprint", default="fp-1")
    p.add_argument("--user", default="admin")
    p.add_argument("--keepalive", type=int, default=0)
    p.add_argument("--idle", type=int, default=0)


def sc_session(args):
    """Connect and Login, then the steps given as JSON: a list of
    ["test", size, echo] | ["call", type, hex] | ["call_full", type, hex] | ["json", name, text, (server id)] | ["metadata"] | ["crashdump"]
    | ["keepalive_probe"] | ["sleep", seconds] | ["connect", option] | ["login", fingerprint]."""
    c = Connection(args.port, encrypt=args.encrypt, compress=args.compress)
    out = {"steps": []}
    try:
        c.hello()
        out["options"] = list(c.options)
        if not args.no_login:
            out["connect"] = c.connect_command()
            out["connect"].pop("data", None)
            out["login"] = reply_summary(c.login(args.fingerprint, user=args.user, keepalive=args.keepalive,
                                                 idle=args.idle))
        for step in json.loads(args.steps):
            kind = step[0]
            if kind == "test":
                payload = (b"0123456789abcdef" * (step[1] // 16 + 1))[:step[1]]
                r = c.test_connection(payload, echo=step[2])
                s = reply_summary(r)
                s["echo_ok"] = r["data"] == (struct.pack(">I", len(payload)) + payload if step[2] else b"\0\0\0\0")
                out["steps"].append(s)
            elif kind == "call":
                out["steps"].append(reply_summary(c.call(step[1], bytes.fromhex(step[2]))))
            elif kind == "call_full":
                # As "call", with the whole reply payload in "data_hex".
                r = c.call(step[1], bytes.fromhex(step[2]))
                s = reply_summary(r)
                s["data_hex"] = r.get("data", b"").hex()
                out["steps"].append(s)
            elif kind == "json":
                r = c.json_command(step[1], step[2], server_id=step[3] if len(step) > 3 else 0)
                s = reply_summary(r)
                if "text" in r:
                    s["text"] = r["text"]
                    s["text_hex"] = r["text"].encode("latin-1").hex()
                out["steps"].append(s)
            elif kind == "metadata":
                r = c.call(TYPE_METADATA)
                s = reply_summary(r)
                if not r["error"]:
                    s["text"] = Reader(r["data"]).text()
                out["steps"].append(s)
            elif kind == "crashdump":
                r = c.call(TYPE_CRASHDUMP)
                s = reply_summary(r)
                if not r["error"]:
                    rd = Reader(r["data"])
                    s["path"] = rd.text()
                    s["time"] = rd.u32()
                out["steps"].append(s)
            elif kind == "connect":
                r = c.connect_command(step[1])
                r.pop("data", None)
                out["steps"].append(r)
            elif kind == "login":
                out["steps"].append(reply_summary(c.login(step[1])))
            elif kind == "keepalive_probe":
                c.send_packet(0, TYPE_KEEPALIVE, REQUEST)
                p = c.read_packet(timeout=5, skip_keepalives=False)
                out["steps"].append(p.as_dict())
            elif kind == "wait_keepalive":
                start = time.monotonic()
                p = c.read_packet(timeout=step[1], skip_keepalives=False)
                d = p.as_dict()
                d["after"] = time.monotonic() - start
                d["payload_hex"] = p.payload.hex()
                out["steps"].append(d)
            elif kind == "sleep":
                time.sleep(step[1])
            elif kind == "closed_within":
                out["steps"].append({"closed": closed_within(c, step[1])})
    except Closed:
        out["closed"] = True
    finally:
        c.close()
    return out


def sc_chunks(args):
    """Two large TestConnection requests in flight at once: request chunk statuses, and reply
    chunks that interleave."""
    c = Connection(args.port, compress=False)
    c.hello()
    c.connect_command()
    c.login(args.fingerprint)
    size = args.size
    payload_a = bytes((i * 7) % 251 for i in range(size))
    payload_b = bytes((i * 13) % 251 for i in range(size))
    ra, sa = c.send_request(TYPE_TESTCONNECTION, Writer().boolean(True).blob(payload_a).bytes())
    rb, sb = c.send_request(TYPE_TESTCONNECTION, Writer().boolean(True).blob(payload_b).bytes())
    order = []
    data = {ra: b"", rb: b"", }
    statuses = {ra: [], rb: []}
    done = set()
    while len(done) < 2:
        p = c.read_packet(timeout=10)
        order.append(p.refid)
        data[p.refid] += p.data
        statuses[p.refid].append(p.status)
        if p.status & LAST:
            done.add(p.refid)
    c.close()
    expect_a = struct.pack(">I", size) + payload_a
    expect_b = struct.pack(">I", size) + payload_b
    switches = sum(1 for i in range(1, len(order)) if order[i] != order[i - 1])
    return {"request_statuses": sa, "reply_statuses_a": statuses[ra], "reply_statuses_b": statuses[rb],
            "a_ok": data[ra] == expect_a, "b_ok": data[rb] == expect_b, "switches": switches,
            "order": order}


def sc_held(args):
    """Two echo requests of the given type whose replies the server holds back until both are
    ready, then a gate request that holds the connection's thread while they get ready: the
    order in which the reply chunks of the two arrive."""
    c = Connection(args.port, compress=False)
    c.hello()
    c.connect_command()
    c.login(args.fingerprint)
    payload = bytes((i * 7) % 251 for i in range(args.size))
    ra, _ = c.send_request(args.type, payload)
    rb, _ = c.send_request(args.type, payload)
    rg, _ = c.send_request(args.gate_type, b"")
    order, data, done, gate = [], {ra: b"", rb: b""}, set(), None
    while len(done) < 3:
        p = c.read_packet(timeout=15)
        if p.refid == rg:
            gate = p.error
            done.add(rg)
            continue
        if p.error:
            return {"exception": "reply error %d" % p.error}
        order.append(0 if p.refid == ra else 1)
        data[p.refid] += p.data
        if p.status & LAST:
            done.add(p.refid)
    c.close()
    return {"order": order, "gate_error": gate, "a_ok": data[ra] == payload, "b_ok": data[rb] == payload}


def sc_stream(args):
    """Connections that each stream chunks of one request that never ends ("last" never comes),
    one after another for the given seconds, from the given number of threads at once; with
    --login after Connect and Login. Reports how many bytes went out and how many connections
    the server closed."""
    deadline = time.monotonic() + args.wait
    lock = threading.Lock()
    totals = {"sent": 0, "connections": 0, "closed": 0, "errors": []}
    chunk = os.urandom(args.size)

    def one():
        while time.monotonic() < deadline:
            c = None
            sent = 0
            try:
                c = Connection(args.port, timeout=5.0)
                c.hello()
                if args.login:
                    c.connect_command()
                    c.login(args.fingerprint)
                refid = 1
                c.send_packet(refid, args.type, REQUEST | NEW, chunk)
                sent += len(chunk)
                while time.monotonic() < deadline:
                    c.send_packet(refid, args.type, REQUEST, chunk)
                    sent += len(chunk)
                with lock:
                    totals["connections"] += 1
            except (Closed, ConnectionResetError, BrokenPipeError):
                with lock:
                    totals["connections"] += 1
                    totals["closed"] += 1
            except Exception as e:  # noqa: BLE001 - reported to the test
                with lock:
                    totals["errors"].append("%s: %s" % (type(e).__name__, e))
                time.sleep(0.05)
            finally:
                with lock:
                    totals["sent"] += sent
                if c:
                    c.close()

    threads = [threading.Thread(target=one) for _ in range(args.count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    totals["errors"] = totals["errors"][:5]
    return totals


def sc_hostile(args):
    """A well-behaved connection (Connect and Login) that stays open, and for each case given as
    JSON {"name", "login": bool, "packets": [[refid, type, status, error, hex], ...],
    "frames": [[lead, hex], ...]} a fresh connection that sends what the case holds and reads
    the answer to its first packet's reference id: its error code, "closed" or "silent". After
    each case the good connection must still do a round trip."""
    good = Connection(args.port)
    good.hello()
    good.connect_command()
    out = {"good_login": good.login(args.fingerprint)["error"], "cases": []}
    for case in json.loads(args.steps):
        result = {"name": case["name"]}
        c = None
        try:
            c = Connection(args.port, timeout=5.0)
            c.hello()
            if case.get("login"):
                c.connect_command()
                c.login(args.fingerprint)
            for data in case.get("raw", []):
                c.send_raw(bytes.fromhex(data))
            for lead, data in case.get("frames", []):
                if lead == "Z":  # compressed here, sent with "("
                    c.send_frame(zlib.compress(bytes.fromhex(data), 9), lead=ord("("))
                else:
                    c.send_frame(bytes.fromhex(data), lead=ord(lead))
            packets = case.get("packets", [])
            for refid, typ, status, error, data in packets:
                c.send_packet(refid, typ, status, bytes.fromhex(data), error)
            want = packets[0][0] if packets else None
            deadline = time.monotonic() + args.wait
            result["answer"] = "silent"
            while time.monotonic() < deadline:
                try:
                    p = c.read_packet(timeout=max(0.05, deadline - time.monotonic()))
                except (socket.timeout, TimeoutError):
                    break
                if want is not None and p.refid == want and p.type != TYPE_ERROR:
                    result["answer"] = p.error
                    if p.error or p.status & LAST:
                        break
        except (Closed, ConnectionResetError, BrokenPipeError):
            result["answer"] = "closed"
        except Exception as e:  # noqa: BLE001 - reported to the test
            result["answer"] = "exception %s: %s" % (type(e).__name__, e)
        finally:
            if c:
                c.close()
        try:
            r = good.test_connection(b"still here")
            result["good_ok"] = r["error"] == 0 and r["data"] == struct.pack(">I", 10) + b"still here"
        except Exception as e:  # noqa: BLE001
            result["good_ok"] = False
            result["good_error"] = "%s: %s" % (type(e).__name__, e)
        out["cases"].append(result)
    good.close()
    return out


def sc_raw(args):
    """Hello, then packets given as JSON [[refid, type, status, error, hex], ...]; collects every
    packet the server sends for the given seconds, or until it closes. Among the packets,
    [seconds, "sleep"] pauses, [refid, "await"] collects what comes until the reply to refid ends
    (its last chunk or an error) and [path, "touch"] creates the file."""
    c = Connection(args.port, encrypt=args.encrypt, compress=args.compress)
    out = {"packets": []}
    try:
        c.hello()
        if not args.no_login:
            c.connect_command()
            out["login"] = c.login(args.fingerprint)["error"]
        for refid, typ, status, error, data in json.loads(args.steps):
            if typ == "sleep":
                time.sleep(refid)
                continue
            if typ == "await":
                deadline = time.monotonic() + args.wait
                while True:
                    p = c.read_packet(timeout=max(0.05, deadline - time.monotonic()), skip_keepalives=False)
                    out["packets"].append(p.as_dict())
                    if p.refid == refid and p.type != TYPE_KEEPALIVE and (p.error or p.status & LAST):
                        break
                continue
            if typ == "touch":
                open(refid, "a").close()
                continue
            c.send_packet(refid, typ, status, bytes.fromhex(data), error)
        deadline = time.monotonic() + args.wait
        while time.monotonic() < deadline:
            try:
                p = c.read_packet(timeout=max(0.05, deadline - time.monotonic()), skip_keepalives=False)
                out["packets"].append(p.as_dict())
            except (socket.timeout, TimeoutError):
                break
        out["closed"] = False
    except Closed:
        out["closed"] = True
    except (ConnectionResetError, BrokenPipeError):
        out["closed"] = True
    finally:
        if args.close_abruptly:
            c.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        c.close()
    return out


def sc_logins(args):
    """Several connections that log in at the same moment, each with its own fingerprint."""
    prints = args.fingerprints.split(",")
    conns = []
    for _ in prints:
        c = Connection(args.port)
        c.hello()
        c.connect_command()
        conns.append(c)
    results = [None] * len(conns)
    barrier = threading.Barrier(len(conns))

    def go(i):
        barrier.wait()
        results[i] = conns[i].login(prints[i])["error"]

    threads = [threading.Thread(target=go, args=(i,)) for i in range(len(conns))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    after = []
    for c in conns:
        after.append(c.test_connection(b"abc")["error"])
        c.close()
    return {"login_errors": results, "test_errors": after}


def sc_squatters(args):
    """Connections that complete the plain hello and Connect but never log in, and then send a
    keep-alive every second for the given seconds; once they are all made, a well-behaved client
    logs in and does a round trip. Reports how many squatters the server let in at first, how
    many it refused, the good client's errors, and how many squatters are still open at the end."""
    out = {"let_in": 0, "refused": 0}
    squatters = []
    for _ in range(args.count):
        c = Connection(args.port, encrypt=False, compress=False, timeout=5.0)
        try:
            c.hello()
            r = c.connect_command()
            if r["error"]:
                raise ProtocolError("connect error %d" % r["error"])
            squatters.append(c)
            out["let_in"] += 1
        except (Closed, ProtocolError, OSError):
            out["refused"] += 1
            c.close()
    good = Connection(args.port)
    try:
        good.hello()
        good.connect_command()
        out["good"] = {"login": good.login(args.fingerprint)["error"],
                       "test": good.test_connection(b"abc")["error"]}
    except (Closed, ProtocolError, OSError) as e:
        out["good"] = {"exception": "%s: %s" % (type(e).__name__, e)}
    finally:
        good.close()
    deadline = time.monotonic() + args.wait
    open_ones = {c.sock: c for c in squatters}
    next_keepalive = 0.0
    while time.monotonic() < deadline and open_ones:
        now = time.monotonic()
        if now >= next_keepalive:
            for sock, c in list(open_ones.items()):
                try:
                    c.send_packet(0, TYPE_KEEPALIVE, REQUEST)
                except OSError:
                    del open_ones[sock]
            next_keepalive = now + 1.0
        readable, _, _ = select.select(list(open_ones), [], [], 0.1)
        for sock in readable:
            try:
                data = sock.recv(65536)
            except OSError:
                data = b""
            if not data:
                del open_ones[sock]
    out["still_open"] = len(open_ones)
    for c in squatters:
        c.close()
    return out


def sc_flood(args):
    """Threads (--threads) that open connections from another loopback address (--source) as fast
    as they can, each doing the plain hello and Connect and then holding a few open, beside a
    client on 127.0.0.1 that does the encrypted hello, Connect, Login and a round trip --count
    times once the flood runs, on --burst connections at once each time. Reports the rightful
    client's sessions, how many connections the flood made, and how those that the server closed
    ended: with the 1030 report or without."""
    stop = threading.Event()
    lock = threading.Lock()
    tally = {"made": 0, "reports": 0, "silent": 0}

    def note(key):
        with lock:
            tally[key] += 1

    def ended(c):
        """Whether the server has closed the held connection: None while it is open, else the key."""
        try:
            readable, _, _ = select.select([c.sock], [], [], 0)
            if not readable:
                return None
            p = c.read_packet(timeout=0.5)
        except (socket.timeout, TimeoutError):
            return None
        except ProtocolError:
            return "silent"
        except OSError:
            return "silent"
        return "reports" if p.type == TYPE_ERROR and p.error == 1030 else None

    def flood():
        held = []
        while not stop.is_set():
            try:
                c = Connection(args.port, encrypt=False, compress=False, timeout=5.0, source=args.source)
            except OSError:
                continue
            try:
                c.hello()
                r = c.connect_command()
                if r["error"]:
                    raise ProtocolError("connect error %d" % r["error"])
                note("made")
                held.append(c)
            except ProtocolError as e:
                note("reports" if "report 1030" in str(e) else "silent")
                c.close()
            except OSError:
                note("silent")
                c.close()
            for h in list(held):
                how = ended(h)
                if how:
                    note(how)
                    held.remove(h)
                    h.close()
            while len(held) > 8:
                held.pop(0).close()
        for h in held:
            h.close()

    threads = [threading.Thread(target=flood) for _ in range(args.threads)]
    for t in threads:
        t.start()
    def session(_):
        c = Connection(args.port)
        try:
            c.hello()
            return {"connect": c.connect_command()["error"], "login": c.login(args.fingerprint)["error"],
                    "test": c.test_connection(b"abc")["error"]}
        except (ProtocolError, OSError) as e:
            return {"exception": "%s: %s" % (type(e).__name__, e)}
        finally:
            c.close()

    rounds = []
    try:
        time.sleep(1.0)
        for _ in range(args.count):
            rounds.extend(run_branches(list(range(args.burst)), session))
    finally:
        stop.set()
        for t in threads:
            t.join()
    out = dict(tally)
    out["rounds"] = rounds
    return out


def sc_burst(args):
    """--count connections of one client at the same moment, each doing the encrypted hello,
    Connect, Login and a round trip; the result of each."""
    barrier = threading.Barrier(args.count)

    def one(_):
        barrier.wait()
        c = Connection(args.port)
        try:
            c.hello()
            return {"connect": c.connect_command()["error"], "login": c.login(args.fingerprint)["error"],
                    "test": c.test_connection(b"abc")["error"]}
        finally:
            c.close()

    return {"results": run_branches(list(range(args.count)), one)}


def sc_guesses(args):
    """--count connections that each send a Login with --guess at once, all answers awaited in
    parallel, then one Login with --fingerprint on a new connection: the errors and the seconds
    each answer took from its Login."""
    conns = []
    for _ in range(args.count):
        c = Connection(args.port)
        c.hello()
        c.connect_command()
        conns.append(c)
    barrier = threading.Barrier(len(conns))

    def one(i):
        barrier.wait()
        start = time.monotonic()
        try:
            r = conns[i].login(args.guess)
            return {"error": r["error"], "seconds": time.monotonic() - start}
        finally:
            conns[i].close()

    out = {"guesses": run_branches(list(range(len(conns))), one)}
    c = Connection(args.port)
    try:
        c.hello()
        c.connect_command()
        start = time.monotonic()
        out["right"] = {"error": c.login(args.fingerprint)["error"], "seconds": time.monotonic() - start}
        out["test"] = c.test_connection(b"abc")["error"]
    finally:
        c.close()
    return out


def heard(c, seconds):
    """What the server did with a connection within the time: "1030" for its refusal report,
    "closed", "open" when nothing came, else the type and error of what came."""
    try:
        p = c.read_packet(timeout=seconds)
    except (socket.timeout, TimeoutError):
        return "open"
    except (ProtocolError, OSError):
        return "closed"
    if p.type == TYPE_ERROR and p.error == 1030:
        return "1030"
    return "type %d error %d" % (p.type, p.error)


def sc_progress(args):
    """For a budget before Login of three: once three Logins with --guess have failed, opens a
    connection that only connects, one that only does the hello, and one whose Login with --guess
    waits for its answer, in that order; then two newcomers that connect. Reports what each of
    the three heard after each newcomer."""
    for _ in range(3):
        c = Connection(args.port)
        c.hello()
        c.connect_command()
        c.login(args.guess)
        c.close()
    time.sleep(0.3)
    connected = Connection(args.port)
    connected.hello()
    connected.connect_command()
    opened = Connection(args.port)
    opened.hello()
    delayed = Connection(args.port)
    delayed.hello()
    delayed.connect_command()
    delayed.send_request(TYPE_LOGIN, Writer().text("admin").text("").text(args.guess).u32(0).u32(0).bytes())
    time.sleep(0.3)
    out = {}
    newcomers = []
    for n in (1, 2):
        c = Connection(args.port)
        c.hello()
        out["newcomer%d" % n] = c.connect_command()["error"]
        newcomers.append(c)
        out["after%d" % n] = {name: heard(conn, 1.0) for name, conn in
                              (("delayed", delayed), ("opened", opened), ("connected", connected))}
    for c in newcomers + [connected, opened, delayed]:
        c.close()
    return out


def sc_attempts(args):
    """One Login per fingerprint given, each on a connection of its own after the hello and
    Connect to --host: its error and the seconds it took. --sources names the local address of
    each attempt in turn (none: the system's choice)."""
    out = {"attempts": []}
    sources = args.sources.split(",") if args.sources else []
    for n, fingerprint in enumerate(args.fingerprints.split(",")):
        c = Connection(args.port, host=args.host, source=sources[n] if n < len(sources) else None)
        try:
            c.hello()
            c.connect_command()
            start = time.monotonic()
            error = c.login(fingerprint)["error"]
            out["attempts"].append({"error": error, "seconds": time.monotonic() - start})
        finally:
            c.close()
    return out


def sc_spread(args):
    """The central server (--fingerprint) logs in once from --source and then opens a connection
    from there that only connects; one connection that only connects follows from each address of
    --sources in turn, so that every address holds one. Reports what the central server's waiting
    connection heard then, its Login and round trip on it, and how many of the others the server
    closed."""
    first = Connection(args.port, host=args.host, source=args.source)
    first.hello()
    first.connect_command()
    out = {"first_login": first.login(args.fingerprint)["error"]}
    first.close()
    central = Connection(args.port, host=args.host, source=args.source)
    central.hello()
    central.connect_command()
    others = []
    for source in args.sources.split(","):
        c = Connection(args.port, host=args.host, source=source)
        c.hello()
        if c.connect_command()["error"] == 0:
            others.append(c)
    out["central"] = heard(central, 1.0)
    if out["central"] == "open":
        out["login"] = central.login(args.fingerprint)["error"]
        out["test"] = central.test_connection(b"spread")["error"]
    out["closed"] = sum(1 for c in others if heard(c, 0.2) != "open")
    for c in others + [central]:
        c.close()
    return out


def sc_many(args):
    """Opens connections until the server refuses one; reports what each saw."""
    conns = []
    out = {"accepted": 0}
    try:
        for i in range(args.count):
            c = Connection(args.port)
            c.hello()
            r = c.connect_command() if i < args.count - 1 else None
            if r is not None:
                out["accepted"] += 1
                conns.append(c)
                continue
            # the last one: the server should say 1030 and close
            try:
                p = c.read_packet(timeout=5, skip_keepalives=False)
                out["last"] = p.as_dict()
            except Closed:
                out["last"] = "closed"
            out["last_closed"] = closed_within(c, 5)
            c.close()
    except ProtocolError as e:
        out["error"] = str(e)
    for c in conns:
        c.close()
    return out


def sc_dns(args):
    """Connect and Login, then DNS commands given as JSON: a list of [command name, {fields}] with
    the request fields by name (qv_dns_forms.DNS_COMMANDS); each reply is summarised and, without
    error, decoded into "reply"."""
    import qv_dns_forms
    c = Connection(args.port, encrypt=args.encrypt, compress=args.compress)
    out = {"steps": []}
    try:
        c.hello()
        out["connect"] = c.connect_command()
        out["connect"].pop("data", None)
        out["login"] = reply_summary(c.login(args.fingerprint, user=args.user))
        for name, fields in json.loads(args.steps):
            typ, data = qv_dns_forms.encode_request(name, fields)
            r = c.call(typ, data)
            s = reply_summary(r)
            if not r["error"]:
                try:
                    s["reply"] = qv_dns_forms.decode_reply(name, r.get("data", b""))
                except ProtocolError as e:
                    s["decode_error"] = str(e)
            out["steps"].append(s)
    except Closed:
        out["closed"] = True
    finally:
        c.close()
    return out


def process_rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        return next(int(l.split()[1]) for l in f if l.startswith("VmRSS"))


def process_children(pid):
    """The processes whose parent is pid, zombies too."""
    count = 0
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        count += 1
            except (OSError, IndexError, ValueError):
                pass
    return count


def settled_children(pid, seconds=10.0):
    """The children of pid once those that are ending have ended (at most seconds): a cancelled
    command's script is ended as its command notices the cancel, which a loaded machine delays."""
    deadline = time.monotonic() + seconds
    count = process_children(pid)
    while count and time.monotonic() < deadline:
        time.sleep(0.05)
        count = process_children(pid)
    return count


def sc_replies(args):
    """Connect and Login, then one DNS command alone (the reference reply), then --count copies of
    it posted at once on the same connection. With --wait 0 the replies are read as they come;
    otherwise the client reads nothing for that many seconds first. Meanwhile a second client
    logs in and runs a 64-byte TestConnection, timed. The daemon's resident memory (--pid) is
    sampled throughout. --steps is the [name, {fields}] of the command."""
    import qv_dns_forms
    name, fields = json.loads(args.steps)
    typ, data = qv_dns_forms.encode_request(name, fields)
    c = Connection(args.port, encrypt=args.encrypt, compress=args.compress, timeout=120)
    out = {}
    samples = {"peak": 0, "stop": False}

    def sample():
        while not samples["stop"]:
            samples["peak"] = max(samples["peak"], process_rss_kb(args.pid))
            time.sleep(0.01)

    sampler = threading.Thread(target=sample)
    try:
        c.hello()
        c.connect_command()
        out["login"] = c.login(args.fingerprint)["error"]
        reference = c.call(typ, data)
        out["reference_error"] = reference["error"]
        out["reference_size"] = len(reference["data"])
        out["rss_before_kb"] = process_rss_kb(args.pid)
        sampler.start()
        refids = [c.send_request(typ, data)[0] for _ in range(args.count)]
        replies = {}
        errors = {}

        def read_all():
            open_ids = set(refids)
            chunks = {i: bytearray() for i in refids}
            while open_ids:
                p = c.read_packet(timeout=120)
                if p.refid not in open_ids:
                    continue
                if p.error:
                    errors[p.refid] = p.error
                    open_ids.discard(p.refid)
                    continue
                chunks[p.refid] += p.data
                if p.status & LAST:
                    replies[p.refid] = bytes(chunks.pop(p.refid))
                    open_ids.discard(p.refid)

        reader = threading.Thread(target=read_all)
        if args.wait == 0:
            reader.start()
        # The other peer, while the burst is held or read.
        time.sleep(0.5)
        other = Connection(args.port, encrypt=args.encrypt, compress=args.compress)
        try:
            other.hello()
            other.connect_command()
            other.login(args.fingerprint)
            start = time.monotonic()
            r = other.test_connection(b"x" * 64)
            out["other_seconds"] = time.monotonic() - start
            out["other_error"] = r["error"]
        finally:
            other.close()
        if args.wait > 0:
            time.sleep(max(0.0, args.wait - 0.5))
            out["rss_held_kb"] = process_rss_kb(args.pid)
            reader.start()
        reader.join()
        out["replies"] = len(replies)
        out["errors"] = sorted(set(errors.values()))
        out["mismatches"] = sum(1 for v in replies.values() if v != reference["data"])
    finally:
        samples["stop"] = True
        if sampler.is_alive():
            sampler.join()
        out["rss_peak_kb"] = samples["peak"]
        c.close()
    return out


def sc_admission(args):
    """Many logged-in connections posting at once: each of --connections posts --count copies of a
    large DNS command; the last --unread of them never read a reply, the others read and compare
    every reply with the reference (the command run alone first). Once the first reply has come, a
    further connection runs a 64-byte TestConnection and a small DNS command, each timed and the
    small one compared with its own reference. The daemon's resident memory (--pid) is sampled
    throughout; past --limit-kb every connection is closed at once (the bound is broken, and the
    machine is spared the rest). --steps is {"large": [name, {fields}], "small": [...]}."""
    import qv_dns_forms
    steps = json.loads(args.steps)
    large = qv_dns_forms.encode_request(*steps["large"])
    small = qv_dns_forms.encode_request(*steps["small"])
    out = {"errors": [], "mismatches": 0, "replies": 0, "over_limit": False}
    samples = {"peak": 0, "stop": False}
    conns = []
    first_reply = threading.Event()
    lock = threading.Lock()

    def logged_in():
        c = Connection(args.port, encrypt=args.encrypt, compress=args.compress, timeout=300)
        conns.append(c)
        c.hello()
        c.connect_command()
        if c.login(args.fingerprint)["error"] != 0:
            raise RuntimeError("login refused")
        return c

    def sample():
        while not samples["stop"]:
            rss = process_rss_kb(args.pid)
            samples["peak"] = max(samples["peak"], rss)
            if args.limit_kb and rss > args.limit_kb and not out["over_limit"]:
                out["over_limit"] = True
                for c in list(conns):
                    try:
                        c.sock.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass
            time.sleep(0.01)

    def call(c, request):
        return c.read_reply(c.send_request(*request)[0], timeout=300)

    sampler = threading.Thread(target=sample)
    try:
        main = logged_in()
        reference = call(main, large)
        start = time.monotonic()
        small_reference = call(main, small)
        out["small_alone_seconds"] = time.monotonic() - start
        out["reference_error"] = reference["error"]
        out["reference_size"] = len(reference["data"])
        out["small_error"] = small_reference["error"]
        out["rss_before_kb"] = process_rss_kb(args.pid)
        sampler.start()
        loaded = [logged_in() for _ in range(args.connections)]
        posted = [[c.send_request(*large)[0] for _ in range(args.count)] for c in loaded]

        def read_all(c, refids):
            open_ids = set(refids)
            chunks = {i: bytearray() for i in refids}
            try:
                while open_ids:
                    p = c.read_packet(timeout=300)
                    if p.refid not in open_ids:
                        continue
                    if p.error:
                        with lock:
                            out["errors"].append(p.error)
                        open_ids.discard(p.refid)
                        continue
                    chunks[p.refid] += p.data
                    if p.status & LAST:
                        with lock:
                            out["replies"] += 1
                            if bytes(chunks.pop(p.refid)) != reference["data"]:
                                out["mismatches"] += 1
                        open_ids.discard(p.refid)
                        first_reply.set()
            except Exception as e:  # closed over the limit, or broken: the count tells
                with lock:
                    out["errors"].append("%s: %s" % (type(e).__name__, e))
            first_reply.set()

        readers = [threading.Thread(target=read_all, args=(c, ids))
                   for c, ids in list(zip(loaded, posted))[:args.connections - args.unread]]
        for r in readers:
            r.start()
        first_reply.wait(600)
        other = logged_in()
        start = time.monotonic()
        r = call(other, (TYPE_TESTCONNECTION, Writer().boolean(True).blob(b"x" * 64).bytes()))
        out["test_seconds"] = time.monotonic() - start
        out["test_error"] = r["error"]
        start = time.monotonic()
        r = call(other, small)
        out["small_seconds"] = time.monotonic() - start
        out["small_mismatch"] = r["error"] != 0 or r["data"] != small_reference["data"]
        out["readers_busy"] = sum(1 for t in readers if t.is_alive())
        for t in readers:
            t.join()
    finally:
        samples["stop"] = True
        if sampler.is_alive():
            sampler.join()
        out["rss_peak_kb"] = samples["peak"]
        for c in conns:
            c.close()
    return out


def sc_rounds(args):
    """--rounds rounds of --connections logged-in connections, each running --count mixed commands
    with up to eight in flight: the DNS commands of --steps ({"zones": [[name, {fields}], ...],
    "sleeping": [...], "missing": [...]}, each list chosen from at random), a command on a sleeping
    zone cancelled soon after it was posted, and echoes of 0 to 70 kB. After each round the
    connections close, and once the daemon's resident memory (--pid) has settled it is taken as that
    round's idle figure, with the daemon's child processes then. Prints the figures in KiB, the one
    before the first round first; each round's seconds without the settling, and the milliseconds
    from post to reply of the zone commands and of the echoes (median and 95th percentile)."""
    import qv_dns_forms
    steps = json.loads(args.steps)
    kinds = {k: [qv_dns_forms.encode_request(*s) for s in steps[k]] for k in ("zones", "sleeping", "missing")}
    out = {"idle_kb": [], "children": [], "errors": [], "answered": 0, "cancelled": 0, "round_seconds": []}
    latencies = {"zones": [], "echoes": []}
    lock = threading.Lock()

    def settled():
        last = process_rss_kb(args.pid)
        for _ in range(60):
            time.sleep(0.5)
            now = process_rss_kb(args.pid)
            if abs(now - last) < 1024:
                return now
            last = now
        return last

    def worker(index, rnd_seed):
        rnd = random.Random(rnd_seed)
        c = Connection(args.port, encrypt=args.encrypt, compress=args.compress, timeout=120)
        try:
            c.hello()
            c.connect_command()
            c.login(args.fingerprint)
            in_flight = {}
            sent = 0
            while sent < args.count or in_flight:
                while sent < args.count and len(in_flight) < 8:
                    r = rnd.random()
                    if r < 0.45:
                        refid, _ = c.send_request(*rnd.choice(kinds["zones"]))
                    elif r < 0.55:
                        refid, _ = c.send_request(*rnd.choice(kinds["sleeping"]))
                        c.send_packet(refid, 0x401a, REQUEST | CANCEL | LAST)
                    elif r < 0.65:
                        refid, _ = c.send_request(*rnd.choice(kinds["missing"]))
                    else:
                        payload = os.urandom(rnd.randint(0, 70000))
                        refid, _ = c.send_request(TYPE_TESTCONNECTION, Writer().boolean(True).blob(payload).bytes())
                    in_flight[refid] = (r, time.monotonic())
                    sent += 1
                p = c.read_packet(timeout=120)
                if p.refid in in_flight and (p.status & LAST or p.error or p.status & CANCEL):
                    kind, posted = in_flight.pop(p.refid)
                    with lock:
                        if kind < 0.45 or kind >= 0.65:
                            latencies["zones" if kind < 0.45 else "echoes"].append(time.monotonic() - posted)
                        if p.status & CANCEL:
                            out["cancelled"] += 1
                        else:
                            out["answered"] += 1
                        if p.error and 0.55 <= kind < 0.65:
                            pass  # a missing zone answers with an error
                        elif p.error and not (0.45 <= kind < 0.55) and len(out["errors"]) < 5:
                            out["errors"].append(p.error)
        except Exception as e:
            with lock:
                out["errors"].append("%s: %s" % (type(e).__name__, e))
        finally:
            c.close()

    out["idle_kb"].append(settled())
    out["children"].append(settled_children(args.pid))
    for rnd_index in range(args.rounds):
        threads = [threading.Thread(target=worker, args=(i, args.seed * 1000003 + rnd_index * 1009 + i))
                   for i in range(args.connections)]
        began = time.monotonic()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        out["round_seconds"].append(round(time.monotonic() - began, 2))
        out["idle_kb"].append(settled())
        out["children"].append(settled_children(args.pid))
    for kind, seconds in latencies.items():
        seconds.sort()
        if seconds:
            out[kind + "_ms"] = [round(seconds[len(seconds) // 2] * 1000, 1),
                                 round(seconds[len(seconds) * 95 // 100] * 1000, 1)]
    return out


def sc_stress(args):
    """Everything that once raced in the daemon, at once, for the given seconds: --count logged-in
    connections from 127.0.0.2 that pipeline short TestConnection commands (threaded, so their
    threads are reused), cancel some, and send mutated frames (bit flips, truncations, changed
    types, lengths and error codes, chunks and cancels for commands in flight), reconnecting when
    a mutation ends the connection; beside them, from 127.0.0.1 and 127.0.0.3, Logins with a
    wrong fingerprint (so that the failed-Login delay is active, some closed while they wait) and
    connections that never log in, more than the budget before Login holds. A reply to a command that no mutation
    touched must be its exact echo. The central server claims the daemon before all that. The
    workers end after --rounds rounds in all, the others with the time."""
    deadline = time.monotonic() + args.wait
    lock = threading.Lock()
    totals = {"logins": 0, "rounds": 0, "echoed": 0, "cancels": 0, "mutated": 0, "broken": 0,
              "mismatches": [], "unexpected_closes": 0, "failed_logins": 0, "delayed_logins": 0,
              "cut_logins": 0, "abandoned_logins": 0, "squatters": 0, "evicted": 0, "errors": []}

    def add(key, n=1):
        with lock:
            totals[key] += n

    def note(key, text):
        with lock:
            if len(totals[key]) < 5:
                totals[key].append(text)

    def flip(rnd, data):
        if not data:
            return bytes([rnd.randrange(256)])
        b = bytearray(data)
        for _ in range(rnd.randint(1, 4)):
            b[rnd.randrange(len(b))] ^= 1 << rnd.randrange(8)
        return bytes(b)

    def mutate(rnd, data):
        choice = rnd.random()
        if choice < 0.4:
            return flip(rnd, data)
        if choice < 0.7:
            return data[:rnd.randrange(len(data) + 1)]
        return data + os.urandom(rnd.randint(1, 64))

    types = [TYPE_TESTCONNECTION, TYPE_TESTCONNECTION, TYPE_CONNECT, TYPE_METADATA, TYPE_KEEPALIVE, 999,
             0x39, 0x4011, 0x4017]

    def echo_request(rnd):
        payload = os.urandom(rnd.choice([0, 1, 100, 3000, 12000, 29000]))
        return Writer().boolean(True).blob(payload).bytes(), struct.pack(">I", len(payload)) + payload

    def round_trip(c, rnd, uncertain):
        """One round on a logged-in connection; False when it ended the connection."""
        expected = {}
        for _ in range(rnd.randint(2, 8)):
            data, echo = echo_request(rnd)
            refid = c.new_refid()
            c.send_packet(refid, TYPE_TESTCONNECTION, REQUEST | NEW | LAST, data)
            expected[refid] = echo
            r = rnd.random()
            if r < 0.2:
                c.send_packet(refid, TYPE_TESTCONNECTION, REQUEST | CANCEL | LAST)
                uncertain.add(refid)
                add("cancels")
            elif r < 0.3:
                # Another chunk for a command that has had its last one and may be executing.
                c.send_packet(refid, TYPE_TESTCONNECTION, REQUEST | rnd.choice([0, LAST, NEW | LAST]),
                              mutate(rnd, data))
                uncertain.add(refid)
                add("mutated")
            elif r < 0.4:
                c.send_packet(refid, TYPE_TESTCONNECTION, REQUEST | LAST, b"", error=rnd.randint(1, 65535))
                uncertain.add(refid)
                add("mutated")
        closing = False
        kind = rnd.random()
        if kind < 0.08:
            # A frame that cannot be read: its length word short (the trailer is not where it says),
            # past any frame, or its lead byte wrong.
            data, _ = echo_request(rnd)
            payload = header(c.new_refid(), TYPE_TESTCONNECTION, REQUEST | NEW | LAST) + data
            form = rnd.randrange(3)
            if form == 0:
                cut = next(k for k in range(1, len(payload)) if payload[len(payload) - k] != ord(">"))
                c.send_raw(b"<" + struct.pack(">I", len(payload) - cut) + payload + b">")
            elif form == 1:
                c.send_raw(b"<" + struct.pack(">I", 0x7FFFFFF0) + payload + b">")
            else:
                c.send_raw(b"[" + struct.pack(">I", len(payload)) + payload + b">")
            closing = True
        elif kind < 0.12:
            c.send_packet(0, TYPE_ERROR, REQUEST, b"", error=rnd.randint(1, 65535))
            closing = True
        elif kind < 0.7:
            data, _ = echo_request(rnd)
            refid = c.new_refid()
            status = rnd.choice([REQUEST | NEW | LAST, REQUEST | NEW, REQUEST | LAST, NEW | LAST,
                                 REQUEST | NEW | CANCEL | LAST])
            c.send_packet(refid, rnd.choice(types), status, mutate(rnd, data))
            uncertain.add(refid)
            add("mutated")
        if closing:
            add("broken")
            add("mutated")
        pending = {r for r in expected if r not in uncertain}
        replies = {r: bytearray() for r in pending}
        end = time.monotonic() + 60
        try:
            while pending or closing:
                p = c.read_packet(timeout=max(0.05, end - time.monotonic()))
                if p.type == TYPE_ERROR:
                    raise Closed("error report %d" % p.error)
                if p.refid not in pending:
                    continue
                if p.error:
                    note("mismatches", "refid %d answered %d" % (p.refid, p.error))
                    pending.discard(p.refid)
                    continue
                replies[p.refid] += p.data
                if p.status & LAST:
                    pending.discard(p.refid)
                    if bytes(replies[p.refid]) == expected[p.refid]:
                        add("echoed")
                    else:
                        note("mismatches", "refid %d: %d bytes, %d expected" %
                             (p.refid, len(replies[p.refid]), len(expected[p.refid])))
        except (Closed, ConnectionResetError, BrokenPipeError):
            if not closing:
                add("unexpected_closes")
            return False
        except (socket.timeout, TimeoutError):
            note("mismatches", "no reply for %d command(s)" % len(pending))
            return False
        add("rounds")
        return True

    def worker(index):
        rnd = random.Random(args.seed * 1000 + index)
        while time.monotonic() < deadline and totals["rounds"] < args.rounds:
            c = None
            try:
                c = Connection(args.port, source="127.0.0.2", timeout=10.0)
                c.hello()
                c.connect_command()
                if c.login(args.fingerprint)["error"]:
                    continue
                add("logins")
                uncertain = set()
                while time.monotonic() < deadline and totals["rounds"] < args.rounds and \
                        round_trip(c, rnd, uncertain):
                    pass
            except (Closed, ProtocolError, OSError):
                # Closed before its Login by the budget: once more.
                time.sleep(0.01)
            except Exception as e:  # noqa: BLE001 - reported to the test
                note("errors", "%s: %s" % (type(e).__name__, e))
                time.sleep(0.05)
            finally:
                if c:
                    c.close()

    def failer(index):
        rnd = random.Random(args.seed * 2000 + index)
        # The first guesses from an address of its own, whose few connections the budget leaves
        # alone, so that its delayed answers arrive; the others beside the squatters, where the
        # budget closes a Login waiting out its delay first.
        source = "127.0.0.3" if index == 0 else None
        while time.monotonic() < deadline:
            c = None
            try:
                c = Connection(args.port, timeout=10.0, source=source)
                c.hello()
                c.connect_command()
                w = Writer().text("admin").text("").text("intruder-%d" % index).u32(0).u32(0)
                start = time.monotonic()
                refid, _ = c.send_request(TYPE_LOGIN, w.bytes())
                if rnd.random() < 0.3:
                    # Gone while its Login may still be waiting out the delay.
                    time.sleep(rnd.uniform(0, 0.2))
                    add("abandoned_logins")
                    continue
                r = c.read_reply(refid, timeout=60)
                if r["error"] == 1035:
                    add("failed_logins")
                    if time.monotonic() - start >= args.delay * 0.9:
                        add("delayed_logins")
                else:
                    add("cut_logins")
            except (Closed, ProtocolError, ConnectionResetError, BrokenPipeError):
                add("cut_logins")
                time.sleep(0.05)
            except Exception as e:  # noqa: BLE001 - reported to the test
                note("errors", "%s: %s" % (type(e).__name__, e))
                time.sleep(0.05)
            finally:
                if c:
                    c.close()

    def squatter(index):
        held = []
        while time.monotonic() < deadline:
            try:
                c = Connection(args.port, encrypt=False, compress=False, timeout=10.0)
                c.hello()
                c.connect_command()
                held.append(c)
                add("squatters")
            except (Closed, ProtocolError, ConnectionResetError, BrokenPipeError):
                add("evicted")
            except Exception as e:  # noqa: BLE001 - reported to the test
                note("errors", "%s: %s" % (type(e).__name__, e))
            for c in list(held):
                readable, _, _ = select.select([c.sock], [], [], 0)
                if readable:
                    try:
                        gone = not c.sock.recv(65536)
                    except OSError:
                        gone = True
                    if gone:
                        add("evicted")
                        held.remove(c)
                        c.close()
            while len(held) > 4:
                held.pop(0).close()
            time.sleep(0.1)
        for c in held:
            c.close()

    # The central server claims the daemon first: a wrong fingerprint would claim it otherwise.
    first = Connection(args.port, source="127.0.0.2")
    try:
        first.hello()
        first.connect_command()
        totals["claim"] = first.login(args.fingerprint)["error"]
    finally:
        first.close()
    threads = [threading.Thread(target=worker, args=(i,)) for i in range(args.count)]
    threads += [threading.Thread(target=failer, args=(i,)) for i in range(3)]
    threads += [threading.Thread(target=squatter, args=(0,))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return totals


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("scenario")
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--no-encrypt", dest="encrypt", action="store_false")
    ap.add_argument("--no-compress", dest="compress", action="store_false")
    ap.add_argument("--magic")
    ap.add_argument("--second-length", type=int)
    ap.add_argument("--secret-length", type=int, default=64)
    ap.add_argument("--echo", default="")
    ap.add_argument("--wait", type=float, default=1.0)
    ap.add_argument("--steps", default="[]")
    ap.add_argument("--no-login", action="store_true")
    ap.add_argument("--close-abruptly", action="store_true")
    ap.add_argument("--size", type=int, default=70000)
    ap.add_argument("--fingerprints", default="fp-a,fp-b")
    ap.add_argument("--count", type=int, default=2)
    ap.add_argument("--type", type=int, default=TYPE_TESTCONNECTION)
    ap.add_argument("--gate-type", type=int, default=0)
    ap.add_argument("--login", action="store_true")
    ap.add_argument("--source")
    ap.add_argument("--sources", default="")
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--threads", type=int, default=16)
    ap.add_argument("--burst", type=int, default=1)
    ap.add_argument("--guess", default="fp-guess")
    ap.add_argument("--pid", type=int, default=0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--rounds", type=int, default=1000000)
    ap.add_argument("--delay", type=float, default=0.1)
    ap.add_argument("--connections", type=int, default=8)
    ap.add_argument("--unread", type=int, default=0)
    ap.add_argument("--limit-kb", type=int, default=0)
    login_args(ap)
    args = ap.parse_args()
    if args.steps.startswith("@"):  # long step lists come in a file (argument lengths are bounded)
        with open(args.steps[1:], encoding="utf-8") as f:
            args.steps = f.read()
    scenarios = {"hello": sc_hello, "session": sc_session, "chunks": sc_chunks, "raw": sc_raw,
                 "logins": sc_logins, "many": sc_many, "held": sc_held, "stream": sc_stream,
                 "hostile": sc_hostile, "dns": sc_dns, "squatters": sc_squatters, "attempts": sc_attempts,
                 "flood": sc_flood, "burst": sc_burst, "guesses": sc_guesses,
                 "progress": sc_progress, "spread": sc_spread, "replies": sc_replies,
                 "admission": sc_admission, "rounds": sc_rounds,
                 "stress": sc_stress}
    try:
        result = scenarios[args.scenario](args)
    except Exception as e:  # the test sees what went wrong instead of a bare exit code
        result = {"exception": "%s: %s" % (type(e).__name__, e)}
    print(json.dumps(result, default=lambda o: o.hex() if isinstance(o, bytes) else str(o)))


if __name__ == "__main__":
    main()
