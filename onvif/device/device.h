#pragma once

// One connected ONVIF device: its client handle, its two threads (the connection loop that
// opens, watches and reopens the handle, connection_loop.h; the event loop that keeps the
// subscription, event_loop.h), the channel-status report, the event mapping the listener and the
// pull loop hand events to, and the device's stream objects and recording searches.
//
// The client handle is shared: every user takes a reference under the device mutex, and the
// handle is closed when the last one lets go, so a caller's query never runs on a handle the
// connection thread has just closed.

#include "onvif/KQOnvifs.h"
#include "onvif/device/connection_loop.h"
#include "onvif/device/event_loop.h"
#include "onvif/onvif_client/notify_server.h"
#include "onvif/onvif_client/nvc_types.h"
#include "onvif/onvif_client/search_record.h"
#include "onvif/rtsp/rtsp_live.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace nvc {
class CallSet;
class SoapTransport;
}  // namespace nvc

namespace kq_onvifs {

// The waits of a device. Tests shorten them; the library keeps these values.
struct device_timing
{
    std::chrono::milliseconds retry{8000};       // after a failure, and between two watches
    std::chrono::milliseconds event_wait{5000};  // between two renewals or pulls
    std::chrono::milliseconds pull{5000};        // how long a device may hold a pull
    // How long one SOAP exchange may take whole (connecting, the request, the entire answer),
    // besides the time a device may hold a pull.
    std::chrono::milliseconds call{10000};
};

// Error codes of open_client besides those of the ONVIF client.
enum : int {
    open_error_address = 155,  // the host is no dotted IPv4 address, or no route to it
    // User or password do not fit the open record: refused as the device refuses wrong ones
    // (status 104), and nothing is sent.
    open_error_credentials = 156,
};

class device : public event_sink,
               public search_target,
               public stream_owner,
               public std::enable_shared_from_this<device>
{
public:
    static std::shared_ptr<device> make(const connect_param& param);
    ~device() override;
    device(const device&) = delete;
    device& operator=(const device&) = delete;

    void set_timing(const device_timing& timing) { m_timing = timing; }
    // The device's SOAP exchanges go through `transport` instead of the network (tests). Before
    // start.
    void set_transport(std::shared_ptr<nvc::SoapTransport> transport);

    // Sets connect-requested and starts the connection thread (after a stop, too); nothing
    // when the thread runs already.
    void start();
    // Stops streams and threads and closes the client: the SOAP calls in flight on the
    // device's handles are cut off, so no call holds it up. Running recording searches are told
    // to end after their call in flight, not waited for. Not on one of the device's threads.
    void stop();
    // A stop and a start that no other start or stop comes between.
    void reconnect();

    bool ready() const { return m_ready; }
    int object_id() const { return m_object_id; }
    std::string local_address() const;
    // The client handle, shared; null while not connected.
    std::shared_ptr<nvc_dev_handle> client() const;

    void on_event_topic(const char* topic, size_t topic_length, const char* message,
                        size_t message_length) override;
    void report_channel_status();

    // Streams: ids from a per-device counter, the first preview gets 2; 0 on failure.
    int start_preview(const preview_param* param);
    // A live stream by address always has id 1; false for a null record or address.
    bool start_rtsp_live(const rtsp_live_param* param);
    // A playback of the recordings between the record's two times; its id, or 0. Stops the
    // device's running recording searches first (each after its call in flight) and asks the
    // replay address it plays itself.
    int play_record_by_time(const playback_param* param);
    void stop_stream(int id);
    // Stops every stream and empties the stream map.
    void stop_streams();
    // Passes the command to every stream of the map; their answers are not used.
    void set_stream_command(int command);
    std::shared_ptr<rtsp_base> stream(int id) const;
    // What the device's stream objects play from: its address, the port set by a live stream's
    // record, its credentials and, when asked, a stream address from channel table A.
    void read_stream_source(int channel, int stream_type, bool want_uri,
                            stream_source& source) override;

    // Reads the device's identity and interface into its information block and copies
    // min(length, block size) bytes out; queues a channel-status report on the library's pool.
    // True when both queries succeeded.
    bool get_dev_info(void* out, unsigned length);

    // False while not ready. Else out[0] is the device service's HTTP firmware upgrade flag and
    // out[1] the on-screen display flag of the media service in use, both written only while a
    // client handle is open.
    bool get_services(uint8_t out[2]) const;
    // The device clock; false when the client handle is missing or the query fails.
    bool get_date_time(date_time_info* out) const;
    // Fetches a snapshot of the first profile and lets it go.
    void capture();

    // Runs an exported PTZ command; 1 when its last step succeeded, else 0.
    int ptz_control(int command, ptz_param* record);

    // Recording searches: ids are small positive ints from a per-device counter; 0 on failure.
    int search_record_by_month(const search_month_request* request);
    int search_record_by_day(const search_day_request* request);
    // False when no search has that id.
    bool stop_search(int id);
    std::shared_ptr<nvc_dev_handle> client_handle() override { return client(); }

    // Connection cycles begun so far (attempts and watches); for tests that count, not time.
    unsigned cycles() const { return m_connection.cycles(); }
    // Event waits that ran out (each followed by a renewal or a pull while connected).
    unsigned event_ticks() const { return m_events.ticks(); }
    // Pulls that were sent, and those that ended (answered, failed or interrupted).
    unsigned pulls_started() const { return m_events.pulls_started(); }
    unsigned pulls_ended() const { return m_events.pulls_ended(); }
    // Subscriptions made anew after the device had forgotten one.
    unsigned resubscriptions() const { return m_events.resubscriptions(); }

private:
    // The loops run the connection and the event side on the device's fields.
    friend class connection_loop;
    friend class event_loop;

    device();
    // Start and stop, with m_run_mutex held.
    void start_locked();
    void stop_locked();
    void report_status(int code);
    void set_client(std::shared_ptr<nvc_dev_handle> client);
    template <typename Request>
    int start_search(const Request* request);
    // Stops the worker of every search in the map; the map keeps them.
    void stop_running_searches();

    // Lock order, outermost first: a thread that holds one of these takes only those after it.
    //   1. m_run_mutex: start, stop and reconnect.
    //   2. notify_server's mutex: the listener calls on_event_topic with it held.
    //   3. m_mutex: the device mutex.
    //   4. the client handle's recording lock, then the handle's lock (nvc_dev_handle).
    //   5. innermost, no other lock of these taken inside them: the event loop's pull mutex, the
    //      wait mutexes of the two loops and the search mutex.
    mutable std::mutex m_mutex;
    const int m_object_id;
    std::string m_host;
    int m_port = -1;
    std::string m_user;
    std::string m_password;
    void* m_user_data = nullptr;
    alarm_callback m_on_alarm = nullptr;
    connect_status_callback m_on_status = nullptr;

    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_connect_requested{false};
    // Start and stop, from any caller's thread: one at a time. Held while stop joins the
    // threads; they take it only in the destructor, when nobody else can hold it.
    std::mutex m_run_mutex;
    // The calls of the handles opened since the last start; stop interrupts them. Written by
    // start before the connection thread begins, which reads it.
    std::shared_ptr<nvc::CallSet> m_calls;
    std::shared_ptr<nvc::SoapTransport> m_transport;
    std::shared_ptr<nvc_dev_handle> m_client;
    uint8_t m_media_capability[2] = {};
    dev_info m_info{};
    std::atomic<int> m_stream_counter{1};
    std::map<int, std::shared_ptr<rtsp_base>> m_streams;
    // The search counter and map. Never held across a call to a device, unlike the device
    // mutex, so that stop reaches the searches before it interrupts the calls.
    std::mutex m_search_mutex;
    int m_search_counter = 0;
    std::map<int, std::shared_ptr<search_record>> m_searches;
    std::string m_local_address;
    device_timing m_timing;

    // Last: the loops' threads use every field above. Stop joins them before anything goes.
    connection_loop m_connection;
    event_loop m_events;
};

// The device's channel count as the handle's capabilities tell it (the relay outputs when the
// device names no channels); the handle's lock is held by the caller.
int channel_count(const nvc_dev_handle& client);

// The cell the library hands out for one device: a shared reference to it. Callers keep the
// cell's pointer in a variable of their own and pass that variable's address.
struct device_handle
{
    std::shared_ptr<device> target;
};

// A fresh cell holding a new device (not started), or null when memory runs out.
device_handle* make_device(const connect_param& param);
// The device the caller's variable refers to; null for a null address, variable or cell.
std::shared_ptr<device> device_of(device_handle* const* handle);
// Stops the device, drops the cell's reference, frees the cell and sets the variable to null.
// The device itself ends with its last reference (a search or a queued report may hold one).
void free_device(device_handle** handle);

// Recording searches of the device a caller's variable refers to: the search id, or 0 when the
// variable refers to no device or the request is null.
int search_record_by_month(device_handle* const* handle, const search_month_request* request);
int search_record_by_day(device_handle* const* handle, const search_day_request* request);
// 0 when the variable refers to no device or the id is not positive; else the search with that
// id, when there is one, is stopped and dropped, and the answer is 1.
int stop_search_record(device_handle* const* handle, int id);

}  // namespace kq_onvifs
