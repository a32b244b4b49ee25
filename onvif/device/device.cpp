#include "onvif/device/device.h"

#include "onvif/device/event_mapping.h"
#include "onvif/device/ptz_mapping.h"
#include "onvif/device/replay_address.h"
#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/nvc_call_guard.h"
#include "onvif/onvif_client/onvif_client.h"
#include "onvif/onvif_client/onvif_client_record.h"
#include "onvif/runtime/runtime.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <shared_mutex>
#include <vector>

namespace kq_onvifs {
namespace {

std::atomic<int> next_object_id{0};

}  // namespace

int channel_count(const nvc_dev_handle& client)
{
    if (!client.capa) {
        return 0;
    }
    const nvc_capa_device& d = client.capa->device;
    return d.channel_count != 0 ? d.channel_count : d.relay_output_count;
}

device::device() : m_object_id(next_object_id++), m_connection(*this), m_events(*this) {}

std::shared_ptr<device> device::make(const connect_param& param)
{
    std::shared_ptr<device> made(new device());
    made->m_host = param.host != nullptr ? param.host : "";
    made->m_port = param.port;
    made->m_user = param.user != nullptr ? param.user : "";
    made->m_password = param.password != nullptr ? param.password : "";
    made->m_user_data = param.user_data;
    made->m_on_alarm = param.on_alarm;
    made->m_on_status = param.on_status;
    return made;
}

device::~device()
{
    stop();
}

void device::set_transport(std::shared_ptr<nvc::SoapTransport> transport)
{
    std::lock_guard<std::mutex> run(m_run_mutex);
    m_transport = std::move(transport);
}

void device::start()
{
    std::lock_guard<std::mutex> run(m_run_mutex);
    start_locked();
}

void device::stop()
{
    std::lock_guard<std::mutex> run(m_run_mutex);
    stop_locked();
}

void device::reconnect()
{
    std::lock_guard<std::mutex> run(m_run_mutex);
    stop_locked();
    start_locked();
}

void device::start_locked()
{
    // The connection thread ends only in a stop, which joins it: one that can be joined runs.
    if (m_connection.running()) {
        return;
    }
    m_calls = std::make_shared<nvc::CallSet>();
    m_connect_requested = true;
    m_connection.start();
}

void device::stop_locked()
{
    m_ready = false;
    m_connect_requested = false;
    // A blocking pull returns at once; a pull about to start sees the flags cleared. First of
    // all: holders of the device mutex may wait for the handle the pull holds.
    m_events.interrupt_pull();
    // The running searches end after their call in flight, unjoined; told before the interrupt,
    // so that the call it cuts is their last. The interrupt alone does not end them: once the
    // event thread has ended its subscription, the handle they hold leaves the interrupted call
    // set and their later calls go out again. They keep their ids until the caller's stop.
    {
        std::lock_guard<std::mutex> lock(m_search_mutex);
        for (const auto& entry : m_searches) {
            entry.second->request_stop();
        }
    }
    // Every other call in flight on the device's handles too (a device that answers a byte at a
    // time holds one for its whole deadline), and the calls the threads would still begin.
    if (m_calls) {
        m_calls->Interrupt();
    }
    {
        // Callbacks under way hold the mutex; those after it see the flags cleared.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& entry : m_streams) {
            entry.second->stop();
        }
        m_streams.clear();
    }
    m_connection.wake();
    m_events.wake();
    // The connection thread starts and replaces the event thread: it ends first.
    m_connection.join();
    m_events.join();
    set_client(nullptr);
}

std::string device::local_address() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_local_address;
}

std::shared_ptr<nvc_dev_handle> device::client() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_client;
}

void device::set_client(std::shared_ptr<nvc_dev_handle> client)
{
    std::shared_ptr<nvc_dev_handle> old;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        old = std::move(m_client);
        m_client = std::move(client);
    }
    // `old` closes here unless a user still holds it: then the last user closes it.
}

void device::report_status(int code)
{
    if (m_on_status != nullptr && m_connect_requested) {
        m_on_status(code, m_user_data);
    }
}

void device::on_event_topic(const char* topic, size_t topic_length, const char* message,
                            size_t message_length)
{
    int code = 0;
    alarm_info info;
    if (!map_event(topic, topic_length, message, message_length, &code, &info)) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_on_alarm != nullptr && m_connect_requested) {
        m_on_alarm(code, &info, int(sizeof info), m_user_data);
    }
}

void device::report_channel_status()
{
    if (!m_connect_requested || !m_ready) {
        return;
    }
    std::string text;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        text = "{\"data\":[";
        if (m_client) {
            std::shared_lock<std::shared_mutex> handle(m_client->lock.mutex);
            const int count = channel_count(*m_client);
            for (int i = 0; i < count; ++i) {
                bool present = false;
                if (m_client->capa && size_t(i) < m_client->capa->device.channels_a.size()) {
                    present = m_client->capa->device.channels_a[size_t(i)].used != 0;
                }
                text += i == 0 ? "" : ",";
                text += present ? "{\"ChnStatus\":2}" : "{\"ChnStatus\":0}";
            }
        }
        text += "]}";
    }
    if (m_connect_requested && m_ready && m_on_alarm != nullptr) {
        m_on_alarm(alarm_channel_status, text.empty() ? nullptr : text.data(), int(text.size()),
                   m_user_data);
    }
}

int device::start_preview(const preview_param* param)
{
    if (param == nullptr) {
        return 0;
    }
    const int id = ++m_stream_counter;
    std::shared_ptr<rtsp_base> made = make_rtsp_live(weak_from_this(), m_object_id);
    if (!made) {
        return 0;
    }
    made->start_preview(param);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_streams[id] = std::move(made);
    return id;
}

bool device::start_rtsp_live(const rtsp_live_param* param)
{
    if (param == nullptr || param->url == nullptr) {
        return false;
    }
    preview_param preview;
    std::memset(&preview, 0, sizeof preview);
    preview.channel = param->channel;
    preview.stream_type = param->stream_type;
    preview.data_callback = param->data_callback;
    preview.user_data = param->user_data;
    preview.status_callback = param->status_callback;
    std::shared_ptr<rtsp_base> made = make_rtsp_live(weak_from_this(), m_object_id);
    if (!made) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_user = param->user_name != nullptr ? param->user_name : "";
        m_password = param->password != nullptr ? param->password : "";
        if (param->port != 0) {
            m_port = param->port;
        }
    }
    made->start_rtsp_live(&preview, param->url);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto& slot = m_streams[1];
    if (slot) {
        slot->stop();
    }
    slot = std::move(made);
    return true;
}

int device::play_record_by_time(const playback_param* param)
{
    const std::shared_ptr<nvc_dev_handle> c = client();
    if (param == nullptr || !c || !c->capa) {
        return 0;
    }
    // A running search would hold the recording lists for as long as the device takes to give
    // every replay address: it is stopped first, after its call in flight, as its stop does.
    stop_running_searches();
    std::string replay;
    {
        // The recording lists are the chain's until it has read them.
        std::lock_guard<nvc_recording_lock> guard(c->recording_lock);
        int marker = 0;
        // Only the first recording is played: its address is the only one asked.
        if (NVC_FindRecordings(c.get()) != 0 || NVC_GetRecordResults(c.get()) != 0 ||
            NVC_QueryRemotePlayback(c.get(), &marker, 1) != 0) {
            return 0;
        }
        const nvc_capa_extension& e = c->capa->extension;
        if (e.recording_count < 1 || e.replay_addresses.empty()) {
            return 0;
        }
        const char* first = e.replay_addresses[0].address;
        replay.assign(first, strnlen(first, sizeof e.replay_addresses[0].address));
    }
    std::string address;
    if (replay.size() <= 2 ||
        !playback_address(replay, param->start_time, param->end_time, &address)) {
        return 0;
    }
    const int id = ++m_stream_counter;
    std::shared_ptr<rtsp_base> made = make_rtsp_live(weak_from_this(), m_object_id);
    if (!made) {
        return 0;
    }
    made->play_record_by_time(param, address.c_str());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_streams[id] = std::move(made);
    return id;
}

bool device::get_dev_info(void* out, unsigned length)
{
    const std::shared_ptr<nvc_dev_handle> c = client();
    if (!c) {
        return false;
    }
    nvc_device_info info{};
    nvc_net_interface_info network{};
    const bool ok_info = NVC_Get_DeviceInfo(c.get(), &info) == 0;
    const bool ok_network = NVC_Get_NetworkInterfacesInfo(c.get(), &network) == 0;
    auto copy = [](char(&to)[36], const char* from, size_t size) {
        const size_t n = strnlen(from, size) < 35 ? strnlen(from, size) : 35;
        std::memcpy(to, from, n);
        to[n] = '\0';
    };
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::memset(&m_info, 0, sizeof m_info);
        if (ok_info) {
            m_info.device_class = info.channel_count <= 1 ? 2 : 1;
            m_info.channel_count = uint8_t(info.channel_count <= 0 ? 1 : info.channel_count);
            copy(m_info.firmware_version, info.firmware_version, sizeof info.firmware_version);
            copy(m_info.hardware_id, info.hardware_id, sizeof info.hardware_id);
            copy(m_info.model, info.model, sizeof info.model);
            copy(m_info.serial_number, info.serial_number, sizeof info.serial_number);
        }
        if (ok_network) {
            copy(m_info.mac, network.mac, sizeof network.mac);
        }
        if (out != nullptr) {
            std::memcpy(out, &m_info, length < sizeof m_info ? length : sizeof m_info);
        }
    }
    // The report runs on the library's pool, which keeps the device until it has run.
    runtime::submit([self = shared_from_this()] { self->report_channel_status(); });
    return ok_info && ok_network;
}

int device::ptz_control(int command, ptz_param* record)
{
    const std::shared_ptr<nvc_dev_handle> c = client();
    if (record == nullptr || !c) {
        return 0;
    }
    nvc_ptz_request request;
    ptz_first_request(command, *record, &request);
    if (NVC_Control_PTZ_Operation(c.get(), &request) != 0) {
        return 0;
    }
    if (request.command == ptz_set_preset) {
        // The caller's record holds a shorter token than ONVIF allows: a token that does not
        // fit fails the call rather than handing back a cut one that names no preset.
        if (strnlen(request.token, sizeof request.token) >= sizeof record->token) {
            return 0;
        }
        // The new preset joins the first tour, and the caller learns its token.
        nvc_ptz_request spot;
        std::memset(&spot, 0, sizeof spot);
        spot.command = ptz_add_tour_spot;
        std::memcpy(spot.name, request.name, sizeof spot.name);
        std::memcpy(spot.token, request.token, sizeof spot.token);
        spot.speed = int8_t(record->preset_speed);
        spot.stay_time = record->stay_time;
        const int result = NVC_Control_PTZ_Operation(c.get(), &spot);
        std::memset(record->token, 0, sizeof record->token);
        std::memcpy(record->token, request.token, strnlen(request.token, sizeof record->token - 1));
        return result == 0 ? 1 : 0;
    }
    if (request.command == ptz_remove_preset) {
        nvc_ptz_request spot = request;
        spot.command = ptz_remove_tour_spot;
        return NVC_Control_PTZ_Operation(c.get(), &spot) == 0 ? 1 : 0;
    }
    return 1;
}

template <typename Request>
int device::start_search(const Request* request)
{
    if (request == nullptr) {
        return 0;
    }
    auto search = std::make_shared<search_record>(
        std::static_pointer_cast<search_target>(shared_from_this()));
    search->start(request);
    std::lock_guard<std::mutex> lock(m_search_mutex);
    const int id = ++m_search_counter;
    m_searches[id] = std::move(search);
    return id;
}

int device::search_record_by_month(const search_month_request* request)
{
    return start_search(request);
}

int device::search_record_by_day(const search_day_request* request)
{
    return start_search(request);
}

bool device::stop_search(int id)
{
    std::shared_ptr<search_record> search;
    {
        std::lock_guard<std::mutex> lock(m_search_mutex);
        const auto found = m_searches.find(id);
        if (found == m_searches.end()) {
            return false;
        }
        search = std::move(found->second);
        m_searches.erase(found);
    }
    // Its call in flight may take a while; no mutex of the device is held meanwhile.
    search->stop();
    return true;
}

void device::stop_running_searches()
{
    std::vector<std::shared_ptr<search_record>> held;
    {
        std::lock_guard<std::mutex> lock(m_search_mutex);
        held.reserve(m_searches.size());
        for (const auto& entry : m_searches) {
            held.push_back(entry.second);
        }
    }
    // Each waits for its call in flight; no mutex of the device is held meanwhile. The searches
    // keep their ids: the caller's stop still finds them.
    for (const auto& search : held) {
        search->stop();
    }
}

void device::stop_stream(int id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_streams.find(id);
    if (found != m_streams.end()) {
        found->second->stop();
        m_streams.erase(found);
    }
}

void device::read_stream_source(int channel, int stream_type, bool want_uri, stream_source& source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    source.host = m_host;
    source.port = m_port > 0 && m_port < 65536 ? std::to_string(m_port) : std::string();
    source.user = m_user;
    source.password = m_password;
    source.uri.clear();
    if (!want_uri || !m_client || channel < 0 || stream_type < 0) {
        return;
    }
    std::shared_lock<std::shared_mutex> handle(m_client->lock.mutex);
    if (!m_client->capa) {
        return;
    }
    const std::vector<nvc_channel>& table = m_client->capa->device.channels_a;
    if (size_t(channel) >= table.size() ||
        size_t(stream_type) >= table[size_t(channel)].slots.size()) {
        return;
    }
    const char* address = table[size_t(channel)].slots[size_t(stream_type)].stream_address;
    source.uri.assign(address, strnlen(address, sizeof table[0].slots[0].stream_address));
}

void device::stop_streams()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_streams) {
        entry.second->stop();
    }
    m_streams.clear();
}

void device::set_stream_command(int command)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_streams) {
        entry.second->set_command(command);
    }
}

bool device::get_services(uint8_t out[2]) const
{
    if (!m_ready) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_client) {
        std::shared_lock<std::shared_mutex> handle(m_client->lock.mutex);
        out[0] = m_client->capa ? m_client->capa->device.http_firmware_upgrade : 0;
        out[1] = m_client->media2 != 0 ? m_media_capability[1] : m_media_capability[0];
    }
    return true;
}

bool device::get_date_time(date_time_info* out) const
{
    const std::shared_ptr<nvc_dev_handle> c = client();
    if (out == nullptr || !c) {
        return false;
    }
    date_time_info clock{};
    if (NVC_Get_SystemDateAndTime(c.get(), &clock) != 0) {
        return false;
    }
    *out = clock;
    return true;
}

void device::capture()
{
    const std::shared_ptr<nvc_dev_handle> c = client();
    if (!c) {
        return;
    }
    nvc_snapshot_request request;
    request.profile_index = 0;
    request.timeout = 3;
    NVC_GetSnapShot(c.get(), &request);
}

std::shared_ptr<rtsp_base> device::stream(int id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_streams.find(id);
    return found != m_streams.end() ? found->second : nullptr;
}

device_handle* make_device(const connect_param& param)
{
    auto* cell = new (std::nothrow) device_handle;
    if (cell == nullptr) {
        return nullptr;
    }
    try {
        cell->target = device::make(param);
    } catch (const std::bad_alloc&) {
        delete cell;
        return nullptr;
    }
    return cell;
}

std::shared_ptr<device> device_of(device_handle* const* handle)
{
    if (handle == nullptr || *handle == nullptr) {
        return nullptr;
    }
    return (*handle)->target;
}

void free_device(device_handle** handle)
{
    if (handle == nullptr || *handle == nullptr) {
        return;
    }
    device_handle* cell = *handle;
    *handle = nullptr;
    if (cell->target) {
        cell->target->stop();
    }
    delete cell;
}

int search_record_by_month(device_handle* const* handle, const search_month_request* request)
{
    const std::shared_ptr<device> target = device_of(handle);
    return target ? target->search_record_by_month(request) : 0;
}

int search_record_by_day(device_handle* const* handle, const search_day_request* request)
{
    const std::shared_ptr<device> target = device_of(handle);
    return target ? target->search_record_by_day(request) : 0;
}

int stop_search_record(device_handle* const* handle, int id)
{
    const std::shared_ptr<device> target = device_of(handle);
    if (!target || id <= 0) {
        return 0;
    }
    target->stop_search(id);
    return 1;
}

}  // namespace kq_onvifs
