/*
 * Adapters that turn each kind of simulated KQNet SDK callback into an entry in the DeliveryLog
 * passed as the user pointer, plus a fixture the KQNet tests derive from. Every Record* function
 * casts user to DeliveryLog* without checking it, so the pointer must name a DeliveryLog that
 * outlives every callback the SDK can still make. The fixture resets the simulated SDK before and
 * after each test, so devices and handles never carry over. Tests add devices with AddDevice, then
 * use StartConnection for a raw start or Connect for a login to kIp that waits for its first
 * status.
 */
#pragma once

// Fixture and callbacks shared by the tests of the simulated KQNet SDK.

#include "SdkTestSupport.h"
#include "sdk/kqnet/KQNet.h"
#include "sdk/kqnet/KQNetTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace sdk_test {

// The status code goes to the first field of the entry and the second is zero, so a test can
// compare codes in order.
inline void KQ_CALL RecordStatus(int code, void* user)
{
    static_cast<DeliveryLog*>(user)->Add({code, 0, user});
}

inline void KQ_CALL RecordAlarm(int code, const void*, int, void* user)
{
    static_cast<DeliveryLog*>(user)->Add({code, 0, user});
}

// A null record marks the end of a search: it is logged with code 0 and text "<end>". A device is
// logged with code 1 and its address, taking only the length RecordTextLength gives for szIp
// rather than trusting a terminator.
inline int KQ_CALL RecordFound(const SearchDevRsp* record, void* user)
{
    Delivery d{record ? 1 : 0, 0, user};
    d.text = record ? std::string(record->szIp, RecordTextLength(record->szIp)) : "<end>";
    static_cast<DeliveryLog*>(user)->Add(d);
    return 1;
}

inline void KQ_CALL RecordParam(const void* record, void* user)
{
    Delivery d{0, 0, user};
    d.text.assign(static_cast<const char*>(record),
                  KQNET_PARAM_HEADER_SIZE);  // every record is at least this long
    static_cast<DeliveryLog*>(user)->Add(d);
}

// Only for KQNET_UPGRADE_DETAIL is value read as a pointer to an UpgradeProgressRecord, and it is
// read during the callback. For example, chCode 2, chProgress 40 and nValue 7 give the text
// "2/40/7". For any other code, value is kept unread in the second field.
inline void KQ_CALL RecordUpgrade(unsigned int code, intptr_t value, void* user)
{
    Delivery d{int(code), value, user};
    if (code == KQNET_UPGRADE_DETAIL) {
        const auto* detail = reinterpret_cast<const UpgradeProgressRecord*>(value);
        d.text = std::to_string(detail->chCode) + "/" + std::to_string(detail->chProgress) + "/" +
                 std::to_string(detail->nValue);
    }
    static_cast<DeliveryLog*>(user)->Add(d);
}

// The command goes in the code field and the result in the second field, so a test can check both.
inline void KQ_CALL RecordNotify(int command, int result, const void*, void* user)
{
    static_cast<DeliveryLog*>(user)->Add({command, result, user});
}

class KQNetTest : public ::testing::Test
{
protected:
    static constexpr const char* kIp = "10.1.1.20";
    static constexpr const char* kPassword = "Pass-S3cr3t";  // the marker of the output scan

    void SetUp() override
    {
        kqnet_testing::Reset();
        kqnet_testing::SetUnknownAddressDelay(std::chrono::milliseconds(50));
    }

    // Resetting here as well as in SetUp leaves no device or open handle behind for the next test.
    void TearDown() override { kqnet_testing::Reset(); }

    // The device is added to the simulated table before the copy is returned, so changing the
    // returned copy does not change the table. channels goes into the search record's channel
    // number.
    kqnet_testing::SimDevice AddDevice(const std::string& ip = kIp, int channels = 1)
    {
        kqnet_testing::SimDevice device = kqnet_testing::MakeDevice(ip, kPassword);
        device.search.nChannelNumber = channels;
        kqnet_testing::AddDevice(device);
        return device;
    }

    // The record points into the caller's strings, which stay alive until the start call returns.
    // Status and alarm callbacks both go to log.
    static KQNetHandle StartConnection(const std::string& ip, const std::string& user,
                                       const std::string& password, int port, DeliveryLog* log)
    {
        KQNetConnectRecord record{};
        record.pszAddress = ip.c_str();
        record.nPort = port;
        record.pszUser = user.c_str();
        record.pszPassword = password.c_str();
        record.pUser = log;
        record.pfnStatus = RecordStatus;
        record.pfnAlarm = RecordAlarm;
        record.byKind = 7;
        return KQNetConnectionStartEx(&record);
    }

    // A logged-in connection to the device at kIp.
    KQNetHandle Connect(DeliveryLog& log, const std::string& password = kPassword)
    {
        // The login uses user admin on port 9000.
        KQNetHandle handle = StartConnection(kIp, "admin", password, 9000, &log);
        EXPECT_NE(handle, nullptr);
        // These EXPECTs do not stop the test, so the handle is returned even when it is null or no
        // status arrived.
        EXPECT_TRUE(log.WaitFor(1));
        return handle;
    }
};

}  // namespace sdk_test
