#pragma once

// Fixes the TCP send buffer sizes (net.ipv4.tcp_wmem) of the test's own network namespace while
// it lives, and puts back what was there. A case that depends on how much a client can hand to
// its connection before the peer takes it (an upload that a device stops reading) sets them
// here instead of relying on the machine's defaults: a new namespace starts with the host's
// values, which a tuned machine may have changed. The peer's side is the simulated device's
// own setting ("receive_buffer"). The sizes apply to connections opened after the change.

#include <string>

namespace kq_test {

class TcpSendBuffers
{
public:
    // Minimum, initial and most bytes of a connection's send buffer.
    TcpSendBuffers(int least, int initial, int most);
    ~TcpSendBuffers();
    TcpSendBuffers(const TcpSendBuffers&) = delete;
    TcpSendBuffers& operator=(const TcpSendBuffers&) = delete;

    // A send side that starts at 1 MiB: a client hands over up to about that much at once.
    static TcpSendBuffers Large() { return {4096, 1 << 20, 4 << 20}; }

    // False, with Error() saying why, when the sizes could not be set: outside a namespace of
    // the test's own nothing is changed.
    bool Applied() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }

private:
    std::string m_saved;
    std::string m_error;
};

}  // namespace kq_test
