#pragma once

// The pieces of the firmware upgrade that need no device: the file head sent with the token
// request, the file name taken from the path, the token document and reply, the network SDK's
// upgrade mode and the reading of its progress callback.

#include "sdk/kqnet/KQNet.h"

#include <QString>

#include <json/value.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

constexpr const char* kUpgradeTokenPath = "/API/Maintenance/SystemUpgrade/Token";
constexpr const char* kUpgradeUploadPath = "/API/Maintenance/SystemUpgrade/Upgrade";
constexpr const char* kWebLogoutPath = "/API/Web/Logout";

constexpr std::size_t kFirmwareHeadBytes = 1024;
// Upload rate cap of the HTTP road: 16 x 512 KiB/s.
constexpr int kUploadRateFactor = 16;

// Upgrade modes of the network SDK: 7 for devices with feature bit 40, else 3.
constexpr int kUpgradeModeFeature = 7;
constexpr int kUpgradeModeDefault = 3;
constexpr int kUpgradeModeFeatureBit = 40;

struct FirmwareHead
{
    bool opened = false;
    // The file's size; 0 when it cannot be opened, -1 when it is too large for the upload.
    int size = 0;
    std::array<uint8_t, kFirmwareHeadBytes> head{};  // zero-padded
};

// Opens the file, takes its size and its first 1024 bytes (the rest zero). A file that cannot
// be opened gives size 0 and a head of zeros.
FirmwareHead ReadFirmwareHead(const QString& path);

// The bytes after the last "/" of the path. False when the path holds no "/" or ends with one.
bool FirmwareFileName(const std::string& path, std::string& name);

// The path as the device knows file names: GB2312 bytes (UTF-8 when the codec is missing).
std::string FirmwarePathBytes(const QString& path);

// The token request document: version, authentication block, file name, size and head.
Json::Value MakeUpgradeTokenDocument(const Json::Value& authenticationBlock,
                                     const std::string& fileName, int fileSize,
                                     const std::array<uint8_t, kFirmwareHeadBytes>& head);

// "data"."upgrade_token" of a token reply; empty when missing.
std::string ReadUpgradeToken(const Json::Value& reply);

// The upgrade mode for a device-information block (`filled` false when the query failed).
int UpgradeModeOf(bool filled, const KQNetDeviceInfo& info);

// What one call of the network SDK's upgrade callback reports: the code, the value and the
// third value. Code 402 carries the address of an UpgradeProgressRecord in its value.
struct SdkUpgradeReport
{
    int code = 0;
    int value = 0;
    int extra = -1;
};
SdkUpgradeReport ReadSdkUpgradeCallback(unsigned int code, intptr_t value);
