#pragma once

// System information (502): the device's identity and first interface's MAC in one block.

#include "onvif/params/param_base.h"

namespace kq_onvifs {

class param_system_info final : public param_base
{
public:
    using param_base::param_base;
    // Hands a system_info block to the request's system-information callback, also after a
    // failed query; true when both device queries succeeded.
    bool query(const param_request* request) override;
};

}  // namespace kq_onvifs
