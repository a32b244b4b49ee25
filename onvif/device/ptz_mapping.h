#pragma once

// The mapping of an exported PTZ command and its record to the PTZ dispatcher's request. No I/O.

#include "onvif/KQOnvifs.h"
#include "onvif/onvif_client/nvc_media_types.h"

namespace kq_onvifs {

// Dispatcher commands the mapping and the follow-up steps use.
enum ptz_dispatch : int {
    ptz_set_preset = 9,
    ptz_goto_preset = 10,
    ptz_remove_preset = 11,
    ptz_focus_move = 14,
    ptz_focus_stop = 15,
    ptz_stop = 18,
    ptz_home = 20,
    ptz_operate_tour = 25,
    ptz_remove_tour = 27,
    ptz_add_tour_spot = 29,
    ptz_clear_tour = 30,
    ptz_remove_tour_spot = 31,
};

// Fills a zeroed request for the first step of `command`.
void ptz_first_request(int command, const ptz_param& record, nvc_ptz_request* out);

}  // namespace kq_onvifs
