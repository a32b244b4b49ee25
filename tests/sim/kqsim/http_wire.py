"""HTTP/1.1 framing written by hand: requests read from a buffered socket file, replies written
with or without chunked encoding, and HTTP digest authentication (MD5, qop=auth).

Hand-written on purpose: the tests need every header in the order it came, the raw body, and
control over how the reply bytes leave the socket.
"""

import hashlib
import re

MAX_LINE = 16 * 1024
MAX_HEADERS = 200
# Bodies up to this size are kept whole in the request log; larger ones only by size and digest.
LOGGED_BODY_LIMIT = 64 * 1024
# A JSON request is read whole up to this size (a parameter import carries the largest: up to
# 64 MiB of text with its escapes); an upload only up to LOGGED_BODY_LIMIT.
JSON_BODY_LIMIT = 160 * 1024 * 1024

REASONS = {100: "Continue", 200: "OK", 400: "Bad Request", 401: "Unauthorized",
           403: "Forbidden", 404: "Not Found", 500: "Internal Server Error"}


class BadRequest(ValueError):
    pass


class Request:
    def __init__(self, method, target, version, headers):
        self.method = method
        self.target = target
        self.version = version
        self.headers = headers          # [(name, value)] in the order received
        self.body = b""                 # kept up to the limit the reader was given
        self.body_size = 0
        self.body_sha256 = ""

    def header(self, name, default=None):
        lowered = name.lower()
        for key, value in self.headers:
            if key.lower() == lowered:
                return value
        return default

    @property
    def path(self):
        return self.target.split("?", 1)[0]

    def wants_close(self):
        connection = (self.header("Connection") or "").lower()
        if self.version == "HTTP/1.0":
            return "keep-alive" not in connection
        return "close" in connection


def _read_line(rfile):
    line = rfile.readline(MAX_LINE + 1)
    if len(line) > MAX_LINE:
        raise BadRequest("line too long")
    return line


def read_request_head(rfile):
    """The request line and headers; None when the peer closed the connection first."""
    line = _read_line(rfile)
    while line in (b"\r\n", b"\n"):      # tolerated between requests
        line = _read_line(rfile)
    if not line:
        return None
    parts = line.decode("latin-1").rstrip("\r\n").split(" ")
    if len(parts) != 3 or not parts[2].startswith("HTTP/"):
        raise BadRequest("bad request line")
    headers = []
    while True:
        line = _read_line(rfile)
        if not line:
            raise BadRequest("connection closed inside the header")
        if line in (b"\r\n", b"\n"):
            break
        text = line.decode("latin-1").rstrip("\r\n")
        if ":" not in text:
            raise BadRequest("bad header line")
        name, value = text.split(":", 1)
        headers.append((name, value.strip(" \t")))
        if len(headers) > MAX_HEADERS:
            raise BadRequest("too many headers")
    return Request(parts[0], parts[1], parts[2], headers)


def read_request_body(rfile, request, keep=LOGGED_BODY_LIMIT):
    """Reads the body named by Content-Length or chunked encoding into the request, keeping its
    first `keep` bytes."""
    digest = hashlib.sha256()
    kept = bytearray()

    def take(data):
        digest.update(data)
        request.body_size += len(data)
        room = keep - len(kept)
        if room > 0:
            kept.extend(data[:room])

    if "chunked" in (request.header("Transfer-Encoding") or "").lower():
        while True:
            size_line = _read_line(rfile).split(b";", 1)[0].strip()
            if not size_line:
                raise BadRequest("missing chunk size")
            size = int(size_line, 16)
            if size == 0:
                while _read_line(rfile) not in (b"\r\n", b"\n", b""):
                    pass
                break
            _read_exactly(rfile, size, take)
            _read_line(rfile)
    else:
        length_text = request.header("Content-Length")
        length = int(length_text) if length_text not in (None, "") else 0
        if length < 0:
            raise BadRequest("negative length")
        _read_exactly(rfile, length, take)
    request.body = bytes(kept)
    request.body_sha256 = digest.hexdigest()


def read_body_prefix(rfile, request, count):
    """Reads the first `count` bytes of a body (or fewer when the peer stops sending) into the
    request, as read_request_body does for a whole one."""
    digest = hashlib.sha256()
    kept = bytearray()
    while count > 0:
        data = rfile.read1(min(count, 256 * 1024))
        if not data:
            break
        digest.update(data)
        request.body_size += len(data)
        kept.extend(data[:max(0, LOGGED_BODY_LIMIT - len(kept))])
        count -= len(data)
    request.body = bytes(kept)
    request.body_sha256 = digest.hexdigest()


def _read_exactly(rfile, count, take):
    while count > 0:
        data = rfile.read(min(count, 256 * 1024))
        if not data:
            raise BadRequest("connection closed inside the body")
        take(data)
        count -= len(data)


def reply_head(status, headers):
    lines = ["HTTP/1.1 %d %s" % (status, REASONS.get(status, "Status"))]
    lines += ["%s: %s" % (name, value) for name, value in headers]
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


def chunk(data):
    return b"%x\r\n%s\r\n" % (len(data), data)


LAST_CHUNK = b"0\r\n\r\n"


# ---- HTTP digest authentication ----

def _md5(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def parse_digest(header):
    """The fields of an "Authorization: Digest ..." value; None for any other scheme."""
    if not header or not header.lower().startswith("digest "):
        return None
    fields = {}
    for key, quoted, plain in re.findall(r'(\w+)=(?:"((?:[^"\\]|\\.)*)"|([^,\s]*))', header[7:]):
        fields[key.lower()] = quoted if quoted else plain
    return fields


def digest_response(user, realm, password, method, uri, nonce, nc, cnonce, qop):
    ha1 = _md5("%s:%s:%s" % (user, realm, password))
    ha2 = _md5("%s:%s" % (method, uri))
    if qop:
        return _md5("%s:%s:%s:%s:%s:%s" % (ha1, nonce, nc, cnonce, qop, ha2))
    return _md5("%s:%s:%s" % (ha1, nonce, ha2))


def digest_matches(fields, method, realm, user, password, nonces):
    if fields is None or fields.get("nonce") not in nonces:
        return False
    if fields.get("username") != user or fields.get("realm") != realm:
        return False
    if fields.get("algorithm", "MD5").upper() != "MD5":
        return False
    expected = digest_response(user, realm, password, method, fields.get("uri", ""),
                               fields["nonce"], fields.get("nc", ""), fields.get("cnonce", ""),
                               fields.get("qop", ""))
    return expected == fields.get("response")
