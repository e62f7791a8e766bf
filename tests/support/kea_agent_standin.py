#!/usr/bin/env python3
"""A loopback HTTP peer in front of a real Kea Control Agent: every request goes to the agent as
it came (body and Authorization), every reply comes back as the agent sent it, except that the
answers of "list-commands" gain the marker commands of the hook libraries Debian does not ship
(subnet_cmds, host_cmds, class_cmds). The class commands are carried out on the real service
(config-get, edit, config-test, config-set) as the class hook would. Standard library only.

The subnet commands (subnet4/6-add, -update, -del) are carried out on the real service the
same way, as the subnet hook would: result 3 for an id the service does not have. With
--hash-command the service also seems to know "config-hash-get": it is listed, answered with a
digest of what config-get returns, and every config-get answer carries that "hash", as newer Kea
versions send it.

With --hooks (a comma-separated choice of subnet, host and class) only the markers of those
libraries are listed, as on a server that has some of them.

    kea_agent_standin.py forward --upstream http://127.0.0.1:PORT [--record FILE] [--hash-command]
                                 [--hooks subnet,host,class] [--listen HOST:PORT]

It listens on 127.0.0.1 at a free port unless --listen names the address and port.

Scripted replies (what Kea itself never sends) are played by http_standin.py. The port goes to
standard output as the first line; with --record, each request is one JSON line there
({"command", "authorization", "status"}).
"""
import argparse
import hashlib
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

# The markers of each hook library, for --hooks: a service that has some of them only.
HOOK_MARKERS = {"subnet": ("subnet4-list", "subnet6-list"), "host": ("reservation-get-all",), "class": ("class-list",)}


def listed_markers(hooks):
    """The markers of the named hook libraries (all of them for None)."""
    if hooks is None:
        return MARKERS
    wanted = {marker for hook in hooks for marker in HOOK_MARKERS[hook]}
    return {service: [name for name in names if name in wanted] for service, names in MARKERS.items()}

record_lock = threading.Lock()


def with_markers(request, body, markers=MARKERS):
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
        for name in markers.get(str(service).lower(), []):
            if name not in arguments:
                arguments.append(name)
    return json.dumps(answers).encode("latin-1")


CLASS_COMMANDS = ("class-add", "class-update", "class-del", "class-list")


def call_upstream(upstream, path, headers, command, service, arguments=None):
    """One command at the real agent; its first answer."""
    request = {"command": command, "service": [service]}
    if arguments is not None:
        request["arguments"] = arguments
    outgoing = urllib.request.Request(upstream + path, data=json.dumps(request).encode("latin-1"), headers=headers,
                                      method="POST")
    with urllib.request.urlopen(outgoing, timeout=30) as answer:
        return json.loads(answer.read().decode("latin-1"))[0]


def edit_and_apply(upstream, path, headers, service, root, edit):
    """What a hook that changes the configuration does, done on the real service by config-get,
    the edit, config-test and config-set. edit takes the service's configuration and returns the
    reply to give at once (a list) or the answer to give once the change is applied (a dict)."""
    got = call_upstream(upstream, path, headers, "config-get", service)
    if got.get("result") != 0:
        return [got]
    document = {root: got["arguments"][root]}
    outcome = edit(document[root])
    if isinstance(outcome, list):
        return outcome
    document[root].pop("hash", None)
    for step in ("config-test", "config-set"):
        done = call_upstream(upstream, path, headers, step, service, document)
        if done.get("result") != 0:
            return [{"result": 1, "text": done.get("text", "")}]
    return [outcome]


def single_entry(arguments, key, what, command):
    """The one entry a command's list under key must hold, or the hook's refusal."""
    entries = arguments.get(key)
    if not isinstance(entries, list) or len(entries) != 1 or not isinstance(entries[0], dict):
        return None, [{"result": 1, "text": "invalid number of %s specified for the '%s' command" % (what, command)}]
    return entries[0], None


def carry_out_class_command(upstream, path, headers, request):
    """What the class hook would do, done on the real service; the answers in the hook's form."""
    command = request["command"]
    service = str((request.get("service") or ["dhcp4"])[0]).lower()
    root = "Dhcp6" if service == "dhcp6" else "Dhcp4"
    arguments = request.get("arguments") or {}

    def edit(config):
        classes = config.setdefault("client-classes", [])
        names = [entry.get("name") for entry in classes]
        if command == "class-list":
            listed = [{"name": name} for name in names]
            return [{"result": 0 if listed else 3, "text": "%d classes found" % len(listed),
                     "arguments": {"client-classes": listed}}]
        if command == "class-del":
            name = arguments.get("name")
            if name not in names:
                return [{"result": 3, "text": "Class '%s' not found." % name}]
            del classes[names.index(name)]
        else:
            entry, refused = single_entry(arguments, "client-classes", "classes", command)
            if refused:
                return refused
            name = entry.get("name")
            if command == "class-add":
                if name in names:
                    return [{"result": 1, "text": "Class '%s' is already defined." % name}]
                classes.append(entry)
            else:
                if name not in names:
                    return [{"result": 3, "text": "Class '%s' is not found." % name}]
                classes[names.index(name)] = entry
        done = {"class-add": "added", "class-update": "updated", "class-del": "deleted"}[command]
        return {"result": 0, "text": "Class '%s' %s." % (name, done)}

    return edit_and_apply(upstream, path, headers, service, root, edit)


# ---- subnet commands and config-hash-get --------------------------------------------------------

# subnet4-list stays a marker only: Kea itself answers it, refusing it as the unknown command it is.
SUBNET_COMMANDS = tuple("subnet%s-%s" % (family, verb) for family in ("4", "6") for verb in ("add", "update", "del"))


def config_hash(arguments):
    """The digest of a configuration as the hash command reports it: SHA-256 of its canonical text."""
    document = {key: value for key, value in arguments.items() if key != "hash"}
    return hashlib.sha256(json.dumps(document, sort_keys=True).encode("utf-8")).hexdigest().upper()


def with_hash(command, reply):
    """A config-get answer with the configuration's hash; list-commands with "config-hash-get"."""
    try:
        answers = json.loads(reply.decode("latin-1"))
    except ValueError:
        return reply
    if not isinstance(answers, list):
        return reply
    for answer in answers:
        if not isinstance(answer, dict) or answer.get("result") != 0:
            continue
        arguments = answer.get("arguments")
        if command == "config-get" and isinstance(arguments, dict):
            arguments["hash"] = config_hash(arguments)
        elif command == "list-commands" and isinstance(arguments, list) and "config-hash-get" not in arguments:
            arguments.append("config-hash-get")
    return json.dumps(answers).encode("latin-1")


def carry_out_hash_command(upstream, path, headers, request):
    service = str((request.get("service") or ["dhcp4"])[0]).lower()
    got = call_upstream(upstream, path, headers, "config-get", service)
    if got.get("result") != 0:
        return [got]
    return [{"result": 0, "text": "Configuration hash returned.", "arguments": {"hash": config_hash(got["arguments"])}}]


def carry_out_subnet_command(upstream, path, headers, request):
    """What the subnet hook would do, done on the real service; the answers in the hook's form."""
    command = request["command"]
    family = "6" if command.startswith("subnet6") else "4"
    service, root, key = "dhcp" + family, "Dhcp" + family, "subnet" + family
    label = "IPv%s subnet" % family
    arguments = request.get("arguments") or {}
    verb = command.split("-", 1)[1]

    def edit(config):
        subnets = config.setdefault(key, [])
        ids = [entry.get("id") for entry in subnets]
        if verb == "del":
            wanted = arguments.get("id")
            if wanted not in ids:
                return [{"result": 3, "text": "no subnet with id %s found" % wanted}]
            gone = subnets.pop(ids.index(wanted))
            return {"result": 0, "text": "%s %s (%s) deleted" % (label, gone.get("subnet"), wanted),
                    "arguments": {"subnets": [{"id": wanted, "subnet": gone.get("subnet")}]}}
        entry, refused = single_entry(arguments, key, "subnets", command)
        if refused:
            return refused
        wanted = entry.get("id")
        if verb == "add":
            if wanted in ids:
                return [{"result": 1, "text": "duplicate subnet id %s" % wanted}]
            subnets.append(entry)
        else:
            if wanted not in ids:
                return [{"result": 3, "text": "Can't update subnet: no %s with id %s exists" % (label, wanted)}]
            # The hook keeps the reservations the subnet had: they are not part of the command.
            old = subnets[ids.index(wanted)]
            if "reservations" in old and "reservations" not in entry:
                entry = dict(entry, reservations=old["reservations"])
            subnets[ids.index(wanted)] = entry
        return {"result": 0, "text": "%s %s (%s) %s" % (label, entry.get("subnet"), wanted,
                                                        "added" if verb == "add" else "updated"),
                "arguments": {"subnets": [{"id": wanted, "subnet": entry.get("subnet")}]}}

    return edit_and_apply(upstream, path, headers, service, root, edit)


def carried_out(upstream, path, headers, request, hash_command):
    """The answer of a subnet command, or of config-hash-get with the flag; None for the rest."""
    command = request.get("command")
    if command in SUBNET_COMMANDS:
        return carry_out_subnet_command(upstream, path, headers, request)
    if hash_command and command == "config-hash-get":
        return carry_out_hash_command(upstream, path, headers, request)
    return None


def make_handler(upstream, record_path, hash_command=False, markers=MARKERS):
    class Forward(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def record(self, entry):
            if record_path:
                with record_lock, open(record_path, "a", encoding="utf-8") as out:
                    out.write(json.dumps(entry) + "\n")

        def answer(self, status, reply, kind="application/json"):
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(reply)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(reply)
            self.close_connection = True

        def carried_out_here(self, body, headers, carry):
            """Answers a request that carry (request -> answers, None for a request it leaves alone) carries out
            on the real service; false for a request it leaves alone."""
            try:
                request = json.loads(body.decode("latin-1"))
            except ValueError:
                return False
            if not isinstance(request, dict):
                return False
            try:
                answers = carry(request)
                if answers is None:
                    return False
                status, reply = 200, json.dumps(answers).encode("latin-1")
            except urllib.error.HTTPError as error:
                status, reply = error.code, error.read()
            self.record({"command": request["command"], "authorization": "Authorization" in headers,
                         "status": status, "arguments": request.get("arguments")})
            self.answer(status, reply)
            return True

        def class_command(self, body, headers):
            """Carries out a class command on the real service; false for any other request."""
            return self.carried_out_here(
                body, headers, lambda request: carry_out_class_command(upstream, self.path, headers, request)
                if request.get("command") in CLASS_COMMANDS else None)

        def subnet_or_hash_command(self, body, headers):
            """Carries out a subnet command (or config-hash-get) on the real service; false for the rest."""
            return self.carried_out_here(
                body, headers, lambda request: carried_out(upstream, self.path, headers, request, hash_command))

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length)
            headers = {"Content-Type": self.headers.get("Content-Type", "application/json")}
            if self.headers.get("Authorization"):
                headers["Authorization"] = self.headers["Authorization"]
            if self.class_command(body, headers):
                return
            if self.subnet_or_hash_command(body, headers):
                return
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
                reply = with_markers(request, reply, markers)
            if status == 200 and hash_command:
                reply = with_hash(command, reply)
            self.record({"command": command, "authorization": "Authorization" in headers, "status": status})
            self.answer(status, reply, kind or "application/json")

    return Forward


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="mode", required=True)
    forward = sub.add_parser("forward")
    forward.add_argument("--upstream", required=True)
    forward.add_argument("--record")
    forward.add_argument("--hash-command", action="store_true")
    forward.add_argument("--hooks", type=lambda text: [hook for hook in text.split(",") if hook],
                         help="the hook libraries whose markers are listed, of subnet,host,class (default all)")
    forward.add_argument("--listen", default="127.0.0.1:0")
    args = parser.parse_args()
    host, _, port = args.listen.rpartition(":")
    server = http.server.ThreadingHTTPServer((host, int(port)), make_handler(args.upstream.rstrip("/"), args.record,
                                                                           args.hash_command,
                                                                           listed_markers(args.hooks)))
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
