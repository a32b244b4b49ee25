// The library's load-time I/O context: made by a static initialiser when the library is loaded,
// ended when it is unloaded.

#include "onvif/runtime/io_context_thread.h"

namespace kq_onvifs {
namespace {

io_context_thread global_io_context;

}  // namespace
}  // namespace kq_onvifs
