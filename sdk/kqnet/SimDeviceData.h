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

// What a device checks before it answers a record query: the record length of a record-list
// type, a header length of 0 or KQNET_PARAM_HEADER_SIZE, and for the per-channel types a channel
// selection of its own length that names every channel.
bool QueryRequestValid(const KQNetQueryRecord& request);
// What a device checks before it fills a block query's buffer: a general block query carries a
// buffer of the block's size whose first 32-bit word holds that size.
bool QueryExRequestValid(const KQNetQueryExRecord& request);

std::optional<Bytes> DefaultBlock(int type, const SimDevice& device);
std::optional<std::vector<Bytes>> DefaultRecords(int type, const SimDevice& device);
Bytes DefaultExport(const SimDevice& device);

// The device's password after a user-record set, when the first record asks for a change.
std::optional<std::string> PasswordFromUserRecords(const std::vector<Bytes>& records,
                                                   const KQNetDeviceInfo& info);

}  // namespace kqnet_sim
