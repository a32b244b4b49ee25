/*
 * Exposes the library's C entry points, each turning a caller's handle or parameter block into a
 * call on a device object, a search handle, the notify listener or the recording search, and
 * returning the int, bool or pointer the API expects. KQOnvifInit starts the runtime threads, the
 * listener, the buffer allocator and the write observer under one mutex, and KQOnvifRelease stops
 * the listener and the runtime; a flag makes repeated calls do nothing. Device calls look the
 * device up with device_of on every call and return a failure value when none comes back.
 * Parameter reads and writes share one helper that builds the object for the request's type.
 */
#include "onvif/KQOnvifs.h"

#include "onvif/buffer/allocator.h"
#include "onvif/buffer/write_observer.h"
#include "onvif/device/device.h"
#include "onvif/onvif_client/module_version.h"
#include "onvif/onvif_client/notify_server.h"
#include "onvif/onvif_client/search_record.h"
#include "onvif/params/param_base.h"
#include "onvif/runtime/runtime.h"
#include "onvif/wsdd/search.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

using kq_onvifs::device;
using kq_onvifs::device_handle;
using kq_onvifs::param_base;
using kq_onvifs::param_request;

// The third-party modules the library is built with, registered when it is loaded.
const bool modules_registered = [] {
    // Runs during static initialisation of this file, before any entry point can be called; the
    // flag only gives the lambda somewhere to run.
    kq_onvifs::register_module_version("rapidjson", "1.1.0");
    kq_onvifs::register_module_version("rapidxml", "001");
    return true;
}();

// Init and Release pair up: a second Init, and a Release without a running Init, do nothing.
std::mutex life_mutex;
bool initialised = false;

// Makes the object for the request's type, and runs one operation when the device is ready.
int run_param(device_handle** handle, param_request* request,
              bool (param_base::*operation)(const param_request*))
{
    // Returns 0 for a missing device, a null request, a type that param_base::create makes no
    // object for, or a device that is not ready; only the operation's own verdict yields 1.
    const std::shared_ptr<device> target = kq_onvifs::device_of(handle);
    if (!target || request == nullptr) {
        return 0;
    }
    const std::unique_ptr<param_base> object = param_base::create(target, request->type);
    if (!object || !target->ready()) {
        return 0;
    }
    // The member pointer picks query, query_ex or set, so the three entry points share every check
    // above.
    return ((*object).*operation)(request) ? 1 : 0;
}

// Seconds east of UTC at `now`, from its UTC and local broken-down times.
bool local_offset(std::time_t now, std::chrono::microseconds* offset)
{
    std::tm utc{};
    std::tm local{};
    if (gmtime_r(&now, &utc) == nullptr || localtime_r(&now, &local) == nullptr) {
        return false;
    }
    // Both broken-down times go through timegm as if both were UTC, so their difference is the
    // zone offset: UTC 23:00 on one day against local 08:00 the next gives 32400 s, that is +9 h.
    const std::time_t utc_seconds = timegm(&utc);
    const std::time_t local_seconds = timegm(&local);
    *offset = std::chrono::seconds(local_seconds - utc_seconds);
    return true;
}

}  // namespace

// ---- Life cycle and search ----

KQONVIFS_API int KQ_CALL KQOnvifInit()
{
    std::lock_guard<std::mutex> lock(life_mutex);
    if (initialised) {
        return 1;
    }
    // The library's threads (a release ended them) come back on the loops their objects use.
    if (!kq_onvifs::runtime::start()) {
        // Init has no failure result (every other path returns 1), so a runtime that cannot start
        // ends the process.
        std::fputs("KQOnvifs: the main event loop's thread cannot start\n", stderr);
        std::abort();
    }
    kq_onvifs::notify_server::instance().start();
    kq_buffer::allocator::instance().init();
    kq_buffer::reset_write_observer();
    // Set only after every start step, so a second Init skips them all.
    initialised = true;
    return 1;
}

// The listener closes while its loop still runs; then the runtime ends every thread of the
// library in its written order (onvif/runtime/runtime.h).
KQONVIFS_API void KQ_CALL KQOnvifRelease()
{
    std::lock_guard<std::mutex> lock(life_mutex);
    if (!initialised) {
        return;
    }
    kq_onvifs::notify_server::instance().stop();
    kq_onvifs::runtime::stop();
    // Cleared so that the next KQOnvifInit runs the whole start sequence again.
    initialised = false;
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
        // The caller's pointer is cleared after deletion, so a second Stop with it does nothing.
        delete *handle;
        *handle = nullptr;
    }
}

// ---- Connection ----

KQONVIFS_API kq_onvifs::device_handle* KQ_CALL
KQOnvifConnectionStart(const kq_onvifs::connect_param* param)
{
    if (param == nullptr) {
        return nullptr;
    }
    device_handle* cell = kq_onvifs::make_device(*param);
    // The device's start is called only for a cell that was made, before the cell goes to the
    // caller.
    if (cell != nullptr) {
        cell->target->start();
    }
    return cell;
}

KQONVIFS_API void KQ_CALL KQOnvifConnectionStop(kq_onvifs::device_handle** handle)
{
    kq_onvifs::free_device(handle);
}

KQONVIFS_API void KQ_CALL KQOnvifReconnect(kq_onvifs::device_handle** handle)
{
    const std::shared_ptr<device> target = kq_onvifs::device_of(handle);
    if (target) {
        target->reconnect();
    }
}

// ---- Parameters and device queries ----

KQONVIFS_API int KQ_CALL KQOnvifQueryParam(kq_onvifs::device_handle** handle,
                                           kq_onvifs::param_request* request)
{
    return run_param(handle, request, &param_base::query);
}

KQONVIFS_API int KQ_CALL KQOnvifQueryParamEx(kq_onvifs::device_handle** handle,
                                             kq_onvifs::param_request* request)
{
    return run_param(handle, request, &param_base::query_ex);
}

KQONVIFS_API int KQ_CALL KQOnvifSetParam(kq_onvifs::device_handle** handle,
                                         kq_onvifs::param_request* request)
{
    return run_param(handle, request, &param_base::set);
}

KQONVIFS_API bool KQ_CALL KQOnvifGetDevInfo(kq_onvifs::device_handle** handle, void* out,
                                            int length)
{
    const std::shared_ptr<device> target = kq_onvifs::device_of(handle);
    if (!target) {
        return false;
    }
    // A null buffer, or a length of zero or less such as -1, becomes a null pointer and 0, so
    // get_dev_info runs without copying out.
    const bool copy = out != nullptr && length > 0;
    return target->get_dev_info(copy ? out : nullptr, copy ? unsigned(length) : 0u);
}

KQONVIFS_API bool KQ_CALL KQOnvifGetServices(kq_onvifs::device_handle** handle,
                                             unsigned char out[2])
{
    const std::shared_ptr<device> target = kq_onvifs::device_of(handle);
    return target && out != nullptr && target->get_services(out);
}

KQONVIFS_API bool KQ_CALL KQOnvifGetDeviceDateAndTime(kq_onvifs::device_handle** handle,
                                                      kq_onvifs::date_time_info* out)
{
    const std::shared_ptr<device> target = kq_onvifs::device_of(handle);
    return target && out != nullptr && target->get_date_time(out);
}

KQONVIFS_API int KQ_CALL KQOnvifGetLocalTimeZone(char* out)
{
    if (out == nullptr) {
        return 0;
    }
    // The zone rules as the environment names them now.
    tzset();
    std::chrono::microseconds offset{0};
    if (!local_offset(std::time(nullptr), &offset)) {
        // A clock that cannot be converted: the offset stays unknown, written as UTC.
        std::snprintf(out, 7, "+00:00");
        // The result is 0 on both paths; the text, not the result, carries the offset.
        return 0;
    }
    const long long us = offset.count();
    // Division truncates toward zero, so the sign comes from us alone: -5 h 30 min is -19800000000
    // us, giving hours 5 and minutes -330 % 60 = -30, made 30, and the text -05:30; the % 100
    // keeps the hours to two digits.
    const long long hours = std::llabs(us / 3600000000LL) % 100;
    const long long minutes = std::llabs((us / 60000000LL) % 60);
    char text[32];
    std::snprintf(text, sizeof text, "%c%02lld:%02lld", us >= 0 ? '+' : '-', hours, minutes);
    // Copies the six characters and the terminating zero, so out must hold at least 7 bytes.
    std::memcpy(out, text, 7);
    return 0;
}

KQONVIFS_API int KQ_CALL KQOnvifPTZControl(kq_onvifs::device_handle** handle, int command,
                                           kq_onvifs::ptz_param* param)
{
    const std::shared_ptr<device> target = kq_onvifs::device_of(handle);
    if (!target || param == nullptr) {
        return -1;
    }
    // -1 without a device or a param; otherwise ptz_control's own result.
    return target->ptz_control(command, param);
}

KQONVIFS_API int KQ_CALL KQOnvifAsyncCapture(kq_onvifs::device_handle** handle, int flag)
{
    const std::shared_ptr<device> target = kq_onvifs::device_of(handle);
    // A zero flag does nothing; the result is 0 either way.
    if (target && flag != 0) {
        target->capture();
    }
    return 0;
}

KQONVIFS_API int KQ_CALL KQOnvifRemoteTest(int, int)
{
    return 0;
}

KQONVIFS_API bool KQ_CALL KQOnvifGetDevPages(int, int)
{
    return false;
}

// ---- Events ----

KQONVIFS_API int KQ_CALL KQOnvifAlarmSubscribe(kq_onvifs::device_handle** handle, int on)
{
    if (!kq_onvifs::device_of(handle)) {
        return -1;
    }
    // The listener is one process-wide instance, shared by every device handle.
    kq_onvifs::notify_server& listener = kq_onvifs::notify_server::instance();
    if (on != 0) {
        // Turning on yields 0 only when the listener was not running and starts now; asking again
        // while it runs gives -1.
        return !listener.running() && listener.start() ? 0 : -1;
    }
    if (!listener.running()) {
        return -1;
    }
    // Stopping it ends alarm listening for every handle, not only this one.
    listener.stop();
    return 0;
}

KQONVIFS_API bool KQ_CALL KQOnvifSubscribeAlarm(kq_onvifs::device_handle** handle, const char* peer,
                                                int)
{
    // The handle pointer is checked directly: once it is non-null the result is true, even when no
    // device comes back and nothing is registered.
    if (handle == nullptr || *handle == nullptr) {
        return false;
    }
    const std::shared_ptr<device> target = kq_onvifs::device_of(handle);
    kq_onvifs::notify_server& listener = kq_onvifs::notify_server::instance();
    // The listener takes registrations only while it runs.
    if (!listener.running()) {
        listener.start();
    }
    if (target) {
        listener.register_device(target, peer != nullptr ? peer : "", true);
    }
    return true;
}

KQONVIFS_API bool KQ_CALL KQOnvifUnsubscribeAlarm(kq_onvifs::device_handle** handle,
                                                  const char* peer, int)
{
    const std::shared_ptr<device> target = kq_onvifs::device_of(handle);
    if (!target) {
        return false;
    }
    kq_onvifs::notify_server& listener = kq_onvifs::notify_server::instance();
    listener.register_device(target, peer != nullptr ? peer : "", false);
    // The listener is stopped after this device's removal whatever other registrations remain; a
    // later KQOnvifSubscribeAlarm starts it again.
    listener.stop();
    return true;
}

// ---- Streams ----

KQONVIFS_API int KQ_CALL KQOnvifStartPreview(kq_onvifs::device_handle** handle,
                                             const kq_onvifs::preview_param* param)
{
    const std::shared_ptr<device> target = kq_onvifs::device_of(handle);
    return target ? target->start_preview(param) : 0;
}

KQONVIFS_API void KQ_CALL KQOnvifStopPreview(kq_onvifs::device_handle** handle, int id)
{
    const std::shared_ptr<device> target = kq_onvifs::device_of(handle);
    if (target && id > 0) {
        target->stop_stream(id);
    }
}

KQONVIFS_API kq_onvifs::device_handle* KQ_CALL
KQOnvifStartRtspLive(const kq_onvifs::rtsp_live_param* param)
{
    if (param == nullptr) {
        return nullptr;
    }
    kq_onvifs::connect_param none;
    // A device made from an all-zero connection block carries only the RTSP live stream; if
    // start_rtsp_live fails, the cell goes to free_device.
    std::memset(&none, 0, sizeof none);
    device_handle* cell = kq_onvifs::make_device(none);
    if (cell != nullptr && !cell->target->start_rtsp_live(param)) {
        kq_onvifs::free_device(&cell);
    }
    return cell;
}

KQONVIFS_API int KQ_CALL KQOnvifSetRTSPLiveCommand(kq_onvifs::device_handle** handle, int command)
{
    const std::shared_ptr<device> target = kq_onvifs::device_of(handle);
    // No device or a zero command gives 0 and sends nothing; otherwise 1 once the command is
    // handed on.
    if (!target || command == 0) {
        return 0;
    }
    target->set_stream_command(command);
    return 1;
}

KQONVIFS_API void KQ_CALL KQOnvifStopRtspLive(kq_onvifs::device_handle** handle)
{
    const std::shared_ptr<device> target = kq_onvifs::device_of(handle);
    if (target) {
        // Streams stop before the handle is freed, whether or not a device was found.
        target->stop_streams();
    }
    kq_onvifs::free_device(handle);
}

// ---- Recordings ----

KQONVIFS_API void* KQ_CALL KQOnvifSearchRecordByMonth(kq_onvifs::device_handle** handle,
                                                      const kq_onvifs::record_search_param* param)
{
    if (param == nullptr) {
        return nullptr;
    }
    kq_onvifs::search_month_request request;
    // param->bytes must hold at least a whole search_month_request; its bytes are copied as they
    // lie, with no field checks here.
    std::memcpy(&request, param->bytes, sizeof request);
    const int id = kq_onvifs::search_record_by_month(handle, &request);
    // The positive search id travels in the pointer value itself, id 3 as (void*)3; 0 or a
    // negative id becomes nullptr.
    return id > 0 ? reinterpret_cast<void*>(intptr_t(id)) : nullptr;
}

KQONVIFS_API void* KQ_CALL KQOnvifSearchRecordByDay(kq_onvifs::device_handle** handle,
                                                    const kq_onvifs::record_search_param* param)
{
    if (param == nullptr) {
        return nullptr;
    }
    kq_onvifs::search_day_request request;
    std::memcpy(&request, param->bytes, sizeof request);
    const int id = kq_onvifs::search_record_by_day(handle, &request);
    return id > 0 ? reinterpret_cast<void*>(intptr_t(id)) : nullptr;
}

KQONVIFS_API int KQ_CALL KQOnvifStopSearchRecord(kq_onvifs::device_handle** handle, int id)
{
    return kq_onvifs::stop_search_record(handle, id);
}

KQONVIFS_API int KQ_CALL KQOnvifPlayRecordByTime(kq_onvifs::device_handle** handle,
                                                 const kq_onvifs::playback_param* param)
{
    const std::shared_ptr<device> target = kq_onvifs::device_of(handle);
    return target ? target->play_record_by_time(param) : 0;
}

KQONVIFS_API bool KQ_CALL KQOnvifStopPlayRecord(kq_onvifs::device_handle** handle, int id)
{
    const std::shared_ptr<device> target = kq_onvifs::device_of(handle);
    // A missing device or an id of 0 or less gives false with nothing stopped.
    if (!target || id <= 0) {
        return false;
    }
    target->stop_stream(id);
    return true;
}
