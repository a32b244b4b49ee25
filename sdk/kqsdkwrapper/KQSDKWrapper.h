#pragma once

// KQSDKWrapper: the device maker's SDK wrapper, as the program calls it. One header serves the
// program and the stand-in that replaces the closed library on this platform.
//
// Login. kq_device_login_ex reads a JSON login document:
//   {"ip or id": "192.168.1.10", "user": "admin", "password": "...", "port": 80,
//    "p2p type": "ip", "protocol": "auto", "oem type": "default", "ddns id server addr": ""}
// and logs in to the device's HTTP JSON interface on its own thread:
//   POST http://<ip or id>:<port>/API/Web/Login   body {"version":"1.0","data":{}}
//   with HTTP digest authentication (the password never travels in clear).
// The device answers 200 with {"result":"success","data":{"token":"...","device_type":N}} and a
// "Set-Cookie" header; 401 or a "result" other than "success" refuses the login.
// With "protocol" "auto", a device that serves its interface only over HTTPS is logged in there:
// when the plain request meets a port that speaks only TLS, the login is made anew over HTTPS on
// the same port; when the device redirects it to an https URL on the same host, anew on the
// port that URL names (443 when none). The peer's certificate is not verified (devices present
// self-signed ones), its host name is. No redirect is followed to another host or scheme, none
// over HTTPS, and nothing of the plain exchange goes with the new login; both share the time
// limit of one login.
// The answer reaches the reply callback as one JSON text, on the wrapper's thread:
//   {"status":"success","info":{"cookie":"<name=value>","token":"...","isHttps":false,"port":80}}
// where "isHttps" and "port" tell how the login that answered went.
//   {"status":"login_failed_or_block"}   wrong credentials, or the device blocks the account
//   {"status":"close"}                   the device cannot be reached or answers nonsense
// kq_device_logout and kq_destroy_device wait for a reply in flight (it is cut short) and no
// callback of that device runs after they return.
//
// Conventions: every function and callback uses KQ_CALL; records that hold pointers use the
// native layout in the documented field order; texts passed in are copied during the call.

#include "platform/KqCall.h"

#include <cstddef>
#include <cstdint>

#if defined(KQSDKWRAPPER_BUILDING)
#define KQSDKWRAPPER_API extern "C" KQ_EXPORT
#else
#define KQSDKWRAPPER_API extern "C" KQ_IMPORT
#endif

// Opaque device object made by kq_create_device.
typedef void* kq_device_handle;

// The login answer (one JSON text, valid only for the call).
typedef void(KQ_CALL* kq_login_reply_callback)(const char* reply, void* user);
// A second notification channel of the login; this implementation never calls it.
typedef void(KQ_CALL* kq_login_notify_callback)(int code, const char* text, void* user);
// One JSON text per device found by kq_search_device, then null.
typedef void(KQ_CALL* kq_search_callback)(const char* reply, void* user);

// kq_device_login_ex. Zero it before filling it.
struct kq_login_info
{
    kq_device_handle device;
    const char* login_json;  // zero-terminated; read during the call only
    kq_login_reply_callback on_reply;
    kq_login_notify_callback on_notify;
    int32_t reserved1;
    void* user;  // passed back to the callbacks
    uint8_t reserved2[256];
};

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(kq_login_info) == 304 && offsetof(kq_login_info, user) == 40 &&
              offsetof(kq_login_info, reserved2) == 48);
#endif

// A new device object; null only when out of memory.
KQSDKWRAPPER_API kq_device_handle KQ_CALL kq_create_device();

// Starts the login described by the record: 0 when started (the reply follows through the
// callback), non-zero when the record, the device or the document is unusable (no callback).
// A login still in flight on the same device is cut short first, without its reply.
KQSDKWRAPPER_API int KQ_CALL kq_device_login_ex(const kq_login_info* info);

// The device type the last successful login reported; 0 before that.
KQSDKWRAPPER_API int KQ_CALL kq_get_device_type(kq_device_handle device);

// Ends the session. Returns 0; non-zero for an unknown handle.
KQSDKWRAPPER_API int KQ_CALL kq_device_logout(kq_device_handle device);
// Ends the session and frees the object; the handle is invalid afterwards.
KQSDKWRAPPER_API int KQ_CALL kq_destroy_device(kq_device_handle device);

// Searches an address range: request {"oem type": "...", "start ip": "...", "stop ip": "..."}.
// The request is read during the call. Every address from "start ip" to "stop ip" is probed,
// at most 64 at a time, with a POST of {"version":"1.0","data":{}} to
//   http://<address>:80/API/RangeSearch/DeviceInfo/Get   (no session; 1 s to connect, 3 s more
//                                                         for the answer)
// A device that answers 200 with {"result":"success","data":{...}} is reported: the callback
// gets the "data" object as one JSON text, on one of the search's threads. When every probe has
// ended, the callback gets a null text, once. A request that is no JSON object, a missing or
// malformed address (dotted decimal, no leading zeros), a start above the stop or a range of
// more than 4,096 addresses probes nothing: only the null text follows.
// Returns 0 when started, non-zero (and no callback) for a null request or callback or when no
// thread can be started.
KQSDKWRAPPER_API int KQ_CALL kq_search_device(const char* request_json, kq_search_callback callback,
                                              void* user);
