#!/usr/bin/python3
"""A control-socket peer for what Kea never does: answers one connection on a Unix socket.

usage: kea_socket_peer.py PATH MODE
  exact       a reply of exactly 8192 bytes, then the connection stays open until the client goes
  exact-close a reply of exactly 8192 bytes, then close
  long        a reply of 20000 bytes in pieces, then close
  silent      reads the request and answers nothing, until the client goes
  flood       sends 4096 bytes every quarter of a second, for a minute or until the client goes
  close       closes right after reading the request
Prints "ready" once it listens; the request it read goes to PATH.request.
"""
import os
import socket
import sys
import time

path, mode = sys.argv[1], sys.argv[2]
if os.path.exists(path):
    os.unlink(path)
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(path)
server.listen(1)
print("ready", flush=True)
server.settimeout(60)
conn, _ = server.accept()
conn.settimeout(60)
request = conn.recv(65536)
with open(path + ".request", "wb") as f:
    f.write(request)


def body(size):
    text = '{"result": 0, "text": "'
    return (text + "x" * (size - len(text) - 2) + '"}').encode()


def wait_for_client_close():
    try:
        while conn.recv(4096):
            pass
    except OSError:
        pass


if mode in ("exact", "exact-close"):
    conn.sendall(body(8192))
    if mode == "exact":
        wait_for_client_close()
elif mode == "long":
    data = body(20000)
    for start in range(0, len(data), 3000):
        conn.sendall(data[start:start + 3000])
        time.sleep(0.01)
elif mode == "silent":
    wait_for_client_close()
elif mode == "flood":
    end = time.monotonic() + 60
    try:
        while time.monotonic() < end:
            conn.sendall(b"x" * 4096)
            time.sleep(0.25)
    except OSError:
        pass
conn.close()
server.close()
