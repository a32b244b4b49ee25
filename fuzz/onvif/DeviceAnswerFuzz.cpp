// What a device answers, through the client's real path: the scripted transport plays the input
// as the device's answers (status line, head and body, as on the wire), and one of the
// operations reads them into the handle or a record, through the authentication ladder when an
// answer refuses it. The first byte picks the operation (modulo 26; for the PTZ dispatcher the
// rest of the byte picks its command); the rest is an answer script
// (onvif/onvif_client/nvc_scripted_transport.h): answers separated by "~~~ next answer ~~~"
// lines, one per connection the client opens. One transport serves every run, started over with
// each run's script: it keeps the storage of the finished SOAP contexts, so a run does not pay
// for allocating them (each context is made afresh in it).

#include "onvif/KQOnvifs.h"
#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/nvc_scripted_transport.h"
#include "onvif/onvif_client/onvif_client.h"
#include "onvif/onvif_client/onvif_client_event.h"
#include "onvif/onvif_client/onvif_client_record.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

void FillAddresses(nvc_dev_handle& dev)
{
    const std::string base = "http://192.0.2.10/onvif/";
    std::snprintf(dev.capa->device.address, nvc_address_size, "%sdevice_service", base.c_str());
    std::snprintf(dev.capa->media.address, nvc_address_size, "%smedia_service", base.c_str());
    std::snprintf(dev.capa->media2.address, nvc_address_size, "%smedia2_service", base.c_str());
    std::snprintf(dev.capa->ptz.address, nvc_address_size, "%sptz_service", base.c_str());
    std::snprintf(dev.capa->imaging.address, nvc_address_size, "%simaging_service", base.c_str());
    std::snprintf(dev.capa->events.address, nvc_address_size, "%sevent_service", base.c_str());
    std::snprintf(dev.capa->extension.search_address, nvc_address_size, "%ssearch_service",
                  base.c_str());
    std::snprintf(dev.subscription_address, sizeof(dev.subscription_address), "%ssubscription/1",
                  base.c_str());
}

// The recording state an earlier step of the chain would have left: the profiles, a search
// token and recording tokens.
void FillRecordingState(nvc_dev_handle& dev, size_t tokens)
{
    dev.profile_tn.reset(new nvc_profile[1]());
    dev.profile_count = 1;
    std::snprintf(dev.capa->extension.search_token, sizeof(dev.capa->extension.search_token),
                  "SearchToken_1");
    dev.capa->extension.recording_tokens.resize(tokens);
    for (size_t i = 0; i < tokens; ++i) {
        std::snprintf(dev.capa->extension.recording_tokens[i].token, 68, "Recording_%zu", i + 1);
    }
    dev.capa->extension.recording_count = int(tokens);
}

// One profile entry in channel 0, as a media (or media2) profile query leaves it; the
// operations after it read their answers without a query of their own.
void GiveProfile(nvc_dev_handle& dev, bool media2)
{
    dev.profile_tn.reset(new nvc_profile[1]());
    dev.profile_count = 1;
    dev.profile_count2 = 1;
    nvc_profile& entry = dev.profile_tn[0];
    std::snprintf(media2 ? entry.media2_token : entry.media_token, 64, "Profile_1");
    std::snprintf(entry.video_source_token, 64, "VideoSourceConfig_1");
    std::snprintf(entry.video_source_source_token, 64, "VideoSource_1");
    std::snprintf(entry.ptz_token, 64, "PTZConfig_1");
    nvc_channel& channel = dev.capa->device.channels_a[0];
    channel.used = 1;
    channel.slots.resize(2);
    std::snprintf(channel.slots[0].profile_token, 64, "Profile_1");
    std::snprintf(channel.slots[1].profile_token, 64, "Profile_2");
}

// Dispatcher commands that read answers (preset and tour lists, the configuration).
const int kPtzCommands[] = {9, 10, 20, 25, 28, 29, 30, 31};

std::shared_ptr<nvc::ScriptedTransport>& Transport()
{
    static auto transport = std::make_shared<nvc::ScriptedTransport>(std::vector<std::string>());
    return transport;
}

}  // namespace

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
    FillAddresses(dev);
    dev.capa->device.channel_count = 2;
    dev.capa->device.channels_a.resize(2);
    dev.capa->device.channels_b.resize(2);
    Transport()->Restart(nvc::SplitAnswerScript(reinterpret_cast<const char*>(data) + 1, size - 1));
    dev.transport = Transport();

    switch (data[0] % 26) {
    case 0: NVC_Get_Capabilities(&dev); break;
    case 1: NVC_Get_Service(&dev); break;
    case 2: NVC_Get_profiles(&dev); break;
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
    case 6: {
        nvc_net_interface_info iface = {};
        iface.address_source = (data[0] / 26) & 1 ? 1 : 0;
        std::snprintf(iface.address, sizeof(iface.address), "10.0.0.9");
        NVC_Set_NetworkInterfacesInfo(&dev, &iface);
        break;
    }
    case 7: {
        unsigned char policy = 0;
        unsigned char pull = 0;
        NVC_Event_GetCap(&dev, &policy, &pull);
        break;
    }
    case 8: {
        nvc_subscribe_param param;
        param.initial_termination = (data[0] / 26) & 1 ? 1000 : 0;
        std::snprintf(param.consumer_host, sizeof(param.consumer_host), "127.0.0.1");
        param.consumer_port = 8080;
        NVC_Event_SubscribeProcess(&dev, &param);
        NVC_Event_Renew(&dev);
        break;
    }
    case 9:
        NVC_Event_PullPointSubscription(&dev);
        NVC_Event_SetSynchronizationPoint(&dev);
        NVC_Event_UnSubscribe(&dev);
        break;
    case 10:
        FillRecordingState(dev, 0);
        NVC_GetRecordSummary(&dev);
        break;
    case 11:
        FillRecordingState(dev, 0);
        NVC_FindRecordings(&dev);
        break;
    case 12:
        FillRecordingState(dev, 0);
        NVC_GetRecordResults(&dev);
        break;
    case 13:
    case 14: {
        // One request per recording token, each reading the next answer of the script.
        FillRecordingState(dev, data[0] % 26 == 13 ? 1 : 3);
        int marker = 0;
        NVC_QueryRemotePlayback(&dev, &marker);
        break;
    }
    case 15: NVC_Get_Profiles2(&dev); break;
    case 16:
        GiveProfile(dev, false);
        NVC_GetStreamUriNew(&dev);
        break;
    case 17:
        GiveProfile(dev, true);
        NVC_Get_tr2_StreamUriNew(&dev);
        break;
    case 18: {
        GiveProfile(dev, false);
        std::vector<nvc_osd*> items;
        NVC_Get_OSDs(&dev, &items);
        for (nvc_osd* item : items) {
            delete item;
        }
        nvc_osd item = {};
        NVC_Get_OSD(&dev, &item);
        nvc_osd created = {};
        NVC_Cre_OSD(&dev, &created, 1);
        break;
    }
    case 19: {
        // Only the addresses: a download would go wherever the input says.
        GiveProfile(dev, false);
        char uri[256] = {};
        nvc_snapshot_ctx ctx;
        if (NVC_GetSnapShotUri(&dev, 0, uri) == 0) {
            nvc_snapshot_address_check(uri, &ctx);
        }
        NVC_GetSnapShotUri2(&dev, 0, uri);
        break;
    }
    case 20: {
        GiveProfile(dev, false);
        std::unique_ptr<nvc_preset_list> list(new nvc_preset_list());
        NVC_Get_PTZ_Presets_Operation(&dev, list.get());
        nvc_ptz_config config = {};
        NVC_Get_PTZConfiguration(&dev, &config);
        nvc_ptz_preset preset = {};
        NVC_Set_PTZ_Preset_Operation(&dev, &preset);
        break;
    }
    case 21: {
        GiveProfile(dev, false);
        std::vector<nvc_preset_tour> tours;
        NVC_GetPresetTours(&dev, &tours);
        nvc_preset_tour tour;
        NVC_CreatePresetTour(&dev, &tour);
        break;
    }
    case 22: {
        nvc_network_protocols protocols = {};
        NVC_GetNetworkProtocol(&dev, &protocols);
        break;
    }
    case 23: {
        // No file: nothing is uploaded.
        nvc_upgrade_request request;
        NVC_StartFirmwareUpgrade_Operation(&dev, &request);
        break;
    }
    case 24: {
        uint8_t osd = 0;
        NVC_Get_ServiceCapbility(&dev, &osd);
        uint8_t caps[2] = {};
        NVC_Get_Media2ServiceCapbility(&dev, caps);
        break;
    }
    case 25: {
        GiveProfile(dev, false);
        nvc_ptz_request request = {};
        request.command = kPtzCommands[(data[0] / 26) % 8];
        request.speed = 40;
        request.stay_time = 3;
        std::snprintf(request.name, sizeof(request.name), "fuzz");
        std::snprintf(request.token, sizeof(request.token), "Preset_1");
        NVC_Control_PTZ_Operation(&dev, &request);
        break;
    }
    }
    return 0;
}
