// The profile queries of the media and media2 services (profile entries of the handle and their
// channel slots) and the two services' capabilities.

#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/nvc_internal.h"
#include "onvif/onvif_client/nvc_operation.h"
#include "onvif/onvif_client/onvif_client.h"
#include "soapH.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// When an answer has no profiles or more than this many, the query still returns 0 and stores
// nothing.
constexpr size_t kMaxProfiles = 63;

// The encodings are read as plain texts: one the media service does not list (H265) is "any
// other value" rather than a refused answer.
uint8_t VideoEncoding(const std::string& encoding)
{
    // The comparisons are exact and case-sensitive, so "h264" also becomes nvc_video_other.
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
    // The match is exact and case-sensitive: "g711" gives 255, just like an unlisted encoding.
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
    // On a single-channel device every token, even an empty one, belongs to channel 0, and it is
    // not parsed.
    if (channelCount == 1) {
        return 0;
    }
    // With no channels counted there is no channel to give.
    if (channelCount < 1) {
        return -1;
    }
    // The path style needs all six conversions: five integers after "token:", each followed by a
    // slash, then a non-empty rest of up to 255 characters. For example, "token:1/2/3/4/2/main"
    // gives fields[4] = 2, which is channel 1 because this style counts from one.
    int fields[5] = {};
    char rest[256];
    const bool pathStyle = std::sscanf(token, "token:%d/%d/%d/%d/%d/%255s", &fields[0], &fields[1],
                                       &fields[2], &fields[3], &fields[4], rest) == 6;
    int number = 0;
    // The numbered style counts from zero: "protoken_3_sub" is channel 3.
    const bool numbered = std::sscanf(token, "protoken_%d_%255s", &number, rest) == 2;
    // Channels are tried from 0 upward, so the lowest one that passes a test wins. The substring
    // test applies only when the token is not path style. For example, "profile_12" with three
    // channels has no "0" but does contain "1", so it returns 1. A path-style token whose fifth
    // field is out of range passes no test and gives -1.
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
    // A channel beyond the table's size is refused too, so a table shorter than channel_count
    // limits which profiles get slots.
    const int channel = ChannelOfToken(device.channel_count, token);
    if (channel < 0 || size_t(channel) >= table.size()) {
        return false;
    }
    nvc_channel& entry = table[size_t(channel)];
    entry.used = 1;
    // Each call appends a slot without checking the table for the token, so querying the same
    // profile again adds it a second time.
    nvc_channel_slot slot;
    nvc::CopyText(slot.profile_token, token);
    entry.slots.push_back(slot);
    return true;
}

// Clamps into 0..65535: -5 gives 0, 70000 gives 65535, 1920 stays 1920.
uint16_t Dimension(int value)
{
    return value < 0 ? 0 : value > 0xffff ? 0xffff : uint16_t(value);
}

// The configurations both services describe alike.
void CopyCommonConfigurations(
    nvc_dev_handle* dev, nvc_profile& entry, const tt__VideoSourceConfiguration* vsc,
    const tt__AudioSourceConfiguration* asc, const tt__VideoAnalyticsConfiguration* vac,
    const tt__PTZConfiguration* ptz, const tt__MetadataConfiguration* metadata,
    const tt__AudioOutputConfiguration* output, const tt__AudioDecoderConfiguration* decoder)
{
    // Each configuration is optional; a null one leaves its entry fields as they were.
    if (vsc != nullptr) {
        nvc::CopyText(entry.video_source_token, vsc->token);
        nvc::CopyText(entry.video_source_name, vsc->Name);
        nvc::CopyText(entry.video_source_source_token, vsc->SourceToken);
        // This is a single handle field written for each profile, so after a query it holds the
        // use count of the last profile that had a video source. The cast keeps only the low 16
        // bits.
        dev->video_source_use_count = uint16_t(vsc->UseCount);
    }
    if (asc != nullptr) {
        nvc::CopyText(entry.audio_source_token, asc->token);
        nvc::CopyText(entry.audio_source_name, asc->Name);
        nvc::CopyText(entry.audio_source_source_token, asc->SourceToken);
    }
    if (vac != nullptr) {
        nvc::CopyText(entry.video_analytics_token, vac->token);
        nvc::CopyText(entry.video_analytics_name, vac->Name);
    }
    if (ptz != nullptr) {
        nvc::CopyText(entry.ptz_token, ptz->token);
        nvc::CopyText(entry.ptz_node_token, ptz->NodeToken);
    }
    if (metadata != nullptr) {
        nvc::CopyText(entry.metadata_token, metadata->token);
        nvc::CopyText(entry.metadata_name, metadata->Name);
    }
    if (output != nullptr) {
        nvc::CopyText(entry.audio_output_token, output->token);
        nvc::CopyText(entry.audio_output_name, output->Name);
        nvc::CopyText(entry.audio_output_output_token, output->OutputToken);
    }
    if (decoder != nullptr) {
        nvc::CopyText(entry.audio_decoder_token, decoder->token);
        nvc::CopyText(entry.audio_decoder_name, decoder->Name);
    }
}

// In the media service, the audio output and decoder configurations live only in the profile's
// Extension, so without one they are passed as null.
void CopyConfigurations(nvc_dev_handle* dev, nvc_profile& entry, const tt__Profile& profile)
{
    const tt__ProfileExtension* extension = profile.Extension;
    CopyCommonConfigurations(dev, entry, profile.VideoSourceConfiguration,
                             profile.AudioSourceConfiguration, profile.VideoAnalyticsConfiguration,
                             profile.PTZConfiguration, profile.MetadataConfiguration,
                             extension != nullptr ? extension->AudioOutputConfiguration : nullptr,
                             extension != nullptr ? extension->AudioDecoderConfiguration : nullptr);
    if (const tt__VideoEncoderConfiguration* vec = profile.VideoEncoderConfiguration) {
        nvc::CopyText(entry.video_encoder_token, vec->token);
        nvc::CopyText(entry.video_encoder_name, vec->Name);
        entry.video_encoding = VideoEncoding(vec->Encoding);
        // Without a Resolution, width and height become 0. Without a RateControl, however, the
        // frame-rate limit keeps its earlier value.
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
}

// Media2 describes encodings by name; they are kept as text.
void CopyConfigurations2(nvc_dev_handle* dev, nvc_profile& entry, const tr2__ConfigurationSet& set)
{
    // Media2 keeps every configuration, audio output and decoder included, in one set.
    CopyCommonConfigurations(dev, entry, set.VideoSource, set.AudioSource, set.Analytics, set.PTZ,
                             set.Metadata, set.AudioOutput, set.AudioDecoder);
    if (const tt__VideoEncoder2Configuration* vec = set.VideoEncoder) {
        nvc::CopyText(entry.video_encoder_token, vec->token);
        nvc::CopyText(entry.video_encoder_name, vec->Name);
        // The media2 encoding is stored as text. The numeric video_encoding and audio_encoding
        // fields are not touched here.
        nvc::CopyText(entry.video_encoder_encoding, vec->Encoding);
        entry.width = vec->Resolution != nullptr ? Dimension(vec->Resolution->Width) : 0;
        entry.height = vec->Resolution != nullptr ? Dimension(vec->Resolution->Height) : 0;
        if (vec->RateControl != nullptr) {
            entry.frame_rate_limit = vec->RateControl->FrameRateLimit;
            // The bitrate limit is filled only by the media2 query.
            entry.bitrate_limit = vec->RateControl->BitrateLimit;
        }
    }
    if (const tt__AudioEncoder2Configuration* aec = set.AudioEncoder) {
        nvc::CopyText(entry.audio_encoder_token, aec->token);
        nvc::CopyText(entry.audio_encoder_name, aec->Name);
        nvc::CopyText(entry.audio_encoder_encoding, aec->Encoding);
    }
}

}  // namespace

// Queries the media service's profiles into a newly allocated profile array of the handle. Each
// profile's token gets a channel slot, and its configurations are copied into the entry with the
// same index.
int NVC_Get_profiles(nvc_dev_handle* dev)
{
    nvc::Operation op(dev, {__func__, __LINE__}, nvc::Access::Write);
    if (!op.HasDeviceRecord() || !op.Open(nvc_namespaces_full) ||
        !op.UseService(dev->capa->media.address)) {
        return -1;
    }

    _trt__GetProfiles request;
    _trt__GetProfilesResponse response;
    const int error = op.Exchange(soap_call___trt__GetProfiles, request, response);
    // The reset comes before the error check, so a failed query also leaves the use count at 0.
    dev->video_source_use_count = 0;
    if (error != SOAP_OK) {
        struct soap* soap = op.Soap();
        std::printf("[%s][%s][Line:%d]--->>> soap eeerror: %d, %s, %s\n", "onvif_client", __func__,
                    __LINE__, soap->error, nvc::FaultReason(soap).c_str(),
                    nvc::FaultDetail(soap).c_str());
        // 401 when the device reports the caller as not authorised, otherwise the engine's error
        // code.
        return nvc_is_not_authorized(soap) ? 401 : soap->error;
    }
    const size_t count = response.Profiles.size();
    if (count == 0 || count > kMaxProfiles) {
        return 0;
    }
    // The array is value-initialised, so fields no answer fills stay zero. If allocation fails, -1
    // is returned and the earlier array is kept.
    std::unique_ptr<nvc_profile[]> entries(new (std::nothrow) nvc_profile[count]());
    if (!entries) {
        return -1;
    }
    // Replaces any array from an earlier query; both counts take the answer's size.
    dev->profile_tn = std::move(entries);
    dev->profile_count = int(count);
    dev->profile_count2 = int(count);

    nvc_capa_device& device = dev->capa->device;
    // The table is chosen once, before the loop. Every profile of this answer goes to channels_a
    // while that table is not yet marked filled, even after the flag is set partway through; later
    // queries fill channels_b.
    const bool tableA = device.channels_a_filled == 0;
    std::vector<nvc_channel>& table = tableA ? device.channels_a : device.channels_b;
    for (size_t i = 0; i < count; ++i) {
        const tt__Profile* profile = response.Profiles[i];
        // A null profile is skipped, but its entry keeps its index, so entries stay aligned with
        // the answer's order.
        if (profile == nullptr) {
            continue;
        }
        nvc_profile& entry = dev->profile_tn[i];
        bool assigned = false;
        // A profile without a token gets no media_token and no channel slot.
        if (!profile->token.empty()) {
            nvc::CopyText(entry.media_token, profile->token);
            assigned = AssignChannel(device, table, entry.media_token);
        }
        CopyConfigurations(dev, entry, *profile);
        // Table A counts as filled once one profile got a channel, or on a device with at most one
        // channel even when none did.
        if (tableA && (assigned || device.channel_count <= 1)) {
            device.channels_a_filled = 1;
        }
    }
    return 0;
}

// Queries the media2 profiles into the same array. If NVC_Get_profiles ran first, entry i then
// carries both services' data for the i-th profile of each answer.
int NVC_Get_Profiles2(nvc_dev_handle* dev)
{
    nvc::Operation op(dev, {__func__, __LINE__}, nvc::Access::Write);
    if (dev == nullptr || !dev->capa) {
        nvc::PrintNoDevice(__func__, __LINE__, dev, false);
        return -1;
    }
    // An address shorter than two characters, an empty one for example, counts as absent.
    if (std::strlen(dev->capa->media2.address) < 2) {
        std::printf("[%s][%d]--->>>Error: Invaild parameter! dev->capa: %p, soap_endpoint: %s\n",
                    __func__, __LINE__, static_cast<void*>(dev->capa.get()),
                    dev->capa->media2.address);
        return -1;
    }
    if (!op.Open(nvc_namespaces_full) || !op.UseService(dev->capa->media2.address)) {
        return -1;
    }
    _tr2__GetProfiles request;
    // "All" asks for every configuration of each profile.
    request.Type.emplace_back("All");
    _tr2__GetProfilesResponse response;
    const int error = op.Exchange(soap_call___tr2__GetProfiles, request, response);
    dev->video_source_use_count = 0;
    if (error != SOAP_OK) {
        return nvc::ReportFailure(op.Soap(), __func__, __LINE__);
    }
    const size_t count = response.Profiles.size();
    if (count == 0 || count > kMaxProfiles) {
        return 0;
    }
    // An array is allocated only when no earlier query made one.
    if (!dev->profile_tn) {
        std::unique_ptr<nvc_profile[]> entries(new (std::nothrow) nvc_profile[count]());
        if (!entries) {
            return -1;
        }
        dev->profile_tn = std::move(entries);
        dev->profile_count = int(count);
        dev->profile_count2 = int(count);
    }
    // An array of an earlier query keeps its size: what does not fit is not stored.
    const size_t stored = std::min(count, size_t(dev->profile_count < 0 ? 0 : dev->profile_count));

    nvc_capa_device& device = dev->capa->device;
    const bool tableA = device.channels_a_filled == 0;
    std::vector<nvc_channel>& table = tableA ? device.channels_a : device.channels_b;
    // With an array of 3 entries and an answer of 5 profiles, only the first 3 profiles are read.
    for (size_t i = 0; i < stored; ++i) {
        const tr2__MediaProfile* profile = response.Profiles[i];
        if (profile == nullptr) {
            continue;
        }
        nvc_profile& entry = dev->profile_tn[i];
        nvc::CopyText(entry.media2_token, profile->token);
        nvc::CopyText(entry.media2_name, profile->Name);
        // An empty token gets no channel slot.
        const bool assigned =
            entry.media2_token[0] != '\0' && AssignChannel(device, table, entry.media2_token);
        if (profile->Configurations != nullptr) {
            CopyConfigurations2(dev, entry, *profile->Configurations);
        }
        if (tableA && (assigned || device.channel_count <= 1)) {
            device.channels_a_filled = 1;
        }
    }
    return 0;
}

// Sets *osd to 0 or 1 when the capabilities state OSD support; otherwise *osd keeps its value.
int NVC_Get_ServiceCapbility(nvc_dev_handle* dev, uint8_t* osd)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!op.HasDeviceAnd(osd) || !op.HasDeviceRecord() || !op.Open(nvc_namespaces_full) ||
        !op.UseService(dev->capa->media.address)) {
        return -1;
    }
    _trt__GetServiceCapabilitiesResponse response;
    if (!op.Call<_trt__GetServiceCapabilities>(__LINE__, soap_call___trt__GetServiceCapabilities,
                                               response)) {
        return op.FailureCode();
    }
    if (response.Capabilities != nullptr && response.Capabilities->OSD != nullptr) {
        *osd = *response.Capabilities->OSD ? 1 : 0;
    }
    return 0;
}

// out[0] receives the Mask support and out[1] the OSD support, each as 0 or 1. Either one keeps
// its value when the device leaves it out.
int NVC_Get_Media2ServiceCapbility(nvc_dev_handle* dev, uint8_t out[2])
{
    nvc::Operation op(dev, {__func__, __LINE__});
    // Checks the handle and output directly instead of through the operation's helpers.
    if (dev == nullptr || out == nullptr || !dev->capa) {
        std::printf("[%s][%d] ##### no suche dev, dev:%p\n", __func__, __LINE__,
                    static_cast<void*>(dev));
        return -1;
    }
    if (!op.Open(nvc_namespaces_full) || !op.UseService(dev->capa->media2.address)) {
        return -1;
    }
    _tr2__GetServiceCapabilitiesResponse response;
    if (!op.Call<_tr2__GetServiceCapabilities>(__LINE__, soap_call___tr2__GetServiceCapabilities,
                                               response)) {
        return op.FailureCode();
    }
    if (const tr2__Capabilities2* caps = response.Capabilities) {
        if (caps->Mask != nullptr) {
            out[0] = *caps->Mask ? 1 : 0;
        }
        if (caps->OSD != nullptr) {
            out[1] = *caps->OSD ? 1 : 0;
        }
    }
    return 0;
}
