#pragma once

// Default data of a simulated device: what it answers for a parameter it was given no data for.

#include "sdk/kqnet/KQNetTesting.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kqnet_sim {

using kqnet_testing::Bytes;
using kqnet_testing::SimDevice;

// Strict dotted-decimal IPv4 (four decimal parts 0 to 255, one to three digits each).
std::optional<uint32_t> ParseIpv4(const std::string& text);
std::string Ipv4Text(const uint8_t bytes[4]);

// The length of one record of a record-list parameter type; 0 for a type that is not a list.
std::size_t RecordLength(int type);

std::optional<Bytes> DefaultBlock(int type, const SimDevice& device);
std::optional<std::vector<Bytes>> DefaultRecords(int type, const SimDevice& device);
Bytes DefaultExport(const SimDevice& device);

// The device's password after a user-record set, when the first record asks for a change.
std::optional<std::string> PasswordFromUserRecords(const std::vector<Bytes>& records,
                                                   const KQNetDeviceInfo& info);

}  // namespace kqnet_sim
