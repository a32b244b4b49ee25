/*
 * Turns an exported PTZ command number and its ptz_param record into the dispatcher's first
 * nvc_ptz_request. The preset, tour and focus commands (93, 92, 91, 90, 51, 13, 14) are mapped
 * whatever the record's value is. For every other command a nonzero value means stop, while a zero
 * value renames four commands and passes the rest through unchanged.
 */
#include "onvif/device/ptz_mapping.h"

#include <cstdio>
#include <cstring>

namespace kq_onvifs {
namespace {

void name_and_token(const ptz_param& record, nvc_ptz_request* out)
{
    // The name is the record's value written in decimal.
    std::snprintf(out->name, sizeof out->name, "%d", record.value);
    // The record's token need not end in a zero byte: its 32 bytes at most.
    const size_t length = strnlen(record.token, sizeof record.token);
    std::memcpy(out->token, record.token, length);
    out->token[length] = '\0';
}

}  // namespace

void ptz_first_request(int command, const ptz_param& record, nvc_ptz_request* out)
{
    // Zeroed first, so any field a branch leaves alone (token, mode, stay_time) reaches the
    // dispatcher as zero.
    std::memset(out, 0, sizeof *out);
    out->speed = int8_t(record.speed);
    const int value = record.value;
    switch (command) {
    case 93:
        out->command = ptz_goto_preset;
        name_and_token(record, out);
        return;
    case 92:
        out->command = ptz_remove_preset;
        name_and_token(record, out);
        return;
    case 91:
        out->command = ptz_set_preset;
        std::snprintf(out->name, sizeof out->name, "%d", value);
        out->speed = int8_t(record.preset_speed);
        out->stay_time = record.stay_time;
        return;
    case 90:
        out->command = ptz_clear_tour;
        name_and_token(record, out);
        return;
    case 51:
        // 0 or 1 is taken as the tour's mode; any other value removes the tour named by that
        // value.
        if (value == 0 || value == 1) {
            out->command = ptz_operate_tour;
            out->mode = uint8_t(value);
        } else {
            out->command = ptz_remove_tour;
            name_and_token(record, out);
        }
        return;
    case 13:
    // A value of 0 starts the focus move; any other value stops it.
    case 14: out->command = value == 0 ? ptz_focus_move : ptz_focus_stop; return;
    default: break;
    }
    // E.g. command 100 with value 0 becomes ptz_home (20), and the same command with value 1
    // becomes ptz_stop.
    if (value != 0) {
        out->command = ptz_stop;
        return;
    }
    switch (command) {
    case 105: out->command = 19; break;
    case 107: out->command = 21; break;
    case 100: out->command = ptz_home; break;
    case 21: out->command = 22; break;
    default: out->command = command; break;
    }
}

}  // namespace kq_onvifs
