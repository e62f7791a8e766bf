#!/usr/bin/python3
"""A DNS server stand-in for the replies a real name server cannot be made to send, and the
oracle that normalises record texts with dnspython.

  dns_standin.py serve KEYNAME ALGORITHM SECRET_B64
      Listens on 127.0.0.1 (UDP and TCP, one port), prints the port on the first line of stdout
      and answers by scenario: the first label of the question name picks it. Runs until killed.
      Each UPDATE message received over TCP prints "update ZONE" on stdout.
  dns_standin.py wire
      Each stdin line "owner ttl type rdata..." becomes one reply message holding that record in
      its answer section; prints the message in hex, one line each.
  dns_standin.py compare-axfr OURS DIG ORIGIN
      Compares two record lists (ours, and dig's output) as sets of parsed records.
  dns_standin.py compare-ixfr OURS DIG ORIGIN
      Compares our change list ("create|delete owner ttl type rdata" lines) with the change list
      that dig's IXFR output gives under RFC 1995.
"""

import base64
import hashlib
import hmac
import os
import socket
import socketserver
import struct
import sys
import threading
import time

import dns.message
import dns.name
import dns.rdata
import dns.rdataclass
import dns.rdatatype
import dns.tsig
import dns.tsigkeyring

# ---- Wire building ----------------------------------------------------------------------------

QR = 0x8000
AA = 0x0400
TC = 0x0200
AD = 0x0020


def wname(text):
    return dns.name.from_text(text).to_wire()


def header(qid, flags, qd, an, ns, ar):
    return struct.pack("!HHHHHH", qid, flags, qd, an, ns, ar)


def question(qname_wire, qtype, qclass=1):
    return qname_wire + struct.pack("!HH", qtype, qclass)


def rr(owner_wire, rtype, rdata, ttl=3600, rclass=1, rdlength=None):
    if rdlength is None:
        rdlength = len(rdata)
    return owner_wire + struct.pack("!HHIH", rtype, rclass, ttl, rdlength) + rdata


def soa(zone, serial):
    rdata = wname("ns." + zone) + wname("hostmaster." + zone) + struct.pack("!IIIII", serial, 3600, 600, 86400, 300)
    return rr(wname(zone), 6, rdata)


def a(owner, address):
    return rr(wname(owner), 1, socket.inet_aton(address))


class Message:
    def __init__(self, qid, qname_wire, qtype, flags=QR | AA, with_question=True):
        self.qid = qid
        self.flags = flags
        self.q = question(qname_wire, qtype) if with_question else b""
        self.sections = [[], [], []]

    def add(self, section, record):
        self.sections[section].append(record)
        return self

    def wire(self):
        return (header(self.qid, self.flags, 1 if self.q else 0, len(self.sections[0]), len(self.sections[1]),
                       len(self.sections[2])) + self.q + b"".join(b"".join(s) for s in self.sections))


# ---- TSIG signing of replies (RFC 8945), done by hand so that every part can be bent -------------

HASHES = {"hmac-md5": hashlib.md5, "hmac-sha1": hashlib.sha1, "hmac-sha256": hashlib.sha256,
          "hmac-sha384": hashlib.sha384, "hmac-sha512": hashlib.sha512}


def algorithm_wire(algorithm):
    return wname("hmac-md5.sig-alg.reg.int." if algorithm == "hmac-md5" else algorithm + ".")


class Signer:
    def __init__(self, key_name, algorithm, secret, request_mac):
        self.key_wire = wname(key_name.lower())
        self.algorithm = algorithm
        self.alg_wire = algorithm_wire(algorithm)
        self.secret = secret
        self.prior = request_mac
        self.first = True
        self.pending = b""

    def unsigned(self, wire):
        self.pending += wire
        return wire

    def sign(self, wire, orig_id, error=0, other=b"", now=None, bad_mac=False):
        now = int(time.time()) if now is None else now
        timers = struct.pack("!HIH", 0, now, 300)
        if self.first:
            variables = (self.key_wire + struct.pack("!HI", 255, 0) + self.alg_wire + timers +
                         struct.pack("!HH", error, len(other)) + other)
        else:
            variables = timers
        data = struct.pack("!H", len(self.prior)) + self.prior + self.pending + wire + variables
        mac = hmac.new(self.secret, data, HASHES[self.algorithm]).digest() if error in (0, 18) else b""
        if bad_mac:
            mac = bytes(len(mac))
        self.prior, self.first, self.pending = mac, False, b""
        rdata = self.alg_wire + timers + struct.pack("!H", len(mac)) + mac + struct.pack("!HHH", orig_id, error,
                                                                                       len(other)) + other
        record = rr(self.key_wire, 250, rdata, ttl=0, rclass=255)
        arcount = struct.unpack("!H", wire[10:12])[0] + 1
        return wire[:10] + struct.pack("!H", arcount) + wire[12:] + record


# ---- Scenarios --------------------------------------------------------------------------------


class Query:
    """Our query, read by hand (it may carry a signature dnspython would refuse to parse), and
    its signature checked by dnspython when the stand-in has the key."""

    def __init__(self, wire, key):
        self.wire = wire
        self.qid = struct.unpack("!H", wire[:2])[0]
        self.opcode = (struct.unpack("!H", wire[2:4])[0] >> 11) & 0xF
        pos, labels = 12, []
        while wire[pos]:
            length = wire[pos]
            labels.append(wire[pos + 1:pos + 1 + length])
            pos += 1 + length
        pos += 1
        self.qtype = struct.unpack("!H", wire[pos:pos + 2])[0]
        pos += 4
        self.qname = dns.name.Name(labels + [b""])
        self.qname_wire = self.qname.to_wire()
        self.label = labels[0].decode().lower() if labels else ""
        self.zone = self.qname.to_text()
        self.serial = None
        if struct.unpack("!H", wire[8:10])[0]:
            pos += 2 + 2 + 2 + 4 + 2 + 1 + 1
            self.serial = struct.unpack("!I", wire[pos:pos + 4])[0]
        self.mac = b""
        self.sig_ok = None
        if key is not None:
            try:
                msg = dns.message.from_wire(wire, keyring=key[0])
                self.sig_ok = msg.had_tsig
                self.mac = msg.mac or b""
            except Exception as e:
                print("query signature:", repr(e), file=sys.stderr, flush=True)
                self.sig_ok = False


def records(zone, count):
    return [a("h%d.%s" % (i, zone), "192.0.2.%d" % (i % 250 + 1)) for i in range(count)]


def ixfr_stream(zone):
    """SOA3, then two difference sequences 1->2 and 2->3, then SOA3."""
    return [soa(zone, 3),
            soa(zone, 1), a("old1." + zone, "192.0.2.1"),
            soa(zone, 2), a("new2." + zone, "192.0.2.2"),
            soa(zone, 2), a("new2." + zone, "192.0.2.2"),
            soa(zone, 3), a("new3." + zone, "192.0.2.3"), a("new4." + zone, "192.0.2.4"),
            soa(zone, 3)]


def split(stream, cuts):
    parts, start = [], 0
    for cut in cuts + [len(stream)]:
        parts.append(stream[start:cut])
        start = cut
    return parts


def stream_messages(q, parts, signer=None, flags=QR | AA, unsigned=()):
    out = []
    for i, part in enumerate(parts):
        m = Message(q.qid, q.qname_wire, q.qtype, flags=flags, with_question=(i == 0))
        for r in part:
            m.add(0, r)
        wire = m.wire()
        if signer is not None and i not in unsigned:
            wire = signer.sign(wire, q.qid)
        elif signer is not None:
            wire = signer.unsigned(wire)
        out.append(wire)
    return out


def tcp_replies(q, key):
    """The messages (wire) sent back over TCP; None to close without an answer."""
    zone = q.zone
    label = q.label
    rcodes = {"formerr": 1, "servfail": 2, "nxdomain": 3, "notimp": 4, "refused": 5, "notauth": 9, "rcode6": 6}
    if label in rcodes:
        return [Message(q.qid, q.qname_wire, q.qtype, flags=QR | rcodes[label]).wire()]
    if label == "single":
        return stream_messages(q, [[soa(zone, 1)] + records(zone, 3) + [soa(zone, 1)]])
    if label == "split2":
        return stream_messages(q, [[soa(zone, 1)] + records(zone, 300), [soa(zone, 1)]])
    if label == "axfrad":
        return stream_messages(q, [[soa(zone, 1)] + records(zone, 2) + [soa(zone, 1)]], flags=QR | AA | AD)
    if label == "badrdlength":
        bad = rr(wname("bad." + zone), 1, b"\xc0\x00\x02\x01\x00", rdlength=5)
        return stream_messages(q, [[soa(zone, 1), bad, soa(zone, 1)]])
    if label in ("ptrloop", "ptrforward", "ptrself", "label100", "longname"):
        m = Message(q.qid, q.qname_wire, q.qtype).wire()
        base = len(m)
        if label == "ptrloop":
            # A label, then a pointer back to that label: the name would never end.
            owner = b"\x01x" + struct.pack("!H", 0xC000 | base)
        elif label == "ptrforward":
            owner = struct.pack("!H", 0xC000 | (base + 40))
        elif label == "ptrself":
            owner = struct.pack("!H", 0xC000 | base)
        elif label == "label100":
            owner = bytes([100]) + b"x" * 100 + b"\x00"
        else:
            owner = (bytes([63]) + b"y" * 63) * 5 + b"\x00"
        body = owner + struct.pack("!HHIH", 1, 1, 60, 4) + socket.inet_aton("192.0.2.9")
        wire = header(q.qid, QR | AA, 1, 1, 0, 0) + m[12:] + body
        return [wire]
    if label == "wrongidtcp":
        return [Message(q.qid ^ 0x5555, q.qname_wire, q.qtype).add(0, soa(zone, 1)).wire()]
    if label == "delegation":
        m = Message(q.qid, q.qname_wire, q.qtype)
        m.add(1, rr(wname(zone), 2, wname("ns.elsewhere.example.")))
        return [m.wire()]
    if label == "empty":
        return [Message(q.qid, q.qname_wire, q.qtype).wire()]
    if label == "lenmismatch":
        return [stream_messages(q, [[soa(zone, 1), soa(zone, 1)]])[0] + b"\x00\x00"]
    if label == "silent":
        return None
    if label.startswith("ixfr"):
        stream = ixfr_stream(zone)
        if label == "ixfr-uptodate":
            return stream_messages(q, [[soa(zone, q.serial or 0)]])
        if label == "ixfr-other":
            return stream_messages(q, [[soa(zone, 5)]])
        if label == "ixfr-full":
            return stream_messages(q, [[soa(zone, 3), a("x." + zone, "192.0.2.7"), a("y." + zone, "192.0.2.8"),
                                        soa(zone, 3)]])
        if label == "ixfr-two":
            return stream_messages(q, [stream])
        if label == "ixfr-split":
            # Cut after the first SOA, and right after the new SOA that opens the last additions.
            return stream_messages(q, split(stream, [1, 8]))
        if label == "ixfr-tsig" and key is not None:
            signer = Signer(key[1], key[2], key[3], q.mac)
            return stream_messages(q, split(stream, [1, 5, 8]), signer, unsigned=(1, 2))
    if label == "notake" and q.opcode == 5:
        # Takes every update and goes on serving the SOA it had.
        return [Message(q.qid, q.qname_wire, q.qtype, flags=QR | (5 << 11)).wire()]
    if label.startswith("tsig") and key is not None:
        if not q.sig_ok:
            return [Message(q.qid, q.qname_wire, q.qtype, flags=QR | 5).wire()]
        signer = Signer(key[1], key[2], key[3], q.mac)
        parts = [[soa(zone, 1)] + records(zone, 50), records(zone, 20), [soa(zone, 1)]]
        if label == "tsig-multi":
            return stream_messages(q, parts, signer, unsigned=(1,))
        if label == "tsig-unsignedfinal":
            return stream_messages(q, parts, signer, unsigned=(1, 2))
        if label == "tsig-wrongmac":
            m = Message(q.qid, q.qname_wire, q.qtype).add(0, soa(zone, 1)).add(0, soa(zone, 1)).wire()
            return [signer.sign(m, q.qid, bad_mac=True)]
        errors = {"tsig-badsig": 16, "tsig-badkey": 17, "tsig-badtime": 18}
        if label in errors:
            m = Message(q.qid, q.qname_wire, q.qtype, flags=QR | 9).wire()
            other = struct.pack("!HI", 0, int(time.time())) if errors[label] == 18 else b""
            return [signer.sign(m, q.qid, error=errors[label], other=other)]
    return [Message(q.qid, q.qname_wire, q.qtype, flags=QR | 5).wire()]


def udp_replies(q, key):
    zone = q.zone
    label = q.label
    if label == "silent":
        return []
    if label == "tc":
        return [Message(q.qid, q.qname_wire, q.qtype, flags=QR | AA | TC).wire()]
    if label == "udpad":
        return [Message(q.qid, q.qname_wire, q.qtype, flags=QR | AA | AD).add(0, soa(zone, 1)).wire()]
    if label == "wrongid":
        other = Message(q.qid ^ 0x1111, q.qname_wire, q.qtype).add(0, soa(zone, 7)).wire()
        wrong_q = Message(q.qid, wname("other.example."), q.qtype).add(0, soa(zone, 8)).wire()
        right = Message(q.qid, q.qname_wire, q.qtype).add(0, soa(zone, 9)).wire()
        return [other, wrong_q, right]
    if label == "tsig-soa" and key is not None and q.sig_ok:
        signer = Signer(key[1], key[2], key[3], q.mac)
        return [signer.sign(Message(q.qid, q.qname_wire, q.qtype).add(0, soa(zone, 4)).wire(), q.qid)]
    if label == "refused":
        return [Message(q.qid, q.qname_wire, q.qtype, flags=QR | 5).wire()]
    if label == "empty":
        return [Message(q.qid, q.qname_wire, q.qtype, flags=QR | AA).wire()]
    return [Message(q.qid, q.qname_wire, q.qtype).add(0, soa(zone, 1)).wire()]


def serve(key):
    sock_tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock_tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock_udp = None
    # DNS_STANDIN_PORT: a fixed port (53 in a private network namespace) instead of a free one.
    wanted = int(os.environ.get("DNS_STANDIN_PORT", "0"))
    for _ in range(50):
        sock_tcp.bind(("127.0.0.1", wanted))
        port = sock_tcp.getsockname()[1]
        sock_udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            sock_udp.bind(("127.0.0.1", port))
            break
        except OSError:
            sock_udp.close()
            sock_tcp.close()
            sock_tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock_tcp.listen(16)
    print(port, flush=True)

    def read_exact(conn, count):
        data = b""
        while len(data) < count:
            chunk = conn.recv(count - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data

    def tcp_client(conn):
        try:
            length = struct.unpack("!H", read_exact(conn, 2))[0]
            q = Query(read_exact(conn, length), key)
            if q.opcode == 5:
                # Every update that arrives, counted by the tests on stdout.
                print("update", q.zone, flush=True)
            replies = tcp_replies(q, key)
            if replies is None:
                time.sleep(5)
                return
            for wire in replies:
                conn.sendall(struct.pack("!H", len(wire)) + wire)
            time.sleep(0.2)
        except Exception as e:  # a stand-in keeps serving whatever one client did
            print("tcp:", repr(e), file=sys.stderr, flush=True)
        finally:
            conn.close()

    def tcp_loop():
        while True:
            conn, _ = sock_tcp.accept()
            threading.Thread(target=tcp_client, args=(conn,), daemon=True).start()

    def udp_loop():
        while True:
            data, peer = sock_udp.recvfrom(65535)
            try:
                q = Query(data, key)
                for wire in udp_replies(q, key):
                    sock_udp.sendto(wire, peer)
                    time.sleep(0.05)
            except Exception as e:
                print("udp:", repr(e), file=sys.stderr, flush=True)

    threading.Thread(target=tcp_loop, daemon=True).start()
    udp_loop()


# ---- Wire messages for decoding tests ---------------------------------------------------------


def wire_mode():
    for line in sys.stdin:
        line = line.rstrip("\n")
        if not line.strip():
            continue
        owner, ttl, rtype, text = line.split(None, 3)
        rd = dns.rdata.from_text("IN", rtype, text, origin=dns.name.root, relativize=False)
        # The question the C++ tests' own replies carry, so that the record starts at 29.
        m = Message(0x1234, wname("example.com."), 6)
        m.add(0, rr(dns.name.from_text(owner).to_wire(), rd.rdtype, rd.to_wire(), ttl=int(ttl)))
        print(m.wire().hex())


# ---- Comparing with dig -----------------------------------------------------------------------


def parse_line(line, origin):
    fields = line.split(None, 4)
    if len(fields) == 4:
        fields.append("")
    owner, ttl, rclass, rtype, text = fields
    name = dns.name.from_text(owner, origin)
    rd = dns.rdata.from_text(rclass, rtype, text, origin=origin, relativize=False)
    return (name.canonicalize().to_text(), int(ttl), rd.rdtype, rd.to_digestable(origin))


def dig_lines(path):
    out = []
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith(";"):
                continue
            out.append(line)
    return out


def our_lines(path):
    with open(path) as f:
        return [line.rstrip("\n") for line in f if line.strip()]


def compare_axfr(ours, dig, origin):
    origin = dns.name.from_text(origin)
    a_set = set(parse_line(l, origin) for l in our_lines(ours))
    b_set = set(parse_line(l, origin) for l in dig_lines(dig))
    missing = b_set - a_set
    extra = a_set - b_set
    for r in sorted(missing, key=repr)[:20]:
        print("missing:", r)
    for r in sorted(extra, key=repr)[:20]:
        print("extra:", r)
    print("ours=%d dig=%d" % (len(a_set), len(b_set)))
    return 0 if not missing and not extra else 1


def compare_ixfr(ours, dig, origin):
    origin = dns.name.from_text(origin)
    mine = []
    for line in our_lines(ours):
        op, rest = line.split(None, 1)
        mine.append((op, parse_line(rest, origin)))
    recs = [parse_line(l, origin) for l in dig_lines(dig)]
    expected = []
    serial = lambda r: struct.unpack("!I", r[3][-20:-16])[0]
    new = serial(recs[0])
    expected.append(("create", recs[0]))
    if len(recs) > 1 and recs[1][2] == 6 and serial(recs[1]) != new:
        state = "start"
        for r in recs[1:]:
            if r[2] == 6:
                if state == "start":
                    expected.append(("delete", r))
                    state = "delete"
                elif state == "delete":
                    state = "add"
                elif serial(r) == new:
                    break
                else:
                    state = "delete"
                continue
            expected.append(("create" if state == "add" else "delete", r))
    else:
        for r in recs[1:-1]:
            expected.append(("create", r))
    if mine != expected:
        for i, (x, y) in enumerate(zip(mine, expected)):
            if x != y:
                print("first difference at", i, x, y)
                break
        print("ours=%d expected=%d" % (len(mine), len(expected)))
        return 1
    print("equal: %d entries" % len(mine))
    return 0


def main():
    mode = sys.argv[1]
    if mode == "serve":
        key = None
        if len(sys.argv) >= 5:
            name, algorithm, secret = sys.argv[2], sys.argv[3], base64.b64decode(sys.argv[4])
            dnspy_alg = {"hmac-md5": dns.tsig.HMAC_MD5, "hmac-sha256": dns.tsig.HMAC_SHA256}.get(algorithm, algorithm)
            keyring = {dns.name.from_text(name): dns.tsig.Key(name, secret, dnspy_alg)}
            key = (keyring, name, algorithm, secret)
        serve(key)
    elif mode == "wire":
        wire_mode()
    elif mode == "compare-axfr":
        sys.exit(compare_axfr(sys.argv[2], sys.argv[3], sys.argv[4]))
    elif mode == "compare-ixfr":
        sys.exit(compare_ixfr(sys.argv[2], sys.argv[3], sys.argv[4]))
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
