"""What the HTTPS web-service stand-ins (ws_standin.py, azure_standin.py) share: the canned-reply
queue, a JSON request handler base, a plain-HTTP control handler base and the listeners.
Standard library only."""
import json
import socket
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Reply(Exception):
    def __init__(self, status, body=None, headers=None):
        super().__init__(status)
        self.status = status
        self.body = body
        self.headers = headers or {}


def take_canned(script, method, path):
    """The first canned reply in script that still has uses and matches method and path, with one
    use taken; None when none does. The caller holds the lock that guards script."""
    for entry in script:
        if entry.get("count", 1) <= 0:
            continue
        if "match" in entry and entry["match"] not in path:
            continue
        if "method" in entry and entry["method"] != method:
            continue
        entry["count"] = entry.get("count", 1) - 1
        return entry
    return None


class JSONHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    json_type = "application/json"
    text_type = "text/plain"

    def setup(self):
        # A page spans several TLS records; without this the last one waits for the client's
        # delayed acknowledgement.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        super().setup()

    def log_message(self, *args):
        pass

    def send(self, status, body=None, headers=None):
        data = b""
        if body is not None:
            data = (body if isinstance(body, str) else json.dumps(body)).encode("utf-8")
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        if body is not None and not any(h.lower() == "content-type" for h in (headers or {})):
            self.send_header("Content-Type", self.text_type if isinstance(body, str) else self.json_type)
        self.send_header("Content-Length", str(len(data)))
        # Head and body in one write: a second small write would wait for the client's
        # delayed acknowledgement.
        self._headers_buffer.append(b"\r\n" + data)
        self.flush_headers()


class ControlHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def reply(self, body):
        data = json.dumps(body).encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


def serve_tls(handler, context):
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    server.request_queue_size = 128
    server.socket = context.wrap_socket(server.socket, server_side=True)
    return server


def serve_control(handler):
    """The plain-HTTP control listener, already serving on a daemon thread."""
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server
