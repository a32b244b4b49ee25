// The upgrade's readings of device and SDK data: the token reply (any bytes) and the network
// SDK's upgrade callback with a detail record made of the input.

#include "access/FirmwareUpgradeApi.h"
#include "access/JsonReply.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    Json::Value reply;
    if (ParseJsonObject(reinterpret_cast<const char*>(data), size, reply)) {
        volatile std::size_t length = ReadUpgradeToken(reply).size();
        (void)length;
    }

    UpgradeProgressRecord record{};
    std::memcpy(&record, data, size < sizeof record ? size : sizeof record);
    const unsigned int code = size == 0       ? 0u
                              : (data[0] & 1) ? unsigned(KQNET_UPGRADE_DETAIL)
                                              : data[0];
    const SdkUpgradeReport report = ReadSdkUpgradeCallback(
        code, code == KQNET_UPGRADE_DETAIL ? reinterpret_cast<intptr_t>(&record) : intptr_t(size));
    // Kept alive without arithmetic of our own: the record's values may be any int.
    volatile unsigned sink =
        unsigned(report.code) ^ unsigned(report.value) ^ unsigned(report.extra);
    (void)sink;
    return 0;
}
