// The stream addresses of every configured stream: one GetStreamUri per channel slot, through
// the media or the media2 service.

#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/nvc_internal.h"
#include "onvif/onvif_client/nvc_operation.h"
#include "onvif/onvif_client/onvif_client.h"
#include "soapH.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Prints the caller, the line and the name of the refused argument.
void PrintInvalid(const char* operation, int line, const char* what)
{
    std::printf("[%s][%d]--->>>Error: Invaild parameter! %s\n", operation, line, what);
}

// Runs `fetch` on every slot of every used channel of table A; `fetch` returns 0 or a failure
// code for its slot, or stops the walk by returning false in `stop`. Returns the last failure.
template <typename Fetch>
int ForEachSlot(nvc_dev_handle* dev, Fetch fetch)
{
    // The walk covers the smaller of the table size and `channel_count`, with a negative count
    // taken as 0. With 4 entries and a count of 6, 4 channels are walked. With a count of -1,
    // nothing is fetched and the result is 0.
    nvc_capa_device& device = dev->capa->device;
    int result = 0;
    const size_t channels = std::min(device.channels_a.size(),
                                     size_t(device.channel_count < 0 ? 0 : device.channel_count));
    for (size_t c = 0; c < channels; ++c) {
        nvc_channel& channel = device.channels_a[c];
        if (channel.used == 0) {
            continue;
        }
        for (nvc_channel_slot& slot : channel.slots) {
            bool stop = false;
            const int code = fetch(slot, &stop);
            // A stop ends the walk at once with -1 and drops any failure seen so far. Slots
            // already filled keep their new addresses.
            if (stop) {
                return -1;
            }
            // A later failure replaces an earlier one, and a success never clears it, so the
            // result is the last failing slot's code.
            if (code != 0) {
                result = code;
            }
        }
    }
    return result;
}

}  // namespace

// Fills `stream_address` of every slot through the media service, which is why it takes write
// access. Each slot asks for RTP unicast over RTSP for its own profile token. The first channel
// must have slots.
int NVC_GetStreamUriNew(nvc_dev_handle* dev)
{
    nvc::Operation op(dev, {__func__, __LINE__}, nvc::Access::Write);
    if (dev == nullptr || !dev->capa || dev->capa->device.channels_a.empty()) {
        nvc::PrintNoDevice(__func__, __LINE__, dev);
        return -1;
    }
    if (!dev->profile_tn || dev->capa->device.channels_a[0].slots.empty()) {
        PrintInvalid(__func__, __LINE__, "dev");
        return -1;
    }
    return ForEachSlot(dev, [&](nvc_channel_slot& slot, bool* stop) {
        // A fresh SOAP session per slot. If one cannot be opened, the whole walk stops.
        nvc::SoapSession session(dev, nvc_namespaces_full);
        if (!session) {
            *stop = true;
            return -1;
        }
        // The address is checked inside the walk, so a missing media address stops on the first
        // slot without sending anything.
        if (dev->capa->media.address[0] == '\0' || !op.UseService(dev->capa->media.address)) {
            PrintInvalid(__func__, __LINE__, "dev");
            *stop = true;
            return -1;
        }
        _trt__GetStreamUri request;
        // `setup` and `transport` are locals that the request points to. They must outlive the
        // call below.
        tt__StreamSetup setup;
        tt__Transport transport;
        setup.Stream = tt__StreamType__RTP_Unicast;
        transport.Protocol = tt__TransportProtocol__RTSP;
        setup.Transport = &transport;
        request.StreamSetup = &setup;
        request.ProfileToken = slot.profile_token;
        _trt__GetStreamUriResponse response;
        if (!op.Call(session, __LINE__, soap_call___trt__GetStreamUri, request, response)) {
            return op.FailureCode();
        }
        // An answer without MediaUri fails this slot only. Its previous address stays as it was.
        if (response.MediaUri == nullptr) {
            return -1;
        }
        nvc::CopyText(slot.stream_address, response.MediaUri->Uri);
        return 0;
    });
}

// The media2 form. It requires only the first profile to carry a media2 token, names the protocol
// by the string "RTSP", and treats a media2 address shorter than two characters as missing.
int NVC_Get_tr2_StreamUriNew(nvc_dev_handle* dev)
{
    nvc::Operation op(dev, {__func__, __LINE__}, nvc::Access::Write);
    if (dev == nullptr || !dev->capa || dev->capa->device.channels_a.empty()) {
        nvc::PrintNoDevice(__func__, __LINE__, dev);
        return -1;
    }
    if (!dev->profile_tn || dev->profile_count < 1 || dev->profile_tn[0].media2_token[0] == '\0') {
        PrintInvalid(__func__, __LINE__, "dev_handle");
        return -1;
    }
    return ForEachSlot(dev, [&](nvc_channel_slot& slot, bool* stop) {
        nvc::SoapSession session(dev, nvc_namespaces_full);
        if (!session) {
            *stop = true;
            return -1;
        }
        if (std::strlen(dev->capa->media2.address) < 2 ||
            !op.UseService(dev->capa->media2.address)) {
            PrintInvalid(__func__, __LINE__, "dev_handle");
            *stop = true;
            return -1;
        }
        _tr2__GetStreamUri request;
        request.Protocol = "RTSP";
        request.ProfileToken = slot.profile_token;
        _tr2__GetStreamUriResponse response;
        if (!op.Call(session, __LINE__, soap_call___tr2__GetStreamUri, request, response)) {
            return op.FailureCode();
        }
        // An empty answer fails this slot and leaves its old address in place.
        if (response.Uri.empty()) {
            return -1;
        }
        nvc::CopyText(slot.stream_address, response.Uri);
        return 0;
    });
}
