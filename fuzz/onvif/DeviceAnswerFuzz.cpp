// What a device answers, through the client's real path: the scripted transport plays the input
// as the device's answers (status line, head and body, as on the wire), and one of the
// operations reads them into the handle or a record, through the authentication ladder when an
// answer refuses it. The first byte picks the operation; the rest is an answer script
// (onvif/onvif_client/nvc_scripted_transport.h): answers separated by "~~~ next answer ~~~"
// lines, one per connection the client opens.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/nvc_scripted_transport.h"
#include "onvif/onvif_client/onvif_client.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The client's log lines would drown the fuzzer's own.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 0;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    nvc_dev_handle dev;
    std::snprintf(dev.host, sizeof(dev.host), "192.0.2.10");
    dev.port = 80;
    std::snprintf(dev.user, sizeof(dev.user), "admin");
    std::snprintf(dev.password, sizeof(dev.password), "admin-password");
    dev.timeout = 2;
    dev.capa = std::make_unique<nvc_capa>();
    dev.verify = std::make_shared<hl::app_verify_arg>();
    std::snprintf(dev.capa->device.address, nvc_address_size, "http://192.0.2.10/onvif/device_service");
    std::snprintf(dev.capa->media.address, nvc_address_size, "http://192.0.2.10/onvif/media_service");
    dev.capa->device.channel_count = 2;
    dev.capa->device.channels_a.resize(2);
    dev.capa->device.channels_b.resize(2);
    nvc::UseScript(dev, nvc::SplitAnswerScript(reinterpret_cast<const char*>(data) + 1, size - 1));

    switch (data[0] % 7) {
    case 0:
        NVC_Get_Capabilities(&dev);
        break;
    case 1:
        NVC_Get_Service(&dev);
        break;
    case 2:
        NVC_Get_profiles(&dev);
        break;
    case 3: {
        NVC_Get_profiles(&dev);
        nvc_device_info info = {};
        NVC_Get_DeviceInfo(&dev, &info);
        nvc_net_interface_info iface = {};
        NVC_Get_NetworkInterfacesInfo(&dev, &iface);
        break;
    }
    case 4: {
        nvc_network_protocols protocols = {};
        NVC_Get_NetworkProtocolRequest(&dev, &protocols);
        break;
    }
    case 5: {
        kq_onvifs::date_time_info clock = {};
        NVC_Get_SystemDateAndTime(&dev, &clock);
        break;
    }
    default: {
        nvc_net_interface_info iface = {};
        iface.address_source = data[0] & 0x80 ? 1 : 0;
        std::snprintf(iface.address, sizeof(iface.address), "10.0.0.9");
        NVC_Set_NetworkInterfacesInfo(&dev, &iface);
        break;
    }
    }
    return 0;
}
