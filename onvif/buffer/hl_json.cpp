#include "onvif/buffer/hl_json.h"

namespace hl {
namespace json {

document::document() : m_pool(m_buffer, sizeof m_buffer, chunk_size), m_document(&m_pool)
{
    m_document.SetObject();
}

bool document::parse(const char* text, std::size_t length)
{
    if (text == nullptr) {
        m_document.SetObject();
        return false;
    }
    m_document.Parse(text, length);
    if (m_document.HasParseError()) {
        m_document.SetObject();
        return false;
    }
    return true;
}

struct shared_value::storage
{
    explicit storage(std::size_t chunk) : pool(chunk) {}
    pool_allocator pool;
    value root;
};

void shared_value::assign(const value& v)
{
    reset();
    if (v.IsNull()) {
        return;
    }
    // Measure the copy in a local document (inside its own buffer for small values), then make
    // storage whose pool takes the whole copy in one chunk.
    std::size_t needed = 0;
    {
        document measure;
        value copy(v, measure.allocator());
        needed = measure.allocator().Size();
    }
    auto made = std::make_shared<storage>(needed > 0 ? needed : 1);
    made->root.CopyFrom(v, made->pool);
    m_value = &made->root;
    m_storage = std::move(made);
}

void shared_value::reset()
{
    m_value = nullptr;
    m_storage.reset();
}

std::size_t shared_value::storage_capacity() const
{
    return m_storage ? m_storage->pool.Capacity() : 0;
}

}  // namespace json
}  // namespace hl
