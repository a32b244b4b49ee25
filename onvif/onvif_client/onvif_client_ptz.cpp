// PTZ operations: configuration, moves, presets and stop, and the command dispatcher through
// which the host program sends every PTZ command.

#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/nvc_internal.h"
#include "onvif/onvif_client/nvc_operation.h"
#include "onvif/onvif_client/nvc_ptz_internal.h"
#include "onvif/onvif_client/onvif_client.h"
#include "soapH.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The smaller of the two counts bounds every scan of `profile_tn` that uses it. For example,
// counts 4 and 3 allow entries 0..2 only.
int EntryCount(const nvc_dev_handle* dev)
{
    return dev->profile_count2 < dev->profile_count ? dev->profile_count2 : dev->profile_count;
}

// The frame of the PTZ operations: argument, profiles (silently), a PTZ address.
bool OpenPtz(nvc::Operation& op, nvc_dev_handle* dev, const void* argument)
{
    // Unlike `OpenDevice`, this prints nothing when `capa`, the profile list or the PTZ address is
    // missing; it just returns false, and the caller returns -1.
    if (!op.HasDeviceAnd(argument, false) || !dev->capa || !dev->profile_tn ||
        dev->capa->ptz.address[0] == '\0') {
        return false;
    }
    return op.Open(nvc_namespaces_full) && op.UseService(dev->capa->ptz.address);
}

// The configuration GetConfiguration asks for: that of the entry the PTZ commands address.
std::string ConfigurationToken(const nvc_dev_handle* dev)
{
    // The first entry within `EntryCount` whose PTZ token is set decides the token.
    for (int i = 0; i < EntryCount(dev); ++i) {
        if (dev->profile_tn[i].ptz_token[0] != '\0') {
            return nvc::FieldText(dev->profile_tn[i].ptz_token, nvc_token_size);
        }
    }
    // When the scan found nothing over at least one entry, entry 0's PTZ token is empty too, so
    // its node token is what gets sent.
    const nvc_profile& first = dev->profile_tn[0];
    return first.ptz_token[0] != '\0' ? nvc::FieldText(first.ptz_token, nvc_token_size)
                                      : nvc::FieldText(first.ptz_node_token, nvc_token_size);
}

bool Exceeds(float value, double limit)
{
    // The comparison is on the magnitude in double. For example, -0.5 against 0.001 is true, and
    // 0.0005 is false.
    return std::fabs(double(value)) > limit;
}

// Space texts live as long as the request that points to them.
struct Speed
{
    // `speed` points at `panTilt`, `zoom` and the two space strings inside this same object. A
    // copy would keep pointers into the original, so the object is only used in place and must
    // outlive the request call. An axis whose setter is not called stays as constructed.
    tt__PTZSpeed speed;
    tt__Vector2D panTilt;
    tt__Vector1D zoom;
    std::string panTiltSpace;
    std::string zoomSpace;

    // A null space leaves `panTilt.space` as constructed. A given space is copied into
    // `panTiltSpace`, so the caller's text need not outlive the call.
    void SetPanTilt(float x, float y, const char* space)
    {
        panTilt.x = x;
        panTilt.y = y;
        if (space != nullptr) {
            panTiltSpace = space;
            panTilt.space = &panTiltSpace;
        }
        speed.PanTilt = &panTilt;
    }
    void SetZoom(float x, const char* space)
    {
        zoom.x = x;
        if (space != nullptr) {
            zoomSpace = space;
            zoom.space = &zoomSpace;
        }
        speed.Zoom = &zoom;
    }
};

bool TokenListed(const nvc_preset_list& list, const char* token)
{
    // `count` can be larger than the array, because the presets read store the device's full count
    // but fill at most `nvc_max_presets` entries. The clamp keeps the scan inside the array.
    const int count = list.count < nvc_max_presets ? list.count : nvc_max_presets;
    for (int i = 0; i < count; ++i) {
        if (std::strncmp(list.presets[i].token, token, nvc_token_size) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

namespace nvc {

// For the first entry with a PTZ token, this prefers the media2 token over the media token. The
// fallback to entry 0 prefers them the other way round. The returned pointer is into `profile_tn`,
// so it is valid only while the profile list stays as it is.
const char* PtzProfileToken(const nvc_dev_handle* dev)
{
    for (int i = 0; i < EntryCount(dev); ++i) {
        const nvc_profile& entry = dev->profile_tn[i];
        if (entry.ptz_token[0] != '\0') {
            return entry.media2_token[0] != '\0' ? entry.media2_token : entry.media_token;
        }
    }
    const nvc_profile& first = dev->profile_tn[0];
    return first.media_token[0] != '\0' ? first.media_token : first.media2_token;
}

const char* VideoSourceToken(const nvc_dev_handle* dev)
{
    // This scan uses `profile_count` itself rather than `EntryCount`, and prefers the source token
    // over the video source token.
    for (int i = 0; i < dev->profile_count; ++i) {
        const nvc_profile& entry = dev->profile_tn[i];
        if (entry.video_source_source_token[0] != '\0' || entry.video_source_token[0] != '\0') {
            return entry.video_source_source_token[0] != '\0' ? entry.video_source_source_token
                                                              : entry.video_source_token;
        }
    }
    const nvc_profile& first = dev->profile_tn[0];
    return first.video_source_source_token[0] != '\0' ? first.video_source_source_token
                                                      : first.video_source_token;
}

}  // namespace nvc

// Asks for the configuration chosen by `ConfigurationToken`. A response without a configuration
// returns 0 with `out` untouched. Speeds are copied only for the parts present. The timeout is
// copied only when it parses, so any other field the device leaves out keeps the caller's value.
int NVC_Get_PTZConfiguration(nvc_dev_handle* dev, nvc_ptz_config* out)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenPtz(op, dev, out)) {
        return -1;
    }
    _tptz__GetConfiguration request;
    request.PTZConfigurationToken = ConfigurationToken(dev);
    _tptz__GetConfigurationResponse response;
    if (!op.Call(__LINE__, soap_call___tptz__GetConfiguration, request, response)) {
        return op.FailureCode();
    }
    const tt__PTZConfiguration* config = response.PTZConfiguration;
    if (config == nullptr) {
        return 0;
    }
    nvc::CopyText(out->name, config->Name);
    nvc::CopyText(out->token, config->token);
    nvc::CopyText(out->node_token, config->NodeToken);
    if (const tt__PTZSpeed* speed = config->DefaultPTZSpeed) {
        if (speed->PanTilt != nullptr) {
            out->pan_speed = speed->PanTilt->x;
            out->tilt_speed = speed->PanTilt->y;
        }
        if (speed->Zoom != nullptr) {
            out->zoom_speed = speed->Zoom->x;
        }
    }
    int64_t timeout = 0;
    if (config->DefaultPTZTimeout != nullptr &&
        nvc_parse_duration_ms(config->DefaultPTZTimeout->c_str(), &timeout) == 0) {
        out->timeout_ms = timeout;
    }
    return 0;
}

int NVC_ContinusMove_PTZ_Operation(nvc_dev_handle* dev, const nvc_ptz_move* move)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenPtz(op, dev, move)) {
        return -1;
    }
    _tptz__ContinuousMove request;
    request.ProfileToken = nvc::PtzProfileToken(dev);
    Speed velocity;
    if (Exceeds(move->pan, 0.001) || Exceeds(move->tilt, 0.001)) {
        velocity.SetPanTilt(move->pan, move->tilt, nvc::kPanTiltVelocityGenericSpace);
    }
    if (Exceeds(move->zoom, 0.001)) {
        velocity.SetZoom(move->zoom, nvc::kZoomVelocityGenericSpace);
    }
    // `velocity` is a local that outlives the call, so the pointer stays valid while the request
    // is sent.
    request.Velocity = &velocity.speed;
    _tptz__ContinuousMoveResponse response;
    if (!op.Call(__LINE__, soap_call___tptz__ContinuousMove, request, response)) {
        return op.FailureCode();
    }
    return 0;
}

int NVC_RelativeMove_PTZ_Operation(nvc_dev_handle* dev, const nvc_ptz_move* move)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    // These checks are done inline instead of through `OpenPtz`, and a missing profile list prints
    // a message here.
    if (!op.HasDeviceAnd(move, false) || !dev->capa) {
        return -1;
    }
    if (!dev->profile_tn) {
        std::printf("[%s][%s]--->>> Error: Invalid parameter!dev_handle->profile_tn: %p, "
                    "dev_handle->profile_tn->profile_token: %p\n",
                    "onvif_client", __func__, static_cast<void*>(dev->profile_tn.get()),
                    static_cast<void*>(nullptr));
        return -1;
    }
    if (!op.Open(nvc_namespaces_full) || !op.UseService(dev->capa->ptz.address)) {
        return -1;
    }
    _tptz__RelativeMove request;
    request.ProfileToken = nvc::PtzProfileToken(dev);
    tt__PTZVector translation;
    tt__Vector2D panTilt;
    tt__Vector1D zoom;
    // All three components are always sent, zeros included, and no coordinate space is set on
    // either vector.
    panTilt.x = move->pan;
    panTilt.y = move->tilt;
    zoom.x = move->zoom;
    translation.PanTilt = &panTilt;
    translation.Zoom = &zoom;
    request.Translation = &translation;
    _tptz__RelativeMoveResponse response;
    if (!op.Call(__LINE__, soap_call___tptz__RelativeMove, request, response)) {
        return op.FailureCode();
    }
    return 0;
}

// The preset list is read for entry 0's media token, or its media2 token when that is empty,
// rather than through `PtzProfileToken`.
int NVC_Get_PTZ_Presets_Operation(nvc_dev_handle* dev, nvc_preset_list* out)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenPtz(op, dev, out)) {
        return -1;
    }
    _tptz__GetPresets request;
    const nvc_profile& first = dev->profile_tn[0];
    request.ProfileToken = first.media_token[0] != '\0'
                               ? nvc::FieldText(first.media_token, nvc_token_size)
                               : nvc::FieldText(first.media2_token, nvc_token_size);
    _tptz__GetPresetsResponse response;
    if (!op.Call(__LINE__, soap_call___tptz__GetPresets, request, response)) {
        return op.FailureCode();
    }
    // `count` holds the device's full number of presets, capped at INT_MAX, but only the first
    // `nvc_max_presets` entries are filled. For example, a device with `nvc_max_presets` + 5
    // presets reports that count, with 5 entries not stored, so readers must clamp as
    // `TokenListed` does.
    out->count = int(response.Preset.size() > 0x7fffffff ? 0x7fffffff : response.Preset.size());
    for (size_t i = 0; i < response.Preset.size() && i < size_t(nvc_max_presets); ++i) {
        nvc_ptz_preset& preset = out->presets[i];
        // Both texts are cleared first, so a null entry or a missing name or token reads as an
        // empty string.
        preset.name[0] = '\0';
        preset.token[0] = '\0';
        if (const tt__PTZPreset* given = response.Preset[i]) {
            nvc::CopyIfGiven(preset.name, given->Name);
            nvc::CopyIfGiven(preset.token, given->token);
        }
    }
    return 0;
}

int NVC_Set_PTZ_Preset_Operation(nvc_dev_handle* dev, nvc_ptz_preset* preset)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenPtz(op, dev, preset)) {
        return -1;
    }
    _tptz__SetPreset request;
    request.ProfileToken = nvc::PtzProfileToken(dev);
    std::string name = nvc::FieldText(preset->name, sizeof(preset->name));
    // An empty name leaves `PresetName` out of the request. On success, the device's token for the
    // preset is written back into `preset->token`.
    if (!name.empty()) {
        request.PresetName = &name;
    }
    _tptz__SetPresetResponse response;
    if (!op.Call(__LINE__, soap_call___tptz__SetPreset, request, response)) {
        return op.FailureCode();
    }
    nvc::CopyText(preset->token, response.PresetToken);
    return 0;
}

int NVC_Remove_PTZ_Preset_Operation(nvc_dev_handle* dev, const nvc_ptz_preset* preset)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenPtz(op, dev, preset)) {
        return -1;
    }
    _tptz__RemovePreset request;
    request.ProfileToken = nvc::PtzProfileToken(dev);
    // The token text is bounded by the field's size, so an unterminated field is still read safely
    // as text.
    request.PresetToken = nvc::FieldText(preset->token, sizeof(preset->token));
    _tptz__RemovePresetResponse response;
    if (!op.Call(__LINE__, soap_call___tptz__RemovePreset, request, response)) {
        return op.FailureCode();
    }
    return 0;
}

int NVC_Goto_PTZ_Preset_Operation(nvc_dev_handle* dev, const nvc_ptz_preset* preset)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenPtz(op, dev, preset)) {
        return -1;
    }
    _tptz__GotoPreset request;
    request.ProfileToken = nvc::PtzProfileToken(dev);
    request.PresetToken = nvc::FieldText(preset->token, sizeof(preset->token));
    Speed speed;
    // Pan and tilt speeds are always sent, in the degrees speed space, even when zero. Zoom speed
    // is sent only above 0.01, so zero or negative leaves it out.
    speed.SetPanTilt(preset->pan_speed, preset->tilt_speed, nvc::kPanTiltSpeedSpaceDegrees);
    if (double(preset->zoom_speed) > 0.01) {
        speed.SetZoom(preset->zoom_speed, nvc::kZoomVelocitySpaceMillimeter);
    }
    request.Speed = &speed.speed;
    _tptz__GotoPresetResponse response;
    if (!op.Call(__LINE__, soap_call___tptz__GotoPreset, request, response)) {
        return op.FailureCode();
    }
    return 0;
}

int NVC_Stop_PTZ_Preset_Operation(nvc_dev_handle* dev, const int flags[2])
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenPtz(op, dev, flags)) {
        return -1;
    }
    _tptz__Stop request;
    request.ProfileToken = nvc::PtzProfileToken(dev);
    // Each nonzero flag asks the device to stop that axis: `flags[0]` for pan-tilt and `flags[1]`
    // for zoom.
    bool panTilt = flags[0] != 0;
    bool zoom = flags[1] != 0;
    request.PanTilt = &panTilt;
    request.Zoom = &zoom;
    _tptz__StopResponse response;
    if (!op.Call(__LINE__, soap_call___tptz__Stop, request, response)) {
        return op.FailureCode();
    }
    return 0;
}

int NVC_GotoHomePosition(nvc_dev_handle* dev, const nvc_ptz_move* speed)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenPtz(op, dev, speed)) {
        return -1;
    }
    _tptz__GotoHomePosition request;
    request.ProfileToken = nvc::PtzProfileToken(dev);
    Speed home;
    // The move's pan and tilt are used as speeds here, not positions. As in the preset goto, zoom
    // is sent only above 0.01.
    home.SetPanTilt(speed->pan, speed->tilt, nvc::kPanTiltSpeedSpaceDegrees);
    if (double(speed->zoom) > 0.01) {
        home.SetZoom(speed->zoom, nvc::kZoomVelocitySpaceMillimeter);
    }
    request.Speed = &home.speed;
    _tptz__GotoHomePositionResponse response;
    if (!op.Call(__LINE__, soap_call___tptz__GotoHomePosition, request, response)) {
        return op.FailureCode();
    }
    return 0;
}

namespace {

// The commands of the dispatcher, one function each where they take more than one step.
class PtzCommand
{
public:
    // `m_s` scales the request's 0..100 speed to 0..1. For example, speed 50 gives 0.5, and 1
    // gives 0.01. The range is guaranteed by the clamp in `NVC_Control_PTZ_Operation` before
    // construction.
    PtzCommand(nvc_dev_handle* dev, nvc_ptz_request* request)
        : m_dev(dev), m_request(request), m_s(float(request->speed) / 100.0f)
    {
    }

    // Each command code maps to one device call or a short sequence of them. Codes 0, 16, 17, 21
    // and 23 do nothing and return 0. The tour commands return -2 when the device has no tour,
    // which the dispatcher does not report as a failure.
    int Run()
    {
        const float s = m_s;
        switch (m_request->command) {
        case 0:
        case 16:
        case 17:
        case 21:
        case 23: return 0;
        // Moves pass (pan, tilt, zoom) signed by `m_s`. For example, command 5 at speed 50 sends
        // (-0.5, 0.5, 0).
        case 1: return Move(0, s, 0);
        case 2: return Move(0, -s, 0);
        case 3:
        case 22: return Move(-s, 0, 0);
        case 4: return Move(s, 0, 0);
        case 5: return Move(-s, s, 0);
        case 6: return Move(s, s, 0);
        case 7: return Move(-s, -s, 0);
        case 8: return Move(s, -s, 0);
        case 9: return SetPreset();
        case 10:
            return OnListedPreset(NVC_Goto_PTZ_Preset_Operation,
                                  "  ##### Goto Preset failed : %s #####\n");
        case 11:
            return OnListedPreset(NVC_Remove_PTZ_Preset_Operation,
                                  "  ##### Remove Preset failed : %s #####\n");
        case 12: return Move(0, 0, s);
        case 13: return Move(0, 0, -s);
        // Focus gets the raw 0..100 speed, not the scaled `m_s`.
        case 14: return NVC_Move_Focus(m_dev, float(m_request->speed));
        case 15: return NVC_stopMove_Focus(m_dev);
        case 18: return Stop();
        // The zoom move's result is discarded and only the stop's result is returned. In
        // continuous mode, 0.01 is above the 0.001 threshold, so the zoom is actually sent.
        case 19: Move(0, 0, -0.01f); return Stop();
        case 20: return Home();
        case 24: {
            // Only reading the list matters here; its contents are dropped.
            std::unique_ptr<nvc_preset_list> list = NewList();
            return list && NVC_Get_PTZ_Presets_Operation(m_dev, list.get()) == 0 ? 0 : -1;
        }
        case 25: return OperateTour();
        case 26: {
            std::vector<nvc_preset_tour> tours;
            // The tours read here are dropped, and the read result is returned as is.
            return NVC_GetPresetTours(m_dev, &tours);
        }
        case 27: return RemoveTour();
        case 28: return CreateTour();
        case 29: return AddToTour();
        case 30: return ClearTour();
        case 31: return RemoveFromTour();
        default:
            std::printf("[%s][%s] ###### Invalid parameter or enPtzCmd error : %p\n",
                        "onvif_client", "NVC_Control_PTZ_Operation", static_cast<void*>(m_request));
            return -1;
        }
    }

private:
    static std::unique_ptr<nvc_preset_list> NewList()
    {
        // `nothrow` new yields null instead of throwing, and each caller turns null into -1. The
        // list is value-initialized, so its count starts at zero.
        return std::unique_ptr<nvc_preset_list>(new (std::nothrow) nvc_preset_list());
    }

    int Move(float pan, float tilt, float zoom)
    {
        const nvc_ptz_move move{pan, tilt, zoom};
        // Mode 0 sends the values as a velocity. Any other mode sends them as a relative
        // translation of the same size, e.g. 0.5 at speed 50.
        return m_request->mode == 0 ? NVC_ContinusMove_PTZ_Operation(m_dev, &move)
                                    : NVC_RelativeMove_PTZ_Operation(m_dev, &move);
    }

    int Stop()
    {
        const int flags[2] = {1, 1};
        return NVC_Stop_PTZ_Preset_Operation(m_dev, flags);
    }

    // Name and token are bounded by `strnlen` on the request's own buffers, so an unterminated
    // request field still copies at most its size. Pan and tilt speed both get `panTilt`, and zoom
    // speed stays 0 from the zero-initialization.
    nvc_ptz_preset RequestPreset(float panTilt, uint8_t second) const
    {
        nvc_ptz_preset preset = {};
        nvc::CopyText(preset.name, sizeof(preset.name), m_request->name,
                      strnlen(m_request->name, sizeof(m_request->name)));
        nvc::CopyText(preset.token, sizeof(preset.token), m_request->token,
                      strnlen(m_request->token, sizeof(m_request->token)));
        preset.pan_speed = panTilt;
        preset.tilt_speed = panTilt;
        preset.flags[0] = 1;
        preset.flags[1] = second;
        preset.stay_time = m_request->stay_time;
        return preset;
    }

    // The new token comes from the device. On success it is written back into the request, where
    // the caller reads it.
    int SetPreset()
    {
        nvc_ptz_preset preset = RequestPreset(m_s, 1);
        preset.token[0] = '\0';
        preset.zoom_speed = m_s;
        const int result = NVC_Set_PTZ_Preset_Operation(m_dev, &preset);
        if (result == 0) {
            nvc::CopyText(m_request->token, preset.token);
        }
        return result;
    }

    // The device's preset list must be readable before the operation runs, and a failed read
    // returns its code unchanged. The preset sent has zero speeds, so a goto sends pan-tilt speed
    // 0 and no zoom speed.
    int OnListedPreset(int (*operation)(nvc_dev_handle*, const nvc_ptz_preset*), const char* failed)
    {
        std::unique_ptr<nvc_preset_list> list = NewList();
        if (!list) {
            return -1;
        }
        if (const int read = NVC_Get_PTZ_Presets_Operation(m_dev, list.get()); read != 0) {
            return read;
        }
        nvc_ptz_preset preset = RequestPreset(0, 0);
        preset.flags[0] = 0;
        preset.stay_time = 0;
        const int result = operation(m_dev, &preset);
        if (result != 0) {
            std::printf(failed, preset.name);
        }
        return result;
    }

    // Goes home at the configuration's default speeds. A configuration response without a body
    // leaves them at 0 from the zero-initialization.
    int Home()
    {
        nvc_ptz_config config = {};
        if (const int read = NVC_Get_PTZConfiguration(m_dev, &config); read != 0) {
            return read;
        }
        const nvc_ptz_move speed{config.pan_speed, config.tilt_speed, config.zoom_speed};
        return NVC_GotoHomePosition(m_dev, &speed);
    }

    // Only the first tour is operated, with the request's mode passed as the operation byte. When
    // the device has no tour, -2 is returned.
    int OperateTour()
    {
        std::vector<nvc_preset_tour> tours;
        if (const int read = NVC_GetPresetTours(m_dev, &tours); read != 0) {
            return read;
        }
        if (tours.empty()) {
            return -2;
        }
        return NVC_OperatePresetTour(m_dev, &tours.front(), int8_t(m_request->mode));
    }

    // With no tours, the read result, normally 0, is returned, so removing from a device without
    // tours counts as success. The tour is identified by the request's name and token.
    int RemoveTour()
    {
        std::vector<nvc_preset_tour> tours;
        const int read = NVC_GetPresetTours(m_dev, &tours);
        if (read != 0 || tours.empty()) {
            return read;
        }
        nvc_preset_tour tour;
        nvc::CopyText(tour.name, sizeof(tour.name), m_request->name,
                      strnlen(m_request->name, sizeof(m_request->name)));
        nvc::CopyText(tour.token, sizeof(tour.token), m_request->token,
                      strnlen(m_request->token, sizeof(m_request->token)));
        return NVC_RemovePresetTour(m_dev, &tour);
    }

    // A tour is created only when the device has none. If one already exists, 0 is returned and
    // the request's token is left as it was.
    int CreateTour()
    {
        std::vector<nvc_preset_tour> tours;
        const int read = NVC_GetPresetTours(m_dev, &tours);
        if (read != 0 || !tours.empty()) {
            return read;
        }
        nvc_preset_tour tour;
        nvc::CopyText(tour.name, sizeof(tour.name), m_request->name,
                      strnlen(m_request->name, sizeof(m_request->name)));
        const int result = NVC_CreatePresetTour(m_dev, &tour);
        if (result == 0) {
            nvc::CopyText(m_request->token, tour.token);
        }
        return result;
    }

    // Drops the spots whose preset the device no longer has, and those of `token` when given.
    static void DropSpots(nvc_preset_tour& tour, const nvc_preset_list& list, const char* token)
    {
        // Kept spots are collected into a new vector and swapped in, so their order is preserved.
        // For example, spots A, B and C, with B gone from the device and `token` equal to C, leave
        // only A.
        std::vector<nvc_ptz_preset> kept;
        for (const nvc_ptz_preset& spot : tour.spots) {
            if (!TokenListed(list, spot.token)) {
                continue;
            }
            if (token != nullptr && std::strncmp(spot.token, token, nvc_token_size) == 0) {
                continue;
            }
            kept.push_back(spot);
        }
        tour.spots.swap(kept);
    }

    int AddToTour()
    {
        std::vector<nvc_preset_tour> tours;
        if (const int read = NVC_GetPresetTours(m_dev, &tours); read != 0) {
            return read;
        }
        // With no tour yet, one is created under the request's name and the tours are read again.
        // If the device still lists none, -2 is returned.
        if (tours.empty()) {
            nvc_preset_tour created;
            nvc::CopyText(created.name, sizeof(created.name), m_request->name,
                          strnlen(m_request->name, sizeof(m_request->name)));
            if (const int result = NVC_CreatePresetTour(m_dev, &created); result != 0) {
                return result;
            }
            if (const int read = NVC_GetPresetTours(m_dev, &tours); read != 0) {
                return read;
            }
            if (tours.empty()) {
                return -2;
            }
        }
        std::unique_ptr<nvc_preset_list> list = NewList();
        if (!list) {
            return -1;
        }
        if (const int read = NVC_Get_PTZ_Presets_Operation(m_dev, list.get()); read != 0) {
            return read;
        }
        nvc_preset_tour& tour = tours.front();
        // Spots whose preset the device no longer lists are pruned before the new spot is
        // appended. The whole tour is then sent back in one modification.
        DropSpots(tour, *list, nullptr);
        nvc_ptz_preset spot = RequestPreset(m_s, 0);
        tour.spots.push_back(spot);
        return NVC_ModifyPresetTour(m_dev, &tour);
    }

    int ClearTour()
    {
        std::vector<nvc_preset_tour> tours;
        const int read = NVC_GetPresetTours(m_dev, &tours);
        if (read != 0 || tours.empty()) {
            return read;
        }
        // Every spot of the first tour is dropped, and the emptied tour is sent back.
        tours.front().spots.clear();
        return NVC_ModifyPresetTour(m_dev, &tours.front());
    }

    int RemoveFromTour()
    {
        std::vector<nvc_preset_tour> tours;
        const int read = NVC_GetPresetTours(m_dev, &tours);
        if (read != 0 || tours.empty()) {
            return read;
        }
        std::unique_ptr<nvc_preset_list> list = NewList();
        if (!list) {
            return -1;
        }
        if (const int listed = NVC_Get_PTZ_Presets_Operation(m_dev, list.get()); listed != 0) {
            return listed;
        }
        char token[nvc_token_size];
        nvc::CopyText(token, sizeof(token), m_request->token,
                      strnlen(m_request->token, sizeof(m_request->token)));
        DropSpots(tours.front(), *list, token);
        return NVC_ModifyPresetTour(m_dev, &tours.front());
    }

    // Neither pointer is owned. The request is also written to (token on preset or tour creation),
    // so it must outlive `Run`.
    nvc_dev_handle* m_dev;
    nvc_ptz_request* m_request;
    float m_s;
};

}  // namespace

int NVC_Control_PTZ_Operation(nvc_dev_handle* dev, nvc_ptz_request* request)
{
    // One shared hold for every step: a profile query cannot slip in between them.
    nvc::HandleLock lock(dev, nvc::Access::Read);
    if (dev == nullptr || request == nullptr) {
        std::printf("[%s][%d] ##### no suche dev, dev:%p\n", __func__, __LINE__,
                    static_cast<void*>(dev));
        return -1;
    }
    if (!dev->profile_tn) {
        nvc::PrintInvalidParameter(__func__, __LINE__);
        return -1;
    }
    // Out-of-range speeds are replaced in the caller's request itself. For example, 150 becomes
    // 50, which gives `m_s` 0.5.
    if (request->speed < 0 || request->speed > 100) {
        request->speed = 50;
    }
    const int result = PtzCommand(dev, request).Run();
    // -2 means no tour existed and is passed back without the failure message.
    if (result != 0 && result != -2) {
        std::printf(" ##### ptz control failed  \n");
    }
    return result;
}
