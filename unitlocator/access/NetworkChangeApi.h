#pragma once

// The two forms of a network change: the network SDK's record (sent without a login, addressed
// by the device's current address and MAC) and the HTTP JSON document of
// "/API/NetworkConfig/NetBase/Set".

#include "sdk/common/SearchDevRsp.h"
#include "sdk/kqnet/KQNet.h"

#include <QString>

#include <json/value.h>

#include <cstdint>

struct NetworkChange
{
    QString user;
    QString password;
    QString ip;
    QString netmask;
    QString gateway;
    QString dns1;
    QString dns2;
    int mode = 2;  // 0 DHCP, any other value a static address
    uint16_t mediaPort = 0;
    int webPort = 0;  // the network SDK road sends the low 16 bits
};

constexpr const char* kNetBaseSetPath = "/API/NetworkConfig/NetBase/Set";

// The record of KQNetSetNewDevInfoEx: every byte not written is zero; texts are Latin-1, cut to
// 63 bytes; addresses that do not parse stay 0.0.0.0.
KQNetNetworkRecord MakeNetworkRecord(const SearchDevRsp& current, const NetworkChange& change);

// The "NetBase/Set" document. The "Client" port entry is sent only where the edition's road
// record says so (networkChangeSendsMediaPort).
Json::Value MakeNetBaseDocument(const NetworkChange& change, int editionId);
