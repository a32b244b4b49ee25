// The scripted transport of tests and fuzz targets.

#include "onvif/onvif_client/nvc_scripted_transport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nvc {

namespace {

// The marker counts only when it fills a whole line; MarkerAt rejects it with trailing text on
// that line.
const char kMarker[] = "~~~ next answer ~~~";

// Where the line that starts at `from` ends (after its line end), or `size`.
size_t NextLine(const char* data, size_t size, size_t from)
{
    // Needs from <= size; at from == size memchr scans zero bytes, finds nothing, and the result
    // is size.
    const void* end = std::memchr(data + from, '\n', size - from);
    return end != nullptr ? size_t(static_cast<const char*>(end) - data) + 1 : size;
}

// True when the marker starts at `at` and is followed by the end of the data, "\n", "\r\n" or a
// final "\r". So "~~~ next answer ~~~\r\n" matches and "~~~ next answer ~~~ x" does not.
bool MarkerAt(const char* data, size_t size, size_t at)
{
    const size_t length = sizeof(kMarker) - 1;
    // Comparing the remaining length first keeps memcmp inside the data near its end.
    if (size - at < length || std::memcmp(data + at, kMarker, length) != 0) {
        return false;
    }
    const size_t rest = at + length;
    return rest == size || data[rest] == '\n' ||
           (data[rest] == '\r' && (rest + 1 == size || data[rest + 1] == '\n'));
}

}  // namespace

// One connection: reads its answer, appends what the client sends to its exchange.
class ScriptedTransport::Connection final : public SoapConnection
{
public:
    Connection(std::shared_ptr<ScriptedTransport> owner, size_t index)
        : m_owner(std::move(owner)), m_index(index)
    {
    }

    // Appends under the owner's mutex because Exchanges copies the requests from another thread.
    bool Send(const char* data, size_t size) override
    {
        std::lock_guard<std::mutex> lock(m_owner->m_mutex);
        m_owner->m_exchanges[m_index].request.append(data, size);
        return true;
    }

    // Returning 0 reads as the end of the connection: after a shutdown, at the end of the answer,
    // and when a hold is released.
    size_t Receive(char* data, size_t size) override
    {
        std::unique_lock<std::mutex> lock(m_owner->m_mutex);
        if (m_down) {
            return 0;
        }
        const std::string& answer = m_owner->m_answers[m_index];
        size_t end = answer.size();
        // A hold caps the readable part. With a 100-byte answer held after 30, the first Receive
        // returns 30 bytes and the next one blocks.
        const auto hold = m_owner->m_holds.find(m_index);
        if (hold != m_owner->m_holds.end()) {
            end = std::min(end, hold->second);
            // Counts itself in m_held so AwaitHeld can wake, then waits until Shutdown sets
            // m_down, then records that a shutdown ended it.
            if (m_read >= end) {
                ++m_owner->m_held;
                m_owner->m_changed.notify_all();
                m_owner->m_changed.wait(lock, [this] { return m_down; });
                --m_owner->m_held;
                ++m_owner->m_endedByShutdown;
                m_owner->m_changed.notify_all();
                return 0;
            }
        }
        const size_t count = std::min(size, end - m_read);
        std::memcpy(data, answer.data() + m_read, count);
        m_read += count;
        return count;
    }

    void Shutdown() override
    {
        std::lock_guard<std::mutex> lock(m_owner->m_mutex);
        m_down = true;
        m_owner->m_changed.notify_all();
    }

private:
    std::shared_ptr<ScriptedTransport> m_owner;
    size_t m_index;
    size_t m_read = 0;
    bool m_down = false;  // guarded by the owner's mutex
};

ScriptedTransport::ScriptedTransport(std::vector<std::string> answers)
    : m_answers(std::move(answers))
{
}

// Shutting the listener down makes accept4 in Serve fail, so the thread ends. The join comes
// before close so Serve never uses a descriptor that has already been closed.
ScriptedTransport::~ScriptedTransport()
{
    if (m_listener >= 0) {
        ::shutdown(m_listener, SHUT_RDWR);  // ends the server's accept
    }
    if (m_server.joinable()) {
        m_server.join();
    }
    if (m_listener >= 0) {
        ::close(m_listener);
    }
    for (const auto& stream : m_streams) {
        ::close(stream.second);
    }
}

// The held and ended-by-shutdown counts carry over. Only the script, exchanges, holds and transfer
// streams start again.
void ScriptedTransport::Restart(std::vector<std::string> answers)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers = std::move(answers);
    m_exchanges.clear();
    m_holds.clear();
    for (const auto& stream : m_streams) {
        ::close(stream.second);
    }
    m_streams.clear();
}

void ScriptedTransport::Hold(size_t index, size_t after)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holds[index] = after;
}

bool ScriptedTransport::AwaitHeld(size_t count) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::minutes(1), [&] { return m_held >= count; });
}

size_t ScriptedTransport::Held() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held;
}

size_t ScriptedTransport::EndedByShutdown() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_endedByShutdown;
}

// Creates the listener on first use, bound to loopback port 0 so the kernel picks the port, which
// getsockname reads back. On failure it answers 0 and leaves m_listener at -1, so a later call
// tries again.
unsigned short ScriptedTransport::StreamPort()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_listener >= 0) {
        return m_streamPort;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0) {
            ::close(listener);
        }
        return 0;
    }
    m_listener = listener;
    m_streamPort = ntohs(address.sin_port);
    m_server = std::thread([this] { Serve(); });
    return m_streamPort;
}

void ScriptedTransport::Serve()
{
    for (;;) {
        // EINTR and ECONNABORTED only retry; any other error, such as the destructor's shutdown of
        // the listener, ends the thread.
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;  // the listener was shut down
        }
        std::string answer;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Connect and Serve draw from the same exchange count, so SOAP connections and
            // transfers consume one answer sequence in the order they open.
            if (m_exchanges.size() >= m_answers.size()) {
                ::close(connection);
                continue;
            }
            answer = m_answers[m_exchanges.size()];
            // The descriptor stays open so CollectStreams can later read what the client sent;
            // Restart or the destructor closes it.
            m_streams.emplace_back(m_exchanges.size(), connection);
            m_exchanges.push_back({"127.0.0.1", m_streamPort, {}});
        }
        // Sends outside the mutex so a slow reader blocks no other exchange. MSG_NOSIGNAL turns a
        // vanished client into an error instead of SIGPIPE.
        for (size_t sent = 0; sent < answer.size();) {
            const ssize_t n =
                ::send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                break;  // the client went away
            }
            sent += size_t(n);
        }
        ::shutdown(connection, SHUT_WR);
    }
}

// Runs with m_mutex held, from Exchanges. MSG_DONTWAIT takes only bytes that have already arrived,
// so a request still in flight shows up only in part.
void ScriptedTransport::CollectStreams() const
{
    char block[4096];
    for (const auto& stream : m_streams) {
        for (ssize_t n; (n = ::recv(stream.second, block, sizeof block, MSG_DONTWAIT)) > 0;) {
            m_exchanges[stream.first].request.append(block, size_t(n));
        }
    }
}

// Host and port are only recorded. The answer is null once every answer has a connection.
// shared_from_this requires the transport to be owned by a shared_ptr, as UseScript makes it.
std::unique_ptr<SoapConnection> ScriptedTransport::Connect(const char* host, int port)
{
    size_t index;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_exchanges.size() >= m_answers.size()) {
            return nullptr;
        }
        index = m_exchanges.size();
        m_exchanges.push_back({host, port, {}});
    }
    return std::make_unique<Connection>(shared_from_this(), index);
}

std::vector<ScriptedTransport::Exchange> ScriptedTransport::Exchanges() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CollectStreams();
    return m_exchanges;
}

size_t ScriptedTransport::AnswersLeft() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_answers.size() - m_exchanges.size();
}

// Always yields at least one answer, so empty input gives one empty answer. The line end before a
// marker stays in the earlier answer: "#c\nA\n~~~ next answer ~~~\nB" gives "A\n" and "B".
std::vector<std::string> SplitAnswerScript(const char* data, size_t size)
{
    size_t at = 0;
    // Only leading "#" lines are skipped; a "#" line after the first answer starts is part of that
    // answer.
    while (at < size && data[at] == '#') {
        at = NextLine(data, size, at);
    }
    std::vector<std::string> answers;
    size_t start = at;
    while (at < size) {
        if (MarkerAt(data, size, at)) {
            answers.emplace_back(data + start, at - start);
            at = start = NextLine(data, size, at);
            continue;
        }
        at = NextLine(data, size, at);
    }
    answers.emplace_back(data + start, size - start);
    return answers;
}

bool ReadAnswerScript(const std::string& path, std::vector<std::string>* answers)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    // Only a read error counts; reaching the end of the file is the expected way for the copy to
    // stop.
    if (file.bad()) {
        return false;
    }
    *answers = SplitAnswerScript(text.data(), text.size());
    return true;
}

// Replaces the handle's transport; each Connection also holds the transport through m_owner, which
// keeps it alive while it is open.
std::shared_ptr<ScriptedTransport> UseScript(nvc_dev_handle& dev, std::vector<std::string> answers)
{
    auto transport = std::make_shared<ScriptedTransport>(std::move(answers));
    dev.transport = transport;
    return transport;
}

}  // namespace nvc
