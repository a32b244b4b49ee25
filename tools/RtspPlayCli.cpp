// Plays one RTSP URL through the client, the frame buffer and a reader, printing one line per
// frame head and per state change. A test and benchmark tool, not part of the program.
//
//   kq_rtsp_play [--transport tcp|http|https] [--user NAME] [--password TEXT] [--frames N]
//                [--duration SECONDS] [--object live|playback] rtsp://host[:port]/path
//
// Ends after N frames, after the duration, or when the client reports a failure it does not
// retry (1 needmd5, 2 usrpsw). Exit status 0 when at least one frame arrived.
//
// With --object the URL plays through a stream object instead, as a live stream by URL (the
// URL's port stands for the record's port) or as a playback, over TCP; the lines are then the
// object's callbacks: "status N", "frame ..." and "end" for a playback's end call. A playback
// also ends with its end call, and any stream with a refused login (104, 309, 300, 302).

#include "onvif/buffer/allocator.h"
#include "onvif/buffer/frame.h"
#include "onvif/buffer/hl_json.h"
#include "onvif/buffer/stream_manager.h"
#include "onvif/rtsp/client.h"
#include "onvif/rtsp/rtsp_live.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

struct Options
{
    int transport = rtsp::client::transport_tcp;
    std::string user;
    std::string password;
    long frames = 0;      // 0: no limit
    double duration = 0;  // seconds; 0: no limit
    std::string host;
    std::string port = "554";
    std::string path = "/";
    std::string url;
    std::string object;  // "live", "playback" or empty
    bool port_given = false;
};

void Usage()
{
    std::fprintf(stderr,
                 "usage: kq_rtsp_play [--transport tcp|http|https] [--user NAME] "
                 "[--password TEXT] [--frames N] [--duration SECONDS] [--object live|playback] "
                 "rtsp://host[:port]/path\n");
}

bool ParseUrl(const std::string& url, Options& options)
{
    static const char kScheme[] = "rtsp://";
    if (url.compare(0, sizeof kScheme - 1, kScheme) != 0) {
        return false;
    }
    const std::string rest = url.substr(sizeof kScheme - 1);
    const size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    options.path = slash == std::string::npos ? "/" : rest.substr(slash);
    std::string hostport = authority;
    if (hostport.find('@') != std::string::npos) {
        return false;  // credentials go in --user and --password
    }
    if (!hostport.empty() && hostport[0] == '[') {
        const size_t close = hostport.find(']');
        if (close == std::string::npos) {
            return false;
        }
        options.host = hostport.substr(1, close - 1);
        if (close + 1 < hostport.size()) {
            if (hostport[close + 1] != ':') {
                return false;
            }
            options.port = hostport.substr(close + 2);
            options.port_given = true;
        }
    } else {
        const size_t colon = hostport.rfind(':');
        options.host = hostport.substr(0, colon);
        if (colon != std::string::npos) {
            options.port = hostport.substr(colon + 1);
            options.port_given = true;
        }
    }
    return !options.host.empty() && !options.port.empty() &&
           options.port.find_first_not_of("0123456789") == std::string::npos;
}

bool ParseArguments(int argc, char** argv, Options& options)
{
    bool have_url = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--transport" && has_value) {
            const std::string value = argv[++i];
            if (value == "tcp") {
                options.transport = rtsp::client::transport_tcp;
            } else if (value == "http") {
                options.transport = rtsp::client::transport_http;
            } else if (value == "https") {
                options.transport = rtsp::client::transport_https;
            } else {
                return false;
            }
        } else if (arg == "--user" && has_value) {
            options.user = argv[++i];
        } else if (arg == "--password" && has_value) {
            options.password = argv[++i];
        } else if (arg == "--frames" && has_value) {
            options.frames = std::strtol(argv[++i], nullptr, 10);
        } else if (arg == "--duration" && has_value) {
            options.duration = std::strtod(argv[++i], nullptr);
        } else if (arg == "--object" && has_value) {
            options.object = argv[++i];
            if (options.object != "live" && options.object != "playback") {
                return false;
            }
        } else if (!have_url && arg.compare(0, 2, "--") != 0) {
            if (!ParseUrl(arg, options)) {
                return false;
            }
            options.url = arg;
            have_url = true;
        } else {
            return false;
        }
    }
    return have_url && options.frames >= 0 && options.duration >= 0;
}

std::unique_ptr<hl::json::document> Json(const std::string& text)
{
    auto doc = std::make_unique<hl::json::document>();
    doc->parse(text.data(), text.size());
    return doc;
}

// What the stream object reads from its device: the options' credentials, the URL's host for
// a playback and its port for a live stream.
class CliOwner : public kq_onvifs::stream_owner
{
public:
    explicit CliOwner(const Options& options) : m_options(options) {}
    void read_stream_source(int, int, bool, kq_onvifs::stream_source& out) override
    {
        out = kq_onvifs::stream_source();
        out.host = m_options.object == "playback" ? m_options.host : std::string();
        out.port = m_options.port_given ? m_options.port : std::string();
        out.user = m_options.user;
        out.password = m_options.password;
    }

private:
    const Options& m_options;
};

// The callbacks' side; they all run on the stream objects' one worker.
struct ObjectRun
{
    const Options* options = nullptr;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::mutex lock;
    std::condition_variable changed;
    long frames = 0;
    bool finished = false;

    long long Elapsed() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - started)
            .count();
    }
    static void KQ_CALL OnData(const char* frame, int length, void* user)
    {
        auto* self = static_cast<ObjectRun*>(user);
        std::lock_guard<std::mutex> hold(self->lock);
        if (frame == nullptr) {
            std::printf("%lld ms end\n", self->Elapsed());
            self->finished = true;
        } else if (length >= int(kq_buffer::frame_head_size)) {
            kq_buffer::frame_head head;
            std::memcpy(&head, frame, sizeof head);
            std::printf("%lld ms frame kind=%c codec=%u channel=%u seq=%u len=%d rate=%u\n",
                        self->Elapsed(), head.kind, head.codec, head.channel, head.sequence, length,
                        head.rate);
            ++self->frames;
            if (self->options->frames > 0 && self->frames >= self->options->frames) {
                self->finished = true;
            }
        }
        std::fflush(stdout);
        self->WakeIfFinished();
    }
    static void KQ_CALL OnStatus(int code, void* user)
    {
        auto* self = static_cast<ObjectRun*>(user);
        std::lock_guard<std::mutex> hold(self->lock);
        std::printf("%lld ms status %d\n", self->Elapsed(), code);
        std::fflush(stdout);
        if (code == 104 || code == 309 || code == 300 || code == 302) {
            self->finished = true;
        }
        self->WakeIfFinished();
    }
    // The main thread waits only for the end: waking it for every frame would cost a thread
    // switch per frame for nothing.
    void WakeIfFinished()
    {
        if (finished) {
            changed.notify_all();
        }
    }
};

int PlayThroughObject(const Options& options)
{
    auto owner = std::make_shared<CliOwner>(options);
    const std::shared_ptr<kq_onvifs::rtsp_base> stream = kq_onvifs::make_rtsp_live(owner, 1);
    if (!stream) {
        return 1;
    }
    ObjectRun run;
    run.options = &options;
    if (options.object == "playback") {
        kq_onvifs::playback_param param;
        std::memset(&param, 0, sizeof param);
        param.channel = 1;
        param.data_callback = &ObjectRun::OnData;
        param.status_callback = &ObjectRun::OnStatus;
        param.user_data = &run;
        stream->play_record_by_time(&param, options.url.c_str());
    } else {
        kq_onvifs::preview_param param;
        std::memset(&param, 0, sizeof param);
        param.channel = 1;
        param.data_callback = &ObjectRun::OnData;
        param.status_callback = &ObjectRun::OnStatus;
        param.user_data = &run;
        stream->start_rtsp_live(&param, options.url.c_str());
    }
    {
        std::unique_lock<std::mutex> hold(run.lock);
        if (options.duration > 0) {
            run.changed.wait_for(hold, std::chrono::duration<double>(options.duration),
                                 [&] { return run.finished; });
        } else {
            run.changed.wait(hold, [&] { return run.finished; });
        }
    }
    // No callback starts once stop has returned; one under way may finish, and takes the lock.
    stream->stop();
    std::lock_guard<std::mutex> hold(run.lock);
    std::printf("%lld ms end frames=%ld\n", run.Elapsed(), run.frames);
    std::fflush(stdout);
    std::_Exit(run.frames > 0 ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseArguments(argc, argv, options)) {
        Usage();
        return 2;
    }
    kq_buffer::allocator::instance().init();
    if (!options.object.empty()) {
        return PlayThroughObject(options);
    }

    std::mutex lock;
    std::condition_variable changed;
    long frames = 0;
    bool finished = false;
    const auto started = std::chrono::steady_clock::now();
    auto elapsed_ms = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - started)
            .count();
    };

    boost::asio::io_context io;
    auto guard = boost::asio::make_work_guard(io);
    std::thread loop([&] { io.run(); });

    const std::string id = R"({"type":"av","id":{"channel":1,"streamType":0,"index":9001})";
    kq_buffer::writer writer;
    kq_buffer::reader reader;
    reader.set_io_context(io);
    if (!writer.open(Json(id + "}")->root()) ||
        !reader.open(Json(id + R"(,"info":{"reader":"cli","before_time":0}})")->root())) {
        std::fprintf(stderr, "cannot open the frame stream\n");
        guard.reset();
        io.stop();
        loop.join();
        return 1;
    }
    std::function<void(const kq_buffer::weak_buffer&)> on_frame;
    on_frame = [&](const kq_buffer::weak_buffer& delivered) {
        const kq_buffer::shared_frame frame = delivered.frame.lock();
        if (frame && frame.size() >= kq_buffer::frame_head_size) {
            kq_buffer::frame_head head;
            std::memcpy(&head, frame.data(), sizeof head);
            std::lock_guard<std::mutex> hold(lock);
            std::printf(
                "%lld ms frame kind=%c codec=%u seq=%u len=%u pts=%llu format=%ux%u rate=%u\n",
                static_cast<long long>(elapsed_ms()), head.kind, head.codec, head.sequence,
                head.length, static_cast<unsigned long long>(head.pts),
                head.kind == 'A' ? head.format : head.format & 0xFFFF,
                head.kind == 'A' ? 0u : head.format >> 16, head.rate);
            std::fflush(stdout);
            ++frames;
            if (options.frames > 0 && frames >= options.frames) {
                // The main thread waits only for the end, so it is woken only then.
                finished = true;
                changed.notify_all();
            }
        }
        reader.read(on_frame);
    };
    reader.read(on_frame);

    rtsp::client::client_param param;
    param.host = options.host;
    param.port = options.port;
    param.path = options.path;
    param.user = options.user;
    param.password = options.password;
    param.transport = options.transport;
    param.writer = &writer;
    param.on_connect_state = std::make_shared<std::function<void(rtsp::client::connect_state)>>(
        [&](rtsp::client::connect_state state) {
            std::lock_guard<std::mutex> hold(lock);
            std::printf("%lld ms state %d\n", static_cast<long long>(elapsed_ms()),
                        static_cast<int>(state));
            std::fflush(stdout);
            if (state == rtsp::client::connect_state::needmd5 ||
                state == rtsp::client::connect_state::usrpsw) {
                finished = true;
                changed.notify_all();
            }
        });
    param.on_stream_param =
        std::make_shared<std::function<void(const rtsp::client::stream_param&)>>(
            [&](const rtsp::client::stream_param& p) {
                std::lock_guard<std::mutex> hold(lock);
                std::printf("%lld ms params %dx%d %s\n", static_cast<long long>(elapsed_ms()),
                            p.width, p.height, p.codec.c_str());
                std::fflush(stdout);
            });

    auto client = rtsp::client::client::create();
    client->start(param);
    {
        std::unique_lock<std::mutex> hold(lock);
        if (options.duration > 0) {
            changed.wait_for(hold, std::chrono::duration<double>(options.duration),
                             [&] { return finished; });
        } else {
            changed.wait(hold, [&] { return finished; });
        }
    }
    client->close();
    client.reset();
    long counted = 0;
    {
        std::lock_guard<std::mutex> hold(lock);
        counted = frames;
        std::printf("%lld ms end frames=%ld\n", static_cast<long long>(elapsed_ms()), counted);
        std::fflush(stdout);
    }
    // The client closes on its own threads and returns at once: a frame may still be on its way
    // into the writer, and the frame arena and the pool are process-wide. Tearing the writer,
    // the reader or the arena down under those threads would crash, so the process ends here
    // without running destructors.
    std::_Exit(counted > 0 ? 0 : 1);
}
