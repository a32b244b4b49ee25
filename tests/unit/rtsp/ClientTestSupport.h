#pragma once

// What the client tests drive rtsp::client with: a writer handle and a frame-buffer reader on an
// event loop of the test, the states and stream parameters the client reports, and a temporary
// working directory for the dump files.

#include "onvif/buffer/frame.h"
#include "onvif/buffer/hl_json.h"
#include "onvif/buffer/stream_manager.h"
#include "onvif/rtsp/client.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace kq_rtsp_test {

inline std::unique_ptr<hl::json::document> Json(const std::string& text)
{
    auto doc = std::make_unique<hl::json::document>();
    doc->parse(text.data(), text.size());
    return doc;
}

// Runs the test in a fresh temporary working directory, removed afterwards.
class TempWorkDir
{
public:
    TempWorkDir()
    {
        char pattern[] = "/tmp/kq-rtsp-client-XXXXXX";
        const char* made = mkdtemp(pattern);
        m_dir = made != nullptr ? made : "";
        m_old = std::filesystem::current_path();
        if (!m_dir.empty()) {
            std::filesystem::current_path(m_dir);
        }
    }
    ~TempWorkDir()
    {
        std::error_code ignored;
        std::filesystem::current_path(m_old, ignored);
        if (!m_dir.empty()) {
            std::filesystem::remove_all(m_dir, ignored);
        }
    }
    const std::string& path() const { return m_dir; }

private:
    std::string m_dir;
    std::filesystem::path m_old;
};

// The owner's side of one client: the frames a reader gets, the reported states and stream
// parameters. Waits end at a condition, with a generous bound so a fault fails instead of hanging.
class ClientRig
{
public:
    explicit ClientRig(int index) : m_guard(m_io.get_executor())
    {
        static std::once_flag arena;
        std::call_once(arena, [] { kq_buffer::allocator::instance().init(); });
        m_loop = std::thread([this] { m_io.run(); });
        const std::string id = R"({"type":"av","id":{"channel":1,"streamType":0,"index":)" +
                               std::to_string(index) + "}";
        m_writer->open(Json(id + "}")->root());
        m_reader.set_io_context(m_io);
        m_reader.open(Json(id + R"(,"info":{"reader":"test","before_time":0}})")->root());
        ReadNext();
    }
    ~ClientRig()
    {
        m_guard.reset();
        m_io.stop();
        m_loop.join();
        m_reader.reset();
    }

    rtsp::client::client_param Param(const std::string& host, int port, const std::string& path,
                                     const std::string& user, const std::string& password)
    {
        rtsp::client::client_param param;
        param.host = host;
        param.port = std::to_string(port);
        param.path = path;
        param.user = user;
        param.password = password;
        param.channel = 3;
        param.stream_type = 1;
        param.frame_rate = 25;
        param.writer = m_writer.get();
        // The callbacks hold what they touch instead of pointing into the rig: a client that is
        // never closed may report after the rig has gone.
        param.on_connect_state = std::make_shared<std::function<void(rtsp::client::connect_state)>>(
            [shared = m_shared](rtsp::client::connect_state state) {
                std::lock_guard<std::mutex> lock(shared->mutex);
                shared->states.push_back(static_cast<int>(state));
                shared->changed.notify_all();
            });
        param.on_stream_param =
            std::make_shared<std::function<void(const rtsp::client::stream_param&)>>(
                [shared = m_shared](const rtsp::client::stream_param& p) {
                    std::lock_guard<std::mutex> lock(shared->mutex);
                    shared->params.push_back(p);
                    shared->changed.notify_all();
                });
        return param;
    }

    // Destroys the writer the client was given, as an owner does once close() has returned.
    void DropWriter() { m_writer.reset(); }

    // Waits until `done` holds (checked under the lock); false after the bound.
    bool WaitFor(const std::function<bool()>& done,
                 std::chrono::seconds bound = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, bound, done);
    }
    std::vector<int> States()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return states;
    }
    std::vector<rtsp::client::stream_param> Params()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return params;
    }
    std::vector<kq_buffer::frame_head> Heads()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return heads;
    }

private:
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<int> states;
        std::vector<rtsp::client::stream_param> params;
        std::vector<kq_buffer::frame_head> heads;
    };
    // Declared before the references below, which it initialises.
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();

public:
    // Guarded by the rig's lock (read them inside WaitFor's condition or through the copies).
    std::vector<int>& states = m_shared->states;
    std::vector<rtsp::client::stream_param>& params = m_shared->params;
    std::vector<kq_buffer::frame_head>& heads = m_shared->heads;

private:
    void ReadNext()
    {
        m_reader.read([this](const kq_buffer::weak_buffer& delivered) {
            const kq_buffer::shared_frame frame = delivered.frame.lock();
            if (frame && frame.size() >= kq_buffer::frame_head_size) {
                kq_buffer::frame_head head;
                std::memcpy(&head, frame.data(), sizeof head);
                std::lock_guard<std::mutex> lock(m_mutex);
                heads.push_back(head);
                m_changed.notify_all();
            }
            ReadNext();
        });
    }

    boost::asio::io_context m_io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_guard;
    std::thread m_loop;
    std::unique_ptr<kq_buffer::writer> m_writer = std::make_unique<kq_buffer::writer>();
    kq_buffer::reader m_reader;
    std::mutex& m_mutex = m_shared->mutex;
    std::condition_variable& m_changed = m_shared->changed;
};

}  // namespace kq_rtsp_test
