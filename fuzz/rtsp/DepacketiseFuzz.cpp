// The depacketiser fed as the session feeds it, on any bytes: the codec, the audio switch, the
// sizes of the reads and the reads before which the handler and its depacketisers are reset
// come from the input's last bytes. After each call every piece that points into the receive
// buffer lies inside the span, and the head's length is the sum of the pieces behind it; results
// are a frame, bytes kept, or one of the five failure codes.

#include "tests/unit/rtsp/DepacketiserSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    static const char* const kCodecs[] = {"H264", "H265", "JPEG"};
    rtsp::client::media_info media;
    media.video_codec = kCodecs[provider.ConsumeIntegralInRange<int>(0, 2)];
    media.audio_codec = 2;
    media.audio_rate = 8000;
    media.audio_bits = 16;
    const bool audio = provider.ConsumeBool();
    const bool small_reads = provider.ConsumeBool();
    std::uint32_t state = provider.ConsumeIntegral<std::uint32_t>() | 1u;
    // Bit n % 32 set: the handler is reset before read n.
    const std::uint32_t resets = provider.ConsumeIntegral<std::uint32_t>();
    const std::string stream = provider.ConsumeRemainingBytesAsString();
    // Read sizes from a small generator seeded by the input.
    auto next_read = [&state, small_reads]() -> std::size_t {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return 1 + state % (small_reads ? 16u : 3000u);
    };
    unsigned reads = 0;
    auto reset_now = [&reads, resets]() { return ((resets >> (reads++ % 32u)) & 1u) != 0; };
    const kq_rtsp_test::Replay replay = kq_rtsp_test::Feed(
        stream, media, next_read, audio,
        [](rtsp::client::stream_handler& h) { h.data_log_path = "/dev/null"; }, reset_now);
    if (!replay.fault.empty() || replay.result < rtsp::client::stream_handler::no_picture) {
        __builtin_trap();
    }
    return 0;
}
