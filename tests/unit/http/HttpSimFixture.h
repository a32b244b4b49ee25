#pragma once

// One simulated device for the HTTP client tests, started once per test program inside the
// test's network namespace: "dev" on 127.0.0.2 (HTTP 80, HTTPS 443) with one open session and
// one issued upgrade token, "other" on 127.0.0.3 (a second host, e.g. a redirect target), and
// "unnamed" on 127.0.0.4, whose address the HTTPS certificate does not name.
//
// The login values, and every cookie and token the simulated device issues, carry the marker
// kSecretMarker, so a scan of the test output can prove that none of them was printed.

#include "tests/support/DeviceSimulator.h"

#include <json/value.h>

#include <string>
#include <vector>

namespace http_test {

constexpr const char* kSecretMarker = "S3cr3t";
constexpr const char* kDeviceIp = "127.0.0.2";
constexpr const char* kOtherIp = "127.0.0.3";
constexpr const char* kUnnamedIp = "127.0.0.4";
constexpr const char* kCookie = "sid=K9cookieS3cr3t";
constexpr const char* kToken = "K9tokenS3cr3t";
constexpr const char* kUpgradeToken = "K9upgradeS3cr3t";
constexpr const char* kPassword = "K9passwordS3cr3t";
// The receive buffer of every connection to "dev", fixed whatever the machine's TCP defaults.
constexpr int kDeviceReceiveBuffer = 64 * 1024;
// Where the device takes a firmware upload.
constexpr const char* kUploadPath = "/API/Maintenance/SystemUpgrade/Upgrade";

// The simulator of this test program; started on first use, stopped at exit.
kq_test::DeviceSimulator& Simulator();

// Takes the devices back to how they started (DeviceSimulator::Reset).
void ResetSimulator();

// The HTTP log entries recorded since the last reset.
Json::Value HttpLog();

// Header list of a log entry as "Name: value" lines.
std::vector<std::string> HeaderLines(const Json::Value& entry);

// Sets the reply of a path on "dev" (a document, or {"status": n, "document"|"text", "headers"}).
void SetReply(const std::string& path, const Json::Value& reply);

// The request text of a JSON POST to "dev": scheme, address, port, path, then the document.
std::string RequestTo(const std::string& path, const std::string& document = std::string(),
                      bool https = false);

// Raw bytes of a log entry's body (sent as Latin-1 text).
std::string BodyBytes(const Json::Value& entry);

}  // namespace http_test
