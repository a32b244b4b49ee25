/*
 * Reads the device's PTZ presets and orders a copy by the number each name begins with, largest
 * first. Presets whose number repeats are removed on the device. Each preset name is then handed
 * to the caller's result callback, followed by a closing null block. The set path does nothing
 * beyond reading the list again.
 */
#include "onvif/params/param_ptz.h"

#include "onvif/onvif_client/onvif_client.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace kq_onvifs {
namespace {

// The number a preset's name starts with, 0 when none.
long preset_number(const nvc_ptz_preset& preset)
{
    // One byte larger than the field and zeroed, so the text is terminated even when the name
    // fills the field; e.g. "12 Door" gives 12, "Door" gives 0.
    char name[sizeof preset.name + 1] = {};
    std::memcpy(name, preset.name, strnlen(preset.name, sizeof preset.name));
    return std::strtol(name, nullptr, 10);
}

bool same_token(const nvc_ptz_preset& a, const nvc_ptz_preset& b)
{
    return std::strncmp(a.token, b.token, sizeof a.token) == 0;
}

}  // namespace

bool param_ptz::query(const param_request* request)
{
    const std::shared_ptr<nvc_dev_handle> c = client();
    if (!c || request == nullptr || request->on_result == nullptr) {
        return false;
    }
    auto list = std::make_unique<nvc_preset_list>();
    std::memset(list.get(), 0, sizeof *list);
    int result = NVC_Get_PTZ_Presets_Operation(c.get(), list.get());
    if (result != 0) {
        return false;
    }
    // A negative or too-large count from the device is bounded to the array, e.g. -1 gives no
    // presets at all.
    const int count = std::clamp(list->count, 0, nvc_max_presets);
    std::vector<nvc_ptz_preset> device_order(list->presets, list->presets + count);
    std::vector<nvc_ptz_preset> working = device_order;

    // Largest number first; of presets with the same number only the first stays.
    std::stable_sort(working.begin(), working.end(),
                     [](const nvc_ptz_preset& a, const nvc_ptz_preset& b) {
                         return preset_number(a) > preset_number(b);
                     });
    // unique merges only neighbours, which is why the stable sort comes first; e.g. numbers 3, 5,
    // 3 sort to 5, 3, 3 and the second 3 (the later one in device order) goes.
    const auto kept = std::unique(working.begin(), working.end(),
                                  [](const nvc_ptz_preset& a, const nvc_ptz_preset& b) {
                                      return preset_number(a) == preset_number(b);
                                  });
    const bool dropped = kept != working.end();
    working.erase(kept, working.end());

    // The device forgets the dropped duplicates (unless they share a token with one kept).
    if (dropped && !device_order.empty()) {
        // erase returns the next entry, so the iterator is advanced by hand only when the entry is
        // kept or its removal failed.
        for (auto entry = device_order.begin(); entry != device_order.end();) {
            const bool listed =
                std::any_of(working.begin(), working.end(),
                            [&](const nvc_ptz_preset& w) { return same_token(w, *entry); });
            if (listed) {
                ++entry;
                continue;
            }
            nvc_ptz_preset removed = *entry;
            // result ends up holding the status of the last removal tried, and that becomes the
            // query's return value.
            result = NVC_Remove_PTZ_Preset_Operation(c.get(), &removed);
            entry = result == 0 ? device_order.erase(entry) : entry + 1;
        }
    }

    // Every name a preset can have fits the caller's item whole.
    static_assert(sizeof(ptz_preset_item::name) >= nvc_name_size, "a preset name fits an item");
    // Items go out only when the caller's item size matches this struct; otherwise the caller gets
    // just the closing null. They follow the list as the device first reported it, duplicates
    // included, not the sorted copy.
    if (request->ptz_item_size == int(sizeof(ptz_preset_item))) {
        for (int i = 0; i < count; ++i) {
            ptz_preset_item item;
            std::memset(&item, 0, sizeof item);
            std::memcpy(item.name, list->presets[i].name,
                        strnlen(list->presets[i].name, sizeof list->presets[i].name));
            item.size = sizeof item;
            request->on_result(&item, request->user_data);
        }
    }
    // The null block marks the end of the list; it is sent on every path that got the list from
    // the device.
    request->on_result(nullptr, request->user_data);
    return result == 0;
}

bool param_ptz::set(const param_request* request)
{
    const std::shared_ptr<nvc_dev_handle> c = client();
    if (!c || request == nullptr) {
        return false;
    }
    // No record: nothing is asked of the device and the call succeeds.
    if (request->query_record == nullptr) {
        return true;
    }
    auto list = std::make_unique<nvc_preset_list>();
    std::memset(list.get(), 0, sizeof *list);
    // The record names no change this type code makes: reading the list is all there is.
    return NVC_Get_PTZ_Presets_Operation(c.get(), list.get()) == 0;
}

}  // namespace kq_onvifs
