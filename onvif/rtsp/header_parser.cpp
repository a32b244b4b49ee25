#include "onvif/rtsp/header_parser.h"

#include <boost/xpressive/xpressive_dynamic.hpp>

namespace rtsp {
namespace helper {

namespace {

namespace xp = boost::xpressive;

// The patterns are compiled once per process and only read afterwards.
const xp::sregex& status_pattern()
{
    static const xp::sregex pattern =
        xp::sregex::compile("RTSP/[0-9][\\s\\S][0-9] ([0-9]{3,3})[^\\r]+");
    return pattern;
}

const xp::sregex& header_pattern()
{
    static const xp::sregex pattern = xp::sregex::compile("([^:]*):[ \\t]*([\\s\\S]*)");
    return pattern;
}

const xp::sregex& success_pattern()
{
    static const xp::sregex pattern = xp::sregex::compile("[2][0-9][0-9]");
    return pattern;
}

bool valid_char(char c)
{
    return static_cast<unsigned char>(c) < 128;
}

}  // namespace

header_parser::header_parser()
{
    m_line.reserve(128);
}

bool header_parser::is_success_status(const std::string& code)
{
    return xp::regex_match(code, success_pattern());
}

bool header_parser::parse_status_line(const std::string& line, std::string& code)
{
    xp::smatch what;
    if (!xp::regex_match(line, what, status_pattern())) {
        return false;
    }
    code = what[1].str();
    return true;
}

bool header_parser::parse_header_line(const std::string& line)
{
    xp::smatch what;
    if (!xp::regex_match(line, what, header_pattern())) {
        return false;
    }
    std::string name = what[1].str();
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    const std::string value = what[2].str();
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
        if (c == '\r') {
            m_state = state::end_lf;
            return indeterminate;
        }
        m_line.clear();
        m_state = state::header_line;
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
    case state::spent:
        break;
    }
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
