// Runs one WS-Discovery probe from a local address with a store of answers as small as the test
// asks, and prints every delivered record as a JSON line, then what the store kept and dropped.
// For the namespace tests of a flooded probe.
//
//   kq_wsdd_probe_tool LOCAL_ADDRESS SOCKET_TIMEOUT WINDOW MAX_KEPT

#include "onvif/wsdd/nvc_discovery.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int OnRecord(const kq_onvifs::discovery_record* record, void* user)
{
    auto* lines = static_cast<std::vector<std::string>*>(user);
    char line[256];
    std::snprintf(line, sizeof(line), "{\"ip\": \"%.63s\", \"port\": %d, \"mac\": \"%.35s\"}",
                  record->host, record->port, record->mac);
    lines->emplace_back(line);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5 || std::strlen(argv[1]) >= sizeof(kq_onvifs::nvc_probe_param::local_address)) {
        std::fprintf(stderr, "usage: %s LOCAL_ADDRESS SOCKET_TIMEOUT WINDOW MAX_KEPT\n", argv[0]);
        return 2;
    }
    kq_onvifs::nvc_probe_param param{};
    std::strncpy(param.local_address, argv[1], sizeof(param.local_address) - 1);
    param.socket_timeout = static_cast<uint8_t>(std::atoi(argv[2]));
    param.window = static_cast<uint8_t>(std::atoi(argv[3]));
    param.callback = &OnRecord;
    kq_onvifs::probe_limits limits;
    limits.max_kept_datagrams = std::strtoul(argv[4], nullptr, 10);

    std::vector<char> work(kq_onvifs::kProbeWorkAreaSize, 0);
    std::vector<std::string> lines;
    kq_onvifs::probe_counts counts;
    const int result =
        kq_onvifs::NVC_discovery_limited(work.data(), &param, &lines, limits, &counts);
    for (const std::string& line : lines) {
        std::printf("%s\n", line.c_str());
    }
    std::printf("{\"end\": true, \"result\": %d, \"received\": %zu, \"kept\": %zu, "
                "\"dropped\": %zu, \"evicted\": %zu, \"refused\": %zu}\n",
                result, counts.received, counts.kept, counts.dropped, counts.evicted,
                counts.refused);
    return 0;
}
