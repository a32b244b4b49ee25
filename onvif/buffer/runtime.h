#pragma once

// The threads of the streaming code: their stop and their start again.
//
// kq_onvifs::live_io_context is the event loop on which frame reads complete, run by a thread of
// its own from the time the library (or program) is loaded. kq_buffer::stop_threads ends every
// streaming thread in order: first the worker pools (their handlers post to the live loop), then
// the live loop. kq_buffer::start_threads brings them back in the reverse order on the same event
// loops, so readers, writers and handles made before a stop work again after the start; what was
// posted while the threads were stopped runs then. The library's release export stops them, its
// init export starts them again; when the library is unloaded or the program exits they are
// stopped for good and a later start does nothing.

#include <boost/asio/io_context.hpp>

namespace kq_onvifs {
boost::asio::io_context& live_io_context();
}

namespace kq_buffer {
// Neither from a thread of the pools or of the live loop.
void stop_threads();
void start_threads();
}  // namespace kq_buffer
