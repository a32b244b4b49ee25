// The network change of a device (operation 0): on the network SDK road one record without a
// login, on the HTTP road one "NetBase/Set" request after the login. On success the device's
// found-device record takes the new values, so the tables show them at once.

#include "access/ApiClient.h"
#include "access/JsonReply.h"
#include "access/NetworkChangeApi.h"
#include "access/RecordText.h"
#include "core/device/DeviceEndpoint.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceRoad.h"
#include "core/settings/KQAppSetting.h"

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

    NetworkChange change;
    change.user = m_loginUser;
    change.password = m_loginPassword;
    change.ip = m_newIp;
    change.netmask = m_newNetmask;
    change.gateway = m_newGateway;
    change.dns1 = m_newDns1;
    change.dns2 = m_newDns2;
    change.mode = m_newNetworkMode;
    change.mediaPort = m_newMediaPort;
    change.webPort = kqnetRoad ? int(m_newHttpPort) : m_newHttpPortHttpRoad;

    bool success = false;
    if (kqnetRoad) {
        const KQNetNetworkRecord record = MakeNetworkRecord(m_record, change);
        success = KQNetSetNewDevInfoEx(&record) != 0;
        if (success) {
            PutText(m_record.szIp, change.ip);
            PutText(m_record.szGateway, change.gateway);
            PutText(m_record.szNetmask, change.netmask);
            PutText(m_record.szDns1, change.dns1);
            PutText(m_record.szDns2, change.dns2);
            m_record.nMediaPort = m_newMediaPort;
            m_record.nWebPort = m_newHttpPort;
            m_record.nNetworkMode = m_newNetworkMode;
        }
    } else {
        ApiClient client(EndpointOf(*this));
        Json::Value reply;
        // A readable reply is a success unless it says otherwise: a "result" member that is
        // not "success" is the device refusing the change.
        success = client.Post(kNetBaseSetPath, MakeNetBaseDocument(change, editionId))
                  && client.ParseLastResponse(reply)
                  && (!reply.isObject() || !reply.isMember("result") || IsSuccessResult(reply));
        if (success) {
            // The address and the media port stay: the device keeps answering at the address
            // it was found at until a new search.
            m_record.nWebPort = change.webPort;
            PutText(m_record.szGateway, change.gateway);
            PutText(m_record.szNetmask, change.netmask);
            PutText(m_record.szDns1, change.dns1);
            PutText(m_record.szDns2, change.dns2);
            m_record.nNetworkMode = change.mode != 0 ? 2 : 0;
        }
    }
    SetStatus(success ? StatusDone : StatusFailed);

    if (DeviceSearchObserver* search = SearchObserver()) {
        search->OnDeviceFinished(this, success, true);
    }
    if (DeviceBatchObserver* page = Observer(TableDeviceInfo)) {
        page->OnDeviceFinished(this, success);
    }
    return success ? 0 : -1;
}
