/*
 * Builds the configuration of the shared device simulator, with "dev" holding one session, one
 * upgrade token and the marked login values, plus the "other" and "unnamed" hosts, and hands every
 * test that one simulator. The other helpers go through it: reading the HTTP log, setting per-path
 * replies on "dev", writing request texts, and turning a log entry back into header lines and raw
 * body bytes.
 */
#include "tests/unit/http/HttpSimFixture.h"

#include <cstdio>

namespace http_test {

namespace {

Json::Value Config()
{
    Json::Value config;
    config["protocols"].append("http");
    Json::Value device;
    device["id"] = "dev";
    device["address"] = kDeviceIp;
    Json::Value session;
    session["cookie"] = kCookie;
    session["token"] = kToken;
    device["http"]["sessions"].append(session);
    device["http"]["upgrade_tokens"].append(kUpgradeToken);
    device["http"]["password"] = kPassword;
    device["http"]["device_type"] = 7;
    // The prefix of issued cookies and tokens, so they carry the same marker as the login values.
    device["http"]["issued_prefix"] = kSecretMarker;
    // An upload it stops reading fills no more than this of the connection, whatever the
    // machine's TCP defaults.
    device["http"]["receive_buffer"] = kDeviceReceiveBuffer;
    config["devices"].append(device);
    Json::Value other;
    other["id"] = "other";
    other["address"] = kOtherIp;
    other["http"]["https"] = false;
    config["devices"].append(other);
    Json::Value unnamed;
    unnamed["id"] = "unnamed";
    unnamed["address"] = kUnnamedIp;
    config["devices"].append(unnamed);
    // The HTTPS certificate leaves "unnamed" out, so a request to its address fails name
    // verification.
    config["http"]["cert_leaves_out"].append("unnamed");
    return config;
}

}  // namespace

kq_test::DeviceSimulator& Simulator()
{
    return kq_test::DeviceSimulator::Shared(Config());
}

void ResetSimulator()
{
    Simulator().Reset();
}

Json::Value HttpLog()
{
    return Simulator().LogOf("http");
}

std::vector<std::string> HeaderLines(const Json::Value& entry)
{
    std::vector<std::string> lines;
    for (const Json::Value& header : entry["headers"]) {
        lines.push_back(header[0].asString() + ": " + header[1].asString());
    }
    return lines;
}

void SetReply(const std::string& path, const Json::Value& reply)
{
    // A refused reply is only printed; the test fails later, when the path answers otherwise.
    if (!Simulator().SetReply("dev", path, reply)) {
        std::fprintf(stderr, "device simulator refused a reply for %s\n", path.c_str());
    }
}

std::string RequestTo(const std::string& path, const std::string& document, bool https)
{
    // The port is always written, 80 or 443, and the document follows the path with no separator.
    return std::string(https ? "https://" : "http://") + kDeviceIp + (https ? ":443" : ":80") +
           path + document;
}

std::string BodyBytes(const Json::Value& entry)
{
    // The simulator sends the raw body as Latin-1 text; JSON carries it as UTF-8.
    const std::string utf8 = entry["body"].asString();
    std::string bytes;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            bytes.push_back(char(c));
        } else if (i + 1 < utf8.size()) {
            bytes.push_back(
                char(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F)));
            ++i;
        }
    }
    return bytes;
}

}  // namespace http_test
