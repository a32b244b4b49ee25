#include "onvif/KQOnvifs.h"

#include "onvif/buffer/allocator.h"
#include "onvif/buffer/runtime.h"
#include "onvif/buffer/write_observer.h"
#include "onvif/device/work_pool.h"
#include "onvif/onvif_client/main_loop.h"
#include "onvif/onvif_client/module_version.h"
#include "onvif/onvif_client/notify_server.h"
#include "onvif/wsdd/search.h"

// The connection and parameter exports are not built (see "What it does not do" in README.md): they
// report failure, so the program sees the library as not ready and takes no ONVIF road.

namespace {

// The third-party modules the library is built with, registered when it is loaded.
const bool modules_registered = [] {
    kq_onvifs::register_module_version("rapidjson", "1.1.0");
    kq_onvifs::register_module_version("rapidxml", "001");
    return true;
}();

}  // namespace

KQONVIFS_API int KQ_CALL KQOnvifInit()
{
    kq_onvifs::start_main_loop();
    kq_onvifs::notify_server::instance().start();
    kq_buffer::allocator::instance().init();
    kq_buffer::reset_write_observer();
    return 0;
}

// The listener and the main loop end first, then the library's work pool runs what is queued;
// last of all the streaming threads: the worker pools, then the live loop.
KQONVIFS_API void KQ_CALL KQOnvifRelease()
{
    kq_onvifs::notify_server::instance().stop();
    kq_onvifs::stop_main_loop();
    kq_onvifs::work_pool::library().drain();
    kq_buffer::stop_threads();
}

KQONVIFS_API bool KQ_CALL KQOnvifSetSearchTimeout(int socketTimeout, int unused, int window)
{
    kq_onvifs::set_search_timeouts(socketTimeout, unused, window);
    return true;
}

KQONVIFS_API kq_onvifs::search_handle* KQ_CALL
KQOnvifSearchDevStart(const kq_onvifs::search_param* param)
{
    if (param == nullptr) {
        return nullptr;
    }
    kq_onvifs::search_handle* handle = kq_onvifs::new_search_handle();
    if (handle != nullptr) {
        handle->start(*param);
    }
    return handle;
}

KQONVIFS_API void KQ_CALL KQOnvifSearchDevStop(kq_onvifs::search_handle** handle)
{
    if (handle != nullptr && *handle != nullptr) {
        (*handle)->stop();
        delete *handle;
        *handle = nullptr;
    }
}

KQONVIFS_API kq_onvifs::device_handle* KQ_CALL
KQOnvifConnectionStart(const kq_onvifs::connect_param*)
{
    return nullptr;
}

KQONVIFS_API void KQ_CALL KQOnvifConnectionStop(kq_onvifs::device_handle** handle)
{
    if (handle) {
        *handle = nullptr;
    }
}

KQONVIFS_API int KQ_CALL KQOnvifQueryParamEx(kq_onvifs::device_handle**, kq_onvifs::param_request*)
{
    return 0;
}

KQONVIFS_API int KQ_CALL KQOnvifSetParam(kq_onvifs::device_handle**, kq_onvifs::param_request*)
{
    return 0;
}
