/*
 * Drives header_parser one character at a time. consume() gathers the status line and checks it
 * with parse_status_line, storing its code under "status_code". It then gathers each header line
 * and hands it to parse_header_line, which files it under its lower-case name. An empty line ends
 * the head, and a "path" header containing ".." makes the result bad. finish() parks the parser in
 * the spent state, so each later character gets the same stored answer.
 */
#include "onvif/rtsp/header_parser.h"

#include <cstddef>

namespace rtsp {
namespace helper {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool valid_char(char c)
{
    // Any byte with the high bit set is refused, so only 7-bit text gets through.
    return static_cast<unsigned char>(c) < 128;
}

}  // namespace

header_parser::header_parser()
{
    m_line.reserve(128);
}

// A status code of the 2xx class: exactly three digits, the first a 2.
bool header_parser::is_success_status(const std::string& code)
{
    return code.size() == 3 && code[0] == '2' && is_digit(code[1]) && is_digit(code[2]);
}

// "RTSP/<digit><any character><digit> <three digits><a reason of one or more characters, none
// a carriage return>"; the code is the three digits.
bool header_parser::parse_status_line(const std::string& line, std::string& code)
{
    static const std::string prefix = "RTSP/";
    // The version takes positions 5 to 7, a blank is at 8 and the code is at 9 to 11. The line
    // must therefore be longer than 12, which requires a reason of at least one character:
    // "RTSP/1.0 200 OK" yields "200".
    const std::size_t reason = prefix.size() + 7;
    if (line.size() <= reason || line.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    const std::size_t version = prefix.size();
    if (!is_digit(line[version]) || !is_digit(line[version + 2]) || line[version + 3] != ' ') {
        return false;
    }
    for (std::size_t i = version + 4; i < reason; ++i) {
        if (!is_digit(line[i])) {
            return false;
        }
    }
    // consume() ends a line at '\r', so this check only refuses lines passed to the method
    // directly.
    if (line.find('\r', reason) != std::string::npos) {
        return false;
    }
    code = line.substr(version + 4, 3);
    return true;
}

// "<name>:<spaces or tabs><value>": the name ends at the first colon (it may be empty), the
// value is the rest of the line after the spaces and tabs that follow the colon.
bool header_parser::parse_header_line(const std::string& line)
{
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    std::size_t value_start = colon + 1;
    while (value_start < line.size() && (line[value_start] == ' ' || line[value_start] == '\t')) {
        ++value_start;
    }
    std::string name = line.substr(0, colon);
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    const std::string value = line.substr(value_start);
    // Repeats are joined: "A: x" then "a: y" stores "x;y". An empty stored value is replaced
    // rather than joined, so "Via:" followed by "Via: b" stores "b".
    std::string& stored = m_headers[name];
    if (!stored.empty()) {
        stored += ";";
        stored += value;
    } else {
        stored = value;
    }
    return true;
}

header_parser::parse_result header_parser::finish(parse_result result)
{
    m_state = state::spent;
    m_spent_result = result;
    return result;
}

header_parser::parse_result header_parser::consume(char c)
{
    switch (m_state) {
    case state::start:
    case state::status_line:
        if (!valid_char(c)) {
            return finish(bad);
        }
        if (c != '\r') {
            m_line.push_back(c);
            m_state = state::status_line;
            return indeterminate;
        }
        {
            std::string code;
            if (!parse_status_line(m_line, code)) {
                return finish(bad);
            }
            m_headers["status_code"] = code;
        }
        m_state = state::status_lf;
        return indeterminate;
    case state::status_lf:
        if (c != '\n') {
            return finish(bad);
        }
        m_state = state::header_start;
        return indeterminate;
    case state::header_start:
        // A '\r' at the start of a line is the empty line that ends the head.
        if (c == '\r') {
            m_state = state::end_lf;
            return indeterminate;
        }
        // m_line still holds the status line until here, so it is cleared before the first header
        // character.
        m_line.clear();
        m_state = state::header_line;
        // Falls through so the first character of the line gets the same checks and storage as the
        // rest.
        [[fallthrough]];
    case state::header_line:
        if (!valid_char(c)) {
            return finish(bad);
        }
        if (c != '\r') {
            m_line.push_back(c);
            return indeterminate;
        }
        if (!parse_header_line(m_line)) {
            return finish(bad);
        }
        m_state = state::header_lf;
        return indeterminate;
    case state::header_lf:
        if (c != '\n') {
            return finish(bad);
        }
        m_state = state::header_start;
        return indeterminate;
    case state::end_lf:
        if (c != '\n') {
            return finish(bad);
        }
        {
            const auto path = m_headers.find("path");
            if (path != m_headers.end() && path->second.find("..") != std::string::npos) {
                return finish(bad);
            }
        }
        return finish(good);
    case state::spent: break;
    }
    // A spent parser repeats the result it finished with.
    return m_spent_result;
}

std::string header_parser::status_code() const
{
    return get_header("status_code");
}

std::string header_parser::get_header(const std::string& name) const
{
    const auto it = m_headers.find(name);
    return it == m_headers.end() ? std::string() : it->second;
}

}  // namespace helper
}  // namespace rtsp
