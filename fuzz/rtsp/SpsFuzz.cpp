// The SPS readers on any bytes (the first byte picks H.264 or H.265): never a read outside the
// input, and a size they report is not empty.

#include "onvif/rtsp/codec_headers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    rtsp::client::picture_size picture;
    const bool ok = (data[0] & 1) != 0 ? rtsp::client::h265_sps_size(data + 1, size - 1, picture)
                                       : rtsp::client::h264_sps_size(data + 1, size - 1, picture);
    if (ok && (picture.width == 0 || picture.height == 0)) {
        __builtin_trap();
    }
    return 0;
}
