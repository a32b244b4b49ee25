#pragma once

// Where the SOAP contexts of a handle exchange their bytes. A handle without a transport of its
// own talks to the network; one with a transport (tests put a scripted one there) sends every
// request to it and reads every answer from it, below HTTP: the engine still writes the request
// head, the digest header and the envelope, and parses the answer's status line, head and body.

#include <cstddef>
#include <memory>

struct soap;

namespace nvc {

// One connection of a SOAP context: what the engine sends and what it reads back.
class SoapConnection
{
public:
    virtual ~SoapConnection() = default;
    // False: the connection broke (the engine reports the send as failed).
    virtual bool Send(const char* data, size_t size) = 0;
    // Up to `size` bytes of the answer; 0 when the peer has closed the connection.
    virtual size_t Receive(char* data, size_t size) = 0;
};

class SoapTransport
{
public:
    virtual ~SoapTransport() = default;
    // A new connection to host:port (as the engine read them from the endpoint), or null when
    // the connection is refused.
    virtual std::unique_ptr<SoapConnection> Connect(const char* host, int port) = 0;
};

// Routes the context's connections through `transport`. Call before any other plugin that
// wraps the context's I/O callbacks, so that they wrap these. Returns the engine's SOAP_OK or
// its error.
int UseTransport(struct soap* soap, std::shared_ptr<SoapTransport> transport);

}  // namespace nvc
