// The session description of a DESCRIBE answer: a line reader that looks for fixed texts, not a
// full SDP grammar.

#include "onvif/rtsp/session_state.h"
#include "onvif/rtsp/text_utils.h"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace rtsp {
namespace client {

namespace {

// One m= section and the lines that follow it up to the next m= line: its last a=control line,
// every a=rtpmap line in order, and whether it carries a=sendonly.
struct section
{
    std::string media_line;
    std::string control_line;
    std::vector<std::string> rtpmaps;
    bool sendonly = false;
};

// A plain substring test, so a fixed text matches anywhere in the line and not only at its start.
bool contains(const std::string& line, const char* text)
{
    return line.find(text) != std::string::npos;
}

// Lines ended by CR LF; a CR without LF ends the reading, a last line without CR LF is lost.
std::vector<std::string> sdp_lines(const std::string& body)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        const size_t cr = body.find('\r', start);
        if (cr == std::string::npos || cr + 1 >= body.size() || body[cr + 1] != '\n') {
            break;
        }
        // A CR LF right after the previous one gives no line, so no empty line is returned and
        // parse_sdp may read line[0].
        if (cr > start) {
            lines.push_back(body.substr(start, cr - start));
        }
        start = cr + 2;
    }
    return lines;
}

// The value after `key` up to the next ";" or the end of the line.
std::string fmtp_value(const std::string& line, const char* key)
{
    const size_t at = line.find(key);
    if (at == std::string::npos) {
        return std::string();
    }
    // For "a=fmtp:96 sprop-parameter-sets=X,Y;profile-level-id=Z" and the key
    // "sprop-parameter-sets=", the value starts after the key and stops before ";", giving "X,Y".
    // Only the first place the key occurs is used.
    const size_t start = at + std::char_traits<char>::length(key);
    const size_t end = line.find(';', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Appends a parameter set the way the depacketiser collects in-band ones: the first as it is,
// later ones after a start code.
void append_set(std::string& sets, const std::string& nal)
{
    // Two SPS sets A and B give A, then 00 00 00 01, then B.
    if (!sets.empty()) {
        sets.append("\x00\x00\x00\x01", 4);
    }
    sets += nal;
}

// Each comma-separated set decoded; a set that does not decode is dropped, never kept as text.
std::vector<std::string> decoded_sets(const std::string& value)
{
    std::vector<std::string> sets;
    // Each piece is decoded in its own copy, so the text of a piece that fails to decode never
    // reaches the result.
    for (std::string set : split_text(value, ',')) {
        if (!set.empty() && base64_decode(set)) {
            sets.push_back(set);
        }
    }
    return sets;
}

// The H.264 key is checked first; when it is present, the H.265 keys of the same line are not
// read. A field of media changes only when at least one set decodes, so earlier values survive an
// empty or broken fmtp.
void parameter_sets(const std::string& fmtp, media_info& media)
{
    if (contains(fmtp, "sprop-parameter-sets=")) {
        // H.264: each set goes where its NAL type says.
        std::string sps;
        std::string pps;
        for (const std::string& nal : decoded_sets(fmtp_value(fmtp, "sprop-parameter-sets="))) {
            // The NAL type is the low five bits of the first byte: 0x67 & 0x1F = 7 files the set
            // under SPS, and 8 files it under PPS. Sets of any other type are dropped.
            const int type = static_cast<unsigned char>(nal[0]) & 0x1F;
            if (type == 7) {
                append_set(sps, nal);
            } else if (type == 8) {
                append_set(pps, nal);
            }
        }
        if (!sps.empty()) {
            media.sps = sps;
        }
        if (!pps.empty()) {
            media.pps = pps;
        }
        return;
    }
    // The H.265 form is read only when sprop-sps= is present; without it, sprop-vps= and
    // sprop-pps= are ignored too.
    if (!contains(fmtp, "sprop-sps=")) {
        return;
    }
    const struct
    {
        const char* key;
        std::string* field;
    } fields[] = {
        {"sprop-sps=", &media.sps}, {"sprop-vps=", &media.vps}, {"sprop-pps=", &media.pps}};
    for (const auto& field : fields) {
        if (!contains(fmtp, field.key)) {
            continue;
        }
        std::string sets;
        for (const std::string& nal : decoded_sets(fmtp_value(fmtp, field.key))) {
            append_set(sets, nal);
        }
        if (!sets.empty()) {
            *field.field = sets;
        }
    }
}

bool control_url(const section& s, const std::string& base, std::string& url)
{
    const size_t colon = s.control_line.find(':');
    if (s.control_line.empty() || colon == std::string::npos) {
        return false;
    }
    const std::string value = s.control_line.substr(colon + 1);
    if (contains(s.control_line, "rtsp://")) {
        url = value;
    } else if (base.empty()) {
        url = value;
    } else if (base.back() == '/') {
        url = base + value;
    } else {
        url = base + "/" + value;
    }
    return true;
}

// The triple {0, 0, 0} marks an audio format that was not recognised; read_audio tests for exactly
// that.
struct audio_codec
{
    uint32_t codec = 0;
    uint32_t rate = 8000;
    uint32_t bits = 16;
};

// Payload types below 96 are looked up here. A listed type keeps the default 8000 Hz and 16 bits,
// and an unlisted one gives the all-zero triple.
audio_codec static_audio(int payload)
{
    audio_codec a;
    switch (payload) {
    case 0: a.codec = 2; break;
    case 1: a.codec = 25; break;
    case 2: a.codec = 26; break;
    case 3: a.codec = 27; break;
    case 7: a.codec = 28; break;
    case 8: a.codec = 1; break;
    case 9: a.codec = 30; break;
    case 15: a.codec = 31; break;
    default: a = {0, 0, 0}; break;
    }
    return a;
}

// Encoding names compared as devices write them (case-sensitively). A trailing channel count
// of 1 is the default one and matches the row without it: GStreamer and many cameras write
// MPEG4-GENERIC/48000/1.
audio_codec dynamic_audio(std::string encoding)
{
    static const char kMono[] = "/1";
    // The suffix is cut only when the name has exactly two slashes: "MPEG4-GENERIC/48000/1"
    // becomes "MPEG4-GENERIC/48000", while "X/1" is left alone.
    if (encoding.size() > 2 && encoding.compare(encoding.size() - 2, 2, kMono) == 0 &&
        std::count(encoding.begin(), encoding.end(), '/') == 2) {
        encoding.resize(encoding.size() - 2);
    }
    const struct
    {
        const char* name;
        bool equal;
        audio_codec codec;
    } table[] = {
        {"G726-16/8000", true, {4, 8000, 16}},
        {"PCMU/8000", false, {2, 8000, 16}},
        {"PCMA/8000", false, {1, 8000, 16}},
        {"mpeg4-generic/8000", true, {28, 8000, 16}},
        {"MPEG4-GENERIC/8000", true, {28, 8000, 16}},
        {"mpeg4-generic/16000/2", true, {28, 8000, 16}},
        {"MPEG4-GENERIC/16000/2", true, {28, 8000, 16}},
        {"G726-24/8000", true, {5, 8000, 24}},
        {"G726-32/8000", true, {6, 8000, 32}},
        {"G726-40/8000", true, {7, 8000, 40}},
        {"mpeg4-generic/48000", true, {28, 48000, 16}},
        {"MPEG4-GENERIC/48000", true, {28, 48000, 16}},
        {"MPEG4-GENERIC/16000", true, {10, 16000, 16}},
    };
    // The first matching row wins. Rows marked equal need the whole name, and the others match as
    // a substring, so "PCMA/8000/2" still matches "PCMA/8000".
    for (const auto& row : table) {
        if (row.equal ? encoding == row.name : contains(encoding, row.name)) {
            return row.codec;
        }
    }
    return {0, 0, 0};
}

void read_audio(const section& s, media_info& media)
{
    // The payload is the fourth word of the media line: "m=audio 0 RTP/AVP 97" gives 97. Only the
    // first payload is looked at, and a missing or non-numeric word counts as 96, which is the
    // dynamic path.
    int payload = 96;
    const std::vector<std::string> words = split_text(s.media_line, ' ');
    if (words.size() > 3) {
        try {
            payload = boost::lexical_cast<int>(words[3]);
        } catch (const boost::bad_lexical_cast&) {
            payload = 96;
        }
    }
    audio_codec codec;
    if (payload < 96) {
        codec = static_audio(payload);
    } else {
        std::string encoding;
        // Only the section's first rtpmap is read, whatever payload it names. "a=rtpmap:97
        // PCMU/8000" yields "PCMU/8000".
        if (!s.rtpmaps.empty()) {
            const std::string& line = s.rtpmaps.front();
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                const std::vector<std::string> parts = split_text(line.substr(colon + 1), ' ');
                if (parts.size() >= 2) {
                    encoding = parts[1];
                }
            }
        }
        codec = dynamic_audio(encoding);
    }
    // A sendonly section is the back channel, so media's audio fields are left unchanged;
    // has_audio stays as parse_sdp set it.
    if (s.sendonly) {
        return;
    }
    // An unrecognised format clears has_audio, even though an audio section was found.
    if (codec.codec != 0 || codec.rate != 0 || codec.bits != 0) {
        media.audio_codec = codec.codec;
        media.audio_rate = codec.rate;
        media.audio_bits = codec.bits;
    } else {
        media.has_audio = 0;
    }
}

}  // namespace

// has_audio is reset first. Lines before the first m= line are skipped. The fmtp line used is the
// last one found in any video section. Audio sections are handled in order, so a later one
// overwrites an earlier one's audio fields.
void parse_sdp(const std::string& body, const std::string& base, media_info& media,
               std::string& talkback_control)
{
    media.has_audio = 0;
    std::vector<section> sections;
    std::string video_fmtp;
    for (const std::string& line : sdp_lines(body)) {
        if (line[0] == 'm') {
            sections.emplace_back();
            sections.back().media_line = line;
            continue;
        }
        if (sections.empty()) {
            continue;
        }
        section& s = sections.back();
        // A later a=control line in the same section replaces the earlier one.
        if (contains(line, "a=control")) {
            s.control_line = line;
        }
        if (contains(line, "a=fmtp") && contains(s.media_line, "m=video")) {
            video_fmtp = line;
        }
        if (contains(line, "a=rtpmap")) {
            s.rtpmaps.push_back(line);
        }
        if (contains(line, "a=sendonly")) {
            s.sendonly = true;
        }
    }
    if (!video_fmtp.empty()) {
        parameter_sets(video_fmtp, media);
    }
    for (const section& s : sections) {
        std::string url;
        const bool has_url = control_url(s, base, url);
        // The "video" test comes first, so a media line holding both words counts as video.
        if (contains(s.media_line, "video")) {
            if (has_url) {
                media.video_control = url;
            }
            if (!s.rtpmaps.empty()) {
                const std::string& map = s.rtpmaps.front();
                const size_t colon = map.find(':');
                // "a=rtpmap:96 H264/90000": the colon is found, then the blank after it, then the
                // slash after the blank, and the text between the blank and the slash is "H264".
                // If any of these is missing, video_codec is left unchanged.
                const size_t blank = colon == std::string::npos ? colon : map.find(' ', colon);
                const size_t slash = blank == std::string::npos ? blank : map.find('/', blank);
                if (slash != std::string::npos) {
                    media.video_codec = map.substr(blank + 1, slash - blank - 1);
                }
            }
        } else if (contains(s.media_line, "audio")) {
            media.has_audio = 1;
            if (has_url) {
                (s.sendonly ? talkback_control : media.audio_control) = url;
            }
            read_audio(s, media);
        }
    }
}

}  // namespace client
}  // namespace rtsp
