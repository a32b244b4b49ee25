// The response head parser, one character at a time, past its first answer.

#include "onvif/rtsp/header_parser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    rtsp::helper::header_parser parser;
    rtsp::helper::header_parser::parse_result first = rtsp::helper::header_parser::indeterminate;
    for (size_t i = 0; i < size; ++i) {
        const auto result = parser.consume(static_cast<char>(data[i]));
        if (first == rtsp::helper::header_parser::indeterminate) {
            first = result;
        } else if (result != first) {
            __builtin_trap();  // a spent parser keeps its answer
        }
    }
    (void)rtsp::helper::header_parser::is_success_status(parser.status_code());
    (void)parser.get_header("cseq");
    return 0;
}
