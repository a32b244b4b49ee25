"""Control channel: one JSON object per line over a Unix stream socket, one answer per line.

Commands: {"cmd": "ping"}, {"cmd": "log"} (and "clear_log"), {"cmd": "devices"},
{"cmd": "set_faults", "device": id or "*", "faults": {...}}, {"cmd": "clear_faults", "device": ..},
{"cmd": "set_active", "count": N or null}, {"cmd": "reset"} (the devices as they started, see
Simulator.reset), {"cmd": "quit"}.
"""

import json
import os
import socket


class ControlServer:
    def __init__(self, sim, path):
        self.sim = sim
        self.path = path
        self.server = None
        self.buffers = {}

    def start(self):
        if os.path.exists(self.path):
            os.unlink(self.path)
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(self.path)
        server.listen(8)
        self.server = server
        self.sim.loop.add_reader(server, self._on_accept)

    def close(self):
        if self.server is not None:
            self.server.close()
            try:
                os.unlink(self.path)
            except OSError:
                pass

    def _on_accept(self, server):
        conn, _ = server.accept()
        self.buffers[conn] = b""
        self.sim.loop.add_reader(conn, self._on_data)

    def _on_data(self, conn):
        data = conn.recv(65536)
        if not data:
            self.sim.loop.remove_reader(conn)
            self.buffers.pop(conn, None)
            conn.close()
            return
        self.buffers[conn] += data
        while b"\n" in self.buffers[conn]:
            line, self.buffers[conn] = self.buffers[conn].split(b"\n", 1)
            try:
                answer = self.sim.handle_command(json.loads(line))
            except Exception as error:  # a bad command is answered, never fatal
                answer = {"ok": False, "error": str(error)}
            conn.sendall(json.dumps(answer).encode() + b"\n")


class ControlClient:
    """Used by tests: sends one command, returns the answer."""

    def __init__(self, path, timeout=10.0):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect(path)
        self.pending = b""

    def call(self, **command):
        self.sock.sendall(json.dumps(command).encode() + b"\n")
        while b"\n" not in self.pending:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise ConnectionError("simulator closed the control channel")
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        answer = json.loads(line)
        if not answer.get("ok"):
            raise RuntimeError("simulator refused %r: %s" % (command, answer.get("error")))
        return answer

    def close(self):
        self.sock.close()
