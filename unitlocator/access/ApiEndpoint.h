#pragma once

// Where a device's HTTP JSON interface is reached and with which login: the value that the
// device record and the login bar's session both give (EndpointOf, in the device core) and that
// every command of the interface takes. Plain data: it opens nothing.

#include <string>

struct ApiEndpoint
{
    std::string address;  // dotted address text
    int port = 80;        // web port
    std::string cookie;
    std::string token;
    bool https = false;
};
