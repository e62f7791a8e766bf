#!/usr/bin/python3
"""A loopback stand-in of the central management server in its listening role.

A daemon with reverse connections connects out to the central server, opens with the client
side of the secure hello and Connect, announces itself with AddReverseConnection (type 26) and
then serves the central server's requests over the same connection. This stand-in plays the
other side: the server side of the hello (RSA key, OAEP-SHA1 secret, AES-128-CFB), the Connect
reply, the reply to the announcement, and then, acting as the client on that connection, the
requests a test asks for. Framing, headers and payload forms come from qv_client, the protocol
client of the other tests; only the server side of the hello is this file's own.

Usage: central_standin.py [options]; the first line of output is the port, then one event per
line:
  ACCEPT <address>                a connection arrived on that listening address
  HELLO enc=<0|1> comp=<0|1>      the hello settled
  CONNECT option=<byte>           the client's Connect request
  ANNOUNCE name=<name> protocol=<n> version=<text>
  REFUSED <code>                  the connection was refused with a connection-level error
  RESULT <name> error=<code> text=<text> data=<hex>
  CLOSED <address> reason=<text>
  DONE
Options:
  --listen ADDR        listen on this loopback address (repeatable; default 127.0.0.1); all
                       listeners share one port
  --port N             the port (default: one the kernel picks)
  --connections N      end once this many connections have been served (default 1)
  --lifetime S         end after S seconds whatever happens (default 60)
  --protocol N         protocol number of the Connect reply (default 9504)
  --not-ready ADDR=N   answer the first N Connects on that address with the not-ready flag
  --refuse ADDR=CODE   refuse connections on that address with a connection-level error
  --reject-announce    answer the announcement with error 1035
  --no-compression     decline compression in the hello
  --script WORDS       after the announcement (or after Connect when the client does not
                       announce within 2 s), send these requests as the client, in order:
                       test   TestConnection (type 44) with echo and the 3 bytes "abc"
                       meta   GetMetadata (type 27)
                       type:N a request of type N with an empty payload
                       login  Login (type 1): user "central", fingerprint "standin-fp"
  --then ACTION        after the script: "close" (default) or "hold" (serve the daemon's
                       requests until it closes or the lifetime ends)
  --linger S           before closing, go on answering the daemon for S seconds (default 0)
"""

import argparse
import os
import select
import socket
import struct
import sys
import threading
import time

# The module beside this one; no bytecode is left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import qv_client  # noqa: E402
from cryptography.hazmat.primitives import hashes, serialization  # noqa: E402
from cryptography.hazmat.primitives.asymmetric import padding, rsa  # noqa: E402
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402

IO_LIMIT = 20.0
TYPE_ANNOUNCE = 26
EMIT_LOCK = threading.Lock()


def emit(line):
    with EMIT_LOCK:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def connect_info(protocol, not_ready):
    return (qv_client.Writer().u16(protocol).boolean(False).u8(12).text("standin-os").u8(1).text("25.2.0")
            .boolean(True).u32(141256).boolean(not_ready).text("standin-guid").boolean(False)
            .text("standin-server-guid").bytes())


def error_message(text):
    # Code word 0x0000FFFF, marker 0x0000FFFF, the text, no parameters.
    return qv_client.Writer().u32(0xFFFF).u32(0xFFFF).text(text).u32(0).bytes()


class ServerConnection(qv_client.Connection):
    """qv_client's connection over an accepted socket, with the server side of the hello."""

    def __init__(self, sock, address, key, compression):  # pylint: disable=super-init-not-called
        sock.settimeout(IO_LIMIT)
        self.attach(sock, bytes([1, 0, 1, 1 if compression else 0]))
        self.address = address
        self.key = key

    def server_hello(self):
        magic, options, _ = self.read_hello()
        if magic != qv_client.MAGIC:
            raise qv_client.ProtocolError("wrong magic")
        enc = 1 if options[2] and self.offer[2] else 0
        comp = 1 if options[3] and self.offer[3] else 0
        self.options = bytes([1, 0, enc, comp])
        public_text = b""
        if enc:
            der = self.key.public_key().public_bytes(serialization.Encoding.DER,
                                                     serialization.PublicFormat.SubjectPublicKeyInfo)
            public_text = der.hex().upper().encode("ascii")
        self.sock.sendall(magic + self.options + struct.pack(">H", len(public_text)) + public_text)
        if enc:
            magic, _, length = self.read_hello()
            if magic != qv_client.MAGIC or not 1 <= length <= 2048:
                raise qv_client.ProtocolError("bad second hello")
            secret = self.key.decrypt(self.recv_exact(length),
                                      padding.OAEP(mgf=padding.MGF1(algorithm=hashes.SHA1()),
                                                   algorithm=hashes.SHA1(), label=None))
            if len(secret) != 64:
                raise qv_client.ProtocolError("bad secret")
            aes = Cipher(algorithms.AES(secret[32:48]), modes.CFB(secret[0:16]))
            self.encryptor = aes.encryptor()
            self.decryptor = aes.decryptor()
        emit("HELLO enc=%d comp=%d" % (enc, comp))

    def next_packet(self, timeout):
        """The next packet other than a keep-alive, or None when the time passes."""
        try:
            return self.read_packet(timeout=max(0.01, timeout))
        except (socket.timeout, TimeoutError):
            return None


class Standin:
    def __init__(self, options):
        self.options = options
        self.key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        self.lock = threading.Lock()
        self.not_ready = {}
        for entry in options.not_ready:
            address, count = entry.split("=")
            self.not_ready[address] = int(count)
        self.refuse = {}
        for entry in options.refuse:
            address, code = entry.split("=")
            self.refuse[address] = int(code)
        self.deadline = time.monotonic() + options.lifetime
        self.finished = 0

    def listen(self):
        addresses = self.options.listen or ["127.0.0.1"]
        for _ in range(20):
            port = self.options.port
            listeners = []
            try:
                for address in addresses:
                    family = socket.AF_INET6 if ":" in address else socket.AF_INET
                    sock = socket.socket(family, socket.SOCK_STREAM)
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                    listeners.append((address, sock))
                    sock.bind((address, port))
                    sock.listen(8)
                    port = sock.getsockname()[1]
                return port, listeners
            except OSError:
                for _, sock in listeners:
                    sock.close()
                if self.options.port:
                    raise
        raise OSError("no port free on every listening address")

    def answer(self, conn, packet):
        """Answers one request of the daemon; True for its announcement."""
        if not packet.status & qv_client.REQUEST or packet.status & qv_client.CANCEL:
            return False
        if packet.type == qv_client.TYPE_CONNECT:
            emit("CONNECT option=%d" % (packet.data[0] if packet.data else 0))
            with self.lock:
                waiting = self.not_ready.get(conn.address, 0)
                if waiting > 0:
                    self.not_ready[conn.address] = waiting - 1
            conn.send_packet(packet.refid, packet.type, qv_client.LAST,
                             connect_info(self.options.protocol, waiting > 0))
            return False
        if packet.type == TYPE_ANNOUNCE:
            r = qv_client.Reader(packet.data)
            name = r.text()
            protocol = r.u16()
            r.boolean(), r.u8(), r.text(), r.u8()
            version = r.text()
            emit("ANNOUNCE name=%s protocol=%d version=%s" % (name, protocol, version))
            if self.options.reject_announce:
                conn.send_packet(packet.refid, packet.type, qv_client.LAST,
                                 error_message("Announcement refused by the stand-in."), error=1035)
            else:
                conn.send_packet(packet.refid, packet.type, qv_client.LAST)
            return True
        conn.send_packet(packet.refid, packet.type, qv_client.LAST,
                         error_message("Request of type \"%d\" is not supported." % packet.type), error=771)
        return False

    def call(self, conn, typ, data):
        """One request as the client. read_reply keeps the packets of other objects aside; the
        daemon's own requests among them are answered afterwards."""
        refid, _ = conn.send_request(typ, data)
        reply = conn.read_reply(refid, timeout=IO_LIMIT)
        for packet in [p for p in conn.pending if p.status & qv_client.REQUEST]:
            conn.pending.remove(packet)
            self.answer(conn, packet)
        return reply

    def run_script(self, conn):
        for word in self.options.script.split():
            if word == "test":
                name, typ = "TestConnection", qv_client.TYPE_TESTCONNECTION
                data = qv_client.Writer().boolean(True).blob(b"abc").bytes()
            elif word == "meta":
                name, typ, data = "GetMetadata", qv_client.TYPE_METADATA, b""
            elif word == "login":
                name, typ = "Login", qv_client.TYPE_LOGIN
                data = qv_client.Writer().text("central").text("").text("standin-fp").u32(0).u32(0).bytes()
            elif word.startswith("type:"):
                typ = int(word[5:])
                name, data = "Type%d" % typ, b""
            else:
                raise ValueError("unknown script word " + word)
            r = self.call(conn, typ, data)
            text = ""
            if r["message"]:
                text = r["message"]["text"]
                for letter, value in r["message"]["params"].items():
                    text = text.replace("$" + letter, value)
            emit("RESULT %s error=%d text=%s data=%s" % (name, r["error"], text, r["data"].hex()))

    def serve(self, conn):
        refusal = self.refuse.get(conn.address)
        if refusal:
            conn.send_packet(0, qv_client.TYPE_ERROR, qv_client.REQUEST, error=refusal)
            emit("REFUSED %d" % refusal)
            return "refused"
        # The daemon speaks first: Connect, then (on a reverse connection) its announcement.
        announced = False
        while not announced and time.monotonic() < self.deadline:
            packet = conn.next_packet(2.0 if self.options.script else self.deadline - time.monotonic())
            if packet is None:
                if self.options.script:
                    break
                continue
            announced = self.answer(conn, packet)
        if self.options.script:
            self.run_script(conn)
        until = self.deadline if self.options.then == "hold" else time.monotonic() + self.options.linger
        while time.monotonic() < min(until, self.deadline):
            packet = conn.next_packet(min(until, self.deadline) - time.monotonic())
            if packet is not None:
                self.answer(conn, packet)
        return "done"

    def handle(self, raw, address):
        conn = ServerConnection(raw, address, self.key, not self.options.no_compression)
        reason = "done"
        try:
            conn.server_hello()
            reason = self.serve(conn)
        except (qv_client.ProtocolError, OSError, ValueError) as problem:
            reason = str(problem) or type(problem).__name__
        finally:
            conn.close()
        emit("CLOSED %s reason=%s" % (address, reason))
        with self.lock:
            self.finished += 1

    def main(self):
        port, listeners = self.listen()
        emit(str(port))
        accepted = 0
        # Every connection is served on a thread of its own, so that connections raced in
        # parallel are all answered at once.
        while time.monotonic() < self.deadline:
            with self.lock:
                if self.finished >= self.options.connections:
                    break
            socks = [sock for _, sock in listeners] if accepted < self.options.connections else []
            ready, _, _ = select.select(socks, [], [], 0.05)
            for address, sock in listeners:
                if sock in ready:
                    raw, _ = sock.accept()
                    accepted += 1
                    emit("ACCEPT %s" % address)
                    threading.Thread(target=self.handle, args=(raw, address), daemon=True).start()
        for _, sock in listeners:
            sock.close()
        emit("DONE")
        return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen", action="append", default=[])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--connections", type=int, default=1)
    parser.add_argument("--lifetime", type=float, default=60.0)
    parser.add_argument("--protocol", type=int, default=9504)
    parser.add_argument("--not-ready", action="append", default=[])
    parser.add_argument("--refuse", action="append", default=[])
    parser.add_argument("--reject-announce", action="store_true")
    parser.add_argument("--no-compression", action="store_true")
    parser.add_argument("--script", default="")
    parser.add_argument("--then", default="close", choices=["close", "hold"])
    parser.add_argument("--linger", type=float, default=0.0)
    return Standin(parser.parse_args()).main()


if __name__ == "__main__":
    sys.exit(main())
