#pragma once

// A found device's record for tests: every byte zero but the fields set, texts cut to their
// field and terminated as the program's writers do.
//
//   const SearchDevRsp record = kq_test::RecordBuilder("10.0.0.5").Mac("00:11:22:33:44:55")
//                                   .WebPort(80).MediaPort(9000);

#include "sdk/common/SearchDevRsp.h"

#include <string>

namespace kq_test {

// A MAC of a device's own, made from its address (and port): tests that list several devices
// keep them apart, since the program takes records of one MAC for one device.
std::string MacFor(const std::string& ip, int port = 0);

class RecordBuilder
{
public:
    explicit RecordBuilder(const std::string& ip = std::string());

    RecordBuilder& Ip(const std::string& ip);
    RecordBuilder& Mac(const std::string& mac);
    RecordBuilder& Netmask(const std::string& netmask);
    RecordBuilder& Gateway(const std::string& gateway);
    RecordBuilder& Dns(const std::string& first, const std::string& second);
    RecordBuilder& Name(const std::string& name);
    RecordBuilder& Type(const std::string& type);
    RecordBuilder& Version(const std::string& version);
    RecordBuilder& P2pId(const std::string& id);
    RecordBuilder& Manufacturer(const std::string& manufacturer);
    RecordBuilder& WebPort(int port);
    RecordBuilder& MediaPort(int port);
    RecordBuilder& NetworkMode(int mode);
    RecordBuilder& Channels(int count);
    RecordBuilder& Date(int year, int month, int day);
    RecordBuilder& FirstLogin(bool firstLogin);

    const SearchDevRsp& Record() const { return m_record; }
    operator SearchDevRsp() const { return m_record; }

private:
    SearchDevRsp m_record;
};

}  // namespace kq_test
