/*
 * Reads a buffered HTTP notification request without copying. parse_notify_request finds the empty
 * line that ends the header and takes Content-Length from the header lines. It then compares the
 * bytes after that line with the announced length and answers a state; the listener uses the state
 * to read on, stop, or dispatch. next_notify_message finds the next NotificationMessage block at
 * or after an offset and slices its topic text and message element. for_each_notify_message
 * repeats that step over the whole body. Every view answered points into the caller's bytes.
 */
#include "onvif/onvif_client/notify_request.h"

#include <cctype>

namespace kq_onvifs {
namespace {

// A prefix test: true when `text` begins with `name` in any case, so "Content-Length: 12" matches
// "content-length:".
bool equal_ignoring_case(std::string_view text, std::string_view name)
{
    if (text.size() < name.size()) {
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return true;
}

// The value of the Content-Length line of `header` (the text before the empty line): false when
// there is no such line or its value has no leading number. A number beyond the request limit
// is kept as limit + 1, which no body can match.
bool content_length(std::string_view header, size_t* out)
{
    static constexpr std::string_view name = "content-length:";
    size_t line = 0;
    // Lines are split at CRLF; the last line runs to the end of the header.
    while (line < header.size()) {
        size_t end = header.find("\r\n", line);
        if (end == std::string_view::npos) {
            end = header.size();
        }
        const std::string_view text = header.substr(line, end - line);
        if (equal_ignoring_case(text, name)) {
            size_t i = name.size();
            // Only spaces are skipped; a tab before the number gives no_length.
            while (i < text.size() && text[i] == ' ') {
                ++i;
            }
            if (i == text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) {
                return false;
            }
            size_t value = 0;
            for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
                // Digits stop at the first non-digit, so "12abc" gives 12; the cap after each
                // digit keeps the value from overflowing.
                value = value * 10 + size_t(text[i] - '0');
                if (value > notify_request_limit) {
                    value = notify_request_limit + 1;
                    break;
                }
            }
            *out = value;
            return true;
        }
        // For the last line `end` is the header size, so this step moves past the end and the loop
        // stops.
        line = end + 2;
    }
    return false;
}

}  // namespace

notify_request parse_notify_request(const char* data, size_t count)
{
    notify_request result;
    if (count > notify_request_limit) {
        result.state = notify_parse::too_long;
        return result;
    }
    const std::string_view text(data, count);
    const size_t header_end = text.find("\r\n\r\n");
    if (header_end == std::string_view::npos) {
        // A full buffer without an empty line can never become a request.
        result.state =
            count == notify_request_limit ? notify_parse::too_long : notify_parse::incomplete;
        return result;
    }
    if (!content_length(text.substr(0, header_end), &result.content_length)) {
        result.state = notify_parse::no_length;
        return result;
    }
    if (result.content_length == 0) {
        result.state = notify_parse::zero_length;
        return result;
    }
    // The +4 skips the CRLF CRLF. E.g. with the empty line at 40, the body starts at 44; a length
    // of 10 is complete at count 54, too long at 56, and incomplete at 50.
    const size_t body_start = header_end + 4;
    const size_t received = count - body_start;
    if (received > result.content_length) {
        result.state = notify_parse::body_too_long;
    } else if (received < result.content_length) {
        // Fewer body bytes than announced at the full limit can never be completed.
        result.state =
            count == notify_request_limit ? notify_parse::too_long : notify_parse::incomplete;
    } else {
        result.state = notify_parse::complete;
        result.body = text.substr(body_start, result.content_length);
    }
    return result;
}

notify_step next_notify_message(std::string_view body, size_t from)
{
    static constexpr std::string_view open = "<wsnt:NotificationMessage>";
    static constexpr std::string_view close = "</wsnt:NotificationMessage>";
    static constexpr std::string_view topic_open = "<wsnt:Topic";
    static constexpr std::string_view topic_close = "</wsnt:Topic>";
    static constexpr std::string_view message_open = "<wsnt:Message>";
    static constexpr std::string_view message_close = "</wsnt:Message>";
    constexpr size_t npos = std::string_view::npos;

    notify_step step;
    if (from > body.size()) {
        return step;
    }
    const size_t start = body.find(open, from);
    if (start == npos) {
        return step;
    }
    const size_t end = body.find(close, start + open.size());
    if (end == npos) {
        return step;
    }
    const std::string_view block = body.substr(start + open.size(), end - start - open.size());
    // `next` is set only once the closing tag is found, so an unclosed block ends the walk.
    step.next = end + close.size();

    const size_t topic = block.find(topic_open);
    if (topic != npos) {
        const size_t topic_end = block.find(topic_close, topic + topic_open.size());
        // The Topic start tag may carry attributes, so the topic text begins after the tag's first
        // '>' and not right after its name.
        const size_t tag_end = block.find('>', topic + topic_open.size());
        if (topic_end != npos && tag_end != npos && tag_end < topic_end) {
            step.message.topic = block.substr(tag_end + 1, topic_end - tag_end - 1);
        }
    }
    const size_t message = block.find(message_open);
    if (message != npos) {
        const size_t message_end = block.find(message_close, message + message_open.size());
        if (message_end != npos) {
            // The slice keeps both the opening and the closing Message tags.
            step.message.message =
                block.substr(message, message_end + message_close.size() - message);
        }
    }
    return step;
}

}  // namespace kq_onvifs
