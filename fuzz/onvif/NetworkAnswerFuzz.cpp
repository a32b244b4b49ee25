// What a device answers to the DNS, host-name and default-gateway queries, through the client's
// real path from the scripted transport. The first byte picks the query (modulo 3); the rest is
// the answer script (ScriptedHandle.h).

#include "ScriptedHandle.h"
#include "onvif/onvif_client/onvif_client.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_onvif::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    nvc_dev_handle dev;
    fuzz_onvif::PrepareHandle(dev, data + 1, size - 1);
    char out[64] = {};
    int result = -1;
    switch (data[0] % 3) {
    case 0: result = NVC_Get_DNS(&dev, out); break;
    case 1: result = NVC_Get_HostName(&dev, out); break;
    case 2: result = NVC_Get_NetworkDefaultGateway(&dev, out); break;
    }
    // What the query wrote is a text within the field.
    if (result == 0 && out[sizeof out - 1] != '\0') {
        __builtin_trap();
    }
    return 0;
}
