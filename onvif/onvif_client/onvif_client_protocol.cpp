// The device's network protocol ports (read and write) and the start of a firmware upgrade
// with the upload of the file.

#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/nvc_internal.h"
#include "onvif/onvif_client/nvc_operation.h"
#include "onvif/onvif_client/onvif_client.h"
#include "soapH.h"

#include <cstdio>
#include <cstring>

namespace {

bool OpenDevice(nvc::Operation& op, nvc_dev_handle* dev, const void* argument,
                const char* operation, int line)
{
    if (!op.HasDeviceAnd(argument)) {
        return false;
    }
    // The length test rejects an empty or one-character device address; `dev->capa` is checked
    // first, so the message prints a null address instead of reading through a missing `capa`.
    if (!dev->capa || std::strlen(dev->capa->device.address) < 2) {
        std::printf("[%s][%d]--->>>Error: Invaild parameter! dev_handle->capa: %p, "
                    "soap_endpoint: %p\n",
                    operation, line, static_cast<void*>(dev->capa.get()),
                    dev->capa ? static_cast<void*>(dev->capa->device.address) : nullptr);
        return false;
    }
    // `Open` must succeed before `UseService` runs, and the short-circuit skips the service step
    // when it fails. Either failure makes the caller return -1.
    return op.Open(nvc_namespaces_full) && op.UseService(dev->capa->device.address);
}

}  // namespace

// Only HTTP, HTTPS and RTSP entries are written, and other protocol types are skipped. A field of
// `out` whose protocol is absent, or has no usable port, keeps whatever the caller put there. The
// `enabled` flag is set from finding a port in range, not from the response's `Enabled` member.
int NVC_GetNetworkProtocol(nvc_dev_handle* dev, nvc_network_protocols* out)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenDevice(op, dev, out, __func__, __LINE__)) {
        return -1;
    }
    _tds__GetNetworkProtocolsResponse response;
    if (!op.Call<_tds__GetNetworkProtocols>(__LINE__, soap_call___tds__GetNetworkProtocols,
                                            response)) {
        return op.FailureCode();
    }
    for (const tt__NetworkProtocol* protocol : response.NetworkProtocols) {
        if (protocol == nullptr) {
            continue;
        }
        int* port = nullptr;
        uint8_t* enabled = nullptr;
        switch (protocol->Name) {
        case tt__NetworkProtocolType__HTTP:
            port = &out->http_port;
            enabled = &out->http_enabled;
            break;
        case tt__NetworkProtocolType__HTTPS:
            port = &out->https_port;
            enabled = &out->https_enabled;
            break;
        case tt__NetworkProtocolType__RTSP:
            port = &out->rtsp_port;
            enabled = &out->rtsp_enabled;
            break;
        default: continue;
        }
        // The first port in 1..65535 wins. For example, a list {0, 8080, 80} stores 8080 and sets
        // the flag to 1. A list with no port in range leaves both fields unchanged.
        for (int given : protocol->Port) {
            if (given >= 1 && given <= 65535) {
                *port = given;
                *enabled = 1;
                break;
            }
        }
    }
    return 0;
}

// Only the HTTP entry is sent, so the HTTPS and RTSP fields of `in` are not used. The request
// points at the local `http`, which lives until `Call` returns.
int NVC_SetNetworkProtocol(nvc_dev_handle* dev, const nvc_network_protocols* in)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenDevice(op, dev, in, __func__, __LINE__)) {
        return -1;
    }
    _tds__SetNetworkProtocols request;
    tt__NetworkProtocol http;
    http.Name = tt__NetworkProtocolType__HTTP;
    http.Enabled = in->http_enabled != 0;
    http.Port.push_back(in->http_port);
    request.NetworkProtocols.push_back(&http);
    _tds__SetNetworkProtocolsResponse response;
    if (!op.Call(__LINE__, soap_call___tds__SetNetworkProtocols, request, response)) {
        return op.FailureCode();
    }
    return 0;
}

// Starts the upgrade on the device service. Only when the response carries an upload address does
// it upload `request->file_path` (if one is given). It then overwrites the request with the
// answer: `file_path` becomes the upload address, `timeout` the upload delay in milliseconds, and
// `answer` the expected downtime in milliseconds as decimal text.
int NVC_StartFirmwareUpgrade_Operation(nvc_dev_handle* dev, nvc_upgrade_request* request)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenDevice(op, dev, request, __func__, __LINE__)) {
        return -1;
    }
    _tds__StartFirmwareUpgradeResponse response;
    if (!op.Call<_tds__StartFirmwareUpgrade>(__LINE__, soap_call___tds__StartFirmwareUpgrade,
                                             response)) {
        return op.FailureCode();
    }
    // With no upload address the request is returned untouched, still holding the caller's file
    // path.
    if (response.UploadUri.empty()) {
        return 0;
    }
    // No file: the caller only wanted the upload address and the times.
    if (!request->file_path.empty() &&
        nvc_curl_upload_file(dev, request, response.UploadUri) != 0) {
        return -1;
    }
    int64_t delay = 0;
    int64_t downTime = 0;
    nvc_parse_duration_ms(response.UploadDelay.c_str(), &delay);
    nvc_parse_duration_ms(response.ExpectedDownTime.c_str(), &downTime);
    // From here `file_path` carries the device's upload address, not the local file, so a caller
    // reading it after the call gets the address.
    request->file_path = response.UploadUri;
    // Only the low 32 bits of the delay are kept and read as `int`. For example, 5000 ms stays
    // 5000, while a delay of 2^31 ms or more comes out negative.
    request->timeout = int(uint32_t(uint64_t(delay) & 0xffffffffu));
    request->answer = std::to_string(downTime);
    return 0;
}
