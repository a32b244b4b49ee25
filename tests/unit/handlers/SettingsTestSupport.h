#pragma once

// Test kit of the settings handlers (OSD, stream, clock, user password): devices of the network
// SDK stand-in with records of their own and an open connection, the HTTP devices' setting state,
// and stream records built field by field.

#include "HandlerTestSupport.h"
#include "sdk/kqnet/KQNetTesting.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace handler_test {

// The simulated HTTP device "set<i>" and its address.
std::string SettingsDeviceId(int index);
std::string SettingsDeviceIp(int index);

// A stream record with the resolution table 1920*1080, 1280*960, 1280*720, 704*576, 640*480,
// 640*360, 352*288, 320*240 and the given fields.
kqnet_testing::Bytes StreamRecordBytes(int mode, int level, int bitrate, int frameRate,
                                       int resolutionIndex, int codec);
// An OSD record holding a name and positions; every other byte is filled with `filler`.
kqnet_testing::Bytes OsdRecordBytes(const std::string& name, int nameX, int nameY, int dateX,
                                    int dateY, uint8_t filler);

// Opens a stand-in connection to the device (which must be in the table) and returns a device
// record logged in over it, or null when the connection failed.
std::unique_ptr<DeviceInfo> ConnectKQNetDevice(const std::string& ip, const std::string& password);

// The text of a field up to its first zero or its end.
std::string FieldText(const kqnet_testing::Bytes& bytes, std::size_t offset, std::size_t width);
uint16_t FieldUint16(const kqnet_testing::Bytes& bytes, std::size_t offset);

// The records passed to the last KQNetSetParam call, split into records of `size` bytes.
std::vector<kqnet_testing::Bytes> LastSetRecords(std::size_t size);

}  // namespace handler_test
