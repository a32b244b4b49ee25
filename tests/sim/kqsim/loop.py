"""A small single-threaded event loop: readable sockets and timed calls."""

import heapq
import itertools
import selectors
import time


class Loop:
    def __init__(self):
        self._selector = selectors.DefaultSelector()
        self._timers = []
        self._order = itertools.count()
        self._running = False

    def add_reader(self, sock, callback):
        self._selector.register(sock, selectors.EVENT_READ, callback)

    def remove_reader(self, sock):
        try:
            self._selector.unregister(sock)
        except (KeyError, ValueError):
            pass

    def call_at(self, when, callback):
        heapq.heappush(self._timers, (when, next(self._order), callback))

    def call_later(self, delay, callback):
        self.call_at(time.monotonic() + max(0.0, delay), callback)

    def stop(self):
        self._running = False

    def run(self):
        self._running = True
        while self._running:
            timeout = None
            if self._timers:
                timeout = max(0.0, self._timers[0][0] - time.monotonic())
            for key, _ in self._selector.select(timeout):
                key.data(key.fileobj)
            now = time.monotonic()
            while self._timers and self._timers[0][0] <= now:
                _, _, callback = heapq.heappop(self._timers)
                callback()
