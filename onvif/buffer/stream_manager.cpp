/*
 * Maps a key, built from a JSON description's type and id members, to a weakly held stream.
 * Writers and readers that open the same description therefore share one stream. The stream's
 * deleter removes its map entry, so a stream lives only while a writer or reader handle holds it.
 * writer::open and reader::open parse the description, fetch or create the stream, and register a
 * handle on it.
 */
#include "onvif/buffer/stream_manager.h"

#include <limits>

namespace kq_buffer {

namespace {

bool starts_with(const std::string& text, const char* prefix)
{
    // A text shorter than the prefix compares unequal, so it does not match.
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// A string id value with its separator and escape characters escaped, so no string can pose as
// two values.
void append_escaped(std::string& key, const hl::json::value& text)
{
    const char* s = text.GetString();
    for (rapidjson::SizeType i = 0; i < text.GetStringLength(); ++i) {
        // Example: the value a/b becomes a\/b, so it cannot read as the two values a and b.
        if (s[i] == '/' || s[i] == '\\') {
            key += '\\';
        }
        key += s[i];
    }
}

}  // namespace

bool make_stream_key(const hl::json::value& description, std::string& key)
{
    // The key is cleared first, so on failure it is empty.
    key.clear();
    if (!description.IsObject()) {
        return false;
    }
    auto type = description.FindMember("type");
    auto id = description.FindMember("id");
    if (type == description.MemberEnd() || !type->value.IsString() ||
        id == description.MemberEnd() || !id->value.IsObject()) {
        return false;
    }
    key.assign(type->value.GetString(), type->value.GetStringLength());
    // Members are appended in the id object's order; values other than strings and ints are
    // skipped. Example: {"type":"av","id":{"ch":1,"name":"x"}} gives av/1/x.
    for (auto m = id->value.MemberBegin(); m != id->value.MemberEnd(); ++m) {
        if (m->value.IsString()) {
            key += '/';
            append_escaped(key, m->value);
        } else if (m->value.IsInt()) {
            key += '/';
            key += std::to_string(m->value.GetInt());
        }
    }
    return true;
}

// ---- stream_manager --------------------------------------------------------------------------

stream_manager& stream_manager::instance()
{
    // A single manager, made on first use and never deleted, shared by all writers and readers.
    static stream_manager* const made = new stream_manager(allocator::instance(), &steady_clock_ns);
    return *made;
}

namespace {

// The frame allocator (without its arena) and the stream manager exist from the time the library
// (or program) is loaded.
const bool made_at_load = [] {
    stream_manager::instance();
    return true;
}();

}  // namespace

stream_manager::stream_manager(allocator& arena, monotonic_clock clock)
    : m_arena(arena), m_clock(std::move(clock))
{
}

std::shared_ptr<stream_base> stream_manager::get_stream(const std::string& key)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto found = m_streams.find(key);
    if (found != m_streams.end()) {
        // An expired entry belongs to a stream that is being released; a fresh stream is made for
        // the same key.
        if (std::shared_ptr<stream_base> live = found->second.stream.lock()) {
            return live;
        }
    }
    stream_base* made = nullptr;
    // Only the key's prefix picks the class. Any other key returns null and leaves the map
    // unchanged.
    if (starts_with(key, "av")) {
        made = new av_stream(m_arena, m_clock);
    } else if (starts_with(key, "dualtalk")) {
        made = new dualtalk_stream(m_arena, m_clock);
    } else {
        return nullptr;
    }
    std::shared_ptr<stream_base> stream(made,
                                        [this, key](stream_base* dying) { release(key, dying); });
    // A dying stream of the same key may still be in the map: the new one replaces it, and the
    // dying one's release leaves the new entry alone.
    m_streams[key] = entry{stream, made};
    return stream;
}

void stream_manager::release(const std::string& key, stream_base* stream)
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        auto found = m_streams.find(key);
        // The raw pointer check makes a dying stream erase only its own entry, never one that
        // replaced it.
        if (found != m_streams.end() && found->second.raw == stream) {
            m_streams.erase(found);
        }
    }
    // The stream is deleted after the manager's lock is released.
    delete stream;
}

bool stream_manager::contains(const std::string& key)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto found = m_streams.find(key);
    return found != m_streams.end() && !found->second.stream.expired();
}

std::size_t stream_manager::size()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The count includes entries whose stream has expired but whose release has not yet run.
    return m_streams.size();
}

// ---- writer ----------------------------------------------------------------------------------

bool writer::open(const hl::json::value& description)
{
    // The old handle is dropped first, so a failed open leaves the writer with nothing to write
    // to.
    m_mid.reset();
    std::string key;
    if (!make_stream_key(description, key)) {
        return false;
    }
    std::shared_ptr<stream_base> stream = m_manager->get_stream(key);
    if (!stream) {
        return false;
    }
    m_mid = stream->create_writer();
    return true;
}

bool writer::open(const hl::json::shared_value& description)
{
    if (description.empty()) {
        m_mid.reset();
        return false;
    }
    return open(*description);
}

void writer::write(const frame_piece* pieces, std::size_t count)
{
    if (m_mid) {
        m_mid->write(pieces, count);
    }
}

// ---- reader ----------------------------------------------------------------------------------

bool reader::open(const hl::json::value& description)
{
    m_mid.reset();
    std::string key;
    // A reader without an event loop cannot open, since deliveries are posted to it.
    if (m_io_context == nullptr || !make_stream_key(description, key)) {
        return false;
    }
    auto info = description.FindMember("info");
    if (info == description.MemberEnd() || !info->value.IsObject()) {
        return false;
    }
    const hl::json::value& settings = info->value;
    auto name = settings.FindMember("reader");
    if (name == settings.MemberEnd() || !name->value.IsString()) {
        return false;
    }
    std::uint8_t seek = 1;
    std::uint64_t index_time = 0;
    std::uint64_t before_time = 0;
    bool is_before_iframe = true;
    auto index = settings.FindMember("index_time");
    if (index != settings.MemberEnd()) {
        // Stream times are not negative; anything but such an integer is the wrong type.
        if (!index->value.IsUint64()) {
            return false;
        }
        seek = 0;
        index_time = index->value.GetUint64();
    } else {
        auto before = settings.FindMember("before_time");
        if (before != settings.MemberEnd() && before->value.IsUint64()) {
            before_time = before->value.GetUint64();
        }
        auto iframe = settings.FindMember("is_before_iframe");
        if (iframe != settings.MemberEnd() && iframe->value.IsBool()) {
            is_before_iframe = iframe->value.GetBool();
        }
    }
    std::shared_ptr<stream_base> stream = m_manager->get_stream(key);
    if (!stream) {
        return false;
    }
    m_mid = stream->create_reader(
        *m_io_context, std::string(name->value.GetString(), name->value.GetStringLength()), seek,
        before_time, is_before_iframe, index_time);
    return true;
}

bool reader::open(const hl::json::shared_value& description)
{
    if (description.empty()) {
        m_mid.reset();
        return false;
    }
    return open(*description);
}

void reader::read(read_callback callback)
{
    if (m_mid) {
        // The stream checks that the reader belongs to it; a closed reader's callback never runs.
        m_mid->stream()->read(m_mid, std::move(callback));
    }
}

}  // namespace kq_buffer
