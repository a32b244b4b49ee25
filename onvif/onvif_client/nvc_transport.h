#pragma once

// Where the SOAP contexts of a handle exchange their bytes. A handle without a transport of its
// own talks to the network; one with a transport (tests put a scripted one there) sends every
// request to it and reads every answer from it, below HTTP: the engine still writes the request
// head, the digest header and the envelope, and parses the answer's status line, head and body.
// The handle's snapshot and upload transfers go to the transport too: libcurl connects to the
// loopback port the transport names (StreamPort) whatever host the address names.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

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
    // What shutting a socket down does: a Receive under way on another thread returns 0 at
    // once, and so does every later one. Any thread, while the connection lives.
    virtual void Shutdown() {}
};

// A transport also keeps the storage of its contexts once they are finished and makes its next
// contexts in it: a context is large, and a test or fuzz target that plays many short scripts
// would spend most of its time getting and returning that memory. A context made in kept
// storage is initialised afresh; nothing of the earlier one carries over.
class SoapTransport
{
public:
    SoapTransport() = default;
    virtual ~SoapTransport();
    SoapTransport(const SoapTransport&) = delete;
    SoapTransport& operator=(const SoapTransport&) = delete;

    // A new connection to host:port (as the engine read them from the endpoint), or null when
    // the connection is refused.
    virtual std::unique_ptr<SoapConnection> Connect(const char* host, int port) = 0;

    // The loopback TCP port that serves the transfers' connections, each with the next answer;
    // 0 when the transport serves SOAP exchanges only (the transfers then fail: a handle with a
    // transport never reaches the network).
    virtual unsigned short StreamPort() { return 0; }

private:
    friend ::soap* NewContext(const std::shared_ptr<SoapTransport>& transport);
    friend void FreeContext(::soap* soap);

    std::mutex m_keptMutex;
    std::vector<struct soap*> m_kept;  // finished contexts (soap_done), ready for soap_init
};

// A new context of the engine. With a transport, its connections go through the transport
// (UseTransport); call this before registering any plugin that wraps the I/O callbacks. Null
// when the context cannot be made.
::soap* NewContext(const std::shared_ptr<SoapTransport>& transport);

// Ends a context made by NewContext: its objects, temporaries and plugins go, then the context
// itself (one that went through a transport leaves its storage to that transport).
void FreeContext(::soap* soap);

// The route of a context whose connections go through a transport (null for one on the
// network), asked on the context's own thread; ShutdownRoute shuts the connection open on it
// down (SoapConnection::Shutdown) from any thread while the context lives.
struct TransportRoute;
TransportRoute* RouteOf(::soap* soap);
void ShutdownRoute(TransportRoute* route);

// Routes the context's connections through `transport`. Call before any other plugin that
// wraps the context's I/O callbacks, so that they wrap these. Returns the engine's SOAP_OK or
// its error.
int UseTransport(struct soap* soap, std::shared_ptr<SoapTransport> transport);

}  // namespace nvc
