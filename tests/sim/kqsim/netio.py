"""Socket plumbing the simulator's front ends share: TCP listeners with a thread per connection,
a folder for their certificates, and datagram bursts on non-blocking UDP senders."""

import atexit
import os
import select
import shutil
import socket
import struct
import tempfile
import threading
import time


def cert_directory(directory, prefix):
    """The given folder (created), or a temporary one removed when the simulator exits."""
    if directory is None:
        directory = tempfile.mkdtemp(prefix=prefix)
        atexit.register(shutil.rmtree, directory, True)
    os.makedirs(directory, exist_ok=True)
    return directory


def listen(address, port, connection_ids, serve, receive_buffer=None):
    """Listens on address:port (0: any free port). Every accepted connection is numbered from
    connection_ids in accept order and served by serve(sock, peer, connection) on a thread of its
    own. A receive_buffer (bytes) fixes every accepted connection's receive buffer at that size,
    whatever the machine's TCP defaults, and stops it growing. Returns the listening socket;
    closing it ends the accepting."""
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if receive_buffer:
        # Set before listen: the window a connection offers is sized from it at the handshake.
        server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, int(receive_buffer))
    server.bind((address, port))
    server.listen(64)
    threading.Thread(target=_accept_loop, args=(server, connection_ids, serve),
                     daemon=True).start()
    return server


def _accept_loop(server, connection_ids, serve):
    while True:
        try:
            sock, peer = server.accept()
        except OSError:
            return
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=serve, args=(sock, peer, next(connection_ids)),
                         daemon=True).start()


def close_quietly(sock):
    try:
        sock.close()
    except OSError:
        pass


# How long a datagram waits for room in a full send buffer before it counts as not sent.
FULL_BUFFER_WAIT_S = 5


def send_datagrams(sender, datagrams, destination, on_error):
    """Sends each datagram, waiting for room in a full send buffer (FULL_BUFFER_WAIT_S at most);
    on_error(error) for one that cannot be sent, and on with the next."""
    for datagram in datagrams:
        deadline = time.monotonic() + FULL_BUFFER_WAIT_S
        while True:
            try:
                sender.sendto(datagram, destination)
                break
            except BlockingIOError as error:
                left = deadline - time.monotonic()
                if left <= 0:
                    on_error(error)
                    break
                select.select([], [sender], [], left)
            except OSError as error:
                on_error(error)
                break


def multicast_endpoints(port, group, addresses):
    """A UDP listener on `port` that has joined `group` on the interface of each address, and a
    sender bound to each address: (listener, {address: sender})."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    listener.bind(("", port))
    joined = set()
    for address in addresses:
        if address in joined:
            continue
        mreq = struct.pack("4s4s", socket.inet_aton(group), socket.inet_aton(address))
        try:
            listener.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
        except OSError:
            pass  # another address of the same interface has joined already
        joined.add(address)
    senders = {}
    for address in joined:
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sender.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4 << 20)
        sender.bind((address, 0))
        senders[address] = sender
    return listener, senders
