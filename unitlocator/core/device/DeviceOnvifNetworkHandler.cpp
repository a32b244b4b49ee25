// The network change of a device found by the ONVIF search (operation 8). It runs on the GUI
// thread once the ONVIF connection of the operation reported success: the library's network
// record is read from the device (when the library came up ready), the new values are written
// over it and the record is sent back. The pipeline then logs the device out and tells the
// search page.

#include "access/Ipv4.h"
#include "access/RecordText.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceInfo.h"
#include "onvif/KQOnvifs.h"

#include <cstring>

namespace {

// The library's answer for success; any other value is a failure.
constexpr int kOnvifSuccess = 1;
// Every text goes through a buffer of this size before it is parsed.
constexpr int kTextBufferSize = 260;

// A new address text of the change, and whether it is an address at all.
struct AddressInput
{
    QString text;
    uint8_t bytes[4] = {};
    bool parsed = false;
};

AddressInput ParseAddressInput(const QString& text)
{
    AddressInput input;
    input.text = text;
    if (!text.isEmpty()) {
        char buffer[kTextBufferSize];
        QStringToLatin1Buffer(text, buffer, kTextBufferSize);
        input.parsed = ParseIPv4(buffer, input.bytes) == 1;
    }
    return input;
}

// Only an address that parsed replaces the four bytes: anything else leaves what the query
// delivered (or zero when there was no query).
void WriteAddress(uint8_t (&field)[4], const AddressInput& input)
{
    if (input.parsed) {
        std::memcpy(field, input.bytes, sizeof field);
    }
}

template <std::size_t N>
void WriteAddressText(char (&field)[N], const AddressInput& input)
{
    if (input.parsed) {
        QStringToLatin1Buffer(input.text, field, int(N));
    }
}

}  // namespace

void DeviceInfo::SetOnvifNetwork()
{
    const KQAppSetting* settings = KQAppSetting::Instance();

    kq_onvifs::network_param network;
    std::memset(&network, 0, sizeof network);
    network.size = int32_t(sizeof network);

    // Without a ready library the record is not read first: only the new values go out.
    if (settings->IsOnvifReady()) {
        kq_onvifs::param_request query{};
        query.type = kq_onvifs::param_type_network;
        query.query_record = &network;
        if (KQOnvifQueryParamEx(&m_hOnvif, &query) != kOnvifSuccess) {
            SetStatus(StatusFailed);
            return;
        }
    }

    const NetworkTarget& target = NetworkChangeTarget();
    const AddressInput ip = ParseAddressInput(target.ip);
    const AddressInput netmask = ParseAddressInput(target.netmask);
    const AddressInput gateway = ParseAddressInput(target.gateway);
    // The HTTP JSON road keeps its port in an int of its own; every other road in 16 bits.
    const int httpPort =
        settings->DeviceProtocol() == 0 ? m_newHttpPortHttpRoad : int(m_newHttpPort);
    const int mode = target.mode;

    WriteAddress(network.ip, ip);
    WriteAddress(network.netmask, netmask);
    WriteAddress(network.gateway, gateway);
    if (httpPort != 0) {
        network.http_port = httpPort;
    }
    // 0 asks for DHCP, 2 for a static address.
    network.is_static = uint8_t(mode & 0xFF);

    kq_onvifs::param_request set{};
    set.type = kq_onvifs::param_type_network;
    set.set_record = &network;
    if (KQOnvifSetParam(&m_hOnvif, &set) != kOnvifSuccess) {
        SetStatus(StatusFailed);
        return;
    }

    // The tables show what the device was given: a text that was no address did not reach the
    // device, so the table keeps what it showed before.
    ChangeRecord([ip, netmask, gateway, httpPort, mode](SearchDevRsp& found) {
        WriteAddressText(found.szIp, ip);
        WriteAddressText(found.szGateway, gateway);
        WriteAddressText(found.szNetmask, netmask);
        if (httpPort != 0) {
            found.nWebPort = httpPort;
        }
        found.nNetworkMode = mode;
    });
    SetStatus(StatusDone);
}
