// Request texts cut by the HTTP client: any bytes.

#include "access/HttpClient.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static HttpClient* const client = new HttpClient;
    const std::string request(reinterpret_cast<const char*>(data), size);
    std::string host;
    std::string port;
    std::string path;
    std::string body;
    const bool ok = client->SplitUrl(request, host, port, path, body);
    // Every part is a piece of the request.
    if (body.size() > request.size() || (ok && (host.size() + path.size() > request.size() + 1))) {
        __builtin_trap();
    }
    if (!body.empty() && body.front() != '{') {
        __builtin_trap();
    }
    if (ok && (path.empty() || path.front() != '/')) {
        __builtin_trap();
    }
    return 0;
}
