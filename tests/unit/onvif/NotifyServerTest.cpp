// The notification listener over real loopback connections: what a device posting its events
// sees (the answer line or a plain close) and what reaches the registered sink.

#include "onvif/onvif_client/notify_server.h"
#include "onvif/runtime/io_context_thread.h"
#include "onvif/runtime/runtime.h"
#include "tests/support/WaitUntil.h"
#include "tests/unit/onvif/NotifyPostSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using kq_notify_test::NotificationMessage;
using kq_notify_test::Post;
using kq_onvifs::notify_server;

class RecordingSink : public kq_onvifs::event_sink
{
public:
    explicit RecordingSink(std::string name = "") : m_name(std::move(name)) {}

    void on_event_topic(const char* topic, size_t topic_length, const char* message,
                        size_t message_length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.emplace_back(std::string(topic, topic_length),
                             std::string(message, message_length));
    }

    std::vector<std::pair<std::string, std::string>> calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    std::string m_name;
    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_calls;
};

std::string Body(const std::string& messages)
{
    return "<?xml version=\"1.0\"?><s:Envelope><s:Body><wsnt:Notify>" + messages +
           "</wsnt:Notify></s:Body></s:Envelope>";
}

// A device posting to the listener from `from` (an address of the loopback range); `segments`
// are written one by one, a short pause between them so that they arrive apart. Answers what the
// listener wrote before it closed, or "<refused>" when the connect failed.
std::string Send(unsigned short port, const std::vector<std::string>& segments,
                 const char* from = "127.0.0.1")
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return "<no socket>";
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        ::close(fd);
        return "<refused>";
    }
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) {
            // A slow peer: each segment arrives on its own.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (::send(fd, segments[i].data(), segments[i].size(), MSG_NOSIGNAL) !=
            ssize_t(segments[i].size())) {
            break;  // the listener may close before a too-long request is all written
        }
    }
    std::string answer;
    char buffer[512];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        answer.append(buffer, size_t(got));
    }
    ::close(fd);
    return answer;
}

constexpr char ok[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

class NotifyServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<notify_server>(loop.context(), [] { return true; });
        ASSERT_NE(server->port(), 0);
        ASSERT_TRUE(server->start());
        server->register_device(sink, "127.0.0.1", true);
    }
    void TearDown() override { server.reset(); }

    kq_onvifs::io_context_thread loop;
    std::unique_ptr<notify_server> server;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

struct ListenerCase
{
    const char* name;
    std::vector<std::string> segments;
    bool answered;
    size_t dispatched;
};

// Polls the condition for at most 30 s; true when it held.
template <typename Condition>
bool WaitFor(Condition condition)
{
    return kq_test::WaitUntil(condition, std::chrono::seconds(30));
}

TEST_F(NotifyServer, RequestsAreAnsweredAndDispatchedOnlyWhenComplete)
{
    const std::string one = Body(NotificationMessage("tns1:VideoSource/MotionAlarm", "true"));
    const std::string whole = Post(one);
    const size_t header = whole.find("\r\n\r\n") + 4;
    std::string no_end(10240, 'x');
    no_end.replace(0, 5, "POST ");
    const std::vector<ListenerCase> cases = {
        {"one segment", {whole}, true, 1},
        {"three segments",
         {whole.substr(0, 20), whole.substr(20, header + 10 - 20), whole.substr(header + 10)},
         true,
         1},
        {"lower-case length",
         {Post(one, "content-length: " + std::to_string(one.size()))},
         true,
         1},
        {"no length", {Post(one, "X-Length: 5")}, false, 0},
        {"length 0", {Post(one, "Content-Length: 0")}, false, 0},
        {"longer body", {Post(one, "Content-Length: " + std::to_string(one.size() - 1))}, false, 0},
        {"10240 bytes without a header end", {no_end}, false, 0},
        {"a body without messages", {Post("<s:Envelope/>")}, true, 0},
    };
    size_t total = 0;
    for (const ListenerCase& c : cases) {
        const std::string answer = Send(server->port(), c.segments);
        EXPECT_EQ(answer, c.answered ? ok : "") << c.name;
        total += c.dispatched;
        // Every answer or close comes after the dispatch of its request.
        EXPECT_EQ(sink->calls().size(), total) << c.name;
    }
}

TEST_F(NotifyServer, MessagesReachTheSinkOfThePeerInBodyOrder)
{
    auto other = std::make_shared<RecordingSink>();
    server->register_device(other, "127.0.0.2", true);
    ASSERT_EQ(Send(server->port(), {Post(Body(NotificationMessage("tns1:A", "true") +
                                              NotificationMessage("tns1:B", "false")))}),
              ok);
    ASSERT_EQ(
        Send(server->port(), {Post(Body(NotificationMessage("tns1:C", "true")))}, "127.0.0.2"), ok);
    // A peer nobody is registered under is closed at once, unread and unanswered.
    ASSERT_EQ(
        Send(server->port(), {Post(Body(NotificationMessage("tns1:D", "true")))}, "127.0.0.3"), "");
    EXPECT_EQ(server->closed_early().unknown_peer, 1u);

    const auto calls = sink->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].first, "tns1:A");
    EXPECT_EQ(calls[1].first, "tns1:B");
    EXPECT_NE(calls[1].second.find("Value=\"false\""), std::string::npos);
    ASSERT_EQ(other->calls().size(), 1u);
    EXPECT_EQ(other->calls()[0].first, "tns1:C");
}

TEST_F(NotifyServer, RegistrationsKeepTheFirstAndCountOnlyWhileRunning)
{
    auto second = std::make_shared<RecordingSink>();
    server->register_device(second, "127.0.0.1", true);
    ASSERT_EQ(Send(server->port(), {Post(Body(NotificationMessage("tns1:A", "true")))}), ok);
    EXPECT_EQ(sink->calls().size(), 1u);
    EXPECT_TRUE(second->calls().empty());

    server->register_device(sink, "127.0.0.1", false);
    ASSERT_EQ(Send(server->port(), {Post(Body(NotificationMessage("tns1:B", "true")))}), "");
    EXPECT_EQ(sink->calls().size(), 1u);

    // A gone sink is skipped, and gives way to the next registration.
    {
        auto brief = std::make_shared<RecordingSink>();
        server->register_device(brief, "127.0.0.1", true);
    }
    ASSERT_EQ(Send(server->port(), {Post(Body(NotificationMessage("tns1:C", "true")))}), "");
    server->register_device(second, "127.0.0.1", true);
    ASSERT_EQ(Send(server->port(), {Post(Body(NotificationMessage("tns1:C2", "true")))}), ok);
    ASSERT_EQ(second->calls().size(), 1u);
    EXPECT_EQ(second->calls()[0].first, "tns1:C2");
    server->register_device(second, "127.0.0.1", false);

    server->stop();
    server->register_device(second, "127.0.0.2", true);  // ignored: not running
    ASSERT_TRUE(server->start());
    ASSERT_EQ(
        Send(server->port(), {Post(Body(NotificationMessage("tns1:D", "true")))}, "127.0.0.2"), "");
    EXPECT_EQ(second->calls().size(), 1u);
    EXPECT_EQ(server->closed_early().unknown_peer, 3u);
}

TEST_F(NotifyServer, AStopRefusesConnectionsAndARestartListensOnTheSamePort)
{
    const unsigned short port = server->port();
    server->stop();
    EXPECT_FALSE(server->running());
    EXPECT_EQ(Send(port, {Post(Body(NotificationMessage("tns1:A", "true")))}), "<refused>");
    ASSERT_TRUE(server->start());
    EXPECT_EQ(server->port(), port);
    EXPECT_EQ(Send(port, {Post(Body(NotificationMessage("tns1:B", "true")))}), ok);
    ASSERT_EQ(sink->calls().size(), 1u);
    EXPECT_EQ(sink->calls()[0].first, "tns1:B");
    // Starting twice arms one accept, not two.
    ASSERT_TRUE(server->start());
    EXPECT_EQ(Send(port, {Post(Body(NotificationMessage("tns1:C", "true")))}), ok);
}

TEST_F(NotifyServer, AStopClosesAConnectionThatIsStillReading)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(server->port());
    ::inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer), 0);
    const std::string part = "POST / HTTP/1.1\r\n";
    ASSERT_EQ(::send(fd, part.data(), part.size(), MSG_NOSIGNAL), ssize_t(part.size()));
    // Wait until the listener holds the connection, then stop it: the device sees a close.
    ASSERT_TRUE(WaitFor([&] { return server->session_count() > 0; }));
    server->stop();
    char byte;
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
    ::close(fd);
}

TEST_F(NotifyServer, FinishedConnectionsAreForgotten)
{
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(Send(server->port(), {Post(Body(NotificationMessage("tns1:A", "true")))}), ok);
        // The earlier connections are freed by the time the next one is accepted.
        EXPECT_EQ(server->session_count(), 1u) << i;
    }
}

// A connection the test holds open without writing; answers whether the listener closed it.
class IdleConnection
{
public:
    IdleConnection(unsigned short port, const char* from)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
        if (m_fd >= 0 && (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
                          ::connect(m_fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0)) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~IdleConnection()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    IdleConnection(const IdleConnection&) = delete;
    IdleConnection& operator=(const IdleConnection&) = delete;

    bool connected() const { return m_fd >= 0; }
    bool send(const std::string& text) const
    {
        return ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
    }
    // Waits (without limit: the test's own time-out bounds it) for the listener's close.
    bool closed_by_listener() const
    {
        char byte;
        const ssize_t got = ::recv(m_fd, &byte, 1, 0);
        return got == 0 || (got < 0 && errno == ECONNRESET);
    }

private:
    int m_fd = -1;
};

// Hosts that are no device, holding connections open without a word, neither use up the
// listener's descriptors nor keep a device's notifications out: connections from an address
// without a subscription are closed at once, the others after their deadline, and beyond the
// cap a connection is closed at once.
TEST_F(NotifyServer, IdleConnectionsAreClosedAndNotificationsStillArrive)
{
    constexpr size_t cap = 4;
    server->set_session_limits(std::chrono::milliseconds(1000), cap);

    // Many more idle connections than a process has descriptors to spare, from a host with no
    // subscription, a batch at a time.
    constexpr unsigned batches = 11;
    constexpr unsigned per_batch = 100;
    for (unsigned batch = 0; batch < batches; ++batch) {
        std::vector<std::unique_ptr<IdleConnection>> idle;
        for (unsigned i = 0; i < per_batch; ++i) {
            idle.push_back(std::make_unique<IdleConnection>(server->port(), "127.0.0.3"));
            ASSERT_TRUE(idle.back()->connected()) << batch << "/" << i;
        }
        for (const auto& connection : idle) {
            EXPECT_TRUE(connection->closed_by_listener());
        }
        ASSERT_TRUE(WaitFor(
            [&] { return server->closed_early().unknown_peer >= (batch + 1) * per_batch; }));
    }
    EXPECT_EQ(server->closed_early().unknown_peer, batches * per_batch);
    EXPECT_EQ(sink->calls().size(), 0u);

    // The device's own address: up to the cap the connections are held until their deadline,
    // beyond it they are closed at once.
    std::vector<std::unique_ptr<IdleConnection>> held;
    for (size_t i = 0; i < cap + 3; ++i) {
        held.push_back(std::make_unique<IdleConnection>(server->port(), "127.0.0.1"));
        ASSERT_TRUE(held.back()->connected());
    }
    for (const auto& connection : held) {
        EXPECT_TRUE(connection->closed_by_listener());
    }
    ASSERT_TRUE(WaitFor([&] {
        return server->closed_early().deadline + server->closed_early().over_cap >= cap + 3;
    }));
    EXPECT_EQ(server->closed_early().over_cap, 3u);
    EXPECT_EQ(server->closed_early().deadline, cap);
    held.clear();

    // A connection that sends part of a request and stops is closed at its deadline too.
    {
        IdleConnection stalled(server->port(), "127.0.0.1");
        ASSERT_TRUE(stalled.connected());
        ASSERT_TRUE(stalled.send("POST /onvif_notify_server HTTP/1.1\r\nContent-Le"));
        EXPECT_TRUE(stalled.closed_by_listener());
        ASSERT_TRUE(WaitFor([&] { return server->closed_early().deadline == cap + 1; }));
    }

    // Meanwhile the device's notifications arrive as before.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Send(server->port(), {Post(Body(NotificationMessage("tns1:A", "true")))}), ok)
            << i;
    }
    EXPECT_EQ(sink->calls().size(), 3u);
    EXPECT_EQ(server->closed_early().unknown_peer, batches * per_batch);
}

// Fills the descriptor table so that the next accept fails with "too many open files".
class DescriptorsExhausted
{
public:
    DescriptorsExhausted()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit low = m_saved;
        low.rlim_cur = 256;
        ::setrlimit(RLIMIT_NOFILE, &low);
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY);
            if (fd < 0) {
                break;
            }
            m_fds.push_back(fd);
        }
    }
    ~DescriptorsExhausted() { release(); }
    void release()
    {
        for (const int fd : m_fds) {
            ::close(fd);
        }
        m_fds.clear();
        ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }

private:
    rlimit m_saved{};
    std::vector<int> m_fds;
};

TEST_F(NotifyServer, AFailingAcceptIsTriedAgainAfterTheDelayNotAtOnce)
{
    server->set_accept_retry_delay(std::chrono::milliseconds(20));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(server->port());
    ::inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
    const std::string request = Post(Body(NotificationMessage("tns1:A", "true")));
    {
        DescriptorsExhausted exhausted;
        // The kernel completes the connection; the listener's accept fails for want of a
        // descriptor until the table has room again.
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer), 0);
        ASSERT_TRUE(WaitFor([&] { return server->accept_failures() >= 3; }));
    }
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    std::string answer;
    char buffer[256];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, size_t(got));
    }
    ::close(fd);
    EXPECT_EQ(answer, ok);
    EXPECT_EQ(sink->calls().size(), 1u);
}

TEST_F(NotifyServer, ALongRetryDelayMeansOneFailureNotATightLoop)
{
    server->set_accept_retry_delay(std::chrono::hours(1));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(server->port());
    ::inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
    {
        DescriptorsExhausted exhausted;
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer), 0);
        ASSERT_TRUE(WaitFor([&] { return server->accept_failures() > 0; }));
        // However long the table stays full, the failed accept waits for its delay: a quiet
        // spell is what this checks, so it sleeps.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(server->accept_failures(), 1u);
    }
    ::close(fd);
    // A stop cancels the pending retry; a start accepts at once.
    server->stop();
    ASSERT_TRUE(server->start());
    EXPECT_EQ(Send(server->port(), {Post(Body(NotificationMessage("tns1:A", "true")))}), ok);
}

// The process-wide listener on the library's main loop.
TEST(NotifyServerMainLoop, TheLibraryListenerServesWhileTheMainLoopRuns)
{
    ASSERT_TRUE(kq_onvifs::runtime::start());
    notify_server& server = notify_server::instance();
    ASSERT_TRUE(server.start());
    auto sink = std::make_shared<RecordingSink>();
    server.register_device(sink, "127.0.0.1", true);
    EXPECT_EQ(Send(server.port(), {Post(Body(NotificationMessage("tns1:A", "true")))}), ok);
    EXPECT_EQ(sink->calls().size(), 1u);
    server.register_device(sink, "127.0.0.1", false);
    server.stop();
    kq_onvifs::runtime::stop();
    EXPECT_FALSE(kq_onvifs::runtime::serves(kq_onvifs::loop_id::main));
}

}  // namespace
