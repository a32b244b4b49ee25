#!/usr/bin/env python3
"""A minimal device login endpoint for the SDK wrapper's tests (loopback only).

Serves POST /API/Web/Login behind HTTP digest authentication (MD5, qop=auth) and answers
{"result": ..., "data": {"token": ..., "device_type": ...}} with a "Set-Cookie" header.
GET /sim/state reports what the server saw, as JSON: digest logins accepted, requests, and
whether any request carried the password in clear or used Basic authentication.

Prints "PORT <n>" on its first output line once it listens on 127.0.0.1.

Modes: normal; "garbage" answers 200 with a body that is not JSON; "hangup" closes the
connection of an authenticated request without an answer.
"""

import argparse
import hashlib
import json
import os
import re
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

REALM = "device-login"


def md5(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.requests = 0
        self.logins = 0
        self.password_seen = False
        self.basic_seen = False
        self.nonces = set()


def parse_digest(header):
    fields = {}
    for key, quoted, plain in re.findall(r'(\w+)=(?:"([^"]*)"|([^,\s]*))', header):
        fields[key] = quoted if quoted else plain
    return fields


def make_handler(args, state):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def send_json(self, code, document, extra_headers=()):
            body = json.dumps(document).encode("utf-8")
            self.send_response(code)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            for name, value in extra_headers:
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(body)

        def challenge(self):
            nonce = os.urandom(16).hex()
            with state.lock:
                state.nonces.add(nonce)
            self.send_json(401, {"result": "unauthorized"},
                           [("WWW-Authenticate",
                             'Digest realm="%s", nonce="%s", qop="auth", algorithm=MD5' % (REALM, nonce))])

        def authorised(self, raw):
            header = self.headers.get("Authorization", "")
            if header.lower().startswith("basic"):
                with state.lock:
                    state.basic_seen = True
                return False
            if not header.lower().startswith("digest "):
                return False
            fields = parse_digest(header[7:])
            with state.lock:
                known = fields.get("nonce") in state.nonces
            if not known or fields.get("username") != args.user:
                return False
            ha1 = md5("%s:%s:%s" % (args.user, REALM, args.password))
            ha2 = md5("%s:%s" % (self.command, fields.get("uri", "")))
            expected = md5("%s:%s:%s:%s:%s:%s" % (ha1, fields["nonce"], fields.get("nc", ""),
                                                 fields.get("cnonce", ""), fields.get("qop", ""), ha2))
            return fields.get("response") == expected

        def do_GET(self):
            if self.path != "/sim/state":
                self.send_json(404, {})
                return
            with state.lock:
                document = {"requests": state.requests, "logins": state.logins,
                            "password_seen": state.password_seen, "basic_seen": state.basic_seen}
            self.send_json(200, document)

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length) if length > 0 else b""
            raw = (str(self.headers) + body.decode("latin-1")).encode("latin-1")
            with state.lock:
                state.requests += 1
                if args.password and args.password.encode("utf-8") in raw:
                    state.password_seen = True
            if self.path != "/API/Web/Login":
                self.send_json(404, {})
                return
            if not self.authorised(raw):
                self.challenge()
                return
            with state.lock:
                state.logins += 1
            if args.delay > 0:
                # The point: a device slow to answer the login.
                time.sleep(args.delay)
            if args.mode == "hangup":
                self.close_connection = True
                self.connection.close()
                return
            if args.mode == "garbage":
                payload = b"<html>not json</html>"
                self.send_response(200)
                self.send_header("Content-Length", str(len(payload)))
                self.end_headers()
                self.wfile.write(payload)
                return
            self.send_json(200, {"result": args.result,
                                 "data": {"token": args.token, "device_type": args.device_type}},
                           [("Set-Cookie", "%s; Path=/; HttpOnly" % args.cookie)])

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--user", default="admin")
    parser.add_argument("--password", required=True)
    parser.add_argument("--token", default="token-S3cr3t")
    parser.add_argument("--cookie", default="session=abcS3cr3t")
    parser.add_argument("--device-type", type=int, default=0)
    parser.add_argument("--result", default="success")
    parser.add_argument("--delay", type=float, default=0.0)
    parser.add_argument("--mode", choices=["normal", "garbage", "hangup"], default="normal")
    args = parser.parse_args()

    state = State()
    server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(args, state))
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    # Nobody reads stdout after the port line: the rest goes to stderr, shared with the test
    # program, so the scan of its output for printed secrets covers this device too.
    os.dup2(sys.stderr.fileno(), sys.stdout.fileno())
    sys.stderr.write("[sim] wrapper login device ready; its output follows on stderr\n")
    sys.stderr.flush()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
