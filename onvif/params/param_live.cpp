/*
 * Reads and writes a device's on-screen overlays as one osd_param block, which holds one plain
 * text and one date-and-time overlay positioned in a 704 by 576 frame. query lists the device's
 * overlays, or fetches a single one if listing fails. It copies the recognised ones into the block
 * and hands the block to the caller's callback. set lists the overlays again and, for each of the
 * two kinds, creates, moves or deletes the first matching overlay as the block asks. Positions are
 * converted between the device's -1..1 range and the frame's pixels.
 */
#include "onvif/params/param_live.h"

#include "onvif/onvif_client/onvif_client.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace kq_onvifs {
namespace {

constexpr int frame_width = 704;
constexpr int frame_height = 576;

// The device's list, owned.
struct osd_list
{
    // Owned raw pointers, deleted in the destructor, so every return of query and set frees what
    // the listing put here.
    std::vector<nvc_osd*> items;
    ~osd_list()
    {
        for (nvc_osd* item : items) {
            delete item;
        }
    }
};

bool text_is(const char* field, size_t size, const char* text)
{
    // The field may lack a terminator, so its length is bounded by size. A field that only starts
    // with text fails the length test, so only an exact match passes.
    return strnlen(field, size) == std::strlen(text) && std::strncmp(field, text, size) == 0;
}

template <size_t N>
void set_text(char (&field)[N], const char* text)
{
    // Zeroing the whole field first, then copying at most N-1 bytes, keeps the last byte 0 and
    // cuts a longer text.
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

// A device position (-1..1 each way, y up) in the caller's frame.
uint16_t frame_x(float x)
{
    // For example, x=0.5 gives 0.5*352+352 = 528, x=-1 gives 0 and x=1 gives 704.
    return uint16_t(int(x * (frame_width / 2) + frame_width / 2));
}

uint16_t frame_y(float y)
{
    // y is flipped: y=1 gives 288-288 = 0 (the top row), and y=-0.5 gives 288+144 = 432.
    return uint16_t(int(frame_height / 2 - y * (frame_height / 2)));
}

float device_x(uint16_t x)
{
    // The inverse of frame_x: 528 gives (1056-704)/704 = 0.5.
    return float(2 * int(x) - frame_width) / frame_width;
}

float device_y(uint16_t y)
{
    // The inverse of frame_y: 432 gives -(864-576)/576 = -0.5.
    return -float(2 * int(y) - frame_height) / frame_height;
}

// The date format text of a block's code; empty for a code of 64 or more.
const char* date_format_text(uint8_t code)
{
    // Only the high four bits choose the format, so 0x25 (37) selects case 2, dd/MM/yyyy.
    switch (code >> 4) {
    case 0: return "MM/dd/yyyy";
    case 1: return "yyyy-MM-dd";
    case 2: return "dd/MM/yyyy";
    case 3: return "yyyy/MM/dd";
    default: return "";
    }
}

// The code of a device's date format, or `kept` for one the block has no code for.
uint8_t date_format_code(const nvc_osd& item, uint8_t kept)
{
    const size_t size = sizeof item.date_format;
    if (text_is(item.date_format, size, "yyyy/MM/dd")) {
        return osd_date_ymd_slash;
    }
    if (text_is(item.date_format, size, "dd/MM/yyyy")) {
        return osd_date_dmy_slash;
    }
    if (text_is(item.date_format, size, "yyyy-MM-dd")) {
        return osd_date_ymd_dash;
    }
    if (text_is(item.date_format, size, "MM/dd/yyyy")) {
        return osd_date_mdy_slash;
    }
    // An unrecognised format keeps the block's earlier code, which query starts at 0.
    return kept;
}

// A token for a new overlay. Several callers may run at once: each thread has its own engine.
void new_token(char (&token)[nvc_token_size])
{
    // Seeded once per thread. The token's number is the sum of two draws, so it runs from 300 to
    // 11298.
    thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<int> large(0, 9999);
    std::uniform_int_distribution<int> small(0, 999);
    std::snprintf(token, sizeof token, "osdtoken_%d", large(engine) + small(engine) + 300);
}

// Skips null entries; null when no overlay has that text type.
nvc_osd* find_first(const osd_list& list, const char* text_type)
{
    for (nvc_osd* item : list.items) {
        if (item != nullptr && text_is(item->text_type, sizeof item->text_type, text_type)) {
            return item;
        }
    }
    return nullptr;
}

void fill_date_time(nvc_osd* item, const osd_param& block)
{
    item->position_x = device_x(block.time_x);
    item->position_y = device_y(block.time_y);
    set_text(item->text_type, "DateAndTime");
    set_text(item->time_format, "hh:mm:ss tt");
    set_text(item->date_format, date_format_text(block.date_format));
}

void fill_plain(nvc_osd* item, const osd_param& block)
{
    item->position_x = device_x(block.text_x);
    item->position_y = device_y(block.text_y);
    set_text(item->text_type, "Plain");
    // A zeroed local of the same size, filled with at most size-1 bytes, stays terminated even
    // when block.text fills its field.
    char text[sizeof block.text] = {};
    std::memcpy(text, block.text, strnlen(block.text, sizeof block.text - 1));
    set_text(item->plain_text, text);
}

nvc_osd new_item()
{
    nvc_osd item;
    std::memset(&item, 0, sizeof item);
    new_token(item.token);
    set_text(item.position_type, "Custom");
    return item;
}

}  // namespace

bool param_live::query(const param_request* request)
{
    const std::shared_ptr<nvc_dev_handle> c = client();
    // Without a handle, a callback or user data the callback is never called.
    if (!c || request == nullptr || request->on_result == nullptr ||
        request->user_data == nullptr) {
        return false;
    }
    osd_param block;
    std::memset(&block, 0, sizeof block);
    block.size = sizeof block;

    osd_list list;
    int result = NVC_Get_OSDs(c.get(), &list.items);
    // A failed listing is discarded and replaced by one zeroed item the list owns, filled by a
    // single-overlay fetch.
    if (result != 0) {
        for (nvc_osd* item : list.items) {
            delete item;
        }
        list.items.clear();
        auto* one = new nvc_osd;
        std::memset(one, 0, sizeof *one);
        list.items.push_back(one);
        result = NVC_Get_OSD(c.get(), one);
    }
    if (result == 0) {
        int used = 0;
        for (const nvc_osd* item : list.items) {
            // Stops after two recognised overlays; other text types are not counted. A later
            // overlay of the same kind overwrites the earlier one's fields.
            if (used == 2) {
                break;
            }
            if (item == nullptr) {
                continue;
            }
            if (text_is(item->text_type, sizeof item->text_type, "Plain")) {
                std::memcpy(block.text, item->plain_text,
                            strnlen(item->plain_text, sizeof block.text - 1));
                block.text_x = frame_x(item->position_x);
                block.text_y = frame_y(item->position_y);
                block.text_shown = 1;
                ++used;
            } else if (text_is(item->text_type, sizeof item->text_type, "DateAndTime")) {
                block.date_format = date_format_code(*item, block.date_format);
                block.time_x = frame_x(item->position_x);
                block.time_y = frame_y(item->position_y);
                block.time_shown = 1;
                ++used;
            }
        }
    }
    // The block reaches the callback even when both fetches failed, then all zero apart from size.
    request->on_result(&block, request->user_data);
    return result == 0;
}

bool param_live::set(const param_request* request)
{
    const std::shared_ptr<nvc_dev_handle> c = client();
    if (!c || request == nullptr || request->query_record == nullptr) {
        return false;
    }
    const auto& block = *static_cast<const osd_param*>(request->query_record);
    osd_list list;
    const int listed = NVC_Get_OSDs(c.get(), &list.items);
    // A failed listing counts as an empty list, so both lookups give null and each shown kind is
    // created anew.
    if (listed != 0) {
        for (nvc_osd* item : list.items) {
            delete item;
        }
        list.items.clear();
    }
    nvc_osd* date_time = find_first(list, "DateAndTime");
    nvc_osd* plain = find_first(list, "Plain");

    // An overlay is found only when listing succeeded, so a found overlay left unmoved at (0, 0)
    // keeps time_result at 0.
    int time_result = listed;
    if (date_time == nullptr) {
        if (block.time_shown != 0) {
            nvc_osd item = new_item();
            fill_date_time(&item, block);
            time_result = NVC_Cre_OSD(c.get(), &item, 0);
        } else {
            time_result = 0;
        }
    } else if (block.time_shown != 0) {
        // A position of (0, 0) leaves the overlay where it is.
        if (block.time_x != 0 || block.time_y != 0) {
            fill_date_time(date_time, block);
            time_result = NVC_Set_OSD(c.get(), date_time, 0);
        }
    } else {
        time_result = NVC_Del_OSD(c.get(), date_time);
    }

    int text_result = -1;
    if (plain == nullptr) {
        if (block.text_shown != 0) {
            nvc_osd item = new_item();
            fill_plain(&item, block);
            text_result = NVC_Cre_OSD(c.get(), &item, 1);
        } else {
            text_result = 0;
        }
    } else if (block.text_shown != 0) {
        if (block.text_x != 0 || block.text_y != 0) {
            fill_plain(plain, block);
            text_result = NVC_Set_OSD(c.get(), plain, 1);
        }
    } else {
        text_result = NVC_Del_OSD(c.get(), plain);
    }
    // True only when each kind either succeeded or needed no call.
    return time_result == 0 && text_result == 0;
}

}  // namespace kq_onvifs
