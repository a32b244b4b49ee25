#pragma once

// Maintenance commands: reboot (303), factory defaults (521) and the start of a firmware upgrade
// (331), which reports where and when the device takes the image.

#include "onvif/params/param_base.h"

namespace kq_onvifs {

class param_reboot final : public param_base
{
public:
    using param_base::param_base;
    bool set(const param_request* request) override;
};

class param_default final : public param_base
{
public:
    using param_base::param_base;
    bool set(const param_request* request) override;
};

class param_firmware_upgrade final : public param_base
{
public:
    using param_base::param_base;
    // Hands a firmware_upgrade_info to the request's result callback.
    bool query(const param_request* request) override;
};

}  // namespace kq_onvifs
