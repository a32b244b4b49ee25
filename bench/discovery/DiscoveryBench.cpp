// The multicast search at scale.
//
// Decrypt/N: the work after the window for N replies (sort the datagram, agree the key, derive,
// decrypt, parse, convert to the found-device record), next to the floor of the bare crypto calls
// for the same replies.
//
// Found/N (only inside the namespace LAN that run_found_bench.py builds): one whole search
// against N simulated devices answering in one burst, reporting found/N, next to a plain
// blocking receiver that sends the same request and only counts the datagrams it gets.

#include "DeviceReplyBuilder.h"
#include "base/crypto/AesGcm.h"
#include "base/crypto/Hkdf.h"
#include "base/crypto/KeyLabels.h"
#include "base/discovery/DiscoveryDatagram.h"
#include "base/discovery/MultiSearch.h"
#include "base/discovery/SearchDevRspConversion.h"
#include "platform/KqNetIf.h"

#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kq_discovery;

namespace {

// Discards every Qt log message so that logging during decryption or the search is neither timed
// nor printed.
void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

struct Replies
{
    std::vector<std::string> datagrams;
};

// Cached per count in a function-local map, so each of the 100, 500 and 1000 sets is built once
// and shared by both decrypt benchmarks, before their timed loops start. Every reply comes from a
// freshly generated device key pair and is encrypted for the fixed requester key, so each one
// needs its own key agreement.
const Replies& PreparedReplies(int count)
{
    static std::map<int, Replies> cache;
    Replies& replies = cache[count];
    if (replies.datagrams.empty()) {
        const auto requester = kq_discovery_test::FixedRequesterKey();
        const std::string keyText = KeyTextFor(requester.PublicKey());
        for (int i = 0; i < count; ++i) {
            const auto device = kq_crypto::X25519KeyPair::Generate();
            replies.datagrams.push_back(kq_discovery_test::ReplyDatagramBytes(
                *device,
                kq_discovery_test::EncryptPayload(keyText, *device,
                                                  kq_discovery_test::SearchResultPlaintext(
                                                      kq_discovery_test::FullDeviceInfo(i)))));
        }
    }
    return replies;
}

void BM_Decrypt_MultiSearch(benchmark::State& state)
{
    qInstallMessageHandler(Quiet);
    const Replies& replies = PreparedReplies(static_cast<int>(state.range(0)));
    ReplyDecryptor decryptor;
    // The decryptor gets the same fixed requester key that the replies were encrypted for; with
    // any other key, none of them would decrypt.
    decryptor.NewKey([] { return kq_discovery_test::FixedRequesterKey(); });
    std::size_t found = 0;
    for (auto _ : state) {
        // Reset on each pass, so the check after the loop counts only the last pass.
        found = 0;
        for (const std::string& bytes : replies.datagrams) {
            const auto datagram =
                ParseReplyDatagram(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            if (auto record = decryptor.Decrypt(datagram.publicKey, datagram.encryptedPayload)) {
                const SearchDevRsp rsp = SearchDevRspFromMulticast(*record);
                benchmark::DoNotOptimize(rsp);
                ++found;
            }
        }
    }
    // If any reply fails, the timed work is less than the full path for N replies, so the run is
    // marked as failed and not reported as a result.
    if (found != replies.datagrams.size()) {
        state.SkipWithError("a prepared reply did not decrypt");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The floor: the three crypto calls per reply with the offsets known in advance, nothing else.
void BM_Decrypt_BareCryptoFloor(benchmark::State& state)
{
    const Replies& replies = PreparedReplies(static_cast<int>(state.range(0)));
    const auto own = kq_discovery_test::FixedRequesterKey();
    struct Split
    {
        std::string key, payload;
    };
    // The datagrams are parsed here, outside the timed loop, so the floor leaves parsing out.
    std::vector<Split> split;
    for (const std::string& bytes : replies.datagrams) {
        const auto d =
            ParseReplyDatagram(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        split.push_back({d.publicKey, d.encryptedPayload});
    }
    // One output buffer, reused for every reply.
    std::vector<uint8_t> plain(1024);
    for (auto _ : state) {
        for (const Split& s : split) {
            kq_crypto::X25519Key secret{};
            // The key field's first byte is skipped, and the next 32 bytes go to the X25519
            // agreement.
            own.Agree(reinterpret_cast<const uint8_t*>(s.key.data()) + 1, 32, secret);
            uint8_t key[32];
            // HKDF-SHA256 expand with label A turns the 32-byte shared secret into the 32-byte AES
            // key.
            kq_crypto::HkdfSha256Expand(secret.data(), 32,
                                        reinterpret_cast<const uint8_t*>(kq_crypto::kKeyLabelA),
                                        kq_crypto::kKeyLabelASize, key, sizeof key);
            const auto* p = reinterpret_cast<const uint8_t*>(s.payload.data());
            const std::size_t n = s.payload.size();
            // The slices passed are 1 leading byte, then the ciphertext, then 12 bytes, then the
            // last 16 bytes as the tag. For n = 529, the ciphertext is bytes 1 to 500 (n - 29 =
            // 500), the 12 bytes start at 501 (n - 28) and the tag starts at 513 (n - 16).
            kq_crypto::AesGcmDecrypt(key, p + n - 28, nullptr, 0, p + 1, n - 29, p + n - 16,
                                     plain.data());
            benchmark::DoNotOptimize(plain.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Decrypt_MultiSearch)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decrypt_BareCryptoFloor)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

// ---- Found/N: needs the LAN of run_found_bench.py ----

const char* SimControlPath()
{
    // Set by run_found_bench.py; when it is absent both Found benchmarks skip instead of sending
    // into a LAN that is not there.
    return std::getenv("KQ_SIM_CONTROL");
}

// One command on the simulator's control channel (JSON lines over a Unix socket).
void SimCommand(const std::string& line)
{
    // One connection per command: it writes the line, reads the answer byte by byte up to the
    // first newline or EOF, and throws unless the answer contains "ok": true with exactly that
    // spacing.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zero-initialised and the copy stops at one byte short of the field, so the
    // path stays terminated; a longer path is cut off.
    std::strncpy(address.sun_path, SimControlPath(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        throw std::runtime_error("cannot reach the simulator");
    }
    const std::string request = line + "\n";
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        close(fd);
        throw std::runtime_error("cannot write to the simulator");
    }
    std::string answer;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n') {
        answer += c;
    }
    close(fd);
    if (answer.find("\"ok\": true") == std::string::npos) {
        throw std::runtime_error("simulator refused: " + answer);
    }
}

void SetActiveDevices(benchmark::State& state)
{
    // For Arg(500) this sends {"cmd": "set_active", "count": 500}.
    SimCommand("{\"cmd\": \"set_active\", \"count\": " + std::to_string(state.range(0)) + "}");
}

void BM_Found_MultiSearch(benchmark::State& state)
{
    if (SimControlPath() == nullptr) {
        state.SkipWithError("needs the namespace LAN: run bench/discovery/run_found_bench.py");
        return;
    }
    qInstallMessageHandler(Quiet);
    // Sets the number of devices before the loop, so this step is not part of the measured search.
    SetActiveDevices(state);
    std::size_t found = 0;
    double decryptMs = 0;
    for (auto _ : state) {
        // A new engine for each search. Receiving starts before the request goes out, so replies
        // in the first burst reach a receiver that is already listening.
        MultiSearch engine(boost::asio::ip::make_address_v4(kGroupAddress), kGroupPort);
        engine.StartReceive();
        engine.SendSearch();
        const auto start = std::chrono::steady_clock::now();
        engine.DecryptReplies();
        // Only the DecryptReplies step goes into decrypt_ms; the benchmark's real time covers the
        // whole search.
        decryptMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        found = engine.Records().size();
    }
    state.counters["found"] = static_cast<double>(found);
    // For example, 950 records found with N = 1000 gives 0.95.
    state.counters["found_per_N"] = static_cast<double>(found) / state.range(0);
    state.counters["decrypt_ms"] = decryptMs;
}

void BM_Found_PlainReceiver(benchmark::State& state)
{
    if (SimControlPath() == nullptr) {
        state.SkipWithError("needs the namespace LAN: run bench/discovery/run_found_bench.py");
        return;
    }
    SetActiveDevices(state);
    // The first local IPv4 address serves both as the bind address and as the interface for the
    // outgoing multicast.
    const auto addresses = kq_platform::LocalIPv4Addresses();
    if (addresses.empty()) {
        state.SkipWithError("no local address");
        return;
    }
    std::size_t received = 0;
    for (auto _ : state) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = addresses.front().address;
        // sin_port stays zero, so the kernel picks the local port that the request is sent from.
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        in_addr interfaceAddress{addresses.front().address};
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &interfaceAddress, sizeof interfaceAddress);
        // Asks for a 1 MiB receive buffer so that a burst of up to 1000 replies has room while the
        // loop reads it; Linux may cap the value at its rmem_max limit.
        const int buffer = 1 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        // A new key for each request, only so that the request carries key text; this receiver
        // never decrypts, it only counts datagrams.
        const auto key = kq_crypto::X25519KeyPair::Generate();
        const std::string request = BuildSearchRequest(KeyTextFor(key->PublicKey()));
        sockaddr_in group{};
        group.sin_family = AF_INET;
        group.sin_port = htons(kGroupPort);
        inet_pton(AF_INET, kGroupAddress, &group.sin_addr);
        sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&group),
               sizeof group);
        received = 0;
        const auto deadline = std::chrono::steady_clock::now() + kSearchWindow;
        char datagram[2048];
        for (;;) {
            // The poll timeout is worked out again from the time left on each turn, and truncation
            // to whole milliseconds ends the loop once less than 1 ms remains.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            pollfd p{fd, POLLIN, 0};
            // Any datagram that recv returns counts once; one longer than 2048 bytes is cut off
            // but still counted.
            if (poll(&p, 1, static_cast<int>(left.count())) > 0 &&
                recv(fd, datagram, sizeof datagram, 0) > 0) {
                ++received;
            }
        }
        close(fd);
    }
    state.counters["received"] = static_cast<double>(received);
    state.counters["received_per_N"] = static_cast<double>(received) / state.range(0);
}

// One search per run, timed by the wall clock, because most of a search is spent waiting on the
// socket and not using the CPU.
BENCHMARK(BM_Found_MultiSearch)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Found_PlainReceiver)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
