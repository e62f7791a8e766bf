#!/usr/bin/python3
"""A plain thread-per-connection server of the daemons' protocol: the anchor of the command-cost
benchmark. Each accepted connection gets a thread of its own that runs the server side of the
secure hello (RSA-OAEP secret, AES-CFB session) or the plain one, answers Connect with a fixed
version record, Login without any check and TestConnection with its echo (a request gathered
over its chunks, the reply written a frame per chunk), and answers keep-alives. Nothing is logged and nothing is stored.

Usage: connection_standin.py; the first line of output is the port on 127.0.0.1. It serves until
it is ended by a signal.
"""

import os
import socket
import socketserver
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))

import central_standin  # noqa: E402
import qv_client  # noqa: E402
from cryptography.hazmat.primitives.asymmetric import rsa  # noqa: E402

# The stand-in's hello reports each session on standard output; the benchmark reads only the port.
central_standin.emit = lambda _line: None

KEY = rsa.generate_private_key(public_exponent=65537, key_size=2048)
CONNECT_REPLY = central_standin.connect_info(9504, False)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        conn = central_standin.ServerConnection(self.request, "127.0.0.1", KEY, False)
        conn.sock.settimeout(None)
        # Requests of more than one chunk, gathered until their last chunk.
        gathering = {}
        try:
            conn.server_hello()
            while True:
                p = conn.read_packet(skip_keepalives=False)
                if p.type == qv_client.TYPE_KEEPALIVE:
                    if p.status & qv_client.REQUEST:
                        conn.send_packet(0, qv_client.TYPE_KEEPALIVE, qv_client.LAST)
                    continue
                if not p.status & qv_client.REQUEST:
                    continue
                if not p.status & qv_client.LAST:
                    gathering.setdefault(p.refid, bytearray()).extend(p.data)
                    continue
                if p.refid in gathering:
                    p.data = bytes(gathering.pop(p.refid) + p.data)
                if p.type == qv_client.TYPE_CONNECT:
                    conn.send_packet(p.refid, p.type, qv_client.LAST, CONNECT_REPLY)
                elif p.type == qv_client.TYPE_LOGIN:
                    conn.send_packet(p.refid, p.type, qv_client.LAST)
                elif p.type == qv_client.TYPE_TESTCONNECTION:
                    r = qv_client.Reader(p.data)
                    echo = r.boolean()
                    data = r.blob()
                    reply = qv_client.Writer().blob(data if echo else b"").bytes()
                    # One frame per chunk, each written as it is made.
                    for start in range(0, len(reply), qv_client.MAX_CHUNK):
                        last = start + qv_client.MAX_CHUNK >= len(reply)
                        conn.send_packet(p.refid, p.type, qv_client.LAST if last else 0,
                                         reply[start:start + qv_client.MAX_CHUNK])
                else:
                    conn.send_packet(p.refid, p.type, qv_client.LAST,
                                     central_standin.error_message("Not supported."), error=771)
        except (qv_client.Closed, qv_client.ProtocolError, OSError):
            pass
        finally:
            conn.close()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128


def main():
    server = Server(("127.0.0.1", 0), Handler)
    sys.stdout.write("%d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
