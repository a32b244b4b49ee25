#pragma once

// Records of the media, OSD, snapshot, PTZ, preset tour and firmware operations. Texts are
// zero-terminated; tokens and names have room for the 64 characters ONVIF allows them, and
// anything longer a device sends is cut to the field.

#include "onvif/onvif_client/nvc_types.h"

#include <cstdint>
#include <memory>
#include <vector>

// One on-screen display item.
struct nvc_osd
{
    int profile_index;  // the profile entry whose video source configuration it is on
    int type;           // ONVIF OSDType: 0 Text, 1 Image, 2 Extended
    char token[nvc_token_size];
    char position_type[16];  // UpperLeft, Custom, ...
    float position_x;
    float position_y;
    char text_type[16];  // Plain, Date, Time, DateAndTime, ...
    char date_format[16];
    char time_format[16];
    int font_size;  // 0: not sent
    float font_color_x;
    float font_color_y;
    float font_color_z;
    int font_transparency;  // 0: not sent
    char plain_text[64];
    float background_x;
    float background_y;
    float background_z;
    int background_transparency;  // 0: not sent
};

// Filled by NVC_Get_PTZConfiguration.
struct nvc_ptz_config
{
    char name[nvc_name_size];
    char token[nvc_token_size];
    char node_token[nvc_token_size];
    float pan_speed;
    float tilt_speed;
    float zoom_speed;
    int64_t timeout_ms;
};

// Pan, tilt and zoom of a move, or the speeds of a move to the home position.
struct nvc_ptz_move
{
    float pan;
    float tilt;
    float zoom;
};

// One preset, and one spot of a preset tour.
struct nvc_ptz_preset
{
    char name[nvc_name_size];
    char token[nvc_token_size];
    float pan_speed;
    float tilt_speed;
    float zoom_speed;
    uint8_t flags[2];  // used by the PTZ command dispatcher only
    int stay_time;     // seconds
};

constexpr int nvc_max_presets = 301;

// Filled by NVC_Get_PTZ_Presets_Operation: `count` is what the device returned; the first
// min(count, 301) entries hold name and token.
struct nvc_preset_list
{
    int count;
    nvc_ptz_preset presets[nvc_max_presets];
};

// Given to NVC_GetSnapShot; the picture arrives in `buffer`.
struct nvc_snapshot_request
{
    int8_t profile_index = 0;
    int timeout = 0;  // seconds
    std::shared_ptr<std::vector<uint8_t>> buffer;
};

// One command of NVC_Control_PTZ_Operation.
struct nvc_ptz_request
{
    int command;
    int8_t speed;       // 0..100; anything else becomes 50
    uint8_t mode;       // moves: 0 continuous, else relative; tours: ONVIF PTZPresetTourOperation
    uint8_t stay_time;  // seconds, for a tour spot
    char name[nvc_name_size];    // preset or tour name
    char token[nvc_token_size];  // preset or tour token; written back by commands 9 and 28
};

// One preset tour.
struct nvc_preset_tour
{
    char name[nvc_name_size] = {};
    char token[nvc_token_size] = {};
    std::vector<nvc_ptz_preset> spots;
    uint8_t auto_start = 0;
    uint8_t state = 0;  // ONVIF PTZPresetTourState: Idle, Touring, Paused, Extended
};
