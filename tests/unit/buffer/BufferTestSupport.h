#pragma once

// Helpers of the frame buffer tests: frame records, the frame-size fixture, thread counts.

#include "onvif/buffer/frame.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>

namespace buffer_test {

// A frame record: head with the given kind, codec, channel and sequence, then `payload` bytes of
// a pattern derived from the sequence.
inline std::vector<unsigned char> make_record(char kind, std::uint8_t codec, std::uint8_t channel,
                                              std::uint32_t sequence, std::size_t payload)
{
    kq_buffer::frame_head head{};
    std::memcpy(head.magic, "KQFm", 4);
    head.kind = static_cast<std::uint8_t>(kind);
    head.codec = codec;
    head.channel = channel;
    head.sequence = sequence;
    head.length = static_cast<std::uint32_t>(payload);
    head.pts = std::uint64_t{sequence} * 40000;
    head.format = (1080u << 16) | 1920u;
    head.rate = 25;
    head.depth = 1;
    std::vector<unsigned char> record(sizeof head + payload);
    std::memcpy(record.data(), &head, sizeof head);
    for (std::size_t i = 0; i < payload; ++i) {
        record[sizeof head + i] = static_cast<unsigned char>(sequence * 31 + i);
    }
    return record;
}

inline kq_buffer::frame_head head_of(const unsigned char* record)
{
    kq_buffer::frame_head head;
    std::memcpy(&head, record, sizeof head);
    return head;
}

struct fixture_frame
{
    std::size_t size;
    char kind;
};

// The H.264 frame sizes of the testsrc2 fixture; empty when the file cannot be read.
inline std::vector<fixture_frame> load_frame_sizes()
{
    std::ifstream in(KQ_BUFFER_SIZES_FILE);
    std::vector<fixture_frame> frames;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        fixture_frame f{};
        fields >> f.size >> f.kind;
        if (fields) {
            frames.push_back(f);
        }
    }
    return frames;
}

inline int thread_count()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] != '.') {
                ++count;
            }
        }
        closedir(dir);
    }
    return count;
}

}  // namespace buffer_test
