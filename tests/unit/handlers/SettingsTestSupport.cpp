/*
 * Shared helpers for the settings handler tests: naming the simulated HTTP devices, building
 * stream and OSD records byte by byte for the simulated network SDK, opening a connection through
 * its connect call, and reading fields back out of stored or sent records. Multi-byte fields are
 * written by PutUint16 and read by FieldUint16 low byte first, so records built here and read back
 * agree. ConnectKQNetDevice blocks until the status callback reports a code or the wait runs out,
 * and only then hands out a device holding the handle.
 */
#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace handler_test {

namespace {

// Shared between the waiting test thread and the status callback; code stays 0 until the first
// status arrives.
struct ConnectionWait
{
    std::mutex mutex;
    std::condition_variable changed;
    int code = 0;
};

void KQ_CALL OnStatus(int code, void* user)
{
    auto* wait = static_cast<ConnectionWait*>(user);
    std::lock_guard<std::mutex> lock(wait->mutex);
    wait->code = code;
    wait->changed.notify_all();
}

// Low byte first: 1000 (0x03E8) becomes E8 at offset and 03 at offset + 1.
void PutUint16(kqnet_testing::Bytes& bytes, std::size_t offset, int value)
{
    bytes[offset] = uint8_t(value & 0xFF);
    bytes[offset + 1] = uint8_t((value >> 8) & 0xFF);
}

}  // namespace

std::string SettingsDeviceId(int index)
{
    return "set" + std::to_string(index);
}

std::string SettingsDeviceIp(int index)
{
    return "127.0.1." + std::to_string(index);
}

kqnet_testing::Bytes StreamRecordBytes(int mode, int level, int bitrate, int frameRate,
                                       int resolutionIndex, int codec)
{
    static const int sizes[8][2] = {{1920, 1080}, {1280, 960}, {1280, 720}, {704, 576},
                                    {640, 480},   {640, 360},  {352, 288},  {320, 240}};
    // Every byte starts in a repeating A0 to AF pattern, so a test can tell the bytes a handler
    // left alone from the ones it wrote or zeroed.
    kqnet_testing::Bytes r(KQNET_STREAM_RECORD_SIZE, 0);
    for (std::size_t i = 0; i < r.size(); ++i) {
        r[i] = uint8_t(0xA0 + i % 16);  // bytes the program does not own
    }
    r[8] = uint8_t(mode);
    r[9] = uint8_t(level);
    PutUint16(r, 10, bitrate);
    r[17] = uint8_t(frameRate);
    r[18] = uint8_t(resolutionIndex);
    // Entry i of the resolution table takes 12 bytes from 24 + 12 * i, width then height: entry 2
    // puts 1280 at offset 48 and 720 at offset 50.
    for (int i = 0; i < 8; ++i) {
        PutUint16(r, 24 + 12 * i, sizes[i][0]);
        PutUint16(r, 24 + 12 * i + 2, sizes[i][1]);
    }
    r[118] = uint8_t(codec);
    return r;
}

kqnet_testing::Bytes OsdRecordBytes(const std::string& name, int nameX, int nameY, int dateX,
                                    int dateY, uint8_t filler)
{
    kqnet_testing::Bytes r(KQNET_OSD_RECORD_SIZE, filler);
    PutUint16(r, 8, nameX);
    PutUint16(r, 10, nameY);
    PutUint16(r, 12, dateX);
    PutUint16(r, 14, dateY);
    // The 40-byte name field is zeroed and the name cut to 40 bytes; a name of exactly 40 bytes
    // has no terminator, which FieldText's width bound covers.
    std::memset(r.data() + 16, 0, 40);
    std::memcpy(r.data() + 16, name.data(), std::min<std::size_t>(name.size(), 40));
    return r;
}

std::unique_ptr<DeviceInfo> ConnectKQNetDevice(const std::string& ip, const std::string& password)
{
    ConnectionWait wait;
    KQNetConnectRecord record{};
    record.pszAddress = ip.c_str();
    record.nPort = 9000;
    record.pszUser = "admin";
    record.pszPassword = password.c_str();
    record.pUser = &wait;
    record.pfnStatus = &OnStatus;
    KQNetHandle handle = KQNetConnectionStartEx(&record);
    {
        std::unique_lock<std::mutex> lock(wait.mutex);
        // On a timeout the code is still 0, which the check below treats like any other failed
        // connection.
        wait.changed.wait_for(lock, std::chrono::seconds(20), [&] { return wait.code != 0; });
        if (wait.code != KQNET_STATUS_CONNECTED) {
            KQNetConnectionStop(&handle);
            return nullptr;
        }
    }
    auto device = MakeLoggedInDevice(ip.c_str());
    DeviceHandlerTestAccess::SetConnectionHandle(*device, handle);
    return device;
}

std::string FieldText(const kqnet_testing::Bytes& bytes, std::size_t offset, std::size_t width)
{
    const char* begin = reinterpret_cast<const char*>(bytes.data() + offset);
    return std::string(begin, strnlen(begin, width));
}

uint16_t FieldUint16(const kqnet_testing::Bytes& bytes, std::size_t offset)
{
    return uint16_t(bytes[offset] | (bytes[offset + 1] << 8));
}

std::vector<kqnet_testing::Bytes> LastSetRecords(std::size_t size)
{
    std::vector<kqnet_testing::Bytes> records;
    const auto calls = kqnet_testing::CallsTo("KQNetSetParam");
    if (calls.empty() || calls.back().data.count("records") == 0) {
        return records;
    }
    const kqnet_testing::Bytes& all = calls.back().data.at("records");
    // Cuts the bytes into size-byte pieces and drops a trailing partial one: 250 bytes at size 100
    // give two records.
    for (std::size_t at = 0; at + size <= all.size(); at += size) {
        records.emplace_back(all.begin() + long(at), all.begin() + long(at + size));
    }
    return records;
}

}  // namespace handler_test
