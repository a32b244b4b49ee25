#pragma once

// What the PTZ, preset tour and focus operations share: the profile tokens they pick from the
// handle's profile entries, and the ONVIF coordinate spaces they name.

#include "onvif/onvif_client/nvc_types.h"

namespace nvc {

constexpr const char* kPanTiltGenericSpeedSpace =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/GenericSpeedSpace";
constexpr const char* kZoomGenericSpeedSpace =
    "http://www.onvif.org/ver10/tptz/ZoomSpaces/ZoomGenericSpeedSpace";
constexpr const char* kPanTiltVelocityGenericSpace =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace";
constexpr const char* kZoomVelocityGenericSpace =
    "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace";
constexpr const char* kPanTiltSpeedSpaceDegrees =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/SpeedSpaceDegrees";
constexpr const char* kZoomVelocitySpaceMillimeter =
    "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocitySpaceMillimeter";

// The profile the PTZ commands address: the first entry with a PTZ configuration (its media2
// token, else its media token), else entry 0 (its media token, else its media2 token). The
// handle must have profile entries.
const char* PtzProfileToken(const nvc_dev_handle* dev);

// The video source the focus commands address: the first entry with a video source (its source
// token, else its configuration token), else the same of entry 0.
const char* VideoSourceToken(const nvc_dev_handle* dev);

}  // namespace nvc
