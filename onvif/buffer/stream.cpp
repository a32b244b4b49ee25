/*
 * Stores each written frame once in an arena block and appends a weak entry for it, stamped with a
 * stream time and a serial, under the stream's recursive lock. av_stream indexes the new entry
 * through push_frame, and parked reads are then retried. A read walks the reader's entry forward
 * by serial, or seeks through the subclass's place_reader and next_frame when it has no entry or
 * has fallen behind. Each delivery is posted to the reader's io_context. trim runs before every
 * write and read, so the list and index cover only frames that are still usable.
 */
#include "onvif/buffer/stream.h"

#include "onvif/buffer/diagnostics.h"
#include "onvif/buffer/write_observer.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

namespace kq_buffer {

// The default stream clock: time since the steady clock's epoch, in nanoseconds, as an unsigned
// 64-bit value.
std::uint64_t steady_clock_ns()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void sync_write_mid::write(const frame_piece* pieces, std::size_t count)
{
    m_stream->filde_mjpeg(pieces, count);
}

// ---- stream_base -----------------------------------------------------------------------------

stream_base::stream_base(allocator& arena, monotonic_clock clock)
    : m_arena(arena), m_clock(clock ? std::move(clock) : monotonic_clock(&steady_clock_ns))
{
    // Seeding the tick here lets stream_now measure from construction before any write. For
    // example, 2,000,000 ns later it gives 2000 µs.
    m_last_write_tick = m_clock();
}

stream_base::~stream_base() = default;

std::shared_ptr<sync_write_mid> stream_base::create_writer()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A second writer is only logged; it is still registered and gets its own writer handle.
    if (m_has_writer) {
        KQ_BUFFER_PRINT("[%s]F:%s, L:%d _one_stream_only_one_write_thanks\n", KQ_BUFFER_TAG,
                        "kq_buffer::stream_base::create_writer", __LINE__);
    }
    m_has_writer = true;
    return std::make_shared<sync_write_mid>(shared_from_this());
}

block_ref stream_base::alloc_and_copy(const frame_piece* pieces, std::size_t count,
                                      std::size_t& total)
{
    total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The check runs before the addition, so the sum can never wrap. On overflow the whole
        // frame is refused with total 0 and an empty block.
        if (pieces[i].length > std::numeric_limits<std::size_t>::max() - total) {
            total = 0;
            return block_ref();
        }
        total += pieces[i].length;
    }
    // All pieces share one block. When the arena has no room, the empty block goes back to the
    // caller, which drops the frame.
    block_ref block = m_arena.alloc(total);
    if (!block) {
        KQ_BUFFER_PRINT("[%s]F:%s, L:%d buffer no free!!!\n", KQ_BUFFER_TAG,
                        "kq_buffer::stream_base::alloc_and_copy", __LINE__);
        return block;
    }
    auto* out = static_cast<unsigned char*>(block.data());
    for (std::size_t i = 0; i < count; ++i) {
        // Zero-length pieces are skipped, which is why filde_mjpeg lets them have null data.
        if (pieces[i].length != 0) {
            std::memcpy(out, pieces[i].data, pieces[i].length);
            out += pieces[i].length;
        }
    }
    return block;
}

void stream_base::filde_mjpeg(const frame_piece* pieces, std::size_t count)
{
    // Nothing to write, or a piece without bytes behind it: the frame is refused whole.
    if (pieces == nullptr || count == 0) {
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (pieces[i].data == nullptr && pieces[i].length != 0) {
            return;
        }
    }
    // A short first piece is only logged and the frame is still stored; the codec byte is read
    // only when the whole head is present.
    if (pieces[0].length < frame_head_size) {
        KQ_BUFFER_PRINT("[%s]F:%s, L:%d first data size < %u\n", KQ_BUFFER_TAG,
                        "kq_buffer::stream_base::filde_mjpeg", __LINE__,
                        static_cast<unsigned>(frame_head_size));
    } else {
        const std::uint8_t codec =
            static_cast<const unsigned char*>(pieces[0].data)[frame_codec_offset];
        // These frames are refused before any arena block is taken for them.
        if (codec >= 3 && codec <= 6) {
            return;
        }
    }
    std::size_t total = 0;
    block_ref block = alloc_and_copy(pieces, count, total);
    if (!block) {
        return;
    }
    shared_frame frame(std::move(block), total);
    if (!frame) {
        return;
    }
    {
        // Under the lock, trim runs first so the subclass index sheds stale entries before the new
        // one is added. Parked reads are retried last, so they can be completed with this very
        // frame.
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        trim();
        const std::uint64_t now = now_ns();
        const std::uint64_t t = update_clock(now);
        // stream_now adds the time elapsed since this raw tick to the stream time stored next.
        m_last_write_tick = now;
        m_last_write_time = t;
        // The list keeps only a weak reference; serials rise by one per stored frame, starting at
        // 0.
        m_frames.push_back(frame_entry{t, m_next_serial++, weak_frame(frame)});
        push_frame(t, frame, std::prev(m_frames.end()));
        wake_parked();
    }
    // The observer runs after the lock is released and gets the stored frame's bytes and size.
    if (auto observer = current_write_observer()) {
        (*observer)(frame.data(), frame.size());
    }
}

// The first write is stream time 0. Each later write adds the elapsed whole microseconds, and a
// clock that has not moved adds nothing. Example: ticks 1,000,000 then 1,040,500 ns give 0 then 40
// µs; the 500 ns remainder is not carried over.
std::uint64_t stream_base::update_clock(std::uint64_t now)
{
    if (!m_clock_started) {
        m_clock_started = true;
        m_clock_us = 0;
    } else if (now > m_clock_tick) {
        m_clock_us += (now - m_clock_tick) / 1000;
    }
    m_clock_tick = now;
    return m_clock_us;
}

std::uint64_t stream_base::stream_now()
{
    const std::uint64_t now = now_ns();
    // Example: the last write was at 40 µs and 3,000,000 ns have passed since its tick, so the
    // result is 3000 + 40 = 3040 µs.
    const std::uint64_t elapsed = now > m_last_write_tick ? (now - m_last_write_tick) / 1000 : 0;
    return elapsed + m_last_write_time;
}

void stream_base::trim()
{
    // Entries are popped from the oldest until one's frame is still alive and unmarked by the
    // arena. The subclass then drops its index entries before that one. If the list empties, the
    // subclass clears its whole index.
    while (!m_frames.empty()) {
        const frame_entry& oldest = m_frames.front();
        const shared_frame frame = oldest.frame.lock();
        if (frame && m_arena.unmarked(frame.data())) {
            drop_before(oldest.time, oldest.serial);
            return;
        }
        m_frames.pop_front();
    }
    clear();
}

std::uint8_t stream_base::frame_kind(const shared_frame& frame)
{
    // Frames that are empty or too short count as kind 0, so av_stream neither indexes them nor
    // treats them as 'V'.
    if (!frame || frame.size() <= frame_kind_offset) {
        return 0;
    }
    return frame.data()[frame_kind_offset];
}

void stream_base::set_entry(asyn_read_mid& reader, frame_list::iterator entry)
{
    reader.m_has_entry = true;
    // The entry is not yet delivered, so the next read delivers this entry itself rather than its
    // successor.
    reader.m_entry_delivered = false;
    reader.m_entry = entry;
    reader.m_entry_serial = entry->serial;
    reader.m_position = entry->time;
}

std::shared_ptr<asyn_read_mid> stream_base::create_reader(boost::asio::io_context& context,
                                                          std::string name, std::uint8_t seek,
                                                          std::uint64_t before_time,
                                                          bool is_before_iframe,
                                                          std::uint64_t index_time)
{
    std::shared_ptr<stream_base> self = shared_from_this();
    // The deleter unparks the reader under the stream's lock before freeing it, so m_parked never
    // keeps a pointer to a deleted reader.
    std::shared_ptr<asyn_read_mid> reader(new asyn_read_mid, [](asyn_read_mid* r) {
        // Release: forget the reader's parked read under the stream's lock, then let go of the
        // record (and with it of the stream, which may end here, outside the lock).
        std::shared_ptr<stream_base> stream = r->m_stream;
        if (stream) {
            std::lock_guard<std::recursive_mutex> guard(stream->m_lock);
            stream->unpark(r);
        }
        delete r;
    });
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    reader->m_stream = std::move(self);
    reader->m_name = std::move(name);
    // Any nonzero seek is stored as 1.
    reader->m_seek = seek != 0 ? 1 : 0;
    reader->m_index_time = index_time;
    reader->m_before_time = before_time;
    reader->m_is_before_iframe = is_before_iframe ? 1 : 0;
    reader->m_position = 0;
    reader->m_over = 0;
    reader->m_read_pending = 0;
    reader->m_io_context = &context;
    // The subclass sets the start position and either gives the reader an entry or leaves it to
    // seek on its first read.
    place_reader(*reader);
    return reader;
}

void stream_base::read(const std::shared_ptr<asyn_read_mid>& reader, read_callback callback)
{
    // A reader belonging to another stream, or a null one, is ignored and its callback never runs.
    if (!reader || reader->m_stream.get() != this) {
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The second read is dropped and its callback never runs; the flag is cleared only when
    // do_read posts a delivery.
    if (reader->m_read_pending) {
        KQ_BUFFER_PRINT("[%s]F:%s, L:%d %s call read again before first callback invoked\n",
                        KQ_BUFFER_TAG, "kq_buffer::stream_base::read", __LINE__,
                        reader->m_name.c_str());
        return;
    }
    reader->m_read_pending = 1;
    reader->m_callback = std::move(callback);
    do_read(*reader);
}

void stream_base::park(asyn_read_mid& reader)
{
    // The flag keeps a reader from being listed twice.
    if (!reader.m_parked) {
        reader.m_parked = true;
        m_parked.push_back(&reader);
    }
}

void stream_base::unpark(asyn_read_mid* reader)
{
    if (reader->m_parked) {
        // Linear search through the parked list.
        m_parked.remove(reader);
        reader->m_parked = false;
    }
}

void stream_base::wake_parked()
{
    // Only the reads parked now; one that parks again waits for the next write.
    for (std::size_t n = m_parked.size(); n > 0 && !m_parked.empty(); --n) {
        asyn_read_mid* reader = m_parked.front();
        m_parked.pop_front();
        reader->m_parked = false;
        do_read(*reader);
    }
}

void stream_base::do_read(asyn_read_mid& reader)
{
    // trim runs first so the emptiness test and the serial bounds below see only usable entries.
    trim();
    if (m_frames.empty()) {
        park(reader);
        return;
    }
    bool overrun = false;
    bool hidden = false;
    weak_frame delivered;
    for (;;) {
        if (reader.m_seek) {
            // m_over was set on an earlier pass that found the reader behind the oldest frame; it
            // is reported as "over".
            if (reader.m_over) {
                overrun = true;
            }
            shared_frame dependency;
            // Answer 1 delivers the dependency (the latest key frame before a 'V' entry) hidden,
            // and the entry stays undelivered for the next read. Answer 2 falls through to deliver
            // the entry itself.
            const int answer = next_frame(reader, dependency);
            if (answer == 0) {
                park(reader);
                return;
            }
            reader.m_seek = 0;
            if (answer == 1) {
                hidden = true;
                delivered = weak_frame(dependency);
                break;
            }
        }
        const std::uint64_t oldest = m_frames.front().serial;
        const std::uint64_t newest = m_frames.back().serial;
        if (!reader.m_has_entry) {
            reader.m_seek = 1;
            continue;
        }
        // Example: entry serial 7 already delivered gives wanted 8. If the oldest stored serial is
        // 10, the reader has fallen behind and seeks again with "over" set.
        const std::uint64_t wanted = reader.m_entry_serial + (reader.m_entry_delivered ? 1 : 0);
        if (wanted < oldest) {
            // Fallen behind: the frame to deliver next is gone.
            reader.m_seek = 1;
            reader.m_over = 1;
            continue;
        }
        if (wanted > newest) {
            // Everything written has been delivered; the next write completes this read.
            park(reader);
            return;
        }
        frame_list::iterator next;
        // This branch is reached only when wanted equals oldest, that is, the delivered entry was
        // trimmed; its iterator can no longer be used, so begin() is taken.
        if (reader.m_entry_serial < oldest) {
            next = m_frames.begin();  // the delivered entry is gone, its successor is the oldest
        } else {
            next = reader.m_entry_delivered ? std::next(reader.m_entry) : reader.m_entry;
        }
        reader.m_entry = next;
        reader.m_entry_serial = next->serial;
        reader.m_entry_delivered = true;
        reader.m_position = next->time;
        delivered = next->frame;
        break;
    }

    weak_buffer buffer;
    buffer.frame = std::move(delivered);
    buffer.time = reader.m_position;
    // The info value is built only for an overrun or a hidden delivery; otherwise buffer.info
    // stays empty.
    if (overrun || hidden) {
        hl::json::document info;
        auto& a = info.allocator();
        if (overrun) {
            info.root().AddMember("over", true, a);
        }
        if (hidden) {
            info.root().AddMember("bHide", true, a);
            // The pts and time come from the head of the entry that follows the hidden key frame,
            // and only if that entry is still stored and its head is complete.
            if (reader.m_has_entry && reader.m_entry_serial >= m_frames.front().serial) {
                const shared_frame next = reader.m_entry->frame.lock();
                if (next && next.size() >= frame_head_size) {
                    frame_head head;
                    std::memcpy(&head, next.data(), sizeof head);
                    info.root().AddMember("pts", head.pts, a);
                    info.root().AddMember("time", head.time, a);
                }
            }
        }
        buffer.info.assign(info.root());
    }
    read_callback callback = std::move(reader.m_callback);
    reader.m_callback = nullptr;
    // The callback is posted instead of being called, so it never runs under the stream's lock.
    boost::asio::post(*reader.m_io_context,
                      [callback = std::move(callback), buffer = std::move(buffer)]() {
                          if (callback) {
                              callback(buffer);
                          }
                      });
    // Clearing the flag here lets the next read() go through.
    reader.m_read_pending = 0;
    reader.m_over = 0;
}

std::vector<std::uint64_t> stream_base::frame_times()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<std::uint64_t> times;
    for (const frame_entry& e : m_frames) {
        times.push_back(e.time);
    }
    return times;
}

std::size_t stream_base::parked_count()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_parked.size();
}

std::uint64_t stream_base::reader_position(const asyn_read_mid& reader)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return reader.m_position;
}

bool stream_base::reader_parked(const asyn_read_mid& reader)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return reader.m_parked;
}

// ---- av_stream -------------------------------------------------------------------------------

void av_stream::clear()
{
    m_key_index.clear();
}

void av_stream::drop_before(std::uint64_t time, std::uint64_t oldest_serial)
{
    // An entry whose frame has left the stream goes too, even at an equal time.
    while (!m_key_index.empty() &&
           (m_key_index.front().time < time || m_key_index.front().serial < oldest_serial)) {
        m_key_index.pop_front();
    }
}

void av_stream::push_frame(std::uint64_t time, const shared_frame& frame,
                           frame_list::iterator entry)
{
    switch (frame_kind(frame)) {
    // A key frame needs no dependency and becomes the dependency of later 'V' entries. Other
    // kinds, apart from 'V', are not indexed.
    case 'I':
        m_key_index.push_back(index_entry{time, entry->serial, shared_frame(), entry});
        m_latest_key = frame;
        break;
    // A 'V' entry records the latest key frame, which is held strongly, so a reader starting there
    // gets that frame first. Before any 'I' this is empty and next_frame starts right at the
    // entry.
    case 'V': m_key_index.push_back(index_entry{time, entry->serial, m_latest_key, entry}); break;
    default: break;
    }
}

void av_stream::place_reader(asyn_read_mid& reader)
{
    // An index-mode reader keeps its start time even before anything is indexed.
    reader.m_position = reader.m_seek == 0 ? reader.m_index_time : 0;
    reader.m_has_entry = false;
    if (m_key_index.empty()) {
        reader.m_seek = 1;
        return;
    }
    // Index mode starts directly only on a stored frame whose time equals index_time exactly and
    // which is not a 'V' frame. Otherwise it seeks to the first index entry at or after that time.
    if (reader.m_seek == 0) {
        auto it = m_frames.begin();
        while (it != m_frames.end() && it->time < reader.m_position) {
            ++it;
        }
        bool exact = false;
        if (it != m_frames.end() && it->time == reader.m_position) {
            const shared_frame frame = it->frame.lock();
            exact = frame && frame_kind(frame) != 'V';
        }
        if (exact) {
            set_entry(reader, it);
        } else {
            reader.m_seek = 1;
        }
        return;
    }
    const std::uint64_t now = stream_now();
    // Clamping the seconds keeps the multiplication below from overflowing.
    const std::uint64_t seconds = std::min<std::uint64_t>(
        reader.m_before_time, std::numeric_limits<std::uint64_t>::max() / 1000000);
    const std::uint64_t back = seconds * 1000000;
    // Example: now 10,000,000 µs with before_time 3 gives a target of 7,000,000. With index times
    // 6,500,000 and 7,200,000, is_before_iframe starts at 6,500,000, and otherwise at 7,200,000.
    const std::uint64_t target = now > back ? now - back : 0;
    auto found = std::find_if(m_key_index.begin(), m_key_index.end(),
                              [target](const index_entry& e) { return e.time >= target; });
    if (found != m_key_index.end()) {
        if (found->time != target && reader.m_is_before_iframe && found != m_key_index.begin()) {
            reader.m_position = std::prev(found)->time;
        } else {
            reader.m_position = found->time;
        }
    } else {
        // With no index entry at or after the target, the reader starts at the newest index entry,
        // or waits for the target time.
        reader.m_position = reader.m_is_before_iframe ? m_key_index.back().time : target;
    }
}

int av_stream::next_frame(asyn_read_mid& reader, shared_frame& dependency)
{
    const std::uint64_t position = reader.m_position;
    // The first index entry at or after the position wins. If there is none, 0 parks the read
    // until a write indexes a later entry.
    auto found = std::find_if(m_key_index.begin(), m_key_index.end(),
                              [position](const index_entry& e) { return e.time >= position; });
    if (found == m_key_index.end()) {
        return 0;
    }
    set_entry(reader, found->entry);
    if (!found->dependency) {
        return 2;
    }
    dependency = found->dependency;
    return 1;
}

std::vector<std::uint64_t> av_stream::index_times()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<std::uint64_t> times;
    for (const index_entry& e : m_key_index) {
        times.push_back(e.time);
    }
    return times;
}

shared_frame av_stream::latest_key()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_latest_key;
}

// ---- dualtalk_stream -------------------------------------------------------------------------

void dualtalk_stream::place_reader(asyn_read_mid& reader)
{
    // A talk reader starts at the newest stored frame's time, so next_frame delivers that frame
    // first.
    reader.m_position = m_frames.empty() ? 0 : m_frames.back().time;
    reader.m_has_entry = false;
    reader.m_seek = 1;
}

int dualtalk_stream::next_frame(asyn_read_mid& reader, shared_frame& dependency)
{
    // Linear scan from the oldest frame; an empty list returns 0 and the read parks.
    for (auto it = m_frames.begin(); it != m_frames.end(); ++it) {
        if (it->time >= reader.m_position) {
            set_entry(reader, it);
            return 2;
        }
    }
    return 0;
}

}  // namespace kq_buffer
