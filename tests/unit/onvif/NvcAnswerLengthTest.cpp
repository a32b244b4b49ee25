// A device that announces a body above the answer cap, in any spelling of the length header and
// any form of its value that the SOAP engine reads as Content-Length, or that answers in DIME,
// whose attachments announce their size: the client ends the exchange before it reserves anything
// by an announced size. A start tag longer than the client takes, and a multipart answer, end the
// exchange the same way, and so does an answer that takes the engine more CPU time than its
// budget; a device's fault text of megabytes reaches the log as one bounded line.
// Over a real connection to a peer on the loopback that sends its answer and then holds the
// connection open. Registered with an allocation cap under AddressSanitizer, so that a
// reservation of the announced size fails the run.

#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/onvif_client.h"
#include "tests/support/HostileSoapAnswers.h"
#include "tests/support/ScopedReadingBudgets.h"
#include "tests/support/WaitUntil.h"
#include "tests/unit/onvif/NvcTestSupport.h"
#include "tests/unit/onvif/OnvifSim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Every test here reads with the budgets of this tree (the sanitizer trees' engine is slower).
class TreeBudgets : public ::testing::Environment
{
public:
    void SetUp() override { nvc::SetReadingBudgets(kq_test::TreeReadingBudgets()); }
};
::testing::Environment* const kTreeBudgets = ::testing::AddGlobalTestEnvironment(new TreeBudgets);

// The engine's error for an answer longer than the client takes.
constexpr int kLengthError = 45;

// How long the peer waits for anything (a connection, a request, the client's close).
constexpr auto kPeerWait = std::chrono::seconds(30);

// Waits until `fd` is readable, the peer is stopped, or the wait is over.
bool Readable(int fd, const std::atomic<bool>& stop)
{
    const auto end = std::chrono::steady_clock::now() + kPeerWait;
    while (!stop && std::chrono::steady_clock::now() < end) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 100) > 0) {
            return true;
        }
    }
    return false;
}

// Answers every connection on 127.0.0.1 with the same bytes, once the request has come whole,
// and sends nothing more: the connection stays open until the client closes it. Whatever the
// answer announces beyond its bytes never comes.
class HoldingPeer
{
public:
    explicit HoldingPeer(std::string answer) : m_answer(std::move(answer))
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_socket, 4) != 0 ||
            getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~HoldingPeer()
    {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_socket >= 0) {
            close(m_socket);
        }
    }
    HoldingPeer(const HoldingPeer&) = delete;
    HoldingPeer& operator=(const HoldingPeer&) = delete;

    uint16_t Port() const { return m_port; }
    int Connections() const { return m_connections; }
    // Connections the client closed (or reset) after the answer.
    int Closed() const { return m_closed; }

private:
    void Serve()
    {
        while (Readable(m_socket, m_stop)) {
            const int client = accept(m_socket, nullptr, nullptr);
            if (client < 0) {
                continue;
            }
            ++m_connections;
            if (ReadRequest(client)) {
                send(client, m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
                // Whatever the client sends after the answer is read away until it closes.
                char drain[256];
                while (Readable(client, m_stop)) {
                    if (recv(client, drain, sizeof drain, 0) <= 0) {
                        ++m_closed;
                        break;
                    }
                }
            }
            close(client);
        }
    }

    // Reads the head and the body its Content-Length announces.
    bool ReadRequest(int client)
    {
        std::string request;
        char block[4096];
        size_t end = std::string::npos;
        size_t whole = std::string::npos;
        while (whole == std::string::npos || request.size() < whole) {
            if (!Readable(client, m_stop)) {
                return false;
            }
            const ssize_t got = recv(client, block, sizeof block, 0);
            if (got <= 0) {
                return false;
            }
            request.append(block, size_t(got));
            if (end == std::string::npos && (end = request.find("\r\n\r\n")) != std::string::npos) {
                const size_t field = request.find("Content-Length: ");
                const size_t body = field < end ? std::stoul(request.substr(field + 16)) : 0;
                whole = end + 4 + body;
            }
        }
        return true;
    }

    std::string m_answer;
    int m_socket = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_closed{0};
};

enum Outcome {
    kRefused,  // the length error after one exchange
    kLadder,   // the device's refusal, read as one: the ladder goes on
    kTaken,    // the answer is read and the handle opens
};

// The handle's parameters for a peer on loopback.
nvc_dev_param ParamFor(const HoldingPeer& peer)
{
    nvc_dev_param param;
    std::snprintf(param.host, sizeof(param.host), "127.0.0.1");
    param.http_port = peer.Port();
    std::snprintf(param.user, sizeof(param.user), "admin");
    std::snprintf(param.password, sizeof(param.password), "Secret-42");
    return param;
}

struct Case
{
    const char* name;
    std::string answer;
    Outcome outcome;
};

// Opens a handle on a peer that gives the case's answer to every connection.
void Check(const Case& c)
{
    SCOPED_TRACE(c.name);
    HoldingPeer peer(c.answer);
    ASSERT_NE(peer.Port(), 0);
    nvc_dev_param param = ParamFor(peer);
    param.timeout = 2;  // a client that waits for the announced bytes fails the case sooner
    int error = 0;
    const bool opened = kq_test::Open(param, &error) != nullptr;
    EXPECT_EQ(opened, c.outcome == kTaken);
    if (c.outcome == kRefused) {
        EXPECT_EQ(error, kLengthError);
        EXPECT_EQ(peer.Connections(), 1);
        EXPECT_TRUE(kq_test::WaitUntil([&] { return peer.Closed() == 1; }));
    } else if (c.outcome == kLadder) {
        EXPECT_EQ(error, 401);
        EXPECT_GT(peer.Connections(), 1);
    }
}

std::string Refusal(const std::string& lengthField)
{
    return "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n" + lengthField +
           "\r\nContent-Type: text/html\r\n\r\n";
}

TEST(NvcAnswerLength, EverySpellingTheEngineReadsAsTheLengthIsHeldToTheCap)
{
    const Case cases[] = {
        {"exact spelling", Refusal("Content-Length: 3000000000"), kRefused},
        {"lower case", Refusal("content-length: 3000000000"), kRefused},
        {"blank for the dash", Refusal("Content Length: 3000000000"), kRefused},
        {"underscore for the dash", Refusal("Content_Length: 3000000000"), kRefused},
        {"letter for the dash", Refusal("ContentXLength: 3000000000"), kRefused},
        {"capitals and underscore", Refusal("CONTENT_LENGTH: 4444444440"), kRefused},
        // The engine's comparison ends at a quote in the key.
        {"quote after the name", Refusal("Content-Length\"x: 3000000000"), kRefused},
        // The engine takes the quotes off a value and reads the number after any white space.
        {"quoted, vertical tab first", Refusal("Content-Length: \"\v3000000000\""), kRefused},
        {"quoted, form feed first", Refusal("Content-Length: \"\f3000000000\""), kRefused},
        // The fuzzer's minimised answer: bare line ends, the head cut off after the length.
        {"minimised fuzz input", "HTTP/1.1 401 U\nContent Length:4444444440\nTP/", kRefused},
        // A field the engine does not take as the length is left to it: the refusal is read as
        // one, and the call goes on up the ladder.
        {"longer name", Refusal("X-Content-Length: 3000000000\r\nContent-Length: 0"), kLadder},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

// One DIME record: its head (version 1 with `flags`, the type format, no options, no id, the
// type's length and the announced data length), then the type and the data, each padded to four
// bytes.
std::string DimeRecord(unsigned char flags, unsigned char typeFormat, const std::string& type,
                       const std::string& data, uint32_t announced)
{
    const auto padded = [](std::string text) {
        text.append((4 - text.size() % 4) % 4, '\0');
        return text;
    };
    std::string head = {char(0x08 | flags),     char(typeFormat), 0, 0, 0, 0,
                        char(type.size() >> 8), char(type.size())};
    for (int shift = 24; shift >= 0; shift -= 8) {
        head += char(announced >> shift);
    }
    return head + padded(type) + padded(data);
}

// A valid capabilities answer whose Envelope start tag also carries `attributes`.
std::string CapabilitiesEnvelope(const std::string& attributes = "")
{
    return "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
           "xmlns:tt=\"http://www.onvif.org/ver10/schema\"" +
           attributes +
           "><env:Body><tds:GetCapabilitiesResponse><tds:Capabilities><tt:Device>"
           "<tt:XAddr>http://127.0.0.1/onvif/device_service</tt:XAddr></tt:Device>"
           "</tds:Capabilities></tds:GetCapabilitiesResponse></env:Body></env:Envelope>";
}

// A valid capabilities answer as the first record, then the head of an attachment that announces
// nearly 4 GiB.
std::string DimeRecords()
{
    const std::string envelope = CapabilitiesEnvelope();
    constexpr unsigned char kBegin = 0x04, kEnd = 0x02, kMediaType = 0x10, kUriType = 0x20;
    return DimeRecord(kBegin, kUriType, "http://www.w3.org/2003/05/soap-envelope", envelope,
                      uint32_t(envelope.size())) +
           DimeRecord(kEnd, kMediaType, "application/octet-stream", "", 0xFFFFFFF0u);
}

std::string Answer(const std::string& contentType, const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(NvcAnswerLength, ADimeAnswerIsRefusedBeforeItsAttachmentIsReserved)
{
    const Case cases[] = {
        {"DIME by its content type", Answer("application/dime", DimeRecords()), kRefused},
        // The head names MIME; the engine reads DIME from the type of the root part.
        {"DIME as the root part of MIME",
         Answer("multipart/related; boundary=\"part\"",
                "--part\r\nContent-Type: application/dime\r\n\r\n" + DimeRecords()),
         kRefused},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

}  // namespace

namespace {

const char kSoapType[] = "application/soap+xml; charset=utf-8";

// `count` attributes (or namespace declarations) of about ten bytes each.
std::string Storm(int count, const char* prefix, const char* value)
{
    std::string attributes;
    for (int i = 0; i < count; ++i) {
        attributes += std::string(" ") + prefix + std::to_string(i) + "=\"" + value + "\"";
    }
    return attributes;
}

// The body in chunks of 4000 bytes, each chunk line with an extension holding a quote and a ">",
// which the engine skips.
std::string Chunked(const std::string& body)
{
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(kSoapType) +
                         "\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (size_t at = 0; at < body.size(); at += 4000) {
        const std::string piece = body.substr(at, 4000);
        char size[16];
        std::snprintf(size, sizeof size, "%zx", piece.size());
        answer += std::string(size) + ";x=\">\"\r\n" + piece + "\r\n";
    }
    return answer + "0\r\n\r\n";
}

TEST(NvcAnswerLength, AStartTagLongerThanTheLimitIsRefusedBeforeTheEngineReadsIt)
{
    const std::string storm = Storm(20000, "a", "");
    const Case cases[] = {
        {"20,000 attributes on the Envelope", Answer(kSoapType, CapabilitiesEnvelope(storm)),
         kRefused},
        {"20,000 namespace declarations",
         Answer(kSoapType, CapabilitiesEnvelope(Storm(20000, "xmlns:p", "urn:p"))), kRefused},
        // The scan reads the body as the engine does, without the chunk lines.
        {"the attributes in chunks", Chunked(CapabilitiesEnvelope(storm)), kRefused},
        {"a > in a quoted value, the tag under the limit",
         Answer(kSoapType,
                CapabilitiesEnvelope(" b=\"x>y\" c=\"" + std::string(60000, 'v') + "\"")),
         kTaken},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

// Answers whose every start tag is far under 64 KiB but whose attributes, attribute names or
// elements with an id add up past what the client takes in one answer (the engine's work on
// them grows faster than their size). Each is refused as a long tag is; under the bounds an
// answer is still read.
TEST(NvcAnswerLength, AnAnswerWhoseShortTagsAddUpPastItsBoundsIsRefused)
{
    using kq_test::AttributeTags;
    const auto CapabilitiesWithHeader = [](const std::string& header) {
        return Answer(kSoapType, kq_test::CapabilitiesWithHeader(header));
    };
    const Case cases[] = {
        {"names distinct over 40 tags of 5,000",
         CapabilitiesWithHeader(AttributeTags(40, 40 * 5000, false)), kRefused},
        {"one set of 5,000 names in 40 tags",
         CapabilitiesWithHeader(AttributeTags(40, 40 * 5000, true)), kRefused},
        {"one set of 400 names in 100 tags",
         CapabilitiesWithHeader(AttributeTags(100, 100 * 400, true)), kRefused},
        {"3 tags of 20,590 distinct names, then 10,922 small elements",
         CapabilitiesWithHeader(AttributeTags(3, 20590, false) + kq_test::SmallElements(10922)),
         kRefused},
        {"4,000 elements with an id", CapabilitiesWithHeader(kq_test::IdElements(4000)), kRefused},
        // Each past one bound alone: 604 names and 195,138 walks; 454 names and 90,911,493 walks.
        {"600 distinct names in 20 tags of 30",
         CapabilitiesWithHeader(AttributeTags(20, 20 * 30, false)), kRefused},
        {"450 distinct names, then 200,000 small elements",
         CapabilitiesWithHeader(AttributeTags(15, 450, false) + kq_test::SmallElements(200000)),
         kRefused},
        {"the attributes in chunks",
         Chunked(kq_test::CapabilitiesWithHeader(AttributeTags(100, 100 * 400, true))), kRefused},
        // Under the bounds.
        {"one set of 400 names in 80 tags",
         CapabilitiesWithHeader(AttributeTags(80, 80 * 400, true)), kTaken},
        {"1,000 elements with an id", CapabilitiesWithHeader(kq_test::IdElements(1000)), kTaken},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

// Items of a list that refer to another: the engine would walk every reference it has not
// resolved for each item it adds, 16,000 x 64,000 here. Read as plain attributes, the answer
// costs what its bytes do, in every form a reference takes.
TEST(NvcAnswerLength, ReferencesBetweenListItemsCostNoMoreThanTheirBytes)
{
    using kq_test::CapabilitiesWithReferences;
    using kq_test::Reference;
    const Case cases[] = {
        {"SOAP 1.2 ref",
         Answer(kSoapType, CapabilitiesWithReferences(16000, 64000, Reference::Ref)), kTaken},
        {"ref of the encoding namespace",
         Answer(kSoapType, CapabilitiesWithReferences(16000, 64000, Reference::EncodingRef)),
         kTaken},
        {"SOAP 1.1 href",
         Answer("text/xml; charset=utf-8",
                CapabilitiesWithReferences(16000, 64000, Reference::Href)),
         kTaken},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

std::string Repeated(const std::string& text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += text;
    }
    return out;
}

// The engine matches each element of a fault's Detail, and each Body element after the answer
// of a SOAP 1.1 envelope, against every element name it knows. A few are read; more are refused
// after that one answer, also a refusal the ladder would otherwise repeat.
TEST(NvcAnswerLength, AFaultsDetailAndABodyAfterTheAnswerAreHeldToAFewElements)
{
    using kq_test::SmallElements;
    const auto fault = [](const std::string& detail) {
        return Answer(kSoapType, kq_test::FaultWithDetail("NotAuthorized", detail))
            .replace(9, 6, "400 No");
    };
    const auto soap11 = [](const std::string& after) {
        return Answer("text/xml; charset=utf-8", kq_test::Soap11CapabilitiesFollowedBy(after));
    };
    const Case cases[] = {
        {"400,000 elements in a fault's Detail", fault(SmallElements(400000)), kRefused},
        {"17 elements in a fault's Detail", fault(SmallElements(17)), kRefused},
        {"300,000 Body elements after the answer", soap11(SmallElements(300000)), kRefused},
        {"17 Body elements after the answer", soap11(SmallElements(17)), kRefused},
        // Under the bounds.
        {"16 elements in a fault's Detail, each holding two",
         fault(Repeated("<z:e><z:a/><z:a/></z:e>", 16)), kLadder},
        {"16 Body elements after the answer", soap11(SmallElements(16)), kTaken},
        // Only a fault has a Detail.
        {"an element named Detail outside a fault, 20 elements after it",
         Answer(kSoapType, kq_test::CapabilitiesWithHeader("<z:Detail/>" + SmallElements(20))),
         kTaken},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

// The engine walks the namespace declarations in scope for each element it matches or skips: a
// fault whose nested Subcodes declare three prefixes each (3,000 in scope at the innermost) and
// a capabilities answer whose five elements around the device's declare 500 each, both around
// 100,000 elements the engine skips, are refused after that one answer. Declaring nothing, the
// same answers are read. A budget of a minute leaves the refusals to the declarations bound
// alone.
TEST(NvcAnswerLength, NamespaceDeclarationsInScopeAreHeldToABound)
{
    nvc::ReadingBudgets budgets;
    budgets.answer = std::chrono::seconds(60);
    kq_test::ScopedReadingBudgets scoped(budgets);
    const auto fault = [](size_t declarations) {
        return Answer(kSoapType, kq_test::FaultWithNestedSubcodes(1000, declarations, 100000))
            .replace(9, 6, "400 No");
    };
    const auto capabilities = [](size_t declarations) {
        return Answer(kSoapType, kq_test::CapabilitiesWithDeclaredAncestors(declarations, 100000));
    };
    const Case cases[] = {
        {"nested Subcodes declaring 3 prefixes each", fault(3), kRefused},
        {"the same Subcodes declaring none", fault(0), kLadder},
        {"5 elements around the device's declaring 500 prefixes each", capabilities(500), kRefused},
        {"the same elements declaring none", capabilities(0), kTaken},
        // 4 + 5 x 50 in scope at the elements skipped, under the bound.
        {"the same elements declaring 50 prefixes each", capabilities(50), kTaken},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

// An answer under every count still ends at its CPU budget, after that one answer: here the
// one above with 254 declarations in scope at each of 100,000 elements the engine skips.
TEST(NvcAnswerLength, AnAnswerThatNoCountRefusesEndsAtItsBudget)
{
    const std::string answer =
        Answer(kSoapType, kq_test::CapabilitiesWithDeclaredAncestors(50, 100000));
    const struct
    {
        std::chrono::microseconds budget;
        Outcome outcome;
    } cases[] = {{std::chrono::microseconds(1000), kRefused}, {std::chrono::seconds(60), kTaken}};
    for (const auto& c : cases) {
        nvc::ReadingBudgets budgets;
        budgets.answer = c.budget;
        kq_test::ScopedReadingBudgets scoped(budgets);
        Check({"a low budget, then a high one", answer, c.outcome});
    }
}

// The simulated device's largest answers stay far under every bound: the profiles of a device
// with as many channels as the client keeps (63 profiles: 67,667 bytes, 510 attributes of 12
// names, no id, 46,108 name walks), and the capabilities the opening reads.
TEST(NvcAnswerLength, TheSimulatedDevicesLargestAnswersAreRead)
{
    kq_test::OnvifSim sim;
    ASSERT_TRUE(sim.Start()) << sim.Error();
    std::vector<int> channels(63);
    std::iota(channels.begin(), channels.end(), 1);
    ASSERT_TRUE(sim.SetChannels(63, channels));
    kq_test::Handle dev = kq_test::Open(sim.Param());
    ASSERT_TRUE(dev);
    EXPECT_EQ(NVC_Get_profiles(dev.get()), 0);
    EXPECT_EQ(dev->profile_count, 63);
    EXPECT_EQ(sim.CountOf("GetProfiles"), 1u);
}

// `text` in gzip form.
std::string Gzipped(const std::string& text)
{
    z_stream stream = {};
    constexpr int kGzipWindow = 15 + 16;
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipWindow, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        return "";
    }
    std::string out(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return done ? out : "";
}

// One receive can bring the engine many blocks: a compressed answer of a few kilobytes inflates
// to megabytes. Each block the engine is handed is held to the exchange's time and to the
// answer's CPU budget, so an answer that came whole in time but takes the engine longer than
// either to read fails the call; with time and budget enough the same answer is read.
TEST(NvcAnswerLength, ACompressedAnswerIsReadNoFurtherThanTheExchangeTimeOrTheBudget)
{
    // Nearly 8 MB of small elements under every bound: half a second of the engine's work.
    const std::string gzipped =
        Gzipped(kq_test::CapabilitiesWithHeader(kq_test::SmallElements(1300000)));
    ASSERT_FALSE(gzipped.empty());
    ASSERT_LT(gzipped.size(), 64u * 1024u);
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(kSoapType) +
        "\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(gzipped.size()) +
        "\r\n\r\n" + gzipped;
    using std::chrono::seconds;
    const struct
    {
        int exchangeMs;
        std::chrono::microseconds budget;
        bool opened;
    } cases[] = {{100, seconds(60), false},
                 {60000, seconds(60), true},
                 {60000, std::chrono::microseconds(1000), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exchangeMs);
        SCOPED_TRACE(c.budget.count());
        nvc::ReadingBudgets budgets;
        budgets.answer = c.budget;
        kq_test::ScopedReadingBudgets scoped(budgets);
        HoldingPeer peer(answer);
        ASSERT_NE(peer.Port(), 0);
        nvc_dev_param param = ParamFor(peer);
        param.transfer_timeout_ms = c.exchangeMs;
        int error = 0;
        EXPECT_EQ(kq_test::Open(param, &error) != nullptr, c.opened) << error;
        if (c.exchangeMs == 60000 && !c.opened) {
            EXPECT_EQ(error, kLengthError);
            EXPECT_EQ(peer.Connections(), 1);
        }
    }
}

// `count` empty parts of a multipart body, in a 401.
std::string EmptyParts(int count)
{
    std::string body;
    for (int i = 0; i < count; ++i) {
        body += "--b\r\n\r\n\r\n";
    }
    return "HTTP/1.1 401 Unauthorized\r\nContent-Type: multipart/related; boundary=\"b\"\r\n"
           "Content-Length: " +
           std::to_string(body.size() + 7) + "\r\n\r\n" + body + "--b--\r\n";
}

TEST(NvcAnswerLength, AMultipartAnswerIsRefusedAtItsHead)
{
    const Case cases[] = {
        {"a 401 of 50,000 empty parts", EmptyParts(50000), kRefused},
        {"a capabilities answer as the root part",
         Answer("multipart/related; boundary=\"part\"; type=\"application/soap+xml\"",
                "--part\r\nContent-Type: application/soap+xml\r\n\r\n" + CapabilitiesEnvelope() +
                    "\r\n--part--\r\n"),
         kRefused},
    };
    for (const Case& c : cases) {
        Check(c);
    }
}

// What the library writes to standard output while a handle is opened on a peer that gives
// `answer` to every connection.
std::string OutputOfOpen(const std::string& answer)
{
    HoldingPeer peer(answer);
    EXPECT_NE(peer.Port(), 0);
    nvc_dev_param param = ParamFor(peer);
    param.timeout = 2;

    std::fflush(stdout);
    FILE* file = std::tmpfile();
    const int saved = dup(STDOUT_FILENO);
    if (file == nullptr || saved < 0 || dup2(fileno(file), STDOUT_FILENO) < 0) {
        ADD_FAILURE() << "standard output cannot be captured";
        return "";
    }
    int error = 0;
    EXPECT_FALSE(kq_test::Open(param, &error));
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::rewind(file);
    std::string output;
    char block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        output.append(block, got);
    }
    std::fclose(file);
    return output;
}

// The ladder's device-time query reports its own failure: each report is one bounded line.
TEST(NvcAnswerLength, EveryLogLineOfAFaultTextOfMegabytesIsBounded)
{
    // Terminal escapes, a bell, a carriage return, DEL and an 8-bit control sequence.
    std::string text;
    while (text.size() < 4 * 1000 * 1000) {
        text += "\x1b[2J\x1b]0;owned\x07 no\r\x7f\xc2\x9b ";
    }
    const std::string fault =
        "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body>"
        "<env:Fault><env:Code><env:Value>env:Receiver</env:Value></env:Code><env:Reason>"
        "<env:Text xml:lang=\"en\">" +
        text + "</env:Text></env:Reason></env:Fault></env:Body></env:Envelope>";
    const struct
    {
        const char* name;
        std::string answer;
    } cases[] = {
        {"the body of an HTTP refusal", Answer("text/html", text).replace(9, 6, "401 No")},
        {"the reason of a SOAP fault", Answer(kSoapType, fault).replace(9, 6, "500 No")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = OutputOfOpen(c.answer);
        size_t failureLines = 0;
        size_t start = 0;
        while (start < output.size()) {
            const size_t end = std::min(output.find('\n', start), output.size());
            const std::string line = output.substr(start, end - start);
            if (line.find("soap error:") != std::string::npos) {
                ++failureLines;
                EXPECT_LE(line.size(), 1024u);
                EXPECT_NE(line.find("\\x1B[2J"), std::string::npos) << "the text's start is kept";
            }
            start = end + 1;
        }
        EXPECT_GE(failureLines, 1u);
        const auto raw = std::find_if(output.begin(), output.end(), [](unsigned char c) {
            return c != '\n' && (c < 0x20 || c >= 0x7f);
        });
        EXPECT_EQ(raw, output.end()) << "a raw byte " << int(static_cast<unsigned char>(*raw));
    }
}

}  // namespace
