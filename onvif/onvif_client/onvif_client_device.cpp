// Device-management operations: capabilities and services, identity, network settings, the
// device clock, reboot and factory default.

#include "onvif/KQOnvifs.h"
#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/nvc_internal.h"
#include "onvif/onvif_client/nvc_operation.h"
#include "onvif/onvif_client/onvif_client.h"
#include "soapH.h"

#include <cstdio>
#include <cstring>

namespace {

// Channel tables are made per channel; a device claiming more is not believed.
constexpr int kMaxChannels = 256;
// Lists longer than this in a service answer are ignored.
constexpr size_t kMaxServices = 63;

// The namespace a GetServices entry must match exactly for its address to be stored as the Media2
// service address.
const char kMedia2Namespace[] = "http://www.onvif.org/ver20/media/wsdl";

// Turns a bool into the 0/1 byte that the capability and output records hold.
uint8_t Flag(bool value)
{
    return value ? 1 : 0;
}

// For optional booleans in an answer: a null pointer leaves the flag as it was, so a value from an
// earlier answer survives.
void SetIfGiven(uint8_t& flag, const bool* value)
{
    if (value != nullptr) {
        flag = Flag(*value);
    }
}

// The frame of the operations that need the media profiles and talk to the device record's
// service address.
bool OpenWithProfiles(nvc::Operation& op, const void* argument, bool spaced = true)
{
    // The steps run in order and stop at the first one that returns false. `spaced` is passed to
    // HasDeviceAnd unchanged; only the reboot passes false.
    return op.HasDeviceAnd(argument, spaced) && op.HasProfiles() && op.Open(nvc_namespaces_full) &&
           op.UseDeviceRecordService();
}

// Writes into the record behind dev->capa, so dev->capa must be non-null. Each section of the
// answer is applied only when present, and an absent section keeps the values from before.
// Required booleans go through Flag, which always writes. Optional ones go through SetIfGiven,
// which writes only when given.
void StoreCapabilities(nvc_dev_handle* dev, const tt__Capabilities& caps)
{
    nvc_capa& capa = *dev->capa;
    if (const tt__AnalyticsCapabilities* analytics = caps.Analytics) {
        nvc::CopyText(capa.analytics.address, analytics->XAddr);
        capa.analytics.rule_support = Flag(analytics->RuleSupport);
        capa.analytics.analytics_module_support = Flag(analytics->AnalyticsModuleSupport);
    }
    if (const tt__DeviceCapabilities* device = caps.Device) {
        nvc_capa_device& record = capa.device;
        nvc::CopyText(record.address, device->XAddr);
        if (const tt__NetworkCapabilities* network = device->Network) {
            SetIfGiven(record.ip_filter, network->IPFilter);
            SetIfGiven(record.zero_configuration, network->ZeroConfiguration);
            SetIfGiven(record.ip_version6, network->IPVersion6);
            SetIfGiven(record.dyn_dns, network->DynDNS);
        }
        if (const tt__SystemCapabilities* system = device->System) {
            record.discovery_resolve = Flag(system->DiscoveryResolve);
            record.discovery_bye = Flag(system->DiscoveryBye);
            record.remote_discovery = Flag(system->RemoteDiscovery);
            record.system_backup = Flag(system->SystemBackup);
            record.system_logging = Flag(system->SystemLogging);
            record.firmware_upgrade = Flag(system->FirmwareUpgrade);
            const bool* http =
                system->Extension != nullptr ? system->Extension->HttpFirmwareUpgrade : nullptr;
            // Set only when the extension exists and its value is present and true. Otherwise the
            // flag is written as 0, unlike the SetIfGiven fields.
            record.http_firmware_upgrade = Flag(http != nullptr && *http);
        }
        if (const tt__SecurityCapabilities* security = device->Security) {
            record.tls1_1 = Flag(security->TLS1_x002e1);
            record.tls1_2 = Flag(security->TLS1_x002e2);
            if (security->Extension != nullptr) {
                // TLS 1.0 lives in the extension. Without an extension, tls1_0 keeps its earlier
                // value.
                record.tls1_0 = Flag(security->Extension->TLS1_x002e0);
            }
        }
        const tt__IOCapabilities* io = device->IO;
        // The channel counts and tables are rebuilt only when both IO counts are present.
        // Otherwise channel_count, relay_output_count and both tables stay as they were.
        if (io != nullptr && io->InputConnectors != nullptr && io->RelayOutputs != nullptr) {
            const tt__DeviceIOCapabilities* deviceIo =
                caps.Extension != nullptr ? caps.Extension->DeviceIO : nullptr;
            int channels;
            int relays;
            // DeviceIO is preferred when it reports at least one video source. Example:
            // VideoSources 4 with RelayOutputs 1 gives 4 channels and 1 relay. VideoSources 0 with
            // InputConnectors 2 gives 2 channels and relays from the IO section.
            if (deviceIo != nullptr && deviceIo->VideoSources > 0) {
                channels = deviceIo->VideoSources;
                relays = deviceIo->RelayOutputs;
            } else {
                channels = *io->InputConnectors;
                relays = *io->RelayOutputs;
            }
            // Example: 300 becomes 0 because it is over kMaxChannels, and -1 becomes 0. Exactly
            // 256 is kept.
            if (channels < 0 || channels > kMaxChannels) {
                channels = 0;
            }
            record.channel_count = channels;
            record.relay_output_count = relays < 0 ? 0 : relays;
            // Both tables are emptied before resizing, so no entry from an earlier answer stays,
            // and the fill count of channels_a restarts at 0. A count of 0 leaves both tables
            // empty.
            record.channels_a.clear();
            record.channels_b.clear();
            record.channels_a_filled = 0;
            if (channels > 0) {
                record.channels_a.resize(size_t(channels));
                record.channels_b.resize(size_t(channels));
            }
        }
    }
    if (const tt__EventCapabilities* events = caps.Events) {
        nvc::CopyText(capa.events.address, events->XAddr);
        capa.events.ws_subscription_policy_support = Flag(events->WSSubscriptionPolicySupport);
        capa.events.ws_pull_point_support = Flag(events->WSPullPointSupport);
        capa.events.ws_pausable_subscription_manager_support =
            Flag(events->WSPausableSubscriptionManagerInterfaceSupport);
    }
    if (const tt__ImagingCapabilities* imaging = caps.Imaging) {
        nvc::CopyText(capa.imaging.address, imaging->XAddr);
    }
    if (const tt__MediaCapabilities* media = caps.Media) {
        nvc::CopyText(capa.media.address, media->XAddr);
        if (const tt__RealTimeStreamingCapabilities* streaming = media->StreamingCapabilities) {
            SetIfGiven(capa.media.rtp_multicast, streaming->RTPMulticast);
            SetIfGiven(capa.media.rtp_tcp, streaming->RTP_USCORETCP);
            SetIfGiven(capa.media.rtp_rtsp_tcp, streaming->RTP_USCORERTSP_USCORETCP);
        }
    }
    if (const tt__PTZCapabilities* ptz = caps.PTZ) {
        nvc::CopyText(capa.ptz.address, ptz->XAddr);
        // present is only ever set here. A later answer without a PTZ section leaves it at 1.
        capa.ptz.present = 1;
    }
    if (caps.Extension != nullptr && caps.Extension->Search != nullptr) {
        nvc::CopyText(capa.extension.search_address, caps.Extension->Search->XAddr);
    }
}

// Prefix length from a netmask: the set bits of the bytes before the first zero byte.
int PrefixFromMask(const uint8_t mask[4])
{
    // Example: {255,255,255,0} gives 8+8+8 = 24, and {255,255,240,0} gives 20. {255,0,255,0} gives
    // 8, because counting stops at the first zero byte.
    int prefix = 0;
    for (int i = 0; i < 4 && mask[i] != 0; ++i) {
        // `bits &= bits - 1` clears the lowest set bit on each pass, so the loop runs once per set
        // bit wherever it sits in the byte.
        for (uint8_t bits = mask[i]; bits != 0; bits &= uint8_t(bits - 1)) {
            ++prefix;
        }
    }
    return prefix;
}

}  // namespace

int NVC_Get_Capabilities(nvc_dev_handle* dev)
{
    nvc::Operation op(dev, {__func__, __LINE__}, nvc::Access::Write);
    // Needs only the device record, not the media profiles that OpenWithProfiles asks for.
    if (!op.HasDeviceRecord() || !op.Open(nvc_namespaces_full) || !op.UseDeviceService(true)) {
        return -1;
    }

    _tds__GetCapabilities request;
    _tds__GetCapabilitiesResponse response;
    const int category = dev->capa->requested_category;
    // Values 0 through 6 are cast straight to a category. Any other value, such as -1 or 7, leaves
    // the list empty, so the request names no category.
    if (category >= 0 && category <= 6) {
        request.Category.push_back(tt__CapabilityCategory(category));
    }
    if (!op.Call(__LINE__, soap_call___tds__GetCapabilities, request, response)) {
        // On a failed call the stored capabilities are not touched.
        return op.FailureCode();
    }
    // A successful answer without a Capabilities element still returns 0 and changes nothing.
    if (response.Capabilities != nullptr) {
        StoreCapabilities(dev, *response.Capabilities);
    }
    return 0;
}

int NVC_Get_Service(nvc_dev_handle* dev)
{
    nvc::Operation op(dev, {__func__, __LINE__}, nvc::Access::Write);
    if (!op.HasDeviceRecord() || !op.Open(nvc_namespaces_full) || !op.UseDeviceService(true)) {
        return -1;
    }

    _tds__GetServices request;
    // Asks for each service's capabilities, which the device-service branch below searches as raw
    // XML text in __any.
    request.IncludeCapability = true;
    _tds__GetServicesResponse response;
    if (!op.Call(__LINE__, soap_call___tds__GetServices, request, response)) {
        return op.FailureCode();
    }
    // An empty list, or one with more than 63 entries, returns 0 with nothing stored.
    if (response.Service.empty() || response.Service.size() > kMaxServices) {
        return 0;
    }
    for (const tds__Service* service : response.Service) {
        if (service == nullptr || service->XAddr.empty()) {
            continue;
        }
        // Media2 needs an exact namespace match. The device service is found by substring, and its
        // firmware flag by a plain text search for that exact attribute spelling with double
        // quotes.
        if (service->Namespace == kMedia2Namespace) {
            nvc::CopyText(dev->capa->media2.address, service->XAddr);
            // media2 and http_firmware_upgrade are only set here, never cleared, so a value from
            // GetCapabilities or an earlier call stays.
            dev->media2 = 1;
        } else if (service->Namespace.find("www.onvif.org/ver10/device/wsdl") !=
                       std::string::npos &&
                   service->Capabilities != nullptr && service->Capabilities->__any != nullptr &&
                   std::strstr(service->Capabilities->__any, "HttpFirmwareUpgrade=\"true\"") !=
                       nullptr) {
            dev->capa->device.http_firmware_upgrade = 1;
        }
    }
    return 0;
}

int NVC_Get_DeviceInfo(nvc_dev_handle* dev, nvc_device_info* out)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    _tds__GetDeviceInformationResponse response;
    // out is checked through HasDeviceAnd before anything is sent. Every failure, including the
    // checks, returns op.FailureCode().
    if (!OpenWithProfiles(op, out) ||
        !op.Call(__LINE__, soap_call___tds__GetDeviceInformation, response)) {
        return op.FailureCode();
    }
    // Empty answer fields leave the caller's buffers holding whatever was there before.
    auto copyIfHeld = [](auto& dst, const std::string& value) {
        if (!value.empty()) {
            nvc::CopyText(dst, value);
        }
    };
    copyIfHeld(out->manufacturer, response.Manufacturer);
    copyIfHeld(out->model, response.Model);
    copyIfHeld(out->firmware_version, response.FirmwareVersion);
    copyIfHeld(out->serial_number, response.SerialNumber);
    copyIfHeld(out->hardware_id, response.HardwareId);
    // The counts come from the last GetCapabilities answer stored in dev->capa, not from this
    // answer. A zero count leaves the caller's field unchanged.
    if (dev->capa->device.channel_count != 0) {
        out->channel_count = dev->capa->device.channel_count;
    }
    if (dev->capa->device.relay_output_count != 0) {
        out->relay_output_count = dev->capa->device.relay_output_count;
    }
    return 0;
}

int NVC_Get_DNS(nvc_dev_handle* dev, char out[64])
{
    nvc::Operation op(dev, {__func__, __LINE__});
    _tds__GetDNSResponse response;
    if (!OpenWithProfiles(op, out) || !op.Call(__LINE__, soap_call___tds__GetDNS, response)) {
        return op.FailureCode();
    }
    const tt__DNSInformation* dns = response.DNSInformation;
    // Only the first manual DNS entry's IPv4 address is read. When there is none, out is left
    // unchanged and the call still returns 0.
    if (dns != nullptr && !dns->DNSManual.empty() && dns->DNSManual.front() != nullptr &&
        dns->DNSManual.front()->IPv4Address != nullptr) {
        nvc::CopyText(out, 64, dns->DNSManual.front()->IPv4Address->data(),
                      dns->DNSManual.front()->IPv4Address->size());
    }
    return 0;
}

int NVC_Get_HostName(nvc_dev_handle* dev, char out[64])
{
    nvc::Operation op(dev, {__func__, __LINE__});
    _tds__GetHostnameResponse response;
    if (!OpenWithProfiles(op, out) || !op.Call(__LINE__, soap_call___tds__GetHostname, response)) {
        return op.FailureCode();
    }
    const tt__HostnameInformation* info = response.HostnameInformation;
    // A missing name leaves out unchanged, and the call still counts as success.
    if (info != nullptr && info->Name != nullptr) {
        nvc::CopyText(out, 64, info->Name->data(), info->Name->size());
    }
    return 0;
}

int NVC_Get_NetworkDefaultGateway(nvc_dev_handle* dev, char out[64])
{
    nvc::Operation op(dev, {__func__, __LINE__});
    _tds__GetNetworkDefaultGatewayResponse response;
    if (!OpenWithProfiles(op, out) ||
        !op.Call(__LINE__, soap_call___tds__GetNetworkDefaultGateway, response)) {
        return op.FailureCode();
    }
    const tt__NetworkGateway* gateway = response.NetworkGateway;
    // Only the first IPv4 gateway is read. IPv6 gateways are not looked at.
    if (gateway != nullptr && !gateway->IPv4Address.empty()) {
        const std::string& first = gateway->IPv4Address.front();
        nvc::CopyText(out, 64, first.data(), first.size());
    }
    return 0;
}

int NVC_Set_NetworkDefaultGateway(nvc_dev_handle* dev, const char* gateway)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenWithProfiles(op, gateway)) {
        return -1;
    }
    _tds__SetNetworkDefaultGateway request;
    // strnlen reads at most 63 characters, so a longer string is sent cut to its first 63.
    request.IPv4Address.emplace_back(gateway, strnlen(gateway, 63));
    _tds__SetNetworkDefaultGatewayResponse response;
    if (!op.Call(__LINE__, soap_call___tds__SetNetworkDefaultGateway, request, response)) {
        return op.FailureCode();
    }
    return 0;
}

int NVC_Get_NetworkInterfacesInfo(nvc_dev_handle* dev, nvc_net_interface_info* out)
{
    // Holds the interface query's code. A failing follow-up query replaces it, while successful
    // follow-ups leave it as the return value.
    int result = 0;
    {
        // Its own scope: the context is released before the follow-up queries make theirs.
        nvc::Operation op(dev, {__func__, __LINE__});
        // These checks return -1 before the follow-up queries, so none of them run.
        if (!op.HasDeviceAnd(out) || !op.Open(nvc_namespaces_full) ||
            !op.UseDeviceRecordService()) {
            return -1;
        }
        _tds__GetNetworkInterfacesResponse response;
        if (!op.Call(__LINE__, soap_call___tds__GetNetworkInterfaces, response)) {
            result = op.FailureCode();
        } else if (!response.NetworkInterfaces.empty()) {
            const tt__NetworkInterface* first = response.NetworkInterfaces.front();
            // Only the first interface is read, and only when it is enabled and has IPv4.
            // Otherwise out's address fields stay as the caller left them.
            if (first != nullptr && first->Enabled && first->IPv4 != nullptr) {
                if (first->Info != nullptr) {
                    nvc::CopyText(out->mac, first->Info->HwAddress);
                }
                const tt__IPv4Configuration* config = first->IPv4->Config;
                const tt__PrefixedIPv4Address* manual =
                    config != nullptr && !config->Manual.empty() ? config->Manual.front() : nullptr;
                const tt__PrefixedIPv4Address* fromDhcp =
                    config != nullptr && config->DHCP ? config->FromDHCP : nullptr;
                const tt__PrefixedIPv4Address* chosen = nullptr;
                // A manual address wins over DHCP, and the DHCP address is used only when
                // config->DHCP is true. address_source is 0 for manual and 1 for DHCP; with
                // neither, it is not written.
                if (manual != nullptr) {
                    chosen = manual;
                    out->address_source = 0;
                } else if (fromDhcp != nullptr) {
                    chosen = fromDhcp;
                    out->address_source = 1;
                }
                if (chosen != nullptr) {
                    nvc::CopyText(out->address, chosen->Address);
                    if (nvc_prefix_to_mask(out->netmask, chosen->PrefixLength) != 0) {
                        const uint8_t fallback[4] = {255, 255, 0, 0};
                        std::memcpy(out->netmask, fallback, 4);
                    }
                }
            }
        }
    }
    // The follow-up queries run whatever the interface query gave.
    if (int error = NVC_Get_DNS(dev, out->dns); error != 0) {
        // This returns at once, so the host name and gateway are then not queried.
        std::printf("[%s]-[%d] ##### Get DNSAddress failed #####\n", __func__, __LINE__);
        return error;
    }
    // The follow-ups go in this order: DNS, host name, gateway. Each fills its own field of out.
    if (int error = NVC_Get_HostName(dev, out->host_name); error != 0) {
        std::printf("[%s]-[%d] ##### Get HostName failed #####\n", __func__, __LINE__);
        return error;
    }
    if (int error = NVC_Get_NetworkDefaultGateway(dev, out->gateway); error != 0) {
        std::printf("[%s]-[%d] ##### Get HostName failed #####\n", __func__, __LINE__);
        return error;
    }
    return result;
}

int NVC_Set_NetworkInterfacesInfo(nvc_dev_handle* dev, const nvc_net_interface_info* in)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    // Uses the short namespace table, unlike the read in NVC_Get_NetworkInterfacesInfo.
    if (!op.HasDeviceAnd(in) || !op.Open(nvc_namespaces_short) || !op.UseDeviceRecordService()) {
        return -1;
    }
    // The current settings are read first so the set request can carry the interface's token,
    // enabled state, link settings and MTU. Only the first interface is ever changed.
    _tds__GetNetworkInterfacesResponse current;
    if (!op.Call(__LINE__, soap_call___tds__GetNetworkInterfaces, current)) {
        return op.FailureCode();
    }
    if (current.NetworkInterfaces.empty() || current.NetworkInterfaces.front() == nullptr) {
        return -1;
    }
    const tt__NetworkInterface& iface = *current.NetworkInterfaces.front();

    // The set request goes through a second context while op stays open. config borrows the Link
    // and MTU pointers from the read answer, which therefore has to stay alive until the call
    // below.
    nvc::SoapSession setSoap(dev, nvc_namespaces_short);
    if (!setSoap) {
        return -1;
    }
    _tds__SetNetworkInterfaces request;
    // The token is cut to 99 characters.
    request.InterfaceToken = iface.token.substr(0, 99);
    tt__NetworkInterfaceSetConfiguration config;
    request.NetworkInterface = &config;
    bool enabled = iface.Enabled;
    // enabled, ipv4Enabled and dhcp are locals whose addresses go into the request, so they must
    // live until the call below.
    config.Enabled = &enabled;
    if (iface.Link != nullptr && iface.Link->AdminSettings != nullptr) {
        config.Link = iface.Link->AdminSettings;
    }
    if (iface.Info != nullptr && iface.Info->MTU != nullptr) {
        config.MTU = iface.Info->MTU;
    }

    tt__IPv4NetworkInterfaceSetConfiguration ipv4;
    tt__PrefixedIPv4Address manual;
    bool ipv4Enabled = false;
    bool dhcp = false;
    if (iface.IPv4 != nullptr) {
        ipv4Enabled = iface.IPv4->Enabled;
        ipv4.Enabled = &ipv4Enabled;
        config.IPv4 = &ipv4;
        // The prefix the device has now: its manual entry's, or its DHCP address's.
        const tt__IPv4Configuration* now = iface.IPv4->Config;
        if (now != nullptr) {
            if (!now->DHCP && !now->Manual.empty() && now->Manual.front() != nullptr) {
                manual.PrefixLength = now->Manual.front()->PrefixLength;
            } else if (now->FromDHCP != nullptr) {
                manual.PrefixLength = now->FromDHCP->PrefixLength;
            }
        }
        // Source 1 turns DHCP on and sends no manual entry. Any other source with a non-empty
        // address turns DHCP off and sends that address.
        if (in->address_source == 1) {
            dhcp = true;
            ipv4.DHCP = &dhcp;
        } else if (in->address[0] != '\0') {
            dhcp = false;
            ipv4.DHCP = &dhcp;
            // A first mask byte of 0 counts as "no mask given", and the current prefix is kept.
            // Example: {255,255,255,0} sends prefix 24.
            if (in->netmask[0] != 0) {
                manual.PrefixLength = PrefixFromMask(in->netmask);
            }
            // At most 63 characters of the address are sent.
            manual.Address.assign(in->address, strnlen(in->address, 63));
            ipv4.Manual.push_back(&manual);
        }
        // Source 0 without an address: the device keeps its IPv4 settings.
    }

    _tds__SetNetworkInterfacesResponse response;
    // This overload sends through setSoap, not op's own context.
    if (!op.Call(setSoap, __LINE__, soap_call___tds__SetNetworkInterfaces, request, response)) {
        return op.FailureCode();
    }
    // RebootNeeded is only printed. No reboot is started here.
    if (response.RebootNeeded) {
        std::printf("[%s]-[%d]: Error: no suche dev,dev:%p\n", "NVC_RebootDev_Operation", 9060,
                    static_cast<void*>(dev));
    }
    return 0;
}

int NVC_Get_NetworkProtocolRequest(nvc_dev_handle* dev, nvc_network_protocols* out)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    // Unlike the other getters here, this checks neither profiles nor the device record's service.
    if (!op.HasDeviceAnd(out) || !op.Open(nvc_namespaces_full) || !op.UseDeviceService(false)) {
        return -1;
    }
    _tds__GetNetworkProtocolsResponse response;
    if (!op.Call(__LINE__, soap_call___tds__GetNetworkProtocols, response)) {
        return op.FailureCode();
    }
    // Only the first three entries are examined, and null entries count toward the three. Example:
    // [HTTP, null, RTSP, HTTPS] leaves HTTPS unread.
    size_t seen = 0;
    for (const tt__NetworkProtocol* protocol : response.NetworkProtocols) {
        if (seen++ == 3) {
            break;
        }
        if (protocol == nullptr) {
            continue;
        }
        int* port = nullptr;
        uint8_t* present = nullptr;
        uint8_t* enabled = nullptr;
        // Other protocol types are skipped. A type that appears twice overwrites its earlier
        // values.
        switch (protocol->Name) {
        case tt__NetworkProtocolType__HTTP:
            port = &out->http_port;
            present = &out->http_present;
            enabled = &out->http_enabled;
            break;
        case tt__NetworkProtocolType__HTTPS:
            port = &out->https_port;
            present = &out->https_present;
            enabled = &out->https_enabled;
            break;
        case tt__NetworkProtocolType__RTSP:
            port = &out->rtsp_port;
            present = &out->rtsp_present;
            enabled = &out->rtsp_enabled;
            break;
        default: continue;
        }
        *present = 1;
        *enabled = Flag(protocol->Enabled);
        // Only the first listed port is kept. An empty list leaves the port as it was.
        if (!protocol->Port.empty()) {
            *port = protocol->Port.front();
        }
    }
    return 0;
}

namespace nvc {

// Returns -1 only when the device or out check fails. Every later failure returns 0 with
// `answered` left false, so a caller that needs to know whether the device answered has to pass
// `answered`.
int QueryDeviceTime(nvc_dev_handle* dev, kq_onvifs::date_time_info* out, bool* answered)
{
    if (answered != nullptr) {
        *answered = false;
    }
    // Logged under the public operation's name.
    Operation op(dev, {"NVC_Get_SystemDateAndTime", __LINE__});
    if (!op.HasDeviceAnd(out)) {
        return -1;
    }
    if (!op.Open(nvc_namespaces_full)) {
        return 0;
    }
    // Its result is ignored. The call goes to whatever op.Url() yields.
    op.UseDeviceService(false);
    struct soap* soap = op.Soap();
    const char* url = op.Url();
    _tds__GetSystemDateAndTime request;
    _tds__GetSystemDateAndTimeResponse response;
    // Called directly rather than through op.Call, so there is a single retry. On 401, or on any
    // error that nvc_is_not_authorized reports, a WS-Security token is set and the call is
    // repeated once.
    int error = soap_call___tds__GetSystemDateAndTime(soap, url, nullptr, &request, response);
    if (error == 401 || (error != SOAP_OK && nvc_is_not_authorized(soap))) {
        // No digest step, and no second time query for the token's creation time.
        nvc_set_wsse_token(soap, nullptr, dev->user, dev->password, dev, true);
        error = soap_call___tds__GetSystemDateAndTime(soap, url, nullptr, &request, response);
    }
    if (error != SOAP_OK) {
        ReportFailure(soap, "NVC_Get_SystemDateAndTime", __LINE__);
        return 0;
    }
    // Taken from the raw response text. It is set before the SystemDateAndTime element is checked,
    // so it is written even when that element is missing.
    out->server_flag = Flag(LastResponse(soap).find("standard-vellum") != std::string::npos);
    const tt__SystemDateTime* clock = response.SystemDateAndTime;
    if (clock == nullptr) {
        return 0;
    }
    if (clock->TimeZone != nullptr) {
        CopyText(out->time_zone, clock->TimeZone->TZ);
    }
    // The enum value is cast straight into the byte.
    out->date_time_type = uint8_t(clock->DateTimeType);
    out->daylight_saving = Flag(clock->DaylightSavings);
    const tt__DateTime* utc = clock->UTCDateTime;
    if (utc != nullptr && utc->Date != nullptr) {
        // The year is stored as an offset from 2000, so 2024 becomes 24. Earlier years leave
        // out->year unchanged, while month and day are still written.
        if (utc->Date->Year >= 2000) {
            out->year = utc->Date->Year - 2000;
        }
        out->month = utc->Date->Month;
        out->day = utc->Date->Day;
    }
    if (utc != nullptr && utc->Time != nullptr) {
        out->hour = utc->Time->Hour;
        out->minute = utc->Time->Minute;
        out->second = utc->Time->Second;
    }
    // True only when the UTC date and time are both present and the year is 2000 or later.
    if (answered != nullptr) {
        *answered = utc != nullptr && utc->Date != nullptr && utc->Time != nullptr &&
                    utc->Date->Year >= 2000;
    }
    return 0;
}

}  // namespace nvc

int NVC_Get_SystemDateAndTime(nvc_dev_handle* dev, kq_onvifs::date_time_info* out)
{
    // Passing no `answered` pointer means this returns 0 both for an answer and for most failures.
    return nvc::QueryDeviceTime(dev, out, nullptr);
}

int NVC_RebootDev_Operation(nvc_dev_handle* dev, const void* reserved)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    _tds__SystemRebootResponse response;
    // Passes false for `spaced` to HasDeviceAnd, unlike the other profile-based operations.
    if (!OpenWithProfiles(op, reserved, false) ||
        !op.Call(__LINE__, soap_call___tds__SystemReboot, response)) {
        return op.FailureCode();
    }
    return 0;
}

int NVC_SetFactoryDefault_Operation(nvc_dev_handle* dev, const void* reserved)
{
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!OpenWithProfiles(op, reserved)) {
        return -1;
    }
    _tds__SetSystemFactoryDefault request;
    // Always asks for the soft factory default.
    request.FactoryDefault = tt__FactoryDefaultType__Soft;
    _tds__SetSystemFactoryDefaultResponse response;
    if (!op.Call(__LINE__, soap_call___tds__SetSystemFactoryDefault, request, response)) {
        return op.FailureCode();
    }
    return 0;
}
