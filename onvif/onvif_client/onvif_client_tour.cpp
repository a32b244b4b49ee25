// Preset tours (list, create, modify, remove, operate) of the PTZ service, and continuous focus
// of the imaging service.

#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/nvc_internal.h"
#include "onvif/onvif_client/nvc_operation.h"
#include "onvif/onvif_client/nvc_ptz_internal.h"
#include "onvif/onvif_client/onvif_client.h"
#include "soapH.h"

#include <cstdio>
#include <cstring>

namespace {

// A device lists at most this many tours, and this many spots per tour, to the caller.
constexpr size_t kMaxTours = 301;
constexpr size_t kMaxSpots = 301;

// The frame of the tour operations: argument, then profiles and a PTZ address (silently).
bool OpenTours(nvc::Operation& op, nvc_dev_handle* dev, const void* argument)
{
    // The PTZ checks are silent: a missing capability record, profile table or PTZ address just
    // gives false, and the caller returns -1.
    if (!op.HasDeviceAnd(argument, false)) {
        return false;
    }
    if (!dev->capa || !dev->profile_tn || dev->capa->ptz.address[0] == '\0') {
        return false;
    }
    return op.Open(nvc_namespaces_full) && op.UseService(dev->capa->ptz.address);
}

// The frame of the focus operations: profiles and an imaging address.
bool OpenImaging(nvc::Operation& op, nvc_dev_handle* dev, const char* operation, int line)
{
    // Unlike the tour frame, each refusal is printed. An imaging address shorter than two
    // characters counts as missing.
    if (dev == nullptr) {
        nvc::PrintNoDevice(operation, line, dev, false);
        return false;
    }
    if (!dev->capa || !dev->profile_tn || std::strlen(dev->capa->imaging.address) < 2) {
        nvc::PrintInvalidParameter(operation, line);
        return false;
    }
    return op.Open(nvc_namespaces_full) && op.UseService(dev->capa->imaging.address);
}

// Converts one spot of a device's tour. Anything the answer leaves out stays zero from the
// value-initialised result. The preset token is taken only when the union holds a token and it is
// non-null.
nvc_ptz_preset SpotOf(const tt__PTZPresetTourSpot& given)
{
    nvc_ptz_preset spot = {};
    const tt__PTZPresetTourPresetDetail* detail = given.PresetDetail;
    if (detail != nullptr &&
        detail->__union_PTZPresetTourPresetDetail ==
            SOAP_UNION__tt__union_PTZPresetTourPresetDetail_PresetToken &&
        detail->union_PTZPresetTourPresetDetail.PresetToken != nullptr) {
        nvc::CopyText(spot.token, *detail->union_PTZPresetTourPresetDetail.PresetToken);
    }
    if (const tt__PTZSpeed* speed = given.Speed) {
        if (speed->PanTilt != nullptr) {
            spot.pan_speed = speed->PanTilt->x;
            spot.tilt_speed = speed->PanTilt->y;
        }
        if (speed->Zoom != nullptr) {
            spot.zoom_speed = speed->Zoom->x;
        }
    }
    int64_t stay = 0;
    // An unparseable stay time leaves `stay_time` at 0.
    if (given.StayTime != nullptr && nvc_parse_duration_ms(given.StayTime->c_str(), &stay) == 0) {
        // Division truncates toward zero, and the result is clamped to 0 through 0x7fffffff. A
        // stay of 1500 ms gives 1 second; -1500 ms gives -1, stored as 0.
        const int64_t seconds = stay / 1000;
        spot.stay_time = seconds > 0x7fffffff ? 0x7fffffff : seconds < 0 ? 0 : int(seconds);
    }
    return spot;
}

}  // namespace

// Sends a continuous focus move at `speed` for the handle's video source, with no range check on
// the speed. The move is ended only by a separate NVC_stopMove_Focus call.
int NVC_Move_Focus(nvc_dev_handle* dev, float speed)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenImaging(op, dev, __func__, __LINE__)) {
        return -1;
    }
    _timg__Move request;
    // The token is read as a fixed field of `nvc_token_size` bytes, so one without a terminator is
    // still bounded.
    request.VideoSourceToken = nvc::FieldText(nvc::VideoSourceToken(dev), nvc_token_size);
    tt__FocusMove focus;
    tt__ContinuousFocus continuous;
    continuous.Speed = speed;
    focus.Continuous = &continuous;
    request.Focus = &focus;
    _timg__MoveResponse response;
    if (!op.Call(__LINE__, soap_call___timg__Move, request, response)) {
        return op.FailureCode();
    }
    std::printf("<%s>:(%d), success\n", __func__, __LINE__);
    return 0;
}

int NVC_stopMove_Focus(nvc_dev_handle* dev)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenImaging(op, dev, __func__, __LINE__)) {
        return -1;
    }
    _timg__Stop request;
    request.VideoSourceToken = nvc::FieldText(nvc::VideoSourceToken(dev), nvc_token_size);
    _timg__StopResponse response;
    if (!op.Call(__LINE__, soap_call___timg__Stop, request, response)) {
        return op.FailureCode();
    }
    return 0;
}

// Appends the device's tours to `*tours` without clearing it, so entries already in the vector
// stay ahead of the new ones. The tour state is stored as the enum's value cast to uint8_t.
int NVC_GetPresetTours(nvc_dev_handle* dev, std::vector<nvc_preset_tour>* tours)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenTours(op, dev, tours)) {
        return -1;
    }
    _tptz__GetPresetTours request;
    request.ProfileToken = nvc::FieldText(nvc::PtzProfileToken(dev), nvc_token_size);
    _tptz__GetPresetToursResponse response;
    if (!op.Call(__LINE__, soap_call___tptz__GetPresetTours, request, response)) {
        return op.FailureCode();
    }
    size_t taken = 0;
    for (const tt__PresetTour* given : response.PresetTour) {
        // Every entry counts toward the limit, null ones included. With 400 entries, indices 0 to
        // 300 are looked at and the break comes at the 302nd, so at most 301 tours are kept. The
        // spot loop below counts the same way.
        if (taken++ == kMaxTours) {
            break;
        }
        if (given == nullptr) {
            continue;
        }
        nvc_preset_tour tour;
        nvc::CopyIfGiven(tour.name, given->Name);
        nvc::CopyIfGiven(tour.token, given->token);
        tour.auto_start = given->AutoStart ? 1 : 0;
        if (given->Status != nullptr) {
            tour.state = uint8_t(given->Status->State);
        }
        size_t spots = 0;
        for (const tt__PTZPresetTourSpot* spot : given->TourSpot) {
            if (spots++ == kMaxSpots) {
                break;
            }
            if (spot != nullptr) {
                tour.spots.push_back(SpotOf(*spot));
            }
        }
        tours->push_back(std::move(tour));
    }
    return 0;
}

// The request carries only the PTZ profile token, so the tour's name, spots and auto start are not
// sent. Only the new tour token is written back into `tour->token`.
int NVC_CreatePresetTour(nvc_dev_handle* dev, nvc_preset_tour* tour)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenTours(op, dev, tour)) {
        return -1;
    }
    _tptz__CreatePresetTour request;
    request.ProfileToken = nvc::FieldText(nvc::PtzProfileToken(dev), nvc_token_size);
    _tptz__CreatePresetTourResponse response;
    if (!op.Call(__LINE__, soap_call___tptz__CreatePresetTour, request, response)) {
        return op.FailureCode();
    }
    nvc::CopyText(tour->token, response.PresetTourToken);
    return 0;
}

// Sends the whole tour as the caller describes it. Every pointer in the request points into locals
// or into `spots`, so all of them must live until the call returns.
int NVC_ModifyPresetTour(nvc_dev_handle* dev, const nvc_preset_tour* tour)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenTours(op, dev, tour)) {
        return -1;
    }
    _tptz__ModifyPresetTour request;
    request.ProfileToken = nvc::FieldText(nvc::PtzProfileToken(dev), nvc_token_size);
    tt__PresetTour given;
    std::string token = nvc::FieldText(tour->token, sizeof(tour->token));
    std::string name = nvc::FieldText(tour->name, sizeof(tour->name));
    given.token = &token;
    // An empty name leaves Name null rather than pointing at an empty string.
    if (!name.empty()) {
        given.Name = &name;
    }
    given.AutoStart = tour->auto_start != 0;

    // Every part of a spot lives as long as the request.
    struct Spot
    {
        tt__PTZPresetTourSpot spot;
        tt__PTZPresetTourPresetDetail detail;
        std::string presetToken;
        std::string stayTime;
        tt__PTZSpeed speed;
        tt__Vector2D panTilt;
        tt__Vector1D zoom;
        std::string panTiltSpace = nvc::kPanTiltGenericSpeedSpace;
        std::string zoomSpace = nvc::kZoomGenericSpeedSpace;
    };
    // The vector is sized once, before any pointer into it is taken. Growing it inside the loop
    // could move the Spot objects and leave the TourSpot pointers dangling.
    std::vector<Spot> spots(tour->spots.size());
    for (size_t i = 0; i < tour->spots.size(); ++i) {
        const nvc_ptz_preset& from = tour->spots[i];
        Spot& to = spots[i];
        to.presetToken = nvc::FieldText(from.token, sizeof(from.token));
        to.detail.__union_PTZPresetTourPresetDetail =
            SOAP_UNION__tt__union_PTZPresetTourPresetDetail_PresetToken;
        to.detail.union_PTZPresetTourPresetDetail.PresetToken = &to.presetToken;
        to.spot.PresetDetail = &to.detail;
        // The stay time goes out in whole seconds, so a stay of 10 is sent as "PT10S".
        to.stayTime = "PT" + std::to_string(from.stay_time) + "S";
        to.spot.StayTime = &to.stayTime;
        to.panTilt.x = from.pan_speed;
        to.panTilt.y = from.tilt_speed;
        // Pan, tilt and zoom speeds are always sent, even when zero, and always in the generic
        // speed spaces.
        to.panTilt.space = &to.panTiltSpace;
        to.zoom.x = from.zoom_speed;
        to.zoom.space = &to.zoomSpace;
        to.speed.PanTilt = &to.panTilt;
        to.speed.Zoom = &to.zoom;
        to.spot.Speed = &to.speed;
        given.TourSpot.push_back(&to.spot);
    }
    request.PresetTour = &given;
    _tptz__ModifyPresetTourResponse response;
    if (!op.Call(__LINE__, soap_call___tptz__ModifyPresetTour, request, response)) {
        return op.FailureCode();
    }
    return 0;
}

int NVC_RemovePresetTour(nvc_dev_handle* dev, const nvc_preset_tour* tour)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenTours(op, dev, tour)) {
        return -1;
    }
    _tptz__RemovePresetTour request;
    request.ProfileToken = nvc::FieldText(nvc::PtzProfileToken(dev), nvc_token_size);
    // The tour to remove is named only by its token. The same fixed-field reading guards a token
    // without a terminator.
    request.PresetTourToken = nvc::FieldText(tour->token, sizeof(tour->token));
    _tptz__RemovePresetTourResponse response;
    if (!op.Call(__LINE__, soap_call___tptz__RemovePresetTour, request, response)) {
        return op.FailureCode();
    }
    return 0;
}

int NVC_OperatePresetTour(nvc_dev_handle* dev, const nvc_preset_tour* tour, int8_t operation)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenTours(op, dev, tour)) {
        return -1;
    }
    _tptz__OperatePresetTour request;
    request.ProfileToken = nvc::FieldText(nvc::PtzProfileToken(dev), nvc_token_size);
    request.PresetTourToken = nvc::FieldText(tour->token, sizeof(tour->token));
    // The caller's value is cast straight to the enum with no range check, so it must be one of
    // the operation enum's values.
    request.Operation = tt__PTZPresetTourOperation(operation);
    _tptz__OperatePresetTourResponse response;
    if (!op.Call(__LINE__, soap_call___tptz__OperatePresetTour, request, response)) {
        return op.FailureCode();
    }
    return 0;
}
