// A handle's own transport in place of the network for one SOAP context: a small plugin that
// keeps the transport and the open connection, and owns the context's open, close, send and
// receive callbacks; and the making and ending of contexts, with the storage a transport keeps.

#include "onvif/onvif_client/nvc_transport.h"

#include "soapH.h"

#include <mutex>
#include <new>
#include <utility>

namespace {

const char kPluginId[] = "KQ-NVC-OWN-TRANSPORT/1.0";

// The socket number the engine sees while a connection is open. No descriptor of the process is
// ever opened under it: nothing selects, shuts down or closes it (see CloseSocket).
constexpr SOAP_SOCKET kConnectionSocket = SOAP_SOCKET(0x7ffffff0);

}  // namespace

namespace nvc {

// The connection is replaced and dropped on the context's thread, and shut down from others:
// both under the mutex. Sending and receiving use it on the context's thread without it.
struct TransportRoute
{
    std::shared_ptr<nvc::SoapTransport> transport;
    std::mutex mutex;
    std::unique_ptr<nvc::SoapConnection> connection;

    void Replace(std::unique_ptr<nvc::SoapConnection> next)
    {
        std::unique_ptr<nvc::SoapConnection> old;
        std::lock_guard<std::mutex> lock(mutex);
        old = std::move(connection);
        connection = std::move(next);
    }
};

}  // namespace nvc

namespace {

using Route = nvc::TransportRoute;

Route* FindRoute(struct soap* soap)
{
    return static_cast<Route*>(soap_lookup_plugin(soap, kPluginId));
}

SOAP_SOCKET Open(struct soap* soap, const char* /*endpoint*/, const char* host, int port)
{
    Route* route = FindRoute(soap);
    route->Replace(nullptr);
    route->Replace(route->transport->Connect(host != nullptr ? host : "", port));
    if (route->connection == nullptr) {
        soap->errnum = 0;
        soap_set_receiver_error(soap, "connection refused", "the transport refused the connection",
                                SOAP_TCP_ERROR);
        return SOAP_INVALID_SOCKET;
    }
    return kConnectionSocket;
}

int Close(struct soap* soap)
{
    if (Route* route = FindRoute(soap)) {
        route->Replace(nullptr);
    }
    soap->socket = SOAP_INVALID_SOCKET;
    return SOAP_OK;
}

int Send(struct soap* soap, const char* data, size_t size)
{
    Route* route = FindRoute(soap);
    if (route == nullptr || route->connection == nullptr || !route->connection->Send(data, size)) {
        soap->errnum = 0;
        return SOAP_EOF;
    }
    return SOAP_OK;
}

size_t Receive(struct soap* soap, char* data, size_t size)
{
    Route* route = FindRoute(soap);
    if (route == nullptr || route->connection == nullptr) {
        return 0;
    }
    return route->connection->Receive(data, size);
}

// The socket number is not a descriptor: closing it closes the connection only.
int CloseSocket(struct soap* soap, SOAP_SOCKET socket)
{
    Route* route = FindRoute(soap);
    if (socket == kConnectionSocket && route != nullptr) {
        route->Replace(nullptr);
    }
    return SOAP_OK;
}

void Delete(struct soap*, struct soap_plugin* plugin)
{
    delete static_cast<Route*>(plugin->data);
}

int Create(struct soap* soap, struct soap_plugin* plugin, void* arg)
{
    auto* route = new (std::nothrow) Route;
    if (route == nullptr) {
        return SOAP_EOM;
    }
    route->transport = std::move(*static_cast<std::shared_ptr<nvc::SoapTransport>*>(arg));
    soap->fopen = Open;
    soap->fclose = Close;
    soap->fsend = Send;
    soap->frecv = Receive;
    soap->fclosesocket = CloseSocket;
    plugin->id = kPluginId;
    plugin->data = route;
    plugin->fcopy = nullptr;
    plugin->fdelete = Delete;
    return SOAP_OK;
}

}  // namespace

namespace nvc {

SoapTransport::~SoapTransport()
{
    for (struct soap* soap : m_kept) {
        soap_free(soap);
    }
}

struct soap* NewContext(const std::shared_ptr<SoapTransport>& transport)
{
    if (transport == nullptr) {
        return soap_new();
    }
    struct soap* soap = nullptr;
    {
        std::lock_guard<std::mutex> lock(transport->m_keptMutex);
        if (!transport->m_kept.empty()) {
            soap = transport->m_kept.back();
            transport->m_kept.pop_back();
        }
    }
    if (soap != nullptr) {
        soap_init(soap);  // as soap_new() initialises the storage it allocates
    } else {
        soap = soap_new();
    }
    if (soap != nullptr && UseTransport(soap, transport) != SOAP_OK) {
        FreeContext(soap);
        return nullptr;
    }
    return soap;
}

void FreeContext(struct soap* soap)
{
    if (soap == nullptr) {
        return;
    }
    // The route holds the transport; soap_done deletes the route with the other plugins.
    std::shared_ptr<SoapTransport> transport;
    if (const Route* route = FindRoute(soap)) {
        transport = route->transport;
    }
    soap_destroy(soap);
    soap_end(soap);
    soap_done(soap);
    if (transport == nullptr) {
        soap_free(soap);
        return;
    }
    std::lock_guard<std::mutex> lock(transport->m_keptMutex);
    transport->m_kept.push_back(soap);
}

TransportRoute* RouteOf(struct soap* soap)
{
    return soap != nullptr ? FindRoute(soap) : nullptr;
}

void ShutdownRoute(TransportRoute* route)
{
    if (route == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(route->mutex);
    if (route->connection != nullptr) {
        route->connection->Shutdown();
    }
}

int UseTransport(struct soap* soap, std::shared_ptr<SoapTransport> transport)
{
    if (soap == nullptr || transport == nullptr) {
        return SOAP_ERR;
    }
    return soap_register_plugin_arg(soap, Create, &transport);
}

}  // namespace nvc
