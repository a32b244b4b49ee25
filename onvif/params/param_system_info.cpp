/*
 * Gathers the device's identity and its network interface's MAC, together with the host and port
 * the client connects to, into one system_info block and hands it to the system-information
 * callback.
 */
#include "onvif/params/param_system_info.h"

#include "onvif/onvif_client/onvif_client.h"

#include <algorithm>
#include <cstring>

namespace kq_onvifs {
namespace {

// Copies a text up to its zero byte (or the end of its field), cut to what the slot holds.
template <size_t To, size_t From>
void copy_text(char (&to)[To], const char (&from)[From])
{
    // strnlen stops at the end of the source field, so an unterminated field is read no further;
    // e.g. 40 bytes of text into a 32-byte slot keeps 31 bytes plus the terminator.
    const size_t n = std::min(strnlen(from, From), To - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

}  // namespace

bool param_system_info::query(const param_request* request)
{
    const std::shared_ptr<nvc_dev_handle> c = client();
    // This query also requires user_data to be set.
    if (!c || request == nullptr || request->on_system_info == nullptr ||
        request->user_data == nullptr) {
        return false;
    }
    nvc_device_info info;
    std::memset(&info, 0, sizeof info);
    nvc_net_interface_info network;
    std::memset(&network, 0, sizeof network);
    // Both queries run even if the first fails; a failed one leaves its struct zeroed, so its
    // fields reach the block as empty texts.
    const bool ok_info = NVC_Get_DeviceInfo(c.get(), &info) == 0;
    const bool ok_network = NVC_Get_NetworkInterfacesInfo(c.get(), &network) == 0;

    system_info block;
    std::memset(&block, 0, sizeof block);
    block.size = sizeof block;
    copy_text(block.manufacturer, info.manufacturer);
    copy_text(block.firmware_version, info.firmware_version);
    copy_text(block.hardware_id, info.hardware_id);
    copy_text(block.serial_number, info.serial_number);
    copy_text(block.mac, network.mac);
    copy_text(block.host, c->host);
    block.port = c->port;
    request->on_system_info(&block, request->user_data);
    return ok_info && ok_network;
}

}  // namespace kq_onvifs
