// The RTP JPEG header reader on any packet payload: never a read outside it, the scan data
// begins inside it or at its end, and a built header has the length of its tables.

#include "onvif/rtsp/codec_headers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    rtsp::client::jpeg_packet_header jpeg;
    if (!rtsp::client::parse_jpeg_header(data, size, 0, jpeg)) {
        return 0;
    }
    if (jpeg.scan_pos > size) {
        __builtin_trap();
    }
    if (jpeg.new_frame) {
        const std::size_t base = 467 + (jpeg.restart_interval != 0 ? 6 : 0);
        if (!jpeg.header.data || jpeg.header.length > rtsp::client::kJpegHeaderCapacity ||
            (jpeg.header.length != base && jpeg.header.length != base + 69 &&
             jpeg.header.length != base + 138)) {
            __builtin_trap();
        }
    }
    return 0;
}
