/*
 * Fills a zeroed SearchDevRsp through chained setters. Each setter writes one text through
 * SetRecordText, or one number straight into the record, and returns the builder for the next
 * call. MacFor derives a MAC for each address from a hash of the address and port.
 */
#include "tests/support/RecordBuilder.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace kq_test {

std::string MacFor(const std::string& ip, int port)
{
    // FNV-1a over the address and port; the first byte marks a locally administered address.
    uint64_t hash = 1469598103934665603ull;
    const std::string key = ip + ":" + std::to_string(port);
    for (const char c : key) {
        hash = (hash ^ uint8_t(c)) * 1099511628211ull;
    }
    // Eighteen bytes hold 17 characters (the fixed "02:", five two-digit groups and four colons
    // between them) plus the terminator.
    char mac[18];
    // Only the low five bytes of the hash appear, lowest byte first, after the fixed first group.
    std::snprintf(mac, sizeof mac, "02:%02X:%02X:%02X:%02X:%02X", unsigned(hash & 0xFF),
                  unsigned((hash >> 8) & 0xFF), unsigned((hash >> 16) & 0xFF),
                  unsigned((hash >> 24) & 0xFF), unsigned((hash >> 32) & 0xFF));
    return mac;
}

RecordBuilder::RecordBuilder(const std::string& ip)
{
    // Zeroing first leaves every byte that no setter writes at zero, padding included, before Ip
    // writes the address.
    std::memset(&m_record, 0, sizeof m_record);
    Ip(ip);
}

RecordBuilder& RecordBuilder::Ip(const std::string& ip)
{
    SetRecordText(m_record.szIp, ip.c_str());
    return *this;
}

RecordBuilder& RecordBuilder::Mac(const std::string& mac)
{
    SetRecordText(m_record.szMacAddr, mac.c_str());
    return *this;
}

RecordBuilder& RecordBuilder::Netmask(const std::string& netmask)
{
    SetRecordText(m_record.szNetmask, netmask.c_str());
    return *this;
}

RecordBuilder& RecordBuilder::Gateway(const std::string& gateway)
{
    SetRecordText(m_record.szGateway, gateway.c_str());
    return *this;
}

RecordBuilder& RecordBuilder::Dns(const std::string& first, const std::string& second)
{
    SetRecordText(m_record.szDns1, first.c_str());
    SetRecordText(m_record.szDns2, second.c_str());
    return *this;
}

RecordBuilder& RecordBuilder::Name(const std::string& name)
{
    SetRecordText(m_record.szDeviceName, name.c_str());
    return *this;
}

RecordBuilder& RecordBuilder::Type(const std::string& type)
{
    SetRecordText(m_record.szDeviceType, type.c_str());
    return *this;
}

RecordBuilder& RecordBuilder::Version(const std::string& version)
{
    SetRecordText(m_record.szDeviceVersion, version.c_str());
    return *this;
}

RecordBuilder& RecordBuilder::P2pId(const std::string& id)
{
    SetRecordText(m_record.szP2pId, id.c_str());
    return *this;
}

RecordBuilder& RecordBuilder::Manufacturer(const std::string& manufacturer)
{
    SetRecordText(m_record.szManufacture, manufacturer.c_str());
    return *this;
}

RecordBuilder& RecordBuilder::WebPort(int port)
{
    m_record.nWebPort = port;
    return *this;
}

RecordBuilder& RecordBuilder::MediaPort(int port)
{
    m_record.nMediaPort = port;
    return *this;
}

RecordBuilder& RecordBuilder::NetworkMode(int mode)
{
    m_record.nNetworkMode = mode;
    return *this;
}

RecordBuilder& RecordBuilder::Channels(int count)
{
    m_record.nChannelNumber = count;
    return *this;
}

// The casts keep only the low bits: a month of 300 is stored as 44, and a year above 65535 wraps.
RecordBuilder& RecordBuilder::Date(int year, int month, int day)
{
    m_record.wYear = uint16_t(year);
    m_record.byMonth = uint8_t(month);
    m_record.byDay = uint8_t(day);
    return *this;
}

RecordBuilder& RecordBuilder::FirstLogin(bool firstLogin)
{
    m_record.byIsFirstLogin = firstLogin ? 1 : 0;
    return *this;
}

}  // namespace kq_test
