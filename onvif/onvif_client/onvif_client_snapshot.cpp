// Snapshot addresses of the media and media2 services, and the download of the picture.

#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/nvc_internal.h"
#include "onvif/onvif_client/nvc_operation.h"
#include "onvif/onvif_client/onvif_client.h"
#include "soapH.h"

#include <cstdio>
#include <cstring>

namespace {

// Reports a profile index outside the handle's profile table. The caller's name and line show
// where it was refused.
void PrintStreamTypeError(const char* operation, int line)
{
    std::printf("<%s>:(%d), stream type error\n", operation, line);
}

// Checks run in order: device and output buffer, device record, profile table, then the index
// range. Only then is the SOAP session opened with the full namespace set and pointed at
// `address`. Any refusal gives false, which both snapshot address calls turn into -1.
bool OpenForEntry(nvc::Operation& op, nvc_dev_handle* dev, int index, const char* uri,
                  const char* address, const char* operation, int line)
{
    if (!op.HasDeviceAnd(uri, false) || !op.HasDeviceRecord() || !op.HasProfiles()) {
        return false;
    }
    // The range is checked only once the profile table is known to exist, so a true result makes
    // `profile_tn[index]` in the caller a valid entry.
    if (index < 0 || index >= dev->profile_count) {
        PrintStreamTypeError(operation, line);
        return false;
    }
    return op.Open(nvc_namespaces_full) && op.UseService(address);
}

}  // namespace

// Asks the media service for the snapshot address of profile `index` and copies it into `uri`. The
// result is 0 on success and -1 on a refused precondition or an empty answer. When the SOAP call
// itself fails, the result is the operation's failure code.
int NVC_GetSnapShotUri(nvc_dev_handle* dev, int index, char uri[256])
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenForEntry(op, dev, index, uri,
                      dev != nullptr && dev->capa ? dev->capa->media.address : "", __func__,
                      __LINE__)) {
        return -1;
    }
    _trt__GetSnapshotUri request;
    request.ProfileToken = dev->profile_tn[index].media_token;
    _trt__GetSnapshotUriResponse response;
    if (!op.Call(__LINE__, soap_call___trt__GetSnapshotUri, request, response)) {
        return op.FailureCode();
    }
    // A missing MediaUri or an empty address is a failure, so a result of 0 always leaves a
    // non-empty address in `uri`.
    if (response.MediaUri == nullptr || response.MediaUri->Uri.empty()) {
        return -1;
    }
    nvc::CopyText(uri, 256, response.MediaUri->Uri.data(), response.MediaUri->Uri.size());
    return 0;
}

// The media2 form of the same lookup. It uses the profile's media2 token and the media2 service
// address, and the answer carries the address as a plain string.
int NVC_GetSnapShotUri2(nvc_dev_handle* dev, int index, char uri[256])
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenForEntry(op, dev, index, uri,
                      dev != nullptr && dev->capa ? dev->capa->media2.address : "", __func__,
                      __LINE__)) {
        return -1;
    }
    _tr2__GetSnapshotUri request;
    request.ProfileToken = dev->profile_tn[index].media2_token;
    _tr2__GetSnapshotUriResponse response;
    if (!op.Call(__LINE__, soap_call___tr2__GetSnapshotUri, request, response)) {
        return op.FailureCode();
    }
    if (response.Uri.empty()) {
        return -1;
    }
    nvc::CopyText(uri, 256, response.Uri.data(), response.Uri.size());
    return 0;
}

// Holds the handle's read lock across the address lookup and the download. It picks the media
// token of the profile first, and the media2 token only when the media token is empty. A profile
// with neither token leaves `result` at -1.
int NVC_GetSnapShot(nvc_dev_handle* dev, nvc_snapshot_request* request)
{
    nvc::HandleLock lock(dev, nvc::Access::Read);
    if (dev == nullptr || request == nullptr) {
        nvc::PrintNoDevice(__func__, __LINE__, dev, false);
        return -1;
    }
    if (!dev->profile_tn) {
        return -1;
    }
    const int index = request->profile_index;
    if (index < 0 || index >= dev->profile_count) {
        PrintStreamTypeError(__func__, __LINE__);
        return -1;
    }
    char uri[256] = {};
    const nvc_profile& entry = dev->profile_tn[index];
    int result = -1;
    if (entry.media_token[0] != '\0') {
        result = NVC_GetSnapShotUri(dev, index, uri);
    } else if (entry.media2_token[0] != '\0') {
        result = NVC_GetSnapShotUri2(dev, index, uri);
    }
    if (result != 0) {
        return -1;
    }
    nvc_snapshot_ctx ctx;
    // A refused address ends the snapshot before any download is tried.
    if (nvc_snapshot_address_check(uri, &ctx) != 0) {
        return -1;
    }
    // The address is downloaded as the device gave it; the check above only vetted it.
    nvc::CopyText(ctx.address, uri);
    ctx.timeout = request->timeout;
    ctx.ca_file = dev->ca_file;
    // The download's own return value is not looked at. Success is judged only by the buffer it
    // leaves in `ctx`.
    nvc_curl_get(&ctx, dev);
    // The buffer is handed to the caller before the check. On a -1 result here, `request->buffer`
    // may still be set, but it is empty or null.
    request->buffer = ctx.buffer;
    if (!request->buffer || request->buffer->empty()) {
        std::printf("%s %d\n", __func__, __LINE__);
        return -1;
    }
    return 0;
}
