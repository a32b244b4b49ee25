#include "onvif/rtsp/rtsp_live.h"

#include "onvif/buffer/hl_json.h"
#include "onvif/buffer/hl_strand.h"

#include <boost/url/parse.hpp>

#include <cstring>
#include <new>
#include <utility>

namespace kq_onvifs {
namespace {

using worker = hl::strand::basic<hl::strand::__global_tag>;

// Frame-stream indexes, one per stream object.
std::atomic<std::uint32_t> next_index{1};

enum status_code : int {
    live_starting = 201,
    preview_playing = 202,
    preview_session_ended = 203,
    preview_parameters = 209,
    preview_frame_too_large = 210,
    preview_credentials_refused = 104,
    preview_algorithm_refused = 309,
    playback_credentials_refused = 300,
    playback_algorithm_refused = 302,
    playback_other = 303,
    playback_playing = 304,
    playback_session_ended = 305,
    playback_frame_too_large = 306,
    playback_parameters = 324,
};

// The stream description of the writer; the reader's adds its own info.
std::string stream_id(int channel, int stream_type, std::uint32_t index)
{
    return R"({"type":"av","id":{"channel":)" + std::to_string(channel) + R"(,"streamType":)" +
           std::to_string(stream_type) + R"(,"index":)" + std::to_string(index) + "}";
}

}  // namespace

bool resolve_stream_target(const std::string& address, bool live_by_url,
                           const std::string& device_host, const std::string& device_port,
                           stream_target& target)
{
    target = stream_target();
    const auto parsed = boost::urls::parse_uri(address);
    if (!parsed.has_value()) {
        return false;
    }
    const boost::urls::url_view& uri = *parsed;
    const std::string uri_host =
        uri.has_authority() ? std::string(uri.host_address()) : std::string();
    if (live_by_url) {
        target.host = !uri_host.empty() ? uri_host : device_host;
        target.port = !device_port.empty() ? device_port : "554";
    } else {
        // The device's own address replaces another host in the address (a camera behind a
        // router names its private address).
        target.host = !device_host.empty() ? device_host : uri_host;
        target.port = uri.has_port() && !uri.port().empty() ? std::string(uri.port()) : "554";
    }
    target.path = std::string(uri.encoded_path());
    if (uri.has_query()) {
        target.path += "?" + std::string(uri.encoded_query());
    }
    return !target.host.empty();
}

// One start: the caller's record and what the worker knows of the stream. The record is set
// before the session is published and not changed afterwards; the flags below `running` are the
// worker's alone.
struct rtsp_live::session
{
    std::atomic<bool> running{false};
    bool playback = false;
    preview_param preview{};
    playback_param playback_record{};

    bool streaming = false;
    bool played = false;       // played since the last end-of-playback call
    bool end_pending = false;  // the session ended; frames before the end are still on their way
    int end_code = 305;        // what the end reports: the session ended, or a frame too large

    stream_status_callback status_callback() const
    {
        return playback ? playback_record.status_callback : preview.status_callback;
    }
    stream_data_callback data_callback() const
    {
        return playback ? playback_record.data_callback : preview.data_callback;
    }
    void* user_data() const { return playback ? playback_record.user_data : preview.user_data; }
    void report(int code) const
    {
        if (stream_status_callback callback = status_callback()) {
            callback(code, user_data());
        }
    }
};

rtsp_live::rtsp_live(std::weak_ptr<stream_owner> owner, int device_id)
    : m_device(std::move(owner)), m_device_id(device_id), m_index(next_index++)
{
    // Reads complete on the worker that runs the callbacks, so a frame goes from the client's
    // thread to the caller's callback with one thread switch, not two by way of the live loop.
    m_reader.set_io_context(worker().context());
}

rtsp_live::~rtsp_live()
{
    stop();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_client.reset();
    m_url.clear();
    m_reader.reset();
    m_writer.reset();
}

void rtsp_live::set_client_timing(const rtsp::client::client_timing& timing)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timing = timing;
}

bool rtsp_live::running() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_session && m_session->running;
}

std::string rtsp_live::url() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_url;
}

void rtsp_live::play_record_by_time(const playback_param* param, const char* url)
{
    start(start_kind::playback, nullptr, param, url);
}

void rtsp_live::start_rtsp_live(const preview_param* param, const char* url)
{
    start(start_kind::live, param, nullptr, url);
}

void rtsp_live::start_preview(const preview_param* param)
{
    start(start_kind::preview, param, nullptr, nullptr);
}

void rtsp_live::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    retire();
}

void rtsp_live::retire()
{
    if (m_session) {
        m_session->running = false;
    }
    if (m_client) {
        // Once this has returned nothing of the client runs: no frame reaches the writer, no
        // report is made, its connections are closed.
        m_client->close();
        m_client.reset();
    }
    // The reader's pending read goes with it: the read loop asks for no further frame.
    m_reader.reset();
}

int rtsp_live::set_command(int command)
{
    std::shared_ptr<rtsp::client::client> client;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_session || !m_session->running || !m_client) {
            return 0;
        }
        client = m_client;
    }
    client->command(command);
    return 1;
}

bool rtsp_live::open_buffers(int channel, int stream_type)
{
    const std::string id = stream_id(channel, stream_type, m_index);
    hl::json::document writer_description;
    const std::string writer_text = id + "}";
    hl::json::document reader_description;
    const std::string reader_text = id + R"(,"info":{"reader":"l_preview","before_time":0}})";
    if (!writer_description.parse(writer_text.data(), writer_text.size()) ||
        !reader_description.parse(reader_text.data(), reader_text.size())) {
        return false;
    }
    if (!m_writer.is_open() || m_writer_key != writer_text) {
        if (!m_writer.open(writer_description.root())) {
            return false;
        }
        m_writer_key = writer_text;
    }
    m_reader.reset();
    return m_reader.open(reader_description.root());
}

void rtsp_live::start(start_kind kind, const preview_param* preview, const playback_param* playback,
                      const char* url)
{
    stop();
    if ((kind == start_kind::playback ? playback == nullptr : preview == nullptr) ||
        (kind != start_kind::preview && url == nullptr)) {
        return;
    }
    auto run = std::make_shared<session>();
    run->playback = kind == start_kind::playback;
    int channel = 0;
    int stream_type = 0;
    if (run->playback) {
        run->playback_record = *playback;
        channel = playback->channel;
        stream_type = playback->stream_type;
    } else {
        run->preview = *preview;
        channel = preview->channel;
        stream_type = preview->stream_type;
    }

    // The device's side first, without this object's mutex.
    std::string address = kind == start_kind::preview ? std::string() : std::string(url);
    stream_source source;
    const std::shared_ptr<stream_owner> owner = m_device.lock();
    if (owner) {
        owner->read_stream_source(channel, stream_type, kind == start_kind::preview, source);
        if (kind == start_kind::preview) {
            address = source.uri;
        }
    }

    rtsp::client::client_param param;
    stream_target target;
    const bool playable =
        owner != nullptr && !address.empty() &&
        resolve_stream_target(address, kind == start_kind::live, source.host, source.port, target);
    param.host = std::move(target.host);
    param.port = std::move(target.port);
    param.path = std::move(target.path);
    param.user = source.user;
    param.password = source.password;
    param.transport = rtsp::client::transport_tcp;
    param.frame_rate = 25;
    param.channel = static_cast<std::uint8_t>(channel);
    param.stream_type = static_cast<std::uint8_t>(stream_type);
    param.audio = 1;
    param.md5_swh = 1;
    param.user_data = run->user_data();
    param.writer = &m_writer;
    param.talk_writer = nullptr;

    // The client's reports move to the worker, where they meet the frames in order. They hold
    // the object weakly: the client may report after the object has gone.
    const std::weak_ptr<rtsp_live> weak = std::static_pointer_cast<rtsp_live>(shared_from_this());
    const worker pool;
    param.on_connect_state = std::make_shared<std::function<void(rtsp::client::connect_state)>>(
        pool.wrap([weak, run](rtsp::client::connect_state state) {
            if (const auto self = weak.lock()) {
                self->on_connect_state(run, state);
            }
        }));
    param.on_stream_param =
        std::make_shared<std::function<void(const rtsp::client::stream_param&)>>(
            pool.wrap([weak, run](const rtsp::client::stream_param&) {
                if (const auto self = weak.lock()) {
                    self->on_stream_param(run);
                }
            }));

    // A start on another thread may have come in between: its client goes here.
    std::lock_guard<std::mutex> lock(m_mutex);
    retire();
    m_session = run;
    m_url = address;
    if (!playable || !open_buffers(channel, stream_type)) {
        return;  // quietly: nothing is reported
    }
    m_client = rtsp::client::client::create(m_timing);
    run->running = true;
    arm_read(run);
    if (kind == start_kind::live && run->preview.status_callback != nullptr) {
        // Through the worker as every other report, so it comes before the client's.
        pool.post([run] {
            if (run->running) {
                run->report(live_starting);
            }
        });
    }
    m_client->start(param);
}

void rtsp_live::read_next(const std::shared_ptr<session>& run)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    arm_read(run);
}

void rtsp_live::arm_read(const std::shared_ptr<session>& run)
{
    if (!run->running || m_session != run) {
        return;
    }
    const std::weak_ptr<rtsp_live> weak = std::static_pointer_cast<rtsp_live>(shared_from_this());
    m_reader.read(worker().wrap([weak, run](const kq_buffer::weak_buffer& delivered) {
        if (const auto self = weak.lock()) {
            self->on_read(run, delivered);
        }
    }));
}

bool rtsp_live::reader_caught_up()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::shared_ptr<kq_buffer::asyn_read_mid>& mid = m_reader.get();
    return !mid || !mid->stream() || mid->stream()->reader_parked(*mid);
}

void rtsp_live::on_read(const std::shared_ptr<session>& run,
                        const kq_buffer::weak_buffer& delivered)
{
    if (!run->running) {
        return;
    }
    // A frame that the arena has already taken back is skipped.
    if (const kq_buffer::shared_frame frame = delivered.frame.lock()) {
        on_frame(*run, frame);
    }
    read_next(run);
    if (run->running && run->end_pending && reader_caught_up()) {
        end_playback(*run);
    }
}

void rtsp_live::on_frame(const session& run, const kq_buffer::shared_frame& frame)
{
    const stream_data_callback callback = run.data_callback();
    if (!run.running || !run.streaming || callback == nullptr ||
        frame.size() < kq_buffer::frame_head_size) {
        return;
    }
    kq_buffer::frame_head head;
    std::memcpy(&head, frame.data(), sizeof head);
    const std::size_t length = std::size_t(head.length) + kq_buffer::frame_head_size;
    if (length > frame.size()) {
        return;
    }
    callback(reinterpret_cast<const char*>(frame.data()), int(length), run.user_data());
}

void rtsp_live::end_playback(session& run)
{
    run.end_pending = false;
    if (run.played) {
        run.played = false;
        stream_data_callback callback = run.data_callback();
        if (callback != nullptr && run.running) {
            callback(nullptr, 0, run.user_data());
        }
    }
    run.streaming = false;
    if (run.running) {
        run.report(run.end_code);
    }
}

void rtsp_live::on_connect_state(const std::shared_ptr<session>& run,
                                 rtsp::client::connect_state state)
{
    if (!run->running) {
        return;
    }
    using rtsp::client::connect_state;
    if (!run->playback) {
        int code = preview_parameters;
        switch (state) {
        case connect_state::ready:
            run->streaming = true;
            code = preview_playing;
            break;
        case connect_state::needmd5: code = preview_algorithm_refused; break;
        case connect_state::usrpsw: code = preview_credentials_refused; break;
        case connect_state::other:
            run->streaming = false;
            code = preview_session_ended;
            break;
        case connect_state::frame_too_large:
            run->streaming = false;
            code = preview_frame_too_large;
            break;
        }
        run->report(code);
        return;
    }
    if (run->end_pending) {
        // A new session began before the frames of the last one were all read.
        end_playback(*run);
        if (!run->running) {
            return;
        }
    }
    int code = playback_other;
    switch (state) {
    case connect_state::ready:
        run->streaming = true;
        run->played = true;
        code = playback_playing;
        break;
    case connect_state::needmd5: code = playback_algorithm_refused; break;
    case connect_state::usrpsw: code = playback_credentials_refused; break;
    case connect_state::other:
    case connect_state::frame_too_large:
        // The frames written before the end come first, then the end call and 305 (306).
        run->end_pending = true;
        run->end_code = state == connect_state::frame_too_large ? playback_frame_too_large
                                                                : playback_session_ended;
        if (reader_caught_up()) {
            end_playback(*run);
        }
        return;
    }
    run->report(code);
}

void rtsp_live::on_stream_param(const std::shared_ptr<session>& run)
{
    if (!run->running) {
        return;
    }
    run->report(run->playback ? playback_parameters : preview_parameters);
}

std::shared_ptr<rtsp_base> make_rtsp_live(std::weak_ptr<stream_owner> owner, int index)
{
    try {
        return std::make_shared<rtsp_live>(std::move(owner), index);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace kq_onvifs
