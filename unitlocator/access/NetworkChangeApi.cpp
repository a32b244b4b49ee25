/*
 * Turns a NetworkChange into one of two forms. The first is the network SDK's binary record,
 * addressed by the current IP and MAC from a search reply and carrying the typed credentials. The
 * second is the HTTP NetBase document; both forms read the same address and port fields.
 */
#include "access/NetworkChangeApi.h"

#include "access/Ipv4.h"
#include "access/RecordText.h"
#include "base/edition/RoadEdition.h"

#include <cstring>

namespace {

void ParseInto(const QString& text, uint8_t (&out)[4])
{
    // Addresses pass through Latin-1 bytes because ParseIPv4 takes a byte pointer and a length.
    const QByteArray latin1 = text.toLatin1();
    ParseIPv4(latin1.constData(), std::size_t(latin1.size()), out);
}

Json::Value Text(const QString& text)
{
    return Json::Value(text.toUtf8().toStdString());
}

}  // namespace

KQNetNetworkRecord MakeNetworkRecord(const SearchDevRsp& current, const NetworkChange& change)
{
    KQNetNetworkRecord record;
    std::memset(&record, 0, sizeof record);
    // Two bytes with no terminator; the zeroed record supplies the end.
    std::memcpy(record.szVersion, "12", 2);
    QStringToLatin1Buffer(change.user, record.szUser, int(sizeof record.szUser));
    QStringToLatin1Buffer(change.password, record.szPassword, int(sizeof record.szPassword));
    ParseIPv4(current.szIp, RecordTextLength(current.szIp), record.byCurrentIp);
    ParseInto(change.ip, record.byNewIp);
    ParseInto(change.netmask, record.byNetmask);
    ParseInto(change.gateway, record.byGateway);
    ParseInto(change.dns1, record.byDns1);
    ParseInto(change.dns2, record.byDns2);
    static_assert(sizeof record.szMac == sizeof current.szMacAddr);
    // The static_assert above guarantees this copies the whole MAC and nothing past it.
    std::memcpy(record.szMac, current.szMacAddr, sizeof record.szMac);
    record.ullDeviceType = current.ullDeviceType;
    record.dwMediaPort = change.mediaPort;
    // Keeps only the low 16 bits, so 70000 becomes 4464.
    record.dwWebPort = uint16_t(change.webPort);
    // A mode of 2 stays 2; 258 becomes 2 as well.
    record.byNetworkMode = uint8_t(change.mode & 0xFF);
    record.byApply = 1;
    return record;
}

Json::Value MakeNetBaseDocument(const NetworkChange& change, int editionId)
{
    Json::Value document(Json::objectValue);
    document["version"] = "1.0";
    Json::Value& wan = document["data"]["wan"];
    wan["ip_address"] = Text(change.ip);
    // Only mode 0 sends true; every other mode sends false.
    wan["dhcp"] = change.mode == 0;
    wan["subnet_mask"] = Text(change.netmask);
    wan["gateway"] = Text(change.gateway);
    wan["dns1"] = Text(change.dns1);
    wan["dns2"] = Text(change.dns2);
    Json::Value& ports = document["data"]["port"];
    // The port list is always an array with the Web entry first; the Client entry follows only for
    // editions that ask for it.
    ports = Json::Value(Json::arrayValue);
    Json::Value web(Json::objectValue);
    web["service"] = "Web";
    web["internal_port"] = change.webPort;
    ports.append(web);
    if (RoadEditionFor(editionId).networkChangeSendsMediaPort) {
        Json::Value client(Json::objectValue);
        client["service"] = "Client";
        client["internal_port"] = int(change.mediaPort);
        ports.append(client);
    }
    return document;
}
