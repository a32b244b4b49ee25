/*
 * Runs the device's reboot, factory-default and firmware-upgrade-start operations through the
 * client handle the base class supplies. Each operation fails when there is no handle or no
 * request. The upgrade query turns the device's answer into a firmware_upgrade_info and hands it
 * to the result callback even when the operation itself failed.
 */
#include "onvif/params/param_maintenance.h"

#include "onvif/onvif_client/onvif_client.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kq_onvifs {
namespace {

// The device's expected down time as the client hands it over: a decimal number, else 0.
int64_t decimal_or_zero(const std::string& text)
{
    if (text.empty()) {
        return 0;
    }
    // errno is cleared first so that a range error set by this strtoll call is not confused with
    // an older one; an out-of-range value gives 0.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // Any text after the digits gives 0, e.g. "30" gives 30 but "30s" gives 0.
    return errno == 0 && end != nullptr && *end == '\0' ? int64_t(value) : 0;
}

}  // namespace

bool param_reboot::set(const param_request* request)
{
    const std::shared_ptr<nvc_dev_handle> c = client();
    return c && request != nullptr && NVC_RebootDev_Operation(c.get(), request) == 0;
}

bool param_default::set(const param_request* request)
{
    const std::shared_ptr<nvc_dev_handle> c = client();
    return c && request != nullptr && NVC_SetFactoryDefault_Operation(c.get(), request) == 0;
}

bool param_firmware_upgrade::query(const param_request* request)
{
    const std::shared_ptr<nvc_dev_handle> c = client();
    if (!c || request == nullptr || request->on_result == nullptr) {
        return false;
    }
    // No file: the device only names its upload address and times.
    nvc_upgrade_request upgrade;
    // The result is kept for the return value only; the block below is filled and delivered either
    // way, so the callback runs on failure too.
    const bool ok = NVC_StartFirmwareUpgrade_Operation(c.get(), &upgrade) == 0;
    firmware_upgrade_info block;
    std::memset(&block, 0, sizeof block);
    block.size = sizeof block;
    block.upload_delay = upgrade.timeout;
    block.down_time = decimal_or_zero(upgrade.answer);
    // strncpy stops one byte short of the field and the memset above supplies the terminator, so a
    // long path is cut rather than left open.
    std::strncpy(block.upload_address, upgrade.file_path.c_str(), sizeof block.upload_address - 1);
    request->on_result(&block, request->user_data);
    return ok;
}

}  // namespace kq_onvifs
