// GetDeviceInformation round trips against the simulated device, HTTP digest and no
// authentication: ours (a fresh context per call, the authentication ladder, the log and copy
// conventions) next to a plain gSOAP client context doing the same exchanges by hand (digest
// plugin, save the credentials after the 401, call again). Each is reported as the median time
// per call over several repetitions.

#include "bench/support/BenchNetns.h"
#include "httpda.h"
#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/onvif_client.h"
#include "soapH.h"
#include "tests/support/DeviceSimulator.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "bench-Pw1";

struct Device
{
    kq_test::DeviceSimulator simulator;
    int port = 0;
};

// One simulated device per authentication mode, started once.
Device* StartDevice(const char* auth)
{
    auto* device = new Device;
    Json::Value config;
    config["protocols"].append("onvif");
    Json::Value entry;
    entry["id"] = "cam";
    entry["address"] = "127.0.0.1";
    config["devices"].append(entry);
    Json::Value settings;
    settings["auth"] = auth;
    settings["user"] = kUser;
    settings["password"] = kPassword;
    config["onvif"]["devices"]["cam"] = settings;
    if (!device->simulator.Start(config)) {
        std::fprintf(stderr, "device simulator: %s\n", device->simulator.Error().c_str());
        std::exit(1);
    }
    device->port = device->simulator.Command("onvif_ports")["ports"]["cam"]["http"].asInt();
    return device;
}

Device& DeviceFor(int digest)
{
    static Device* plain = StartDevice("none");
    static Device* withDigest = StartDevice("digest");
    return digest != 0 ? *withDigest : *plain;
}

void BM_Ours(benchmark::State& state)
{
    Device& device = DeviceFor(int(state.range(0)));
    nvc_dev_param param;
    std::snprintf(param.host, sizeof(param.host), "127.0.0.1");
    param.http_port = uint16_t(device.port);
    std::snprintf(param.user, sizeof(param.user), "%s", kUser);
    std::snprintf(param.password, sizeof(param.password), "%s", kPassword);
    int error = 0;
    nvc_dev_handle* dev = nvc_dev_open(&param, &error);
    if (dev == nullptr || NVC_Get_profiles(dev) != 0) {
        state.SkipWithError("cannot open the device");
        nvc_dev_close(dev);
        return;
    }
    for (auto _ : state) {
        nvc_device_info info = {};
        if (NVC_Get_DeviceInfo(dev, &info) != 0) {
            state.SkipWithError("GetDeviceInformation failed");
            break;
        }
        benchmark::DoNotOptimize(info);
    }
    nvc_dev_close(dev);
}

void BM_PlainGsoap(benchmark::State& state)
{
    Device& device = DeviceFor(int(state.range(0)));
    const std::string url =
        "http://127.0.0.1:" + std::to_string(device.port) + "/onvif/device_service";
    for (auto _ : state) {
        struct soap* soap = soap_new();
        soap_register_plugin(soap, http_da);
        _tds__GetDeviceInformation request;
        _tds__GetDeviceInformationResponse response;
        int result =
            soap_call___tds__GetDeviceInformation(soap, url.c_str(), nullptr, &request, response);
        if (result == 401) {
            http_da_info info;
            http_da_save(soap, &info, soap->authrealm, kUser, kPassword);
            result = soap_call___tds__GetDeviceInformation(soap, url.c_str(), nullptr, &request,
                                                           response);
            http_da_release(soap, &info);
        }
        if (result != SOAP_OK) {
            state.SkipWithError("GetDeviceInformation failed");
        }
        benchmark::DoNotOptimize(response.Manufacturer.data());
        soap_destroy(soap);
        soap_end(soap);
        soap_free(soap);
        if (result != SOAP_OK) {
            break;
        }
    }
}

// Argument: 1 HTTP digest (two exchanges per call), 0 no authentication (one exchange).
BENCHMARK(BM_Ours)->Arg(1)->Arg(0)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(
    benchmark::kMicrosecond);
BENCHMARK(BM_PlainGsoap)
    ->Arg(1)
    ->Arg(0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // Loopback of a namespace of our own.
    if (!kq_bench::EnterOwnNetNamespace(argc, argv)) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
