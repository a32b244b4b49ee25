// The device file of the simulated SDK, and the defaults of a simulated device.

#include "sdk/kqnet/KQNetTesting.h"
#include "sdk/kqnet/SimDeviceData.h"

#include <json/json.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>

namespace kqnet_testing {

namespace {

std::string MacFromIp(uint32_t ip)
{
    char text[32];
    std::snprintf(text, sizeof text, "00:1A:2B:%02X:%02X:%02X", (ip >> 16) & 0xFF, (ip >> 8) & 0xFF,
                  ip & 0xFF);
    return text;
}

// A missing or non-string value leaves the field as MakeDevice set it.
template <std::size_t N>
void SetText(char (&field)[N], const Json::Value& object, const char* key)
{
    const Json::Value& v = object[key];
    if (v.isString()) {
        const std::string s = v.asString();
        SetRecordText(field, s.data(), s.size());
    }
}

// A missing key returns true and leaves out untouched, so callers must check for presence
// themselves. Signed values are tested against both bounds, and values beyond the signed 64-bit
// range only against high. For example, "media port": 70000 fails with a message naming the key
// and the range 0 to 65535.
bool ReadInt(const Json::Value& object, const char* key, long long low, long long high,
             long long& out, std::string& error)
{
    const Json::Value& v = object[key];
    if (v.isNull()) {
        return true;
    }
    if (!v.isIntegral() || (v.isInt64() && (v.asInt64() < low || v.asInt64() > high)) ||
        (!v.isInt64() && v.isUInt64() && v.asUInt64() > static_cast<unsigned long long>(high))) {
        error = std::string("\"") + key + "\" must be an integer from " + std::to_string(low) +
                " to " + std::to_string(high);
        return false;
    }
    out = v.isInt64() ? v.asInt64() : static_cast<long long>(v.asUInt64());
    return true;
}

// Returns the index in the name table, so "static" is 2. Any other text yields 5, the top of the
// range the integer form allows.
int NetworkModeFromText(const std::string& text)
{
    static const char* const names[] = {"dhcp", "pppoe", "static", "3g", "wifi"};
    for (int i = 0; i < 5; ++i) {
        if (text == names[i]) {
            return i;
        }
    }
    return 5;
}

// Starts from MakeDevice's defaults for the given ip and password, then overrides only the keys
// that are present. The first invalid value stops reading with error set, leaving device partly
// filled.
bool ReadDevice(const Json::Value& object, SimDevice& device, std::string& error)
{
    if (!object.isObject()) {
        error = "a device must be an object";
        return false;
    }
    const Json::Value& ip = object["ip"];
    // The ip is required and must pass the strict parser, since SimState keys its device table by
    // this text.
    if (!ip.isString() || !kqnet_sim::ParseIpv4(ip.asString())) {
        error = "a device needs an \"ip\" in dotted-decimal form";
        return false;
    }
    device = MakeDevice(ip.asString(),
                        object["password"].isString() ? object["password"].asString() : "");
    SearchDevRsp& r = device.search;
    SetText(r.szMacAddr, object, "mac addr");
    SetText(r.szHostName, object, "host name");
    SetText(r.szNetmask, object, "netmask");
    SetText(r.szGateway, object, "gateway");
    SetText(r.szDns1, object, "dns1");
    SetText(r.szDns2, object, "dns2");
    SetText(r.szDeviceType, object, "device type");
    SetText(r.szDeviceVersion, object, "device version");
    SetText(r.szDeviceName, object, "device name");
    SetText(r.szP2pId, object, "p2p id");
    SetText(r.szManufacture, object, "manufacture");

    long long v = 0;
    struct IntField
    {
        const char* key;
        long long low, high;
        std::function<void(long long)> apply;
    };
    // The lambdas capture r and device by reference and run only within the loop below.
    const IntField ints[] = {
        {"media port", 0, 65535, [&](long long x) { r.nMediaPort = int32_t(x); }},
        {"web port", 0, 65535, [&](long long x) { r.nWebPort = int32_t(x); }},
        {"rtsp port", 0, 65535, [&](long long x) { r.wRtspPort = uint16_t(x); }},
        {"device id", INT32_MIN, INT32_MAX, [&](long long x) { r.nDeviceId = int32_t(x); }},
        {"channel number", 0, 256, [&](long long x) { r.nChannelNumber = int32_t(x); }},
        {"is first login", 0, 255, [&](long long x) { r.byIsFirstLogin = uint8_t(x); }},
        {"version", 0, 255, [&](long long x) { r.byVersion = uint8_t(x); }},
        {"connect code", INT32_MIN, INT32_MAX, [&](long long x) { device.connectCode = int(x); }},
        {"save password code", INT32_MIN, INT32_MAX,
         [&](long long x) { device.savePasswordCode = int(x); }},
    };
    for (const IntField& f : ints) {
        v = 0;
        if (!ReadInt(object, f.key, f.low, f.high, v, error)) {
            return false;
        }
        // Skipped for missing keys: ReadInt then leaves v at 0, which would overwrite defaults
        // such as media port 9000.
        if (!object[f.key].isNull()) {
            f.apply(v);
        }
    }
    // Copied into both the search reply and the device info.
    const Json::Value& typeUll = object["device type ull"];
    if (!typeUll.isNull()) {
        if (!typeUll.isUInt64()) {
            error = "\"device type ull\" must be an unsigned integer";
            return false;
        }
        r.ullDeviceType = typeUll.asUInt64();
        device.info.ullDeviceType = r.ullDeviceType;
    }
    const Json::Value& mode = object["network mode"];
    if (mode.isString()) {
        r.nNetworkMode = NetworkModeFromText(mode.asString());
    } else if (!mode.isNull()) {
        if (!ReadInt(object, "network mode", 0, 5, v, error)) {
            return false;
        }
        r.nNetworkMode = int32_t(v);
    }
    if (object["user"].isString()) {
        device.user = object["user"].asString();
    }
    if (object["lan"].isBool()) {
        device.lanVisible = object["lan"].asBool();
    }
    if (!object["search reports"].isNull()) {
        if (!ReadInt(object, "search reports", 0, 16, v, error)) {
            return false;
        }
        device.searchReports = int(v);
    }
    if (object["report after end"].isBool()) {
        device.reportAfterEnd = object["report after end"].asBool();
    }
    const Json::Value& bits = object["feature bits"];
    if (!bits.isNull()) {
        if (!bits.isArray()) {
            error = "\"feature bits\" must be an array";
            return false;
        }
        // Bit n sets bit n % 32 of word n / 32, so bit 37 sets bit 5 of word 1. Repeats are
        // harmless.
        for (const Json::Value& bit : bits) {
            if (!bit.isUInt() || bit.asUInt() > 255) {
                error = "a feature bit must be 0 to 255";
                return false;
            }
            device.info.dwFeatureMask[bit.asUInt() / 32] |= 1u << (bit.asUInt() % 32);
        }
    }
    const Json::Value& longFields = object["long password fields"];
    // Booleans and numbers are accepted. A number counts as true when nonzero, and a missing key
    // counts as false.
    if (!longFields.isNull() && !longFields.isBool() && !longFields.isNumeric()) {
        error = "\"long password fields\" must be true or false";
        return false;
    }
    if (longFields.asBool()) {
        device.info.byUserFlags |= 0x08;
    }
    const Json::Value& resetKind = object["reset kind"];
    // Only the first character is kept; an empty string is ignored.
    if (resetKind.isString() && !resetKind.asString().empty()) {
        device.info.chResetKind = resetKind.asString()[0];
    }
    if (object["export"].isString()) {
        const std::string text = object["export"].asString();
        // Stored without a trailing zero.
        device.exportData.assign(text.begin(), text.end());
    }
    const Json::Value& results = object["results"];
    if (!results.isNull()) {
        if (!results.isObject()) {
            error = "\"results\" must be an object";
            return false;
        }
        // Per-device forced return values by function name. SimState::ForcedResult looks these up
        // before the global ones.
        for (const std::string& name : results.getMemberNames()) {
            if (!results[name].isInt()) {
                error = "a result must be an integer";
                return false;
            }
            device.results[name] = results[name].asInt();
        }
    }
    return true;
}

}  // namespace

SimDevice MakeDevice(const std::string& ip, const std::string& password)
{
    SimDevice device;
    device.password = password;
    SearchDevRsp& r = device.search;
    SetRecordText(r.szIp, ip.c_str());
    const uint32_t address = kqnet_sim::ParseIpv4(ip).value_or(0);
    SetRecordText(r.szMacAddr, MacFromIp(address).c_str());
    SetRecordText(r.szNetmask, "255.255.255.0");
    const std::string gateway = std::to_string((address >> 24) & 0xFF) + "." +
                                std::to_string((address >> 16) & 0xFF) + "." +
                                std::to_string((address >> 8) & 0xFF) + ".1";
    SetRecordText(r.szGateway, gateway.c_str());
    SetRecordText(r.szDns1, "8.8.8.8");
    SetRecordText(r.szDeviceType, "IPC");
    SetRecordText(r.szDeviceVersion, "V1.0.0 build 240101");
    SetRecordText(r.szDeviceName, "IPCamera");
    SetRecordText(r.szHostName, "IPCamera");
    SetRecordText(r.szManufacture, "SIM");
    r.nMediaPort = 9000;
    r.nWebPort = 80;
    r.wRtspPort = 554;
    // 2 is "static" in the network-mode names the device file uses.
    r.nNetworkMode = 2;
    r.nChannelNumber = 1;
    return device;
}

bool ParseDevices(const char* data, std::size_t size, std::vector<SimDevice>& devices,
                  std::string& error)
{
    // Cleared first and filled only once every device has been read, so on any failure devices is
    // empty.
    devices.clear();
    if (data == nullptr || size == 0) {
        error = "empty device file";
        return false;
    }
    Json::CharReaderBuilder builder;
    // Caps nesting at 64 levels; duplicate keys are not rejected.
    builder["stackLimit"] = 64;
    builder["rejectDupKeys"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string parseError;
    bool isJson = false;
    // A parse failure may come back as false or as an exception; both end in the same error.
    try {
        isJson = reader->parse(data, data + size, &root, &parseError);
    } catch (const std::exception& e) {
        // jsoncpp throws on nesting beyond its stack limit.
        parseError = e.what();
    }
    if (!isJson) {
        error = "not JSON: " + parseError;
        return false;
    }
    // Accepts either a bare array or an object whose "devices" member is the array.
    const Json::Value* list = &root;
    if (root.isObject()) {
        list = &root["devices"];
    }
    if (!list->isArray()) {
        error = "expected an array of devices or an object with \"devices\"";
        return false;
    }
    std::vector<SimDevice> parsed;
    for (const Json::Value& object : *list) {
        SimDevice device;
        // The first bad device fails the whole file with its error.
        if (!ReadDevice(object, device, error)) {
            return false;
        }
        parsed.push_back(std::move(device));
    }
    devices = std::move(parsed);
    return true;
}

}  // namespace kqnet_testing
