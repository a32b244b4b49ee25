#pragma once

#include "base/discovery/MulticastDeviceRecord.h"
#include "sdk/common/SearchDevRsp.h"

#include <cstddef>

namespace kq_discovery {

// The found-device record of one decrypted multicast reply.
SearchDevRsp SearchDevRspFromMulticast(const MulticastDeviceRecord& record);

// The found-device record of one JSON text of the address-range search. False when the text is
// not a JSON object; the caller then ends that search. Keys with a value of the wrong type count
// as missing.
bool SearchDevRspFromRangeJson(const char* text, std::size_t size, SearchDevRsp& out);

}  // namespace kq_discovery
