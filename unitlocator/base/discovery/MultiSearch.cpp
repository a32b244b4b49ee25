#include "base/discovery/MultiSearch.h"

#include "base/discovery/DiscoveryDatagram.h"
#include "platform/KqNetIf.h"

#include <QDebug>
#include <QString>
#include <QStringList>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <array>

namespace kq_discovery {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

// Datagrams read per wake-up before the socket yields to the other handlers of the loop, so a
// flood on one socket cannot hold off the end of the window.
constexpr int kDrainBatch = 256;

// Hosts named in the log line of a search that dropped replies.
constexpr std::size_t kHostsLogged = 3;

std::vector<uint32_t> InterfaceAddresses()
{
    std::vector<uint32_t> addresses;
    for (const auto& item : kq_platform::LocalIPv4Addresses()) {
        addresses.push_back(item.address);
    }
    return addresses;
}

asio::ip::address_v4 FromNetworkOrder(uint32_t address)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&address);
    return asio::ip::address_v4(asio::ip::address_v4::bytes_type{b[0], b[1], b[2], b[3]});
}

void ThrowIf(const boost::system::error_code& ec, const char* operation)
{
    if (ec) {
        throw DiscoveryError(operation, ec.message());
    }
}

}  // namespace

struct MultiSearch::Socket
{
    explicit Socket(asio::io_context& io) : socket(io), strand(asio::make_strand(io)) {}

    udp::socket socket;
    asio::strand<asio::io_context::executor_type> strand;
    asio::ip::address_v4 local;
    bool closed = false;  // touched only on the strand
    // One byte more than accepted, so an oversized datagram shows itself by filling it.
    std::array<uint8_t, kMaxDatagramSize + 1> scratch{};
};

MultiSearch::MultiSearch(const asio::ip::address_v4& group, uint16_t port,
                         MultiSearchOptions options)
    : m_timer(m_io), m_group(group, port), m_options(std::move(options)),
      m_store(m_options.maxStoredDatagrams)
{
    m_timer.expires_after(m_options.window);
    OpenSockets();
}

MultiSearch::~MultiSearch()
{
    // Only reached with threads still running when SendSearch was never called or threw early.
    m_io.stop();
    JoinThreads();
    for (const auto& socket : m_sockets) {
        boost::system::error_code ignored;
        socket->socket.close(ignored);
    }
    m_sockets.clear();
}

void MultiSearch::OpenSockets()
{
    const std::vector<uint32_t> addresses =
        m_options.localAddresses ? m_options.localAddresses() : InterfaceAddresses();
    for (const uint32_t raw : addresses) {
        auto socket = std::make_shared<Socket>(m_io);
        socket->local = FromNetworkOrder(raw);
        boost::system::error_code ec;
        socket->socket.open(udp::v4(), ec);
        ThrowIf(ec, "open");
        socket->socket.set_option(udp::socket::reuse_address(true), ec);
        ThrowIf(ec, "set_option");
        // The host must not hear its own request.
        socket->socket.set_option(asio::ip::multicast::enable_loopback(false), ec);
        ThrowIf(ec, "set_option");
        socket->socket.bind(udp::endpoint(socket->local, 0), ec);
        ThrowIf(ec, "bind");
        // Join and send on this address's own interface: leaving the choice to the system
        // fails on a LAN without a multicast route.
        socket->socket.set_option(
            asio::ip::multicast::join_group(m_group.address().to_v4(), socket->local), ec);
        ThrowIf(ec, "set_option");
        socket->socket.set_option(asio::ip::multicast::outbound_interface(socket->local), ec);
        ThrowIf(ec, "set_option");
        if (m_options.receiveBufferBytes > 0) {
            boost::system::error_code bestEffort;
            socket->socket.set_option(
                udp::socket::receive_buffer_size(m_options.receiveBufferBytes), bestEffort);
        }
        socket->socket.non_blocking(true, ec);
        ThrowIf(ec, "set_option");
        m_sockets.push_back(std::move(socket));
    }
    m_openSockets = m_sockets.size();
}

std::vector<udp::endpoint> MultiSearch::LocalEndpoints() const
{
    std::vector<udp::endpoint> endpoints;
    for (const auto& socket : m_sockets) {
        boost::system::error_code ec;
        endpoints.push_back(socket->socket.local_endpoint(ec));
    }
    return endpoints;
}

void MultiSearch::StartReceive()
{
    m_receiveThread = std::thread([this] { ReceiveLoop(); });
}

// Only starts the first receive on every socket; the loop threads carry on from there.
void MultiSearch::ReceiveLoop()
{
    for (const auto& socket : m_sockets) {
        asio::post(socket->strand, [this, socket] { ReceiveNext(socket); });
    }
}

void MultiSearch::ReceiveNext(const std::shared_ptr<Socket>& socket)
{
    if (socket->closed) {
        return;
    }
    socket->socket.async_wait(
        udp::socket::wait_read,
        asio::bind_executor(socket->strand, [this, socket](const boost::system::error_code& ec) {
            OnReceive(socket, ec);
        }));
}

void MultiSearch::OnReceive(const std::shared_ptr<Socket>& socket,
                            const boost::system::error_code& ec)
{
    if (ec || socket->closed) {
        return;  // closed at the end of the window, or a receive error: this socket is done
    }
    // Drain what is queued without other work in between; everything else waits for the end
    // of the window. Each datagram is sorted here, so that only replies take room in the store
    // and count as dropped.
    struct Received
    {
        uint32_t host;
        ReplyDatagram datagram;
    };
    std::vector<Received> batch;
    std::size_t oversized = 0;
    bool failed = false;
    for (int i = 0; i < kDrainBatch; ++i) {
        boost::system::error_code receiveError;
        udp::endpoint sender;
        const std::size_t size =
            socket->socket.receive_from(asio::buffer(socket->scratch), sender, 0, receiveError);
        if (receiveError == asio::error::would_block || receiveError == asio::error::try_again) {
            break;
        }
        if (receiveError == asio::error::interrupted) {
            continue;
        }
        if (receiveError) {
            failed = true;
            break;
        }
        if (size > kMaxDatagramSize) {
            ++oversized;
            continue;
        }
        const uint32_t host =
            sender.address().is_v4() ? sender.address().to_v4().to_uint() : uint32_t{0};
        batch.push_back(Received{host, ParseReplyDatagram(socket->scratch.data(), size)});
    }
    if (!batch.empty() || oversized > 0) {
        std::lock_guard<std::mutex> lock(m_replyLock);
        for (std::size_t i = 0; i < oversized; ++i) {
            m_store.CountDropped();
        }
        for (Received& received : batch) {
            ReplyDatagram& datagram = received.datagram;
            switch (datagram.kind) {
            case ReplyDatagram::Kind::UnknownPrefix: ++m_unknownPrefix; break;
            case ReplyDatagram::Kind::WrongFormat: ++m_wrongFormat; break;
            case ReplyDatagram::Kind::Reply:
                m_store.Offer(received.host,
                              ReplyStore::Reply{std::move(datagram.publicKey),
                                                std::move(datagram.encryptedPayload)});
                break;
            }
        }
    }
    if (!failed) {
        ReceiveNext(socket);
    }
}

void MultiSearch::SendSearch()
{
    if (!m_decryptor.NewKey(m_options.makeKeyPair)) {
        throw DiscoveryError("keygen", "no X25519 key pair");
    }
    const auto datagram = std::make_shared<const std::string>(BuildSearchRequest(KeyText()));

    m_timer.expires_after(m_options.window);
    m_timer.async_wait([this](const boost::system::error_code& ec) { OnTimeout(ec); });

    for (const auto& socket : m_sockets) {
        asio::post(socket->strand, [this, socket, datagram] {
            if (socket->closed) {
                return;
            }
            socket->socket.async_send_to(
                asio::buffer(*datagram), m_group,
                asio::bind_executor(socket->strand,
                                    [datagram](const boost::system::error_code& ec,
                                               std::size_t sent) { OnSend(ec, sent); }));
        });
    }

    try {
        for (std::size_t i = 0; i < m_sockets.size(); ++i) {
            m_loopThreads.emplace_back([this] { RunLoop(); });
        }
    } catch (...) {
        m_io.stop();
        JoinThreads();
        throw;
    }
    RunLoop();
    JoinThreads();
    if (m_loopError) {
        std::rethrow_exception(m_loopError);
    }
}

// A failed send is not noticed: that socket simply gets no reply. The completion only keeps the
// datagram alive until the send is done.
void MultiSearch::OnSend(const boost::system::error_code&, std::size_t) {}

void MultiSearch::RunLoop()
{
    try {
        m_io.run();
    } catch (...) {
        std::lock_guard<std::mutex> lock(m_loopErrorLock);
        if (!m_loopError) {
            m_loopError = std::current_exception();
        }
        m_io.stop();
    }
}

void MultiSearch::JoinThreads()
{
    for (auto& thread : m_loopThreads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    m_loopThreads.clear();
    if (m_receiveThread.joinable()) {
        m_receiveThread.join();
    }
}

void MultiSearch::OnTimeout(const boost::system::error_code& ec)
{
    if (ec == asio::error::operation_aborted) {
        return;
    }
    Stop();
}

void MultiSearch::Stop()
{
    if (m_sockets.empty()) {
        m_io.stop();
        return;
    }
    // Each socket is closed on its own strand; the last one to close ends the loop.
    for (const auto& socket : m_sockets) {
        asio::post(socket->strand, [this, socket] { CloseSocket(socket); });
    }
}

void MultiSearch::CloseSocket(const std::shared_ptr<Socket>& socket)
{
    if (!socket->closed) {
        socket->closed = true;
        boost::system::error_code ec;
        socket->socket.set_option(
            asio::ip::multicast::leave_group(m_group.address().to_v4(), socket->local), ec);
        socket->socket.close(ec);
    }
    if (--m_openSockets == 0) {
        m_timer.cancel();
        m_io.stop();
    }
}

void MultiSearch::DecryptReplies()
{
    // Every loop thread has been joined: the store is no longer shared.
    LogDropped();
    // One line per datagram that is no reply, no more of each kind than the store holds replies.
    for (std::size_t i = 0; i < std::min(m_unknownPrefix, m_options.maxStoredDatagrams); ++i) {
        qDebug().noquote() << "Unknown msg type";
    }
    for (std::size_t i = 0; i < std::min(m_wrongFormat, m_options.maxStoredDatagrams); ++i) {
        qDebug().noquote() << "Wrong search msg format.";
    }
    m_store.ForEach([this](const ReplyStore::Reply& reply) {
        DecryptReply(reply.publicKey, reply.encryptedPayload);
    });
}

void MultiSearch::LogDropped() const
{
    if (m_store.Dropped() == 0) {
        return;
    }
    QStringList holders;
    for (const auto& holder : m_store.LargestHolders(kHostsLogged)) {
        holders << QStringLiteral("%1 (%2)")
                       .arg(QString::fromStdString(asio::ip::address_v4(holder.first).to_string()))
                       .arg(holder.second);
    }
    qDebug().noquote() << QStringLiteral(
                              "Multicast search: %1 replies dropped, %2 kept; held most: %3")
                              .arg(m_store.Dropped())
                              .arg(m_store.Kept())
                              .arg(holders.isEmpty() ? QStringLiteral("none")
                                                     : holders.join(QStringLiteral(", ")));
}

void MultiSearch::DecryptReply(const std::string& publicKey, const std::string& encryptedPayload)
{
    if (auto record = m_decryptor.Decrypt(publicKey, encryptedPayload)) {
        m_records.push_back(std::move(*record));
    }
}

}  // namespace kq_discovery
