#pragma once

// A TCP listener on 127.0.0.1 at a port the system picks, for the test peers that serve one
// socket by hand.

#include <cstdint>

namespace kq_test {

// The listening socket, or -1 when it could not be made; `port` gets its port.
int ListenOnLoopback(uint16_t& port);

}  // namespace kq_test
