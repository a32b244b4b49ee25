#pragma once

// Reads the head of one RTSP response (status line and header lines up to the empty line) one
// character at a time and keeps the header values by lower-case name. One parser per response;
// no I/O.

#include <map>
#include <memory>
#include <string>

namespace rtsp {
namespace helper {

class header_parser
{
public:
    enum parse_result { bad = 0, good = 1, indeterminate = 2 };

    header_parser();

    // Feeds one character. Once the head is complete or found bad the parser is spent and keeps
    // giving that same answer.
    parse_result consume(char c);

    // The three digits of the status line ("" before it was read). A header named Status_Code
    // joins them like any repeated header, so the text then fails the success test.
    std::string status_code() const;
    // The value stored under a lower-case name, or "" when absent.
    std::string get_header(const std::string& name) const;

    // True for a text of exactly three digits beginning with 2.
    static bool is_success_status(const std::string& code);

    // The two line steps of consume().
    static bool parse_status_line(const std::string& line, std::string& code);
    bool parse_header_line(const std::string& line);

    // Characters given to the parser so far; the response reader counts and limits it.
    unsigned int fed = 0;

    const std::map<std::string, std::string>& headers() const { return m_headers; }

private:
    enum class state {
        start,
        status_line,
        status_lf,
        header_start,
        header_line,
        header_lf,
        end_lf,
        spent
    };

    parse_result finish(parse_result result);

    state m_state = state::start;
    parse_result m_spent_result = bad;
    std::string m_line;
    std::map<std::string, std::string> m_headers;
};

}  // namespace helper
}  // namespace rtsp
