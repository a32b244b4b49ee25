// Service addresses: every exchange goes to the host and port the caller connected to, whatever
// host the device wrote into its capabilities.

#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/nvc_internal.h"

#include <cstring>
#include <string>

namespace {

// scheme://host:port/path with the handle's scheme, host and port; an IPv6 host (recognised by
// "::") in brackets. Cut at the buffer's size, as every text of the handle is.
void Compose(const nvc_dev_handle* dev, const char* path, char out[256])
{
    const bool https = dev->https != 0;
    const bool ipv6 = std::strstr(dev->host, "::") != nullptr;
    std::string text = https ? "https://" : "http://";
    text += ipv6 ? "[" + std::string(dev->host) + "]" : std::string(dev->host);
    text += ":" + std::to_string(https ? dev->https_port : int(dev->port)) + "/" + path;
    nvc::CopyText(out, 256, text.data(), text.size());
}

}  // namespace

namespace nvc {

void ReportDowngrade(const nvc_dev_handle* dev, const char* address)
{
    if (dev->https != 1 || std::strstr(address, "https") != nullptr) {
        return;
    }
    const hl::app_verify_arg* verify = dev->verify.get();
    if (verify == nullptr || !verify->code_report || !verify->digest_report ||
        dev->suppress_downgrade_report != 0 || verify->expected_digest.empty()) {
        return;
    }
    verify->code_report(nvc_code_downgrade);
    verify->digest_report(verify->expected_digest);
}

}  // namespace nvc

void nvc_device_service_url(const nvc_dev_handle* dev, char out[256])
{
    out[0] = '\0';
    if (dev == nullptr) {
        return;
    }
    Compose(dev, std::strlen(dev->service_path) >= 2 ? dev->service_path : "onvif/device_service",
            out);
}

int nvc_make_service_url(const char* address, char out[256], nvc_dev_handle* dev)
{
    if (out == nullptr) {
        return -1;
    }
    out[0] = '\0';
    if (address == nullptr || dev == nullptr || nvc_stristr(address, "://") == nullptr) {
        return -1;
    }
    // Without a path the address would name the device's own choice of host: the connected
    // host with an empty path instead.
    char path[256];
    if (nvc_url_path(address, path, sizeof(path)) != 0) {
        path[0] = '\0';
    }
    Compose(dev, path, out);
    nvc::ReportDowngrade(dev, out);
    return 0;
}
