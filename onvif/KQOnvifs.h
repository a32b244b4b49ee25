#pragma once

// The flat exported interface of the ONVIF client library. Records that hold pointers use the
// native layout in the documented field order; pointer-free records keep their exact sizes.

#include "platform/KqCall.h"
#include "sdk/common/SearchDevRsp.h"

#include <cstddef>
#include <cstdint>

#if defined(KQONVIFS_BUILDING)
#define KQONVIFS_API extern "C" KQ_EXPORT
#else
#define KQONVIFS_API extern "C" KQ_IMPORT
#endif

namespace kq_onvifs {

class device;

// The cell the library allocates for one device: a shared reference to it. Callers treat it as
// opaque, keep the returned pointer in a variable and pass that variable's address.
struct device_handle;

// Opaque handle of a running WS-Discovery search.
struct search_handle;

typedef void(KQ_CALL* connect_status_callback)(int code, void* user);
typedef void(KQ_CALL* alarm_callback)(int code, const void* data, int length, void* user);
typedef int(KQ_CALL* search_callback)(const SearchDevRsp* record, void* user);
typedef void(KQ_CALL* param_callback)(const void* block, void* user);
// A frame record (head and payload) with its total length, valid only during the call; a call
// with no record and length 0 ends a playback.
typedef void(KQ_CALL* stream_data_callback)(const char* frame, int length, void* user);
typedef void(KQ_CALL* stream_status_callback)(int code, void* user);

// Status codes of connect_status_callback.
enum connect_status : int {
    connect_attempt = 0,
    connect_lost = 2,
    connect_ready = 101,
    connect_refused = 104,
};

struct connect_param
{
    const char* host;
    int port;
    const char* user;
    const char* password;
    int reserved1;
    int reserved2;
    void* user_data;
    int reserved3;
    alarm_callback on_alarm;
    void* reserved4;
    connect_status_callback on_status;
};

#pragma pack(push, 1)
// A device's identity as the device-information query gives it; texts are cut to 35 characters.
struct dev_info
{
    int32_t device_class;  // 2 with at most one video source, else 1
    int32_t reserved1;
    char firmware_version[36];
    char hardware_id[36];
    char mac[36];  // of the first network interface
    uint8_t reserved2[50];
    uint8_t channel_count;  // video sources, 1 when the device reports none
    uint8_t reserved3[421];
    char model[36];
    char serial_number[36];
    uint8_t reserved4[572];
};
#pragma pack(pop)
static_assert(sizeof(dev_info) == 1232, "dev_info is a 1232-byte record");
static_assert(offsetof(dev_info, channel_count) == 166 && offsetof(dev_info, model) == 588 &&
              offsetof(dev_info, serial_number) == 624);

#pragma pack(push, 1)
// What alarm_callback gets with an event code (every code but the channel status).
struct alarm_info
{
    int32_t channel;  // from the event's video source token, 0 when none
    int32_t state;    // 1 when the event's data value is "true"
    uint16_t year;    // UTC
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t reserved[601];
};
#pragma pack(pop)
static_assert(sizeof(alarm_info) == 616, "alarm_info is a 616-byte record");

// Event codes of alarm_callback.
enum alarm_code : int {
    alarm_signal_loss = 189,
    alarm_motion = 191,
    alarm_people = 194,
    alarm_storage_full = 202,
    alarm_brightness = 207,
    alarm_perimeter = 215,
    alarm_face = 249,
    alarm_crowd = 250,
    alarm_processor_usage = 287,
    alarm_channel_status = 611,
};

// The start record of a preview (and of a live stream by address).
struct preview_param
{
    int32_t channel;
    uint8_t stream_type;
    uint8_t reserved1[11];
    stream_data_callback data_callback;
    void* user_data;
    uint8_t reserved2[8];
    stream_status_callback status_callback;
};

// A PTZ command's record.
struct ptz_param
{
    int32_t reserved1;
    int32_t value;  // a preset number, a tour operation or a flag, by command
    uint8_t speed;
    uint8_t stay_time;     // seconds, for a preset set
    uint8_t preset_speed;  // the speed of a preset set
    uint8_t reserved2;
    char token[32];  // a preset's or tour's token; a preset set writes the new one here
};
static_assert(sizeof(ptz_param) == 44, "ptz_param is a 44-byte record");

// A live stream by its RTSP address.
struct rtsp_live_param
{
    const char* url;
    uint16_t port;  // 0: keep the device's
    uint8_t reserved1[2];
    const char* user_name;
    const char* password;
    int32_t channel;
    uint8_t stream_type;
    uint8_t reserved2[3];
    stream_data_callback data_callback;
    stream_status_callback status_callback;
    void* user_data;
};
static_assert(sizeof(void*) != 4 || sizeof(rtsp_live_param) == 36, "rtsp_live_param is 36 bytes");

// A point of time of a recording: the year, then one byte each for month (1 to 12), day, hour,
// minute and second.
struct stream_time
{
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t reserved;
};

// The start record of a playback of the recordings between two times.
struct playback_param
{
    int32_t channel;
    int32_t stream_type;
    stream_time start_time;
    stream_time end_time;
    stream_data_callback data_callback;
    stream_status_callback status_callback;
    void* user_data;
    uint8_t reserved[20];
};

static_assert(offsetof(preview_param, data_callback) == 16);
static_assert(offsetof(playback_param, start_time) == 8 &&
              offsetof(playback_param, end_time) == 16);
static_assert(offsetof(playback_param, data_callback) == 24);
static_assert(sizeof(void*) != 4 || (sizeof(preview_param) == 36 && sizeof(playback_param) == 56),
              "the stream start records keep their sizes with 32-bit pointers");

struct search_param
{
    search_callback callback;
    void* user_data;
    int kind;
};

struct param_request
{
    int type;
    void* set_record;
    void* query_record;
    param_callback on_system_info;
    int ptz_item_size;
    param_callback on_result;
    void* user_data;
};

enum param_type : int {
    param_type_network = 511,
};

#pragma pack(push, 4)
// The network record of parameter type 511.
struct network_param
{
    int32_t size;                 //   0 the caller sets 460
    uint8_t ip[4];                //   4 first octet first
    uint8_t netmask[4];           //   8
    uint8_t gateway[4];           //  12
    int32_t rtsp_port;            //  16
    int32_t http_port;            //  20
    uint8_t is_static;            //  24
    uint8_t pad1[3];              //  25
    uint8_t dns[4];               //  28
    uint8_t reserved1[236];       //  32
    uint8_t dhcp;                 // 268
    uint8_t reserved2[121];       // 269
    uint16_t protocol_rtsp_port;  // 390
    uint8_t reserved3[64];        // 392
    int32_t https_port;           // 456
};
#pragma pack(pop)
static_assert(sizeof(network_param) == 460, "network_param is a 460-byte record");
static_assert(offsetof(network_param, dns) == 28);
static_assert(offsetof(network_param, dhcp) == 268);
static_assert(offsetof(network_param, protocol_rtsp_port) == 390);
static_assert(offsetof(network_param, https_port) == 456);

}  // namespace kq_onvifs

// Life cycle and search.
KQONVIFS_API int KQ_CALL KQOnvifInit();
KQONVIFS_API void KQ_CALL KQOnvifRelease();
KQONVIFS_API bool KQ_CALL KQOnvifSetSearchTimeout(int socketTimeout, int unused, int window);
KQONVIFS_API kq_onvifs::search_handle* KQ_CALL
KQOnvifSearchDevStart(const kq_onvifs::search_param* param);
KQONVIFS_API void KQ_CALL KQOnvifSearchDevStop(kq_onvifs::search_handle** handle);

// Connection.
KQONVIFS_API kq_onvifs::device_handle* KQ_CALL
KQOnvifConnectionStart(const kq_onvifs::connect_param* param);
KQONVIFS_API void KQ_CALL KQOnvifConnectionStop(kq_onvifs::device_handle** handle);

// Parameters.
KQONVIFS_API int KQ_CALL KQOnvifQueryParamEx(kq_onvifs::device_handle** handle,
                                             kq_onvifs::param_request* request);
KQONVIFS_API int KQ_CALL KQOnvifSetParam(kq_onvifs::device_handle** handle,
                                         kq_onvifs::param_request* request);
