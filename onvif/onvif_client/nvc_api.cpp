// Opening and closing a device handle.

#include "onvif/onvif_client/nvc_api.h"

#include "onvif/onvif_client/nvc_internal.h"
#include "onvif/onvif_client/onvif_client.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Copies a field of the caller's record, which need not end in a zero byte.
template <size_t N, size_t M>
void CopyField(char (&dst)[N], const char (&src)[M], size_t maxChars)
{
    // strnlen stops at the end of the source array, so a field filled to its last byte with no
    // zero byte still gets a length.
    const size_t length = strnlen(src, M);
    // The size handed on is maxChars + 1 capped at the field size: with maxChars 63 and a 64-byte
    // field it is 64.
    nvc::CopyText(dst, maxChars + 1 < N ? maxChars + 1 : N, src, length);
}

void PrintBanner()
{
    std::fprintf(stderr, "\n\n");
    std::fprintf(stderr, "- ++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++ -\n");
    std::fprintf(stderr, "- ************************************************************ -\n");
    std::fprintf(stderr, "- ***** ONVIF client Compile Date:%s,Time:%s ***** -\n", __DATE__,
                 __TIME__);
    std::fprintf(stderr, "- ************************************************************ -\n");
    std::fprintf(stderr, "- ++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++ -\n\n");
}

}  // namespace

nvc_dev_handle* nvc_dev_open(const nvc_dev_param* param, int* error)
{
    // The banner goes to stderr on every call, before any argument is checked.
    PrintBanner();
    // A null error pointer is refused as well, since a failed capability query below writes its
    // code through it.
    if (param == nullptr || error == nullptr) {
        std::printf("<%s>:(%d),open faile \n", "nvc_dev_open", __LINE__);
        return nullptr;
    }

    nvc_dev_handle* dev = new (std::nothrow) nvc_dev_handle;
    if (dev == nullptr) {
        return nullptr;
    }
    // The handle itself came from a nothrow new, but these two allocations throw on failure; the
    // partly built handle is released through nvc_dev_close.
    try {
        dev->verify = std::make_shared<hl::app_verify_arg>();
        dev->capa = std::make_unique<nvc_capa>();
    } catch (const std::bad_alloc&) {
        nvc_dev_close(dev);
        return nullptr;
    }
    dev->verify->enabled = true;
    dev->verify->expected_digest = param->expected_digest;
    dev->verify->digest_report = param->digest_report;
    dev->verify->code_report = param->code_report;
    // This points into the shared verify record, so it stays valid as long as the handle holds
    // dev->verify.
    dev->expected_digest = &dev->verify->expected_digest;
    dev->suppress_downgrade_report = param->suppress_downgrade_report;
    CopyField(dev->ca_file, param->ca_file, 63);

    CopyField(dev->host, param->host, 63);
    dev->port = param->http_port;
    dev->https_port = param->https_port;
    dev->https = param->https;
    // An empty user or password leaves the handle's field untouched.
    if (param->user[0] != '\0') {
        CopyField(dev->user, param->user, 63);
    }
    if (param->password[0] != '\0') {
        CopyField(dev->password, param->password, 31);
    }
    dev->timeout = param->timeout;
    dev->transfer_timeout_ms = param->transfer_timeout_ms;
    dev->calls = param->calls;
    dev->transport = param->transport;
    CopyField(dev->service_path, param->service_path, 63);

    // On failure the code goes to *error; the earlier failures return null without writing *error.
    const int result = NVC_Get_Capabilities(dev);
    if (result != 0) {
        std::printf("[%s][%s][%d]--->>> NVC_Get_capabilities failed!\n, ret: %d\n", "nvc_api",
                    "nvc_dev_open", __LINE__, result);
        nvc_dev_close(dev);
        *error = result;
        return nullptr;
    }
    return dev;
}

int nvc_dev_close(nvc_dev_handle* dev)
{
    // The handle owns its capability table (with the channel tables), the profile entries and
    // its share of the certificate-check parameters; they go with it.
    delete dev;
    return 0;
}
