#pragma once

// The handle the answer targets run their operations on: a device at a documentation address
// whose every connection, SOAP exchange or transfer, reads the next answer of the input's script
// (onvif/onvif_client/nvc_scripted_transport.h). One transport serves every run, started over
// with each run's script.

#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/nvc_scripted_transport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace fuzz_onvif {

inline std::shared_ptr<nvc::ScriptedTransport>& Transport()
{
    static auto transport = std::make_shared<nvc::ScriptedTransport>(std::vector<std::string>());
    return transport;
}

// Fills `dev` as the connection thread has it once the capabilities and the first profile are
// read, and gives it the script in `data`.
inline void PrepareHandle(nvc_dev_handle& dev, const uint8_t* data, size_t size)
{
    std::snprintf(dev.host, sizeof(dev.host), "192.0.2.10");
    dev.port = 80;
    std::snprintf(dev.user, sizeof(dev.user), "admin");
    std::snprintf(dev.password, sizeof(dev.password), "admin-password");
    dev.timeout = 2;
    dev.capa = std::make_unique<nvc_capa>();
    dev.verify = std::make_shared<hl::app_verify_arg>();
    const char base[] = "http://192.0.2.10/onvif/";
    std::snprintf(dev.capa->device.address, nvc_address_size, "%sdevice_service", base);
    std::snprintf(dev.capa->media.address, nvc_address_size, "%smedia_service", base);
    std::snprintf(dev.capa->events.address, nvc_address_size, "%sevent_service", base);
    std::snprintf(dev.subscription_address, sizeof(dev.subscription_address), "%ssubscription/1",
                  base);
    dev.profile_tn.reset(new nvc_profile[1]());
    dev.profile_count = 1;
    dev.profile_count2 = 1;
    std::snprintf(dev.profile_tn[0].media_token, 64, "Profile_1");
    Transport()->Restart(nvc::SplitAnswerScript(reinterpret_cast<const char*>(data), size));
    dev.transport = Transport();
}

// The client's log lines would drown the fuzzer's own.
inline void QuietLog()
{
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        return;
    }
}

}  // namespace fuzz_onvif
