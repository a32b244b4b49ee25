#pragma once

// The PTZ presets (510). The query hands the device's presets to the caller and removes presets
// whose number another preset already has.

#include "onvif/params/param_base.h"

namespace kq_onvifs {

class param_ptz final : public param_base
{
public:
    using param_base::param_base;
    // One ptz_preset_item per preset when the request's item size is 136, then a null block.
    bool query(const param_request* request) override;
    // Reads the preset list; true when there is no preset record or the list was read.
    bool set(const param_request* request) override;
};

}  // namespace kq_onvifs
