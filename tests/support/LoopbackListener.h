#pragma once

// A TCP listener on 127.0.0.1 at a port the system picks, or on a given address and port, for
// the test peers that serve one socket by hand.

#include <cstdint>

namespace kq_test {

// The listening socket, or -1 when it could not be made; `port` gets its port.
int ListenOnLoopback(uint16_t& port);

// The same on `address` (an IPv4 address in dotted form) and `port`, 0 to let the system pick:
// `port` gets the port it listens on.
int ListenOn(const char* address, uint16_t& port);

}  // namespace kq_test
