#pragma once

// What the system knows of the sending side of a connected TCP socket.

#include <cstdint>

namespace kq_platform {

// Bytes written to the socket that the peer has not acknowledged yet (sent or still queued);
// -1 when the system cannot tell.
long long UnacknowledgedBytes(std::intptr_t socket);

// The socket's local port; -1 when it has none or the system cannot tell.
int LocalPort(std::intptr_t socket);

}  // namespace kq_platform
