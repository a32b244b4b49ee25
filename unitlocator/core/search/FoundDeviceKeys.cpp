/*
 * Keys a record by its address and MAC field texts and stores the pair, so Insert reports whether
 * it was new.
 */
#include "core/search/FoundDeviceKeys.h"

namespace {

template <std::size_t N>
std::string KeyText(const char (&field)[N])
{
    return std::string(field, RecordTextLength(field));
}

}  // namespace

bool FoundDeviceKeys::Insert(const SearchDevRsp& record)
{
    return m_keys.emplace(KeyText(record.szIp), KeyText(record.szMacAddr)).second;
}

void FoundDeviceKeys::Clear()
{
    m_keys.clear();
}
