/*
 * Plain value record holding one reply's device description as texts, numbers and flags, each
 * empty, zero or false until RecordFrom in the decryptor fills it from a parsed reply;
 * SearchDevRspFromMulticast then converts part of it into the found-device record.
 */
#pragma once

#include <cstdint>
#include <string>

namespace kq_discovery {

// The engine's copy of one reply's device description, texts byte for byte as received.
struct MulticastDeviceRecord
{
    std::string deviceType;     // 1
    std::string deviceVersion;  // 2
    std::string deviceName;     // 3
    std::string macAddr;        // 4
    std::string hostName;       // 5
    std::string manufacture;    // 6
    std::string p2pId;          // 7
    std::string ip;             // 14
    std::string netmask;        // 15
    std::string gateway;        // 16
    std::string dns1;           // 17
    std::string dns2;           // 18
    std::string data20;         // 20
    std::string data25;         // 25

    uint32_t channelNumber = 0;  // 8
    uint32_t value9 = 0;         // 9
    int32_t deviceTypeId = 0;    // 10
    uint32_t webPort = 0;        // 19
    uint32_t mediaPort = 0;      // 100

    // Of these flags, SearchDevRspFromMulticast reads only dhcp and activated; the others are
    // carried but not converted.
    bool dhcp = false;       // 21
    bool flag22 = false;     // 22
    bool flag23 = false;     // 23
    bool flag24 = false;     // 24
    bool activated = false;  // 13
    bool flag11 = false;     // 11
    bool flag12 = false;     // 12
};

}  // namespace kq_discovery
