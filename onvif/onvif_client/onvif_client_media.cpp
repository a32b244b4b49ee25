// The media profile query: profile entries of the handle and their channel slots.

#include <cstdio>
#include <cstring>
#include <string>

#include "soapH.h"

#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/nvc_internal.h"
#include "onvif/onvif_client/nvc_operation.h"
#include "onvif/onvif_client/onvif_client.h"

namespace {

constexpr size_t kMaxProfiles = 63;

// The encodings are read as plain texts: one the media service does not list (H265) is "any
// other value" rather than a refused answer.
uint8_t VideoEncoding(const std::string& encoding)
{
    if (encoding == "JPEG") {
        return nvc_video_jpeg;
    }
    if (encoding == "MPEG4") {
        return nvc_video_mpeg4;
    }
    if (encoding == "H264") {
        return nvc_video_h264;
    }
    return nvc_video_other;
}

// G711, G726 and AAC as the media service lists them; anything else (G722, OPUS, ...) is 255.
uint8_t AudioEncoding(const std::string& encoding)
{
    if (encoding == "G711") {
        return 0;
    }
    if (encoding == "G726") {
        return 1;
    }
    if (encoding == "AAC") {
        return 2;
    }
    return 255;
}

// The channel a profile token belongs to, or -1. Tokens name channels in several styles; the
// first channel that one of them matches wins.
int ChannelOfToken(int channelCount, const char* token)
{
    if (channelCount == 1) {
        return 0;
    }
    if (channelCount < 1) {
        return -1;
    }
    int fields[5] = {};
    char rest[256];
    const bool pathStyle = std::sscanf(token, "token:%d/%d/%d/%d/%d/%255s", &fields[0], &fields[1],
                                       &fields[2], &fields[3], &fields[4], rest) == 6;
    int number = 0;
    const bool numbered = std::sscanf(token, "protoken_%d_%255s", &number, rest) == 2;
    for (int i = 0; i < channelCount; ++i) {
        if (pathStyle && fields[4] == i + 1) {
            return i;
        }
        if (numbered && number == i) {
            return i;
        }
        if (!pathStyle && std::strstr(token, std::to_string(i).c_str()) != nullptr) {
            return i;
        }
    }
    return -1;
}

// Gives the profile a slot in its channel of the chosen table; false when it has no channel.
bool AssignChannel(nvc_capa_device& device, std::vector<nvc_channel>& table, const char* token)
{
    const int channel = ChannelOfToken(device.channel_count, token);
    if (channel < 0 || size_t(channel) >= table.size()) {
        return false;
    }
    nvc_channel& entry = table[size_t(channel)];
    entry.used = 1;
    nvc_channel_slot slot;
    nvc::CopyText(slot.profile_token, token);
    entry.slots.push_back(slot);
    return true;
}

uint16_t Dimension(int value)
{
    return value < 0 ? 0 : value > 0xffff ? 0xffff : uint16_t(value);
}

void CopyConfigurations(nvc_dev_handle* dev, nvc_profile& entry, const tt__Profile& profile)
{
    if (const tt__VideoSourceConfiguration* vsc = profile.VideoSourceConfiguration) {
        nvc::CopyText(entry.video_source_token, vsc->token);
        nvc::CopyText(entry.video_source_name, vsc->Name);
        nvc::CopyText(entry.video_source_source_token, vsc->SourceToken);
        dev->video_source_use_count = uint16_t(vsc->UseCount);
    }
    if (const tt__AudioSourceConfiguration* asc = profile.AudioSourceConfiguration) {
        nvc::CopyText(entry.audio_source_token, asc->token);
        nvc::CopyText(entry.audio_source_name, asc->Name);
        nvc::CopyText(entry.audio_source_source_token, asc->SourceToken);
    }
    if (const tt__VideoEncoderConfiguration* vec = profile.VideoEncoderConfiguration) {
        nvc::CopyText(entry.video_encoder_token, vec->token);
        nvc::CopyText(entry.video_encoder_name, vec->Name);
        entry.video_encoding = VideoEncoding(vec->Encoding);
        entry.width = vec->Resolution != nullptr ? Dimension(vec->Resolution->Width) : 0;
        entry.height = vec->Resolution != nullptr ? Dimension(vec->Resolution->Height) : 0;
        if (vec->RateControl != nullptr) {
            entry.frame_rate_limit = float(vec->RateControl->FrameRateLimit);
        }
    }
    if (const tt__AudioEncoderConfiguration* aec = profile.AudioEncoderConfiguration) {
        nvc::CopyText(entry.audio_encoder_token, aec->token);
        nvc::CopyText(entry.audio_encoder_name, aec->Name);
        entry.audio_encoding = AudioEncoding(aec->Encoding);
    }
    if (const tt__VideoAnalyticsConfiguration* vac = profile.VideoAnalyticsConfiguration) {
        nvc::CopyText(entry.video_analytics_token, vac->token);
        nvc::CopyText(entry.video_analytics_name, vac->Name);
    }
    if (const tt__PTZConfiguration* ptz = profile.PTZConfiguration) {
        nvc::CopyText(entry.ptz_token, ptz->token);
        nvc::CopyText(entry.ptz_node_token, ptz->NodeToken);
    }
    if (const tt__MetadataConfiguration* metadata = profile.MetadataConfiguration) {
        nvc::CopyText(entry.metadata_token, metadata->token);
        nvc::CopyText(entry.metadata_name, metadata->Name);
    }
    if (const tt__ProfileExtension* extension = profile.Extension) {
        if (const tt__AudioOutputConfiguration* output = extension->AudioOutputConfiguration) {
            nvc::CopyText(entry.audio_output_token, output->token);
            nvc::CopyText(entry.audio_output_name, output->Name);
            nvc::CopyText(entry.audio_output_output_token, output->OutputToken);
        }
        if (const tt__AudioDecoderConfiguration* decoder = extension->AudioDecoderConfiguration) {
            nvc::CopyText(entry.audio_decoder_token, decoder->token);
            nvc::CopyText(entry.audio_decoder_name, decoder->Name);
        }
    }
}

}  // namespace

int NVC_Get_profiles(nvc_dev_handle* dev)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!op.HasDeviceRecord() || !op.Open(nvc_namespaces_full) ||
        !op.UseService(dev->capa->media.address)) {
        return -1;
    }

    _trt__GetProfiles request;
    _trt__GetProfilesResponse response;
    const int error = op.Exchange(soap_call___trt__GetProfiles, request, response);
    dev->video_source_use_count = 0;
    if (error != SOAP_OK) {
        struct soap* soap = op.Soap();
        const char* reason = soap->fault != nullptr ? soap_fault_string(soap) : nullptr;
        const char* detail = soap->fault != nullptr ? soap_fault_detail(soap) : nullptr;
        std::printf("[%s][%s][Line:%d]--->>> soap eeerror: %d, %s, %s\n", "onvif_client", __func__,
                    __LINE__, soap->error, reason != nullptr ? reason : "",
                    detail != nullptr ? detail : "");
        return nvc_is_not_authorized(soap) ? 401 : soap->error;
    }
    const size_t count = response.Profiles.size();
    if (count == 0 || count > kMaxProfiles) {
        return 0;
    }
    std::unique_ptr<nvc_profile[]> entries(new (std::nothrow) nvc_profile[count]());
    if (!entries) {
        return -1;
    }
    dev->profile_tn = std::move(entries);
    dev->profile_count = int(count);
    dev->profile_count2 = int(count);

    nvc_capa_device& device = dev->capa->device;
    const bool tableA = device.channels_a_filled == 0;
    std::vector<nvc_channel>& table = tableA ? device.channels_a : device.channels_b;
    for (size_t i = 0; i < count; ++i) {
        const tt__Profile* profile = response.Profiles[i];
        if (profile == nullptr) {
            continue;
        }
        nvc_profile& entry = dev->profile_tn[i];
        bool assigned = false;
        if (!profile->token.empty()) {
            nvc::CopyText(entry.media_token, profile->token);
            assigned = AssignChannel(device, table, entry.media_token);
        }
        CopyConfigurations(dev, entry, *profile);
        if (tableA && (assigned || device.channel_count <= 1)) {
            device.channels_a_filled = 1;
        }
    }
    return 0;
}
