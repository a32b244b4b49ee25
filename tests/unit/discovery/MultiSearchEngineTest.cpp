// The search engine on the loopback interface of a namespace of the test's own: drain of a
// burst, order, oversized datagrams, the store shared among sending hosts, errors that end a
// search, and the discovery-thread protocol around the engine.

#include "DebugCapture.h"
#include "DeviceReplyBuilder.h"
#include "LoopbackResponder.h"
#include "base/discovery/DiscoveryDatagram.h"
#include "base/discovery/MultiSearch.h"
#include "base/discovery/MulticastDiscovery.h"
#include "tests/support/NetNamespace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <ostream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kq_discovery;
using namespace std::chrono_literals;

namespace {

// Converts dotted text to a network-order address. The result of inet_pton is not checked, so text
// it rejects leaves the zeroed address.
uint32_t Address(const char* text)
{
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

MultiSearchOptions LoopbackOptions(std::chrono::milliseconds window)
{
    MultiSearchOptions options;
    options.window = window;
    options.localAddresses = [] { return std::vector<uint32_t>{Address("127.0.0.1")}; };
    options.makeKeyPair = [] { return kq_discovery_test::FixedRequesterKey(); };
    return options;
}

boost::asio::ip::address_v4 Group()
{
    return boost::asio::ip::make_address_v4(kGroupAddress);
}

// Sends datagrams from a plain socket, bound to `from`, to the engine's socket.
class Sender
{
public:
    // The bind leaves the port at 0, so the kernel picks the source port. The chosen source
    // address is what the store-sharing cases count per host.
    explicit Sender(const char* from = "127.0.0.1") : m_fd(socket(AF_INET, SOCK_DGRAM, 0))
    {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = Address(from);
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0) << from;
    }
    ~Sender() { close(m_fd); }
    void Send(const std::string& datagram, const boost::asio::ip::udp::endpoint& to)
    {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(to.port());
        target.sin_addr.s_addr = Address("127.0.0.1");
        ASSERT_EQ(sendto(m_fd, datagram.data(), datagram.size(), 0,
                         reinterpret_cast<sockaddr*>(&target), sizeof target),
                  static_cast<ssize_t>(datagram.size()));
    }

private:
    int m_fd;
};

// Both key pairs are static, so every reply in the run comes from one device key and is encrypted
// for the fixed requester key. Only the description changes, and it names "Camera index".
std::string HealthyReply(int index)
{
    static const auto requester = kq_discovery_test::FixedRequesterKey();
    static const auto device = kq_crypto::X25519KeyPair::Generate();
    const std::string keyText = KeyTextFor(requester.PublicKey());
    return kq_discovery_test::ReplyDatagramBytes(
        *device, kq_discovery_test::EncryptPayload(keyText, *device,
                                                   kq_discovery_test::SearchResultPlaintext(
                                                       kq_discovery_test::FullDeviceInfo(index))));
}

// The engine joins the group on 127.0.0.1; mark loopback multicast-capable, which some
// kernels want for that. Only inside the namespace the test runner made.
class LoopbackMulticast : public ::testing::Environment
{
public:
    // A failed assertion here stops before any test runs. Changing the loopback flag is only
    // allowed inside the namespace, so the host's interface is never touched.
    void SetUp() override
    {
        ASSERT_TRUE(kq_test::InOwnNetNamespace()) << "run through tests/support/in-netns.sh";
        ASSERT_EQ(std::system("ip link set lo multicast on"), 0);
    }
};

// Registration during static initialisation makes gtest call SetUp once before all tests. gtest
// takes ownership of the environment object.
const auto* const g_loopbackMulticast = ::testing::AddGlobalTestEnvironment(new LoopbackMulticast);

}  // namespace

// Every datagram is queued on the engine's socket before receiving starts. The engine must
// therefore read the whole burst in one window and keep the sending order.
TEST(MultiSearchEngine, BurstIsDrainedInOrderAndBadDatagramsAreDropped)
{
    DebugCapture capture;
    MultiSearch engine(Group(), kGroupPort, LoopbackOptions(400ms));
    ASSERT_EQ(engine.SocketCount(), 1u);
    const auto endpoint = engine.LocalEndpoints().at(0);
    EXPECT_NE(endpoint.port(), 0);

    // Queued before the loop runs: a burst that must be drained whole.
    Sender sender;
    const int kHealthy = 120;
    for (int i = 0; i < kHealthy; ++i) {
        sender.Send(HealthyReply(i), endpoint);
        if (i == 10) {
            sender.Send(std::string(1500, 'x'), endpoint);            // oversized: dropped
            sender.Send(std::string("\x11\xAB") + "nope", endpoint);  // unknown type
            sender.Send(std::string("\x11\xAA\x1A\x03\x10\xC8\x01"), endpoint);  // request
            // A single byte is too short to hold the prefix.
            sender.Send(std::string(1, '\0'), endpoint);
        }
    }

    // SendSearch returns only once the window has closed the socket, as the next test relies on.
    // DecryptReplies then decodes what was stored, in arrival order.
    engine.StartReceive();
    engine.SendSearch();
    engine.DecryptReplies();

    // Only the oversized datagram counts as a dropped reply; the others are no reply at all.
    EXPECT_EQ(engine.DroppedCount(), 1u);
    EXPECT_EQ(engine.ReceivedCount(), static_cast<std::size_t>(kHealthy));
    ASSERT_EQ(engine.Records().size(), static_cast<std::size_t>(kHealthy));
    for (int i = 0; i < kHealthy; ++i) {
        EXPECT_EQ(engine.Records()[i].deviceName, "Camera " + std::to_string(i));
    }
    // Two datagrams log the unknown-type line: the one with the wrong second byte and the single
    // byte. The request body is the one that logs the wrong-format line.
    EXPECT_EQ(capture.Lines().count("Unknown msg type"), 2);
    EXPECT_EQ(capture.Lines().count("Wrong search msg format."), 1);
}

// The reply is sent only after SendSearch has returned and the socket is closed, so it must never
// be counted.
TEST(MultiSearchEngine, RepliesAfterTheWindowAreNotReceived)
{
    MultiSearch engine(Group(), kGroupPort, LoopbackOptions(300ms));
    const auto endpoint = engine.LocalEndpoints().at(0);
    engine.StartReceive();
    engine.SendSearch();
    Sender sender;
    sender.Send(HealthyReply(1), endpoint);  // the socket is closed by now
    engine.DecryptReplies();
    EXPECT_EQ(engine.ReceivedCount(), 0u);
    EXPECT_TRUE(engine.Records().empty());
}

// Describes one store-sharing scenario: which host sends each reply, and what the engine must
// keep, drop and log.
struct SharingCase
{
    const char* name;
    std::vector<const char*> senders;  // the sending address of reply i, in sending order
    std::vector<int> kept;             // the replies listed, in listing order
    // The number of replies refused or displaced, compared with DroppedCount.
    std::size_t dropped;
    const char* logged;  // the dropped-replies line, or null when none is written
};

// Gives gtest the case name to print in failure messages instead of raw bytes.
void PrintTo(const SharingCase& c, std::ostream* os)
{
    *os << c.name;
}

class StoreSharing : public ::testing::TestWithParam<SharingCase>
{
};

// Five places. Reply i names "Camera i"; a host giving way loses its newest reply.
INSTANTIATE_TEST_SUITE_P(
    MultiSearchEngine, StoreSharing,
    ::testing::Values(
        SharingCase{"OneHostAloneFillsTheStore",
                    std::vector<const char*>(12, "127.0.0.1"),
                    {0, 1, 2, 3, 4},
                    7,
                    "Multicast search: 7 replies dropped, 5 kept; held most: 127.0.0.1 (5)"},
        SharingCase{"ANewcomerTakesRoomFromTheHostHoldingMost",
                    {"127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.2"},
                    {0, 1, 2, 3, 5},
                    1,
                    "Multicast search: 1 replies dropped, 5 kept; held most: 127.0.0.1 (4), "
                    "127.0.0.2 (1)"},
        SharingCase{"TwoFloodingHostsEndNearlyEven",
                    {"127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.2",
                     "127.0.0.2", "127.0.0.2", "127.0.0.2", "127.0.0.2"},
                    {0, 1, 2, 5, 6},
                    5,
                    "Multicast search: 5 replies dropped, 5 kept; held most: 127.0.0.1 (3), "
                    "127.0.0.2 (2)"},
        SharingCase{"AHostHoldingOneMoreKeepsItsReplies",
                    {"127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.2", "127.0.0.2", "127.0.0.2"},
                    {0, 1, 2, 3, 4},
                    1,
                    "Multicast search: 1 replies dropped, 5 kept; held most: 127.0.0.1 (3), "
                    "127.0.0.2 (2)"},
        SharingCase{"ThreeHostsBelowTheBoundAllStay",
                    {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.1"},
                    {0, 1, 2, 3},
                    0,
                    nullptr}),
    [](const ::testing::TestParamInfo<SharingCase>& info) { return info.param.name; });

TEST_P(StoreSharing, RepliesAreSharedAmongSendingHosts)
{
    const SharingCase& c = GetParam();
    DebugCapture capture;
    auto options = LoopbackOptions(300ms);
    // A small store lets each case reach the bound with only a few replies.
    options.maxStoredDatagrams = 5;
    MultiSearch engine(Group(), kGroupPort, options);
    const auto endpoint = engine.LocalEndpoints().at(0);
    // One Sender is created per distinct address, on first use. Each host's replies therefore
    // leave from a single socket in sending order.
    std::map<std::string, std::unique_ptr<Sender>> senders;
    for (std::size_t i = 0; i < c.senders.size(); ++i) {
        auto& sender = senders[c.senders[i]];
        if (!sender) {
            sender = std::make_unique<Sender>(c.senders[i]);
        }
        sender->Send(HealthyReply(static_cast<int>(i)), endpoint);
    }
    engine.StartReceive();
    engine.SendSearch();
    engine.DecryptReplies();

    EXPECT_EQ(engine.DroppedCount(), c.dropped);
    EXPECT_EQ(engine.ReceivedCount(), c.kept.size());
    std::vector<std::string> names;
    for (const MulticastDeviceRecord& record : engine.Records()) {
        names.push_back(record.deviceName);
    }
    std::vector<std::string> expected;
    for (int index : c.kept) {
        expected.push_back("Camera " + std::to_string(index));
    }
    EXPECT_EQ(names, expected);
    // The summary line is written only when something was dropped. The case with a null line
    // checks that no such line appears.
    const QStringList logged = capture.Lines().filter("replies dropped");
    if (c.logged) {
        EXPECT_EQ(logged, QStringList{QString::fromLatin1(c.logged)});
    } else {
        EXPECT_TRUE(logged.isEmpty()) << logged.join("|").toStdString();
    }
}

// With no local address the engine opens no socket. Every step still runs without error, and a
// 33-byte key text is still produced.
TEST(MultiSearchEngine, NoAddressMeansNoSocketAndAnEmptySearch)
{
    MultiSearchOptions options;
    options.window = 200ms;
    options.localAddresses = [] { return std::vector<uint32_t>{}; };
    MultiSearch engine(Group(), kGroupPort, options);
    EXPECT_EQ(engine.SocketCount(), 0u);
    engine.StartReceive();
    engine.SendSearch();
    engine.DecryptReplies();
    EXPECT_TRUE(engine.Records().empty());
    EXPECT_EQ(engine.KeyText().size(), 33u);
}

// The second address is not assigned in the namespace, so bind fails. The constructor throws and
// the error names the failing call.
TEST(MultiSearchEngine, ForeignAddressFailsToBind)
{
    MultiSearchOptions options;
    options.localAddresses = [] {
        return std::vector<uint32_t>{Address("127.0.0.1"), Address("198.18.77.77")};
    };
    try {
        MultiSearch engine(Group(), kGroupPort, options);
        FAIL() << "bind to a foreign address succeeded";
    } catch (const DiscoveryError& error) {
        EXPECT_EQ(error.Operation(), "bind");
    }
}

// In the first Run the engine's bind throws. Run still returns true, logs the error line once and
// delivers only the end marker. The second Run calls localAddresses again and gets no address,
// which shows that the failure left nothing behind that spoils the next search.
TEST(MulticastDiscoveryRun, AnErrorEndsTheSearchAndTheNextOneWorks)
{
    DebugCapture capture;
    // The address callback reads this on every Run, so changing it affects only later searches.
    bool failing = true;
    MultiSearchOptions options;
    options.window = 200ms;
    options.localAddresses = [&failing] {
        return failing ? std::vector<uint32_t>{Address("198.18.77.77")} : std::vector<uint32_t>{};
    };
    MulticastDiscovery discovery(options);

    std::vector<const SearchDevRsp*> delivered;
    auto sink = [&delivered](const SearchDevRsp* rsp) { delivered.push_back(rsp); };
    ASSERT_TRUE(discovery.Run(sink));
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], nullptr);  // the end, without records
    EXPECT_TRUE(capture.Lines().filter("Wrong msg is bind").size() == 1)
        << capture.Lines().join("|").toStdString();

    failing = false;
    delivered.clear();
    ASSERT_TRUE(discovery.Run(sink));
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], nullptr);
}

// The count of dropped replies reaches the receiver before the end record; 0 after an error.
TEST(MulticastDiscoveryRun, TheDroppedCountComesBeforeTheEnd)
{
    // Seven replies meet three places: three devices are delivered and four are counted as
    // dropped.
    std::vector<std::string> replies;
    for (int i = 0; i < 7; ++i) {
        replies.push_back(HealthyReply(i));
    }
    // The responder answers the engine's real multicast request, so this covers the
    // send-and-answer path instead of datagrams queued in advance.
    kq_discovery_test::LoopbackResponder responder(replies);
    ASSERT_TRUE(responder.IsListening()) << responder.Error();
    auto options = LoopbackOptions(300ms);
    options.maxStoredDatagrams = 3;
    MulticastDiscovery discovery(options);

    std::vector<std::string> events;
    ASSERT_TRUE(discovery.Run(
        [&events](const SearchDevRsp* rsp) { events.push_back(rsp ? "device" : "end"); },
        [&events](std::size_t dropped) {
            events.push_back("dropped " + std::to_string(dropped));
        }));
    // A single search sends exactly one request that the responder recognised.
    EXPECT_EQ(responder.Requests(), 1);
    EXPECT_EQ(events, (std::vector<std::string>{"device", "device", "device", "dropped 4", "end"}));
}

// localAddresses blocks inside the first Run until it is released. The second Run therefore
// happens while the first is still in progress, and it must be refused at once without calling its
// sink.
TEST(MulticastDiscoveryRun, OneSearchAtATimePerObject)
{
    std::promise<void> inside;
    std::promise<void> release;
    auto released = release.get_future().share();
    MultiSearchOptions options;
    options.window = 100ms;
    options.localAddresses = [&inside, released] {
        inside.set_value();
        released.wait();  // hold the first search while the second is tried
        return std::vector<uint32_t>{};
    };
    MulticastDiscovery discovery(options);

    int firstEnds = 0;
    std::thread first([&] {
        discovery.Run([&firstEnds](const SearchDevRsp* rsp) { firstEnds += rsp == nullptr; });
    });
    // Waiting here guarantees that the first Run is inside the engine before the second one is
    // tried.
    inside.get_future().wait();
    int secondCalls = 0;
    EXPECT_FALSE(discovery.Run([&secondCalls](const SearchDevRsp*) { ++secondCalls; }));
    EXPECT_EQ(secondCalls, 0);
    // Releasing lets the first search finish, and it must still deliver exactly one end marker.
    release.set_value();
    first.join();
    EXPECT_EQ(firstEnds, 1);
}
