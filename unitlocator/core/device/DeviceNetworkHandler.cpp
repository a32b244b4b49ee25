// The network change of a device (operation 0): on the network SDK road one record without a
// login, on the HTTP road one "NetBase/Set" request after the login. On success the device's
// found-device record takes the new values on the GUI thread, so the tables show them at once
// and never read a record a worker is writing.

#include "access/ApiClient.h"
#include "access/JsonReply.h"
#include "access/NetworkChangeApi.h"
#include "access/RecordText.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceEndpoint.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceRoad.h"

namespace {

template <std::size_t N>
void PutText(char (&field)[N], const QString& text)
{
    QStringToLatin1Buffer(text, field, int(N));
}

}  // namespace

int DeviceInfo::ModifyNetwork()
{
    const KQAppSetting* settings = KQAppSetting::Instance();
    const int editionId = settings->EditionId();
    const bool kqnetRoad = IsKQNetRoad(editionId, settings->DeviceProtocol());

    const NetworkTarget& target = NetworkChangeTarget();
    NetworkChange change;
    change.user = Login().user;
    change.password = Login().password;
    change.ip = target.ip;
    change.netmask = target.netmask;
    change.gateway = target.gateway;
    change.dns1 = target.dns1;
    change.dns2 = target.dns2;
    change.mode = target.mode;
    change.mediaPort = target.mediaPort;
    change.webPort = kqnetRoad ? int(m_newHttpPort) : m_newHttpPortHttpRoad;

    bool success = false;
    if (kqnetRoad) {
        const KQNetNetworkRecord record = MakeNetworkRecord(m_record, change);
        success = KQNetSetNewDevInfoEx(&record) != 0;
        if (success) {
            const uint16_t mediaPort = target.mediaPort;
            const uint16_t webPort = m_newHttpPort;
            const int mode = target.mode;
            ChangeRecord([change, mediaPort, webPort, mode](SearchDevRsp& found) {
                PutText(found.szIp, change.ip);
                PutText(found.szGateway, change.gateway);
                PutText(found.szNetmask, change.netmask);
                PutText(found.szDns1, change.dns1);
                PutText(found.szDns2, change.dns2);
                found.nMediaPort = mediaPort;
                found.nWebPort = webPort;
                found.nNetworkMode = mode;
            });
        }
    } else {
        ApiClient client(EndpointOf(*this));
        Json::Value reply;
        // A readable reply is a success unless it says otherwise: a "result" member that is
        // not "success" is the device refusing the change.
        success = client.Post(kNetBaseSetPath, MakeNetBaseDocument(change, editionId)) &&
                  client.ParseLastResponse(reply) &&
                  (!reply.isObject() || !reply.isMember("result") || IsSuccessResult(reply));
        if (success) {
            // The address and the media port stay: the device keeps answering at the address
            // it was found at until a new search.
            ChangeRecord([change](SearchDevRsp& found) {
                found.nWebPort = change.webPort;
                PutText(found.szGateway, change.gateway);
                PutText(found.szNetmask, change.netmask);
                PutText(found.szDns1, change.dns1);
                PutText(found.szDns2, change.dns2);
                found.nNetworkMode = change.mode != 0 ? 2 : 0;
            });
        }
    }
    SetStatus(success ? StatusDone : StatusFailed);

    NotifyDeviceFinished(SearchObserver(), this, success, true);
    // Without a login nothing reports after this: a refused change ends the device's part of
    // the batch as well. On the HTTP road the pipeline's report after the logout ends it.
    NotifyDeviceFinished(Observer(TableDeviceInfo), this, kqnetRoad || success);
    return success ? 0 : -1;
}
