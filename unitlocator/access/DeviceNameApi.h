#pragma once

// Documents and replies of the rename, the reset-range query and the developer-mode query, and
// the network SDK's rename block.

#include "access/ResetGroups.h"
#include "sdk/kqnet/KQNet.h"

#include <QString>

#include <json/value.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr const char* kGeneralSetPath = "/API/SystemConfig/General/Set";
constexpr const char* kResetRangePath = "/API/Maintenance/Reset/Range";
constexpr const char* kDeveloperModeGetPath = "/API/Maintenance/DeveloperMode/Get";

// Widths of the rename block's text fields; each text keeps a terminating zero.
constexpr std::size_t kRenameTypeOffset = 136;
constexpr std::size_t kRenameNameOffset = 168;
constexpr std::size_t kRenameFieldSize = 32;
constexpr uint32_t kRenameNameFlag = 0x20;
constexpr uint32_t kRenameTypeFlag = 0x10;

// The network SDK's parameter block (the device record keeps one of this type).
using RenameBlock = std::array<uint8_t, KQNET_DEVICE_BLOCK_SIZE>;

// The 1032-byte parameter block of a rename: its length, the flags of the texts present, the
// type and the name (Latin-1 bytes, cut to 31). Every other byte is zero.
void FillRenameBlock(RenameBlock& block, const std::string& name, const std::string& type);

// {"version":"1.0","data":{"device_name": name}}; no "device_name" for an empty name. The
// stored Latin-1 bytes travel as UTF-8, as JSON requires.
Json::Value MakeRenameDocument(const std::string& nameLatin1);

// The members of "data" whose presence a reset-range reply reports, in the order of the device
// record's offered reset groups.
extern const std::array<const char*, kResetRangeGroupCount> kResetRangeMembers;

// Presence of each member (a null value counts as absent). False when the text is not JSON.
bool ReadResetRangeReply(const std::string& text, std::array<bool, kResetRangeGroupCount>& offered);

// {"version":"1.0"}, with "data":"" when the stored telnet switch text is "true".
Json::Value MakeDeveloperQueryDocument(const QString& telnetSwitchText);

// The widest switch texts a developer query reply is read with, in characters (their table
// columns show them); devices answer "true" or "false".
constexpr std::size_t kTelnetSwitchTextWidth = 32;
constexpr std::size_t kExportDiskSwitchTextWidth = 32;

// A member read as text: a string cut to `width` characters, a bool as "true" or "false", a
// number in decimal; absent, null, arrays and objects give "".
QString MemberText(const Json::Value& object, const char* name, std::size_t width);
