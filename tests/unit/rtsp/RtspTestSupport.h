#pragma once

// Shared by the RTSP tests: the captured fixtures and a start record.

#include "onvif/rtsp/client_param.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace kq_rtsp_test {

inline std::string Fixture(const std::string& name)
{
    std::ifstream in(std::string(KQ_RTSP_FIXTURES) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a shell command and returns its standard output; `status` gets its wait status.
inline std::string RunCapturing(const std::string& command, int& status)
{
    std::string output;
    status = -1;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    status = ::pclose(pipe);
    return output;
}

inline const std::vector<std::string>& ResponseFixtures()
{
    static const std::vector<std::string> names = {
        "gst/h264.describe",    "gst/h265.describe",    "gst/mjpeg.describe",
        "gst/pcmu.describe",    "gst/g726-32.describe", "gst/g726-40.describe",
        "gst/aac.describe",     "gst/basic.401",        "gst/digest.401",
        "gst/basic-digest.401", "gst/options.rtsp",     "kept/md5-sess.401",
        "kept/sha256-sess.401", "kept/opaque.401",      "kept/jpeg-no-rtpmap.describe"};
    return names;
}

// A capture of one IDR picture of `bytes` bytes (after its NAL header) in FU-A packets of
// 60,000 bytes, the last with the marker bit, then a one-slice picture; written into the
// temporary folder under a name of this process.
inline std::string BigFrameCapture(std::size_t bytes)
{
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("kq-big-frame-" + std::to_string(::getpid()) + "-" + std::to_string(bytes) + ".cap"))
            .string();
    std::string cap;
    auto packet = [&cap](const std::string& payload, std::uint32_t ts, bool marker) {
        std::string rtp = std::string("\x80", 1);
        rtp += static_cast<char>((marker ? 0x80 : 0) | 96);
        rtp += std::string("\x00\x01", 2);
        for (int shift = 24; shift >= 0; shift -= 8) {
            rtp += static_cast<char>((ts >> shift) & 0xFF);
        }
        rtp += std::string("\x12\x34\x56\x78", 4) + payload;
        cap += '$';
        cap += '\0';
        cap += static_cast<char>(rtp.size() >> 8);
        cap += static_cast<char>(rtp.size() & 0xFF);
        cap += rtp;
    };
    const std::size_t piece = 60000;
    for (std::size_t at = 0; at < bytes; at += piece) {
        const bool first = at == 0;
        const bool last = at + piece >= bytes;
        std::string fu = "\x7c";
        fu += static_cast<char>((first ? 0x80 : 0) | (last ? 0x40 : 0) | 5);
        fu += std::string(std::min(piece, bytes - at), static_cast<char>('a' + (at / piece) % 26));
        packet(fu, 3600, last);
    }
    packet(std::string("\x41\x9a\x21\x6c", 4), 7200, true);
    std::ofstream(path, std::ios::binary) << cap;
    // The files go when the test program ends.
    static struct Remover
    {
        std::vector<std::string> paths;
        ~Remover()
        {
            for (const std::string& p : paths) {
                std::remove(p.c_str());
            }
        }
    } remover;
    remover.paths.push_back(path);
    return path;
}

inline rtsp::client::client_param Param(const std::string& host = "192.0.2.7",
                                        const std::string& port = "554",
                                        const std::string& path = "/ch1")
{
    rtsp::client::client_param param;
    param.host = host;
    param.port = port;
    param.path = path;
    param.user = "admin";
    param.password = "s3cret-Pw";
    return param;
}

}  // namespace kq_rtsp_test
