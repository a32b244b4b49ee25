// kq_multisearch_cli [--window-ms N] [--address A.B.C.D]...
// Runs one multicast search and prints every found device as one JSON object per line (keys as
// in the found-device record, texts byte for byte with bytes >= 0x7F as \u00XX), then the line
// {"end":true,"found":N}. Debug lines go to the standard error. Exit code 0 unless the
// arguments are wrong.

#include "base/discovery/MulticastDiscovery.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>

namespace {

template <std::size_t N>
std::string Quoted(const char (&field)[N])
{
    std::string out = "\"";
    for (std::size_t i = 0; i < N && field[i] != 0; ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Each helper appends "key":value followed by a comma. The keys come out in the fixed order below,
// and the last comma is replaced at the end.
std::string RecordJson(const SearchDevRsp& r)
{
    std::string s = "{";
    const auto text = [&s](const char* key, const std::string& quoted) {
        s += std::string("\"") + key + "\":" + quoted + ",";
    };
    const auto number = [&s](const char* key, long long value) {
        s += std::string("\"") + key + "\":" + std::to_string(value) + ",";
    };
    text("ip", Quoted(r.szIp));
    text("host name", Quoted(r.szHostName));
    text("netmask", Quoted(r.szNetmask));
    text("gateway", Quoted(r.szGateway));
    text("dns1", Quoted(r.szDns1));
    text("dns2", Quoted(r.szDns2));
    number("media port", r.nMediaPort);
    number("web port", r.nWebPort);
    number("network mode", r.nNetworkMode);
    text("device type", Quoted(r.szDeviceType));
    // Printed with the field's own type instead of through number, which would convert the value
    // to long long.
    s += "\"device type ull\":" + std::to_string(r.ullDeviceType) + ",";
    text("device version", Quoted(r.szDeviceVersion));
    number("device id", r.nDeviceId);
    text("device name", Quoted(r.szDeviceName));
    text("mac addr", Quoted(r.szMacAddr));
    number("channel number", r.nChannelNumber);
    number("version", r.byVersion);
    number("net interface", r.byNetInterface);
    text("p2p id", Quoted(r.szP2pId));
    text("manufacture", Quoted(r.szManufacture));
    number("rtsp port", r.wRtspPort);
    number("second channels", r.chSecondChannels);
    number("year", r.wYear);
    number("month", r.byMonth);
    number("day", r.byDay);
    number("is first login", r.byIsFirstLogin);
    number("input pin count", r.byInputPinCount);
    number("output pin count", r.byOutputPinCount);
    number("support two way talk", r.bySupportTwoWayTalk);
    // At least one field is always written, so the last character is a comma and can be turned
    // into the closing brace.
    s.back() = '}';
    return s;
}

// Returns 2 so each argument error can return straight out of main as the exit code.
int Usage()
{
    std::fprintf(stderr, "usage: kq_multisearch_cli [--window-ms N] [--address A.B.C.D]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    kq_discovery::MultiSearchOptions options;
    std::vector<uint32_t> addresses;
    bool addressesGiven = false;
    // An option whose value is missing falls through to the else branch, as does any unknown
    // argument, and ends in usage.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--window-ms" && i + 1 < argc) {
            char* end = nullptr;
            const long ms = std::strtol(argv[++i], &end, 10);
            // The end check rejects trailing text. An empty value parses to 0 and fails the lower
            // bound, so only 1 to 600000 ms is accepted.
            if (*end != 0 || ms <= 0 || ms > 600000) {
                return Usage();
            }
            options.window = std::chrono::milliseconds(ms);
        } else if (arg == "--address" && i + 1 < argc) {
            in_addr parsed{};
            // Only a dotted IPv4 address parses (result 1); s_addr keeps it in network byte order.
            if (inet_pton(AF_INET, argv[++i], &parsed) != 1) {
                return Usage();
            }
            addresses.push_back(parsed.s_addr);
            addressesGiven = true;
        } else {
            return Usage();
        }
    }
    // Without any --address the options keep their own source of local addresses.
    if (addressesGiven) {
        // The lambda holds its own copy of the list.
        options.localAddresses = [addresses] { return addresses; };
    }

    std::size_t found = 0;
    kq_discovery::MulticastDiscovery discovery(options);
    // A null record marks the end and prints the count. Each line is flushed at once so a reader
    // on a pipe sees devices as they are found.
    discovery.Run([&found](const SearchDevRsp* rsp) {
        if (rsp == nullptr) {
            std::printf("{\"end\":true,\"found\":%zu}\n", found);
        } else {
            ++found;
            std::printf("%s\n", RecordJson(*rsp).c_str());
        }
        std::fflush(stdout);
    });
    // Exits 0 whether or not any device was found.
    return 0;
}
