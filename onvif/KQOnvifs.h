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

// Type codes of param_request. Codes not listed here make nothing, and the exports answer 0.
enum param_type : int {
    param_type_reboot = 303,
    param_type_firmware_upgrade = 331,
    param_type_system_info = 502,
    param_type_user = 505,
    param_type_color = 508,
    param_type_ptz = 510,
    param_type_network = 511,
    param_type_motion = 516,
    param_type_default = 521,
    param_type_general = 524,
    param_type_main_stream = 570,
    param_type_sub_stream = 571,
    param_type_live = 573,
    param_type_image_control = 587,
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

#pragma pack(push, 1)
// The result block of the system-information query (type 502). Each text is cut to its slot.
struct system_info
{
    int32_t size;               //   0 700
    char manufacturer[76];      //   4
    char mac[36];               //  80 of the first network interface
    char firmware_version[36];  // 116
    char hardware_id[73];       // 152
    char host[27];              // 225 the device address the library talks to
    int32_t port;               // 252
    uint8_t reserved[260];      // 256
    char serial_number[184];    // 516
};
#pragma pack(pop)
static_assert(sizeof(system_info) == 700, "system_info is a 700-byte block");
static_assert(offsetof(system_info, hardware_id) == 152 && offsetof(system_info, host) == 225 &&
              offsetof(system_info, port) == 252 && offsetof(system_info, serial_number) == 516);

#pragma pack(push, 1)
// The on-screen display block of type 573: the query's result and the set's input. Positions
// are in a 704 x 576 frame.
struct osd_param
{
    int32_t size;  //  0 1696
    uint8_t reserved1[4];
    uint16_t text_x;  //  8
    uint16_t text_y;
    uint16_t time_x;  // 12
    uint16_t time_y;
    char text[40];        // 16 at most 39 characters
    uint8_t text_shown;   // 56
    uint8_t time_shown;   // 57
    uint8_t date_format;  // 58 upper four bits, osd_date_format
    uint8_t reserved2[1637];
};
#pragma pack(pop)
static_assert(sizeof(osd_param) == 1696, "osd_param is a 1696-byte block");
static_assert(offsetof(osd_param, text) == 16 && offsetof(osd_param, text_shown) == 56 &&
              offsetof(osd_param, date_format) == 58);

// Date format codes of osd_param::date_format.
enum osd_date_format : uint8_t {
    osd_date_mdy_slash = 0x00,  // MM/dd/yyyy
    osd_date_ymd_dash = 0x10,   // yyyy-MM-dd
    osd_date_dmy_slash = 0x20,  // dd/MM/yyyy
    osd_date_ymd_slash = 0x30,  // yyyy/MM/dd
};

#pragma pack(push, 4)
// The result block of the firmware-upgrade query (type 331).
struct firmware_upgrade_info
{
    int32_t size;  //  0 280
    int32_t reserved;
    int64_t upload_delay;      //  8 as the device reported it
    int64_t down_time;         // 16 0 when none or not a decimal number
    char upload_address[256];  // 24
};
#pragma pack(pop)
static_assert(sizeof(firmware_upgrade_info) == 280, "firmware_upgrade_info is a 280-byte block");
static_assert(offsetof(firmware_upgrade_info, upload_address) == 24);

// One preset as the preset query (type 510) hands it to the callback.
struct ptz_preset_item
{
    char name[128];
    int32_t size;  // 136
    int32_t reserved;
};
static_assert(sizeof(ptz_preset_item) == 136, "ptz_preset_item is a 136-byte block");

// The device clock as the device reports it, copied out whole by KQOnvifGetDeviceDateAndTime.
struct date_time_info
{
    char time_zone[128];     // the device's POSIX TZ text
    uint8_t date_time_type;  // 0 manual, 1 NTP
    uint8_t daylight_saving;
    uint8_t zero1[2];
    int32_t year;   // UTC year minus 2000
    int32_t month;  // 1..12
    int32_t day;
    int32_t hour;
    int32_t second;  // second before minute: the record's order
    int32_t minute;
    uint8_t server_flag;  // the answer came from a "standard-vellum" server
    uint8_t zero2[3];
};
static_assert(sizeof(date_time_info) == 160, "date_time_info is a 160-byte record");
static_assert(offsetof(date_time_info, date_time_type) == 128);
static_assert(offsetof(date_time_info, year) == 132);
static_assert(offsetof(date_time_info, second) == 148);
static_assert(offsetof(date_time_info, minute) == 152);
static_assert(offsetof(date_time_info, server_flag) == 156);

// The request of a recording search: the month search reads all 388 bytes, the day search the
// first 368. The library keeps a copy and reads nothing of it.
struct record_search_param
{
    uint8_t bytes[388];
};
static_assert(sizeof(record_search_param) == 388, "record_search_param is a 388-byte request");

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
KQONVIFS_API void KQ_CALL KQOnvifReconnect(kq_onvifs::device_handle** handle);

// Parameters and device queries.
KQONVIFS_API int KQ_CALL KQOnvifQueryParam(kq_onvifs::device_handle** handle,
                                           kq_onvifs::param_request* request);
KQONVIFS_API int KQ_CALL KQOnvifQueryParamEx(kq_onvifs::device_handle** handle,
                                             kq_onvifs::param_request* request);
KQONVIFS_API int KQ_CALL KQOnvifSetParam(kq_onvifs::device_handle** handle,
                                         kq_onvifs::param_request* request);
// Copies min(length, 1232) bytes of the device's dev_info; nothing for a length of 0 or less.
KQONVIFS_API bool KQ_CALL KQOnvifGetDevInfo(kq_onvifs::device_handle** handle, void* out,
                                            int length);
// out[0]: HTTP firmware upgrade offered; out[1]: on-screen display offered by the media service.
KQONVIFS_API bool KQ_CALL KQOnvifGetServices(kq_onvifs::device_handle** handle,
                                             unsigned char out[2]);
KQONVIFS_API bool KQ_CALL KQOnvifGetDeviceDateAndTime(kq_onvifs::device_handle** handle,
                                                      kq_onvifs::date_time_info* out);
// Writes the host's offset to UTC ("+08:00", "-03:30") into at least 7 bytes; returns 0.
KQONVIFS_API int KQ_CALL KQOnvifGetLocalTimeZone(char* out);
KQONVIFS_API int KQ_CALL KQOnvifPTZControl(kq_onvifs::device_handle** handle, int command,
                                           kq_onvifs::ptz_param* param);
KQONVIFS_API int KQ_CALL KQOnvifAsyncCapture(kq_onvifs::device_handle** handle, int flag);
KQONVIFS_API int KQ_CALL KQOnvifRemoteTest(int, int);
KQONVIFS_API bool KQ_CALL KQOnvifGetDevPages(int, int);

// Events.
KQONVIFS_API int KQ_CALL KQOnvifAlarmSubscribe(kq_onvifs::device_handle** handle, int on);
KQONVIFS_API bool KQ_CALL KQOnvifSubscribeAlarm(kq_onvifs::device_handle** handle, const char* peer,
                                                int unused);
KQONVIFS_API bool KQ_CALL KQOnvifUnsubscribeAlarm(kq_onvifs::device_handle** handle,
                                                  const char* peer, int unused);

// Streams.
KQONVIFS_API int KQ_CALL KQOnvifStartPreview(kq_onvifs::device_handle** handle,
                                             const kq_onvifs::preview_param* param);
KQONVIFS_API void KQ_CALL KQOnvifStopPreview(kq_onvifs::device_handle** handle, int id);
KQONVIFS_API kq_onvifs::device_handle* KQ_CALL
KQOnvifStartRtspLive(const kq_onvifs::rtsp_live_param* param);
KQONVIFS_API int KQ_CALL KQOnvifSetRTSPLiveCommand(kq_onvifs::device_handle** handle, int command);
KQONVIFS_API void KQ_CALL KQOnvifStopRtspLive(kq_onvifs::device_handle** handle);

// Recordings. A search's opaque id is the device's positive int search id; give that int to
// KQOnvifStopSearchRecord.
KQONVIFS_API void* KQ_CALL KQOnvifSearchRecordByMonth(kq_onvifs::device_handle** handle,
                                                      const kq_onvifs::record_search_param* param);
KQONVIFS_API void* KQ_CALL KQOnvifSearchRecordByDay(kq_onvifs::device_handle** handle,
                                                    const kq_onvifs::record_search_param* param);
KQONVIFS_API int KQ_CALL KQOnvifStopSearchRecord(kq_onvifs::device_handle** handle, int id);
KQONVIFS_API int KQ_CALL KQOnvifPlayRecordByTime(kq_onvifs::device_handle** handle,
                                                 const kq_onvifs::playback_param* param);
KQONVIFS_API bool KQ_CALL KQOnvifStopPlayRecord(kq_onvifs::device_handle** handle, int id);
