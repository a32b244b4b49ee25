#pragma once

// The small JSON facility of the streaming code, over RapidJSON: a document whose memory pool
// starts in a 16 KiB buffer of its own, and a shared, immutable copy of a value.

#include <rapidjson/document.h>

#include <cstddef>
#include <memory>

namespace hl {
namespace json {

using value = rapidjson::Value;
using pool_allocator = rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>;

class document
{
public:
    static constexpr std::size_t inline_buffer_size = 16384;
    static constexpr std::size_t chunk_size = 65536;

    document();
    document(const document&) = delete;
    document& operator=(const document&) = delete;

    // The root, an empty object at first.
    value& root() { return m_document; }
    const value& root() const { return m_document; }
    pool_allocator& allocator() { return m_pool; }
    // Parses text into the root; false (root left an empty object) when it is not JSON.
    bool parse(const char* text, std::size_t length);

private:
    alignas(8) char m_buffer[inline_buffer_size];
    pool_allocator m_pool;
    rapidjson::GenericDocument<rapidjson::UTF8<>, pool_allocator> m_document;
};

// A JSON value in storage of its own, shared by reference counting. Not changed after assign,
// so copies may be read from any thread.
class shared_value
{
public:
    shared_value() = default;

    // Makes this a deep copy of v in fresh storage; a null v leaves it empty.
    void assign(const value& v);
    void reset();

    bool empty() const { return m_value == nullptr; }
    explicit operator bool() const { return m_value != nullptr; }
    const value* get() const { return m_value; }
    const value& operator*() const { return *m_value; }
    const value* operator->() const { return m_value; }
    long use_count() const { return m_storage.use_count(); }
    // Bytes reserved by the storage's memory pool (0 when empty).
    std::size_t storage_capacity() const;

private:
    struct storage;
    std::shared_ptr<storage> m_storage;
    const value* m_value = nullptr;
};

}  // namespace json
}  // namespace hl
