/*
 * Makes the parameter object for a type code and gives every object its base behaviour: each
 * operation answers false unless a subclass overrides it. The object reaches the device only
 * through a weak reference, so it never keeps its device alive. create picks the class by code; a
 * code that no case names gives null, and so does an allocation that fails, because make uses
 * nothrow new.
 */
#include "onvif/params/param_base.h"

#include "onvif/device/device.h"
#include "onvif/params/param_inert.h"
#include "onvif/params/param_live.h"
#include "onvif/params/param_maintenance.h"
#include "onvif/params/param_network.h"
#include "onvif/params/param_ptz.h"
#include "onvif/params/param_system_info.h"

#include <new>

namespace kq_onvifs {
namespace {

template <typename Param>
std::unique_ptr<param_base> make(const std::shared_ptr<device>& target)
{
    // A failed nothrow allocation yields a null pointer here, which the caller gets as an empty
    // unique_ptr.
    return std::unique_ptr<param_base>(new (std::nothrow) Param(target));
}

}  // namespace

bool param_base::query(const param_request*)
{
    return false;
}

bool param_base::query_ex(const param_request*)
{
    return false;
}

bool param_base::set(const param_request*)
{
    return false;
}

std::shared_ptr<nvc_dev_handle> param_base::client() const
{
    // Locks the weak reference for the length of the call: a device already destroyed gives null,
    // otherwise the device's own client() answer is returned.
    const std::shared_ptr<device> target = m_device.lock();
    return target ? target->client() : nullptr;
}

std::unique_ptr<param_base> param_base::create(const std::shared_ptr<device>& target, int type)
{
    switch (type) {
    case param_type_reboot: return make<param_reboot>(target);
    case param_type_firmware_upgrade: return make<param_firmware_upgrade>(target);
    case param_type_system_info: return make<param_system_info>(target);
    case param_type_user: return make<param_user>(target);
    case param_type_color: return make<param_color>(target);
    case param_type_ptz: return make<param_ptz>(target);
    case param_type_network: return make<param_network>(target);
    case param_type_motion: return make<param_motion>(target);
    case param_type_default: return make<param_default>(target);
    case param_type_general: return make<param_general>(target);
    case param_type_main_stream: return make<param_main_stream>(target);
    case param_type_sub_stream: return make<param_sub_stream>(target);
    case param_type_live: return make<param_live>(target);
    case param_type_image_control: return make<param_image_control>(target);
    default: return nullptr;
    }
}

}  // namespace kq_onvifs
