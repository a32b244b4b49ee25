#include "onvif/params/param_network.h"

#include "onvif/onvif_client/onvif_client.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kq_onvifs {
namespace {

// A dotted quad into four bytes, first octet first; nothing is written unless all four numbers
// read.
void read_quad(const char* text, size_t size, uint8_t out[4])
{
    char copy[65] = {};
    std::memcpy(copy, text, strnlen(text, std::min(size, sizeof copy - 1)));
    int a = 0;
    int b = 0;
    int c = 0;
    int d = 0;
    if (std::sscanf(copy, "%d.%d.%d.%d", &a, &b, &c, &d) == 4) {
        out[0] = uint8_t(a);
        out[1] = uint8_t(b);
        out[2] = uint8_t(c);
        out[3] = uint8_t(d);
    }
}

void write_quad(const uint8_t in[4], char* out, size_t size)
{
    std::snprintf(out, size, "%d.%d.%d.%d", in[0], in[1], in[2], in[3]);
}

}  // namespace

bool param_network::query_ex(const param_request* request)
{
    const std::shared_ptr<nvc_dev_handle> c = client();
    if (!c || request == nullptr || request->query_record == nullptr) {
        return false;
    }
    auto* record = static_cast<network_param*>(request->query_record);
    std::memset(record, 0, sizeof *record);

    nvc_net_interface_info network;
    std::memset(&network, 0, sizeof network);
    // Without the interface there is nothing to report: a zero address with the static flag
    // would be written back to the device as it stands.
    if (NVC_Get_NetworkInterfacesInfo(c.get(), &network) != 0) {
        return false;
    }
    read_quad(network.address, sizeof network.address, record->ip);
    read_quad(network.gateway, sizeof network.gateway, record->gateway);
    read_quad(network.dns, sizeof network.dns, record->dns);
    std::memcpy(record->netmask, network.netmask, sizeof record->netmask);
    // The stream addresses carry no port the device reports apart from its protocol list.
    record->rtsp_port = 0;
    record->dhcp = network.address_source;
    record->is_static = network.address_source == 0 ? 1 : 0;

    nvc_network_protocols protocols;
    std::memset(&protocols, 0, sizeof protocols);
    if (NVC_GetNetworkProtocol(c.get(), &protocols) != 0) {
        return false;
    }
    record->http_port = protocols.http_port;
    record->protocol_rtsp_port = uint16_t(protocols.rtsp_port);
    record->https_port = protocols.https_port;
    return true;
}

bool param_network::set(const param_request* request)
{
    const std::shared_ptr<nvc_dev_handle> c = client();
    if (!c || request == nullptr || request->set_record == nullptr) {
        return false;
    }
    const auto* record = static_cast<const network_param*>(request->set_record);
    nvc_net_interface_info network;
    std::memset(&network, 0, sizeof network);
    network.address_source = record->is_static == 0 ? 1 : 0;
    write_quad(record->ip, network.address, sizeof network.address);
    std::memcpy(network.netmask, record->netmask, sizeof network.netmask);
    write_quad(record->gateway, network.gateway, sizeof network.gateway);

    nvc_network_protocols protocols;
    std::memset(&protocols, 0, sizeof protocols);
    protocols.http_port = record->http_port;
    protocols.http_enabled = 1;
    if (NVC_SetNetworkProtocol(c.get(), &protocols) != 0) {
        return false;
    }
    // Also in DHCP mode: a device keeps a gateway of its own beside the leased one.
    if (NVC_Set_NetworkDefaultGateway(c.get(), network.gateway) != 0) {
        return false;
    }
    if (record->is_static != 0 && NVC_Set_NetworkInterfacesInfo(c.get(), &network) != 0) {
        return false;
    }
    return true;
}

}  // namespace kq_onvifs
