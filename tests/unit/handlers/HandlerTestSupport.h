#pragma once

// Test kit of the device access handlers: the simulated devices of this test program (started
// once inside its network namespace), the settings of one OEM edition and device protocol, and
// devices with login data as a login would leave them.

#include "core/device/DeviceInfo.h"
#include "tests/support/DeviceSimulator.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Reaches the device members that only the login roads set.
struct DeviceHandlerTestAccess
{
    static void SetLoginData(DeviceInfo& device, const std::string& cookie,
                             const std::string& token, bool https);
    static void SetConnectionHandle(DeviceInfo& device, KQNetHandle handle);
    static KQNetHandle ConnectionHandle(const DeviceInfo& device);
    static void SetTelnetSwitchText(DeviceInfo& device, const QString& text);
    static void SetOfferedResetGroups(DeviceInfo& device, bool value);
};

namespace handler_test {

// "dev": 127.0.0.2, HTTP 80 / HTTPS 443, 16-byte salts. "dev32": 127.0.0.4, 32-byte salts.
// Both hold one open session (kCookie, kToken) and the login password kPassword. Every password,
// cookie and token of these tests carries the marker "S3cr3t", so that a scan of the output can
// prove none of them was printed.
constexpr const char* kDeviceIp = "127.0.0.2";
constexpr const char* kDevice32Ip = "127.0.0.4";
constexpr const char* kCookie = "sid=H4cookieS3cr3t";
constexpr const char* kToken = "H4tokenS3cr3t";
constexpr const char* kUser = "admin";
constexpr const char* kPassword = "H4pass\xE9wordS3cr3t";  // Latin-1
constexpr int kIterations = 1000;
// The settings handlers' devices: "set<i>" at 127.0.1.<i>, like "dev" otherwise.
constexpr int kSettingsDeviceCount = 20;
// "fresh": 127.0.0.6, a device that has never been set up (first-login flag set) that still
// holds a session (kCookie, kToken) for the requests after its first password.
constexpr const char* kFreshIp = "127.0.0.6";
// "new0" to "new19" at 127.0.2.10 to 127.0.2.119: more devices that have never been set up, with
// no session at all.
constexpr int kNewDeviceCount = 20;
// "tlsweb": 127.0.3.1, its web port 80 speaks only TLS. "redirect": 127.0.3.2, its plain web
// port 80 redirects every request to https on 443. Both hold the session of "dev".
constexpr const char* kTlsWebIp = "127.0.3.1";
constexpr const char* kRedirectIp = "127.0.3.2";

kq_test::DeviceSimulator& Simulator();

// Takes both devices back to how they started (DeviceSimulator::Reset).
void ResetSimulator();
// Sets the reply of a path (a document, or {"status", "document"|"text"}); null removes it.
void SetReply(const std::string& device, const std::string& path, const Json::Value& reply);
// The device's HTTP state: sessions, blocks opened, network, name.
Json::Value DeviceState(const std::string& device);
// Makes the device new again: first-login flag set, the given login password.
void MakeNew(const std::string& device, const std::string& password);
// HTTP log entries since the last reset, optionally only those for one path.
std::vector<Json::Value> Requests(const std::string& path = std::string());
// The request body of a log entry parsed as JSON (null when it is not JSON).
Json::Value RequestDocument(const Json::Value& entry);
// The device's model as the simulator holds it ("info" of "devices").
Json::Value DeviceModel(const std::string& device);

// A reply of the given status whose body is this text as it stands (no JSON document).
Json::Value Text(const char* text, int status = 200);
// A JSON document written as text (null when the text is not JSON).
Json::Value Document(const std::string& json);

// The fixture of the handler tests: the simulated devices and the network SDK stand-in as they
// started, and a monotonic clock that stands still until a test moves it, so that a clock
// setting writes exactly the time stored plus what the test moved.
class HandlerTest : public ::testing::Test
{
protected:
    void SetUp() override;
};

// Moves the handler tests' monotonic clock on.
void MoveMonotonicClock(int64_t milliseconds);

// Loads the settings of an OEM edition with the given device protocol (0 HTTP JSON road,
// 1 network SDK road); false when the edition does not offer that protocol.
bool UseEdition(int edition, int deviceProtocol);

// A device found at the address with the given web port, logged in with the simulator's
// session (cookie, token) as the SDK wrapper's login would leave it.
std::unique_ptr<DeviceInfo> MakeLoggedInDevice(const char* ip = kDeviceIp, int webPort = 80,
                                               bool https = false);

// Records every hook call as "search:<wholeRow>,<finished>" or "page<kind>:<finished>".
class HookRecorder : public DeviceSearchObserver
{
public:
    class Page : public DeviceBatchObserver
    {
    public:
        Page(HookRecorder& owner, int kind) : m_owner(owner), m_kind(kind) {}
        void OnDeviceFinished(DeviceInfo* device, bool finished) override;

    private:
        HookRecorder& m_owner;
        int m_kind;
    };

    HookRecorder();
    // Registers the search page and the batch page of each kind on the device.
    void Observe(DeviceInfo& device, std::initializer_list<DeviceTableKind> kinds);
    void OnDeviceFinished(DeviceInfo* device, bool wholeRow, bool finished) override;
    std::vector<std::string> Calls() const;
    void Record(const std::string& call);

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::vector<std::unique_ptr<Page>> m_pages;
};

}  // namespace handler_test
