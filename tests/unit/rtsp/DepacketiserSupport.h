#pragma once

// Shared by the depacketiser's tests and fuzz target: feeds a byte stream to a stream handler
// the way the RTSP session does (the bytes it keeps stay at the front, new reads are appended
// behind them, a frame is taken before the next call) and collects the frames.

#include "onvif/buffer/frame.h"
#include "onvif/rtsp/stream_handler.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kq_rtsp_test {

struct Frame
{
    kq_buffer::frame_head head;
    std::string payload;  // everything after the head
};

inline bool operator==(const Frame& a, const Frame& b)
{
    return std::memcmp(&a.head, &b.head, sizeof a.head) == 0 && a.payload == b.payload;
}

struct Replay
{
    std::vector<Frame> frames;
    int result = 0;  // the last result: negative for a failure
    bool params_changed = false;
    std::uint16_t width = 0, height = 0;
    std::string fault;  // a broken rule of the handler's output, for the caller to report
};

// `next_read` gives the size of each read (at least 1). Each call gets a buffer of exactly the
// valid span, so AddressSanitizer sees any read outside it; what the handler keeps is carried
// over into the next one. `reset_before_read`, asked before each read, may reset the handler
// there: it forgets the frame in assembly and its place, and reads the bytes it kept (which
// begin with a packet or message) from their start again as a stream that starts there.
inline Replay Feed(const std::string& stream, const rtsp::client::media_info& media,
                   const std::function<std::size_t()>& next_read, bool audio = true,
                   const std::function<void(rtsp::client::stream_handler&)>& setup = nullptr,
                   const std::function<bool()>& reset_before_read = nullptr)
{
    Replay out;
    rtsp::client::stream_handler handler(audio);
    if (setup) {
        setup(handler);
    }
    handler.set_media(media);
    std::string kept;
    std::size_t fed = 0;
    bool taken = true;
    std::vector<kq_buffer::frame_piece> pieces;
    std::unique_ptr<std::uint8_t[]> buffer;
    std::size_t valid = 0;
    for (;;) {
        // A fresh buffer of exactly the span for each call after a read.
        int r = handler.process_packets(buffer.get(), valid, pieces, taken, out.params_changed);
        out.result = r;
        if (r < 0) {
            break;
        }
        if (!pieces.empty()) {
            Frame f;
            std::size_t sum = 0;
            if (pieces[0].length != sizeof f.head) {
                out.fault = "the first piece is not a head";
                break;
            }
            std::memcpy(&f.head, pieces[0].data, sizeof f.head);
            for (std::size_t i = 1; i < pieces.size(); ++i) {
                const auto* p = static_cast<const std::uint8_t*>(pieces[i].data);
                // A piece in the receive buffer lies inside the span; the others point into
                // the handler's own storage.
                const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
                const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(buffer.get());
                if (buffer && at >= start && at < start + valid &&
                    pieces[i].length > start + valid - at) {
                    out.fault = "a piece runs past the span";
                }
                f.payload.append(reinterpret_cast<const char*>(p), pieces[i].length);
                sum += pieces[i].length;
            }
            if (!out.fault.empty()) {
                break;
            }
            if (f.head.length != sum) {
                out.fault = "the head's length is not the sum of the pieces";
                break;
            }
            out.frames.push_back(std::move(f));
            pieces.clear();
            taken = true;
            continue;
        }
        if (static_cast<std::size_t>(r) > valid) {
            out.fault = "kept more than the span";
            break;
        }
        taken = false;
        if (fed == stream.size()) {
            break;
        }
        std::size_t n = next_read();
        if (n == 0) {
            n = 1;
        }
        if (n > stream.size() - fed) {
            n = stream.size() - fed;
        }
        if (reset_before_read && reset_before_read()) {
            handler.reset();
        }
        const std::size_t keep = static_cast<std::size_t>(r);
        std::unique_ptr<std::uint8_t[]> next(new std::uint8_t[keep + n]);
        if (keep > 0) {
            std::memcpy(next.get(), buffer.get(), keep);
        }
        std::memcpy(next.get() + keep, stream.data() + fed, n);
        fed += n;
        buffer = std::move(next);
        valid = keep + n;
    }
    out.width = handler.width();
    out.height = handler.height();
    return out;
}

inline Replay FeedWhole(const std::string& stream, const rtsp::client::media_info& media,
                        bool audio = true)
{
    return Feed(
        stream, media, [&stream] { return stream.size(); }, audio);
}

}  // namespace kq_rtsp_test
