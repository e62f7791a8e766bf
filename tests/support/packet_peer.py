#!/usr/bin/python3
"""An independent packet peer for the frame tests.

Frames: lead byte '<' (plain) or '(' (zlib stream, level 6, 32 KiB window), a 32-bit
big-endian payload length as it travels, the payload, a '>' trailer.

The peer listens on 127.0.0.1 (port given, or 0 for one the kernel picks), prints the port on
its first line of output, serves one connection and exits. Only the standard socket and zlib
modules are used, so that a mistake made the same way in the C++ encoder and decoder shows.

For every frame it receives it answers:
  - a payload that starts with b"CMD " is a command (below);
  - any other payload gets two frames back: a plain report
        b"REPORT <lead> <wire length> <payload length> <crc32> <zlib header hex or ->"
    and the payload itself, framed by this peer (compressed when that saves more than 25 %).
Commands:
  CMD split <n> <gap ms>   a frame of a compressible n-byte payload, sent one byte at a time
                           with a pause of <gap ms> after every byte but the last
  CMD zero                 a frame of length 0
  CMD badlead              a frame whose lead byte is '['
  CMD badtrailer           a frame whose trailer is ']'
  CMD huge                 a header that announces 0xFFFFFFF0 bytes, then a few bytes
  CMD bomb <n>             a compressed frame that inflates to n zero bytes
  CMD garbage              a compressed frame whose payload is no zlib stream
  CMD bye                  close the connection
"""

import socket
import struct
import sys
import time
import zlib

LEAD_PLAIN = 0x3C
LEAD_COMPRESSED = 0x28
TRAILER = 0x3E
IDLE_LIMIT = 30.0


def frame(payload, lead=None, trailer=TRAILER):
    if lead is None:
        lead = LEAD_PLAIN
        if len(payload) >= 1000:
            packed = zlib.compress(payload, 6)
            if 100 - (len(packed) * 100) // len(payload) > 25:
                payload, lead = packed, LEAD_COMPRESSED
    return bytes([lead]) + struct.pack(">I", len(payload)) + payload + bytes([trailer])


def read_exact(conn, count):
    data = bytearray()
    while len(data) < count:
        piece = conn.recv(count - len(data))
        if not piece:
            return None
        data += piece
    return bytes(data)


def read_frame(conn):
    header = read_exact(conn, 5)
    if header is None:
        return None
    lead = header[0]
    length = struct.unpack(">I", header[1:5])[0]
    if lead not in (LEAD_PLAIN, LEAD_COMPRESSED):
        raise ValueError("bad lead byte %#x" % lead)
    rest = read_exact(conn, length + 1)
    if rest is None:
        raise ValueError("connection closed inside a frame")
    if rest[-1] != TRAILER:
        raise ValueError("bad trailer %#x" % rest[-1])
    wire = rest[:-1]
    if lead == LEAD_COMPRESSED:
        decoder = zlib.decompressobj(15)
        payload = decoder.decompress(wire) + decoder.flush()
        if not decoder.eof or decoder.unused_data:
            raise ValueError("compressed payload is not exactly one zlib stream")
        zhead = wire[:2].hex()
    else:
        payload = wire
        zhead = "-"
    return lead, length, payload, zhead


def command(conn, words):
    name = words[0]
    if name == b"split":
        count, gap = int(words[1]), int(words[2]) / 1000.0
        data = frame((b"split frame " * (count // 12 + 1))[:count])
        for i, byte in enumerate(data):
            conn.sendall(bytes([byte]))
            if i + 1 < len(data):
                time.sleep(gap)
    elif name == b"zero":
        conn.sendall(frame(b""))
    elif name == b"badlead":
        conn.sendall(frame(b"payload", lead=ord("[")))
    elif name == b"badtrailer":
        conn.sendall(frame(b"payload", trailer=ord("]")))
    elif name == b"huge":
        conn.sendall(bytes([LEAD_PLAIN]) + struct.pack(">I", 0xFFFFFFF0) + b"abc")
    elif name == b"bomb":
        conn.sendall(frame(zlib.compress(bytes(int(words[1])), 9), lead=LEAD_COMPRESSED))
    elif name == b"garbage":
        conn.sendall(frame(b"\x78\x9c this is not deflate data at all", lead=LEAD_COMPRESSED))
    elif name == b"bye":
        return False
    else:
        raise ValueError("unknown command %r" % name)
    return True


def serve(conn):
    while True:
        received = read_frame(conn)
        if received is None:
            return
        lead, length, payload, zhead = received
        if payload.startswith(b"CMD "):
            if not command(conn, payload[4:].split()):
                return
            continue
        report = b"REPORT %s %d %d %d %s" % (
            bytes([lead]), length, len(payload), zlib.crc32(payload), zhead.encode())
        conn.sendall(frame(report, lead=LEAD_PLAIN) + frame(payload))


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(1)
    listener.settimeout(IDLE_LIMIT)
    print(listener.getsockname()[1], flush=True)
    try:
        conn, _ = listener.accept()
    except socket.timeout:
        return 2
    conn.settimeout(IDLE_LIMIT)
    try:
        serve(conn)
    except (ValueError, zlib.error) as problem:
        sys.stderr.write("packet_peer: %s\n" % problem)
        return 1
    except (socket.timeout, ConnectionError):
        return 2
    finally:
        conn.close()
        listener.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
