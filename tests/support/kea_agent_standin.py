#!/usr/bin/env python3
"""A loopback HTTP peer in front of a real Kea Control Agent: every request goes to the agent as
it came (body and Authorization), every reply comes back as the agent sent it, except that the
answers of "list-commands" gain the marker commands of the hook libraries Debian does not ship
(subnet_cmds, host_cmds, class_cmds). Standard library only.

    kea_agent_standin.py forward --upstream http://127.0.0.1:PORT [--record FILE]

Scripted replies (what Kea itself never sends) are played by http_standin.py. The port goes to
standard output as the first line; with --record, each request is one JSON line there
({"command", "authorization", "status"}).
"""
import argparse
import http.server
import json
import sys
import threading
import urllib.error
import urllib.request

MARKERS = {
    "dhcp4": ["subnet4-list", "reservation-get-all", "class-list"],
    "dhcp6": ["subnet6-list", "reservation-get-all", "class-list"],
}

record_lock = threading.Lock()


def with_markers(request, body):
    """The agent's "list-commands" answer with the markers of the services it was asked for."""
    try:
        answers = json.loads(body.decode("latin-1"))
    except ValueError:
        return body
    services = request.get("service") or ["dhcp4"]
    if not isinstance(answers, list):
        return body
    for service, answer in zip(services, answers):
        arguments = answer.get("arguments") if isinstance(answer, dict) else None
        if answer.get("result") != 0 or not isinstance(arguments, list):
            continue
        for name in MARKERS.get(str(service).lower(), []):
            if name not in arguments:
                arguments.append(name)
    return json.dumps(answers).encode("latin-1")


def make_handler(upstream, record_path):
    class Forward(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length)
            headers = {"Content-Type": self.headers.get("Content-Type", "application/json")}
            if self.headers.get("Authorization"):
                headers["Authorization"] = self.headers["Authorization"]
            outgoing = urllib.request.Request(upstream + self.path, data=body, headers=headers, method="POST")
            try:
                with urllib.request.urlopen(outgoing, timeout=30) as answer:
                    status, reply, kind = answer.status, answer.read(), answer.headers.get("Content-Type")
            except urllib.error.HTTPError as error:
                status, reply, kind = error.code, error.read(), error.headers.get("Content-Type")
            try:
                request = json.loads(body.decode("latin-1"))
            except ValueError:
                request = {}
            command = request.get("command") if isinstance(request, dict) else None
            if status == 200 and command == "list-commands":
                reply = with_markers(request, reply)
            if record_path:
                with record_lock, open(record_path, "a", encoding="utf-8") as out:
                    out.write(json.dumps({"command": command, "authorization": "Authorization" in headers,
                                          "status": status}) + "\n")
            self.send_response(status)
            self.send_header("Content-Type", kind or "application/json")
            self.send_header("Content-Length", str(len(reply)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(reply)
            self.close_connection = True

    return Forward


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="mode", required=True)
    forward = sub.add_parser("forward")
    forward.add_argument("--upstream", required=True)
    forward.add_argument("--record")
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(args.upstream.rstrip("/"), args.record))
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
