#pragma once

// The threads of the streaming code and their one stop.
//
// kq_onvifs::live_io_context is the event loop on which frame reads complete: an
// io_context_thread made when the library (or program) is loaded. kq_buffer::stop_threads ends
// every streaming thread in order, once: first the worker pools (their handlers post to the live
// loop), then the live loop. It runs from the library's release export and, at the latest, when
// the library is unloaded or the program exits. Nothing may post to the live loop after it.

#include <boost/asio/io_context.hpp>

namespace kq_onvifs {
boost::asio::io_context& live_io_context();
}

namespace kq_buffer {
void stop_threads();
}
