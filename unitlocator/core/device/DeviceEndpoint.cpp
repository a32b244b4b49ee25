/*
 * Builds the ApiEndpoint for the HTTP JSON requests from either a device record or the login bar's
 * session, copying the address, port, cookie, token and HTTPS flag.
 */
#include "core/device/DeviceEndpoint.h"

#include "core/device/DeviceInfo.h"
#include "core/device/KQDevice.h"

ApiEndpoint EndpointOf(const DeviceInfo& device)
{
    // With HTTPS on and HttpsPort 0 the search's web port is used; with HttpsPort 8443 that port
    // is used instead.
    ApiEndpoint endpoint;
    endpoint.address = device.GetIP().toLatin1().toStdString();
    // Over HTTPS the requests go where the login reached the interface.
    endpoint.port = device.IsHttps() && device.HttpsPort() > 0 ? device.HttpsPort()
                                                               : device.SearchInfo().nWebPort;
    endpoint.cookie = device.HttpCookie();
    endpoint.token = device.HttpToken();
    endpoint.https = device.IsHttps();
    return endpoint;
}

ApiEndpoint EndpointOf(const KQDevice& session)
{
    ApiEndpoint endpoint;
    endpoint.address = session.Address().toLatin1().toStdString();
    endpoint.port = session.Port();
    endpoint.cookie = session.Cookie();
    endpoint.token = session.Token();
    endpoint.https = session.IsHttps();
    return endpoint;
}
