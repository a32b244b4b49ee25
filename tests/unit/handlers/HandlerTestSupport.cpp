/*
 * Implements the handler tests' kit: direct access to DeviceInfo's login members, the shared
 * device simulator and its configuration, queries of its HTTP log and device state, a still
 * monotonic clock, edition selection, logged-in devices and the hook recorder. Every helper that
 * talks to the simulator goes through Simulator(), which hands Config() to DeviceSimulator::Shared
 * and records a test failure when it is not running. HandlerTest::SetUp resets the simulator and
 * the kqnet_testing layer and installs the still clock. HookRecorder appends hook calls under a
 * mutex, so pages told from worker threads and from the test thread land in one list.
 */
#include "HandlerTestSupport.h"

#include "base/settings/KQAppSetting.h"
#include "core/device/ClockStamp.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/support/CoreApp.h"
#include "tests/support/RecordBuilder.h"
#include "tests/support/SharedEdition.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <atomic>
#include <cstring>

void DeviceHandlerTestAccess::SetLoginData(DeviceInfo& device, const std::string& cookie,
                                           const std::string& token, bool https)
{
    device.m_httpCookie = cookie;
    device.m_httpToken = token;
    device.m_https = https;
}

void DeviceHandlerTestAccess::SetConnectionHandle(DeviceInfo& device, KQNetHandle handle)
{
    device.m_hConnection = handle;
    // The connected flag follows the handle: a non-null handle marks the device connected, and
    // nullptr marks it disconnected.
    device.SetConnected(handle != nullptr);
}

KQNetHandle DeviceHandlerTestAccess::ConnectionHandle(const DeviceInfo& device)
{
    return device.m_hConnection;
}

void DeviceHandlerTestAccess::SetTelnetSwitchText(DeviceInfo& device, const QString& text)
{
    device.m_telnetSwitchText = text;
}

void DeviceHandlerTestAccess::SetOfferedResetGroups(DeviceInfo& device, bool value)
{
    // fill gives every entry of the group array the same value, so a test can only offer all
    // groups or none.
    device.m_offeredResetGroups.fill(value);
}

namespace handler_test {

namespace {

// Builds one simulated HTTP device with one open session (kCookie, kToken) and the login password.
// Config can pass an id and address holding "{i}" and add "count" to make a numbered group from
// one entry.
Json::Value SimDevice(const char* id, const char* address, int saltSize)
{
    Json::Value device;
    device["id"] = id;
    device["address"] = address;
    Json::Value session;
    session["cookie"] = kCookie;
    session["token"] = kToken;
    device["http"]["sessions"].append(session);
    device["http"]["user"] = kUser;
    // The simulator reads its configuration as UTF-8 and compares the Latin-1 bytes.
    device["http"]["password"] = QString::fromLatin1(kPassword).toUtf8().toStdString();
    device["http"]["issued_prefix"] = "S3cr3t";
    // The salt size is the only key setting that differs between devices: 16 bytes for most, 32
    // for "dev32".
    device["http"]["keys"]["salt_size"] = saltSize;
    device["http"]["keys"]["iterations"] = kIterations;
    return device;
}

Json::Value Config()
{
    Json::Value config;
    config["protocols"].append("http");
    config["devices"].append(SimDevice("dev", kDeviceIp, 16));
    config["devices"].append(SimDevice("dev32", kDevice32Ip, 32));
    // Twenty devices for the settings handlers ("set0" to "set19" at 127.0.1.0 to 127.0.1.19).
    Json::Value group = SimDevice("set{i}", "127.0.1.{i}", 16);
    group["count"] = kSettingsDeviceCount;
    config["devices"].append(group);
    Json::Value fresh = SimDevice("fresh", kFreshIp, 16);
    fresh["http"]["first_login"] = true;
    config["devices"].append(fresh);
    // Twenty more that have never been set up, "new0" to "new19" at 127.0.2.10 to 127.0.2.119.
    Json::Value batch = SimDevice("new{i}", "127.0.2.1{i}", 16);
    batch["count"] = kNewDeviceCount;
    // Without "sessions" the new devices hold no session at all, unlike "fresh", which keeps one
    // for the requests after its first password.
    batch["http"].removeMember("sessions");
    batch["http"]["first_login"] = true;
    config["devices"].append(batch);
    // Two that serve their interface only over HTTPS: TLS on the web port, and a plain web port
    // that redirects to https on 443.
    Json::Value tls = SimDevice("tlsweb", kTlsWebIp, 16);
    tls["http"]["web_tls"] = true;
    // With "https" off, TLS is served only on the web port itself, which is why the pipeline test
    // expects HttpsPort 80 for "tlsweb" and 443 for "redirect".
    tls["http"]["https"] = false;
    config["devices"].append(tls);
    Json::Value redirect = SimDevice("redirect", kRedirectIp, 16);
    redirect["http"]["redirect_https"] = true;
    config["devices"].append(redirect);
    return config;
}

}  // namespace

kq_test::DeviceSimulator& Simulator()
{
    // Config() is rebuilt on every call and handed to Shared.
    kq_test::DeviceSimulator& simulator = kq_test::DeviceSimulator::Shared(Config());
    if (!simulator.IsRunning()) {
        // ADD_FAILURE marks the test failed but still returns the reference, so callers go on and
        // their own checks fail with the simulator's error already in the log.
        ADD_FAILURE() << "device simulator: " << simulator.Error();
    }
    return simulator;
}

void ResetSimulator()
{
    // EXPECT rather than ASSERT: a void helper cannot end the caller's test, so a failed reset is
    // reported and the test continues.
    EXPECT_TRUE(Simulator().Reset());
}

void SetReply(const std::string& device, const std::string& path, const Json::Value& reply)
{
    EXPECT_TRUE(Simulator().SetReply(device, path, reply)) << path;
}

Json::Value DeviceState(const std::string& device)
{
    Json::Value command;
    command["cmd"] = "http_state";
    command["device"] = device;
    // Returns the "state" member of the answer, which is null when the answer has none.
    return Simulator().Call(command)["state"];
}

void MakeNew(const std::string& device, const std::string& password)
{
    Json::Value command;
    command["cmd"] = "http_first_login";
    command["device"] = device;
    command["password"] = password;
    EXPECT_TRUE(Simulator().Call(command)["ok"].asBool());
}

std::vector<Json::Value> Requests(const std::string& path)
{
    std::vector<Json::Value> entries;
    for (const Json::Value& entry : Simulator().LogOf("http")) {
        // An empty path keeps every entry; otherwise only entries whose target matches exactly,
        // query and all, are kept.
        if (path.empty() || entry["target"].asString() == path) {
            entries.push_back(entry);
        }
    }
    return entries;
}

Json::Value Document(const std::string& json)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value document;
    std::string errors;
    // Parse errors are dropped and give a null value, so callers can test a reply with isNull or
    // compare it against an expected document.
    if (!reader->parse(json.data(), json.data() + json.size(), &document, &errors)) {
        return Json::Value();
    }
    return document;
}

Json::Value Text(const char* text, int status)
{
    Json::Value reply;
    reply["status"] = status;
    reply["text"] = text;
    return reply;
}

namespace {

// Atomic because handlers run on worker threads and may read the clock while the test thread moves
// it. SetUp does not zero it, so moves made by earlier tests in the same process remain.
std::atomic<int64_t> g_monotonicMs{0};

int64_t StillMonotonicClock()
{
    return g_monotonicMs.load();
}

}  // namespace

void HandlerTest::SetUp()
{
    ResetSimulator();
    kqnet_testing::Reset();
    SetMonotonicClock(&StillMonotonicClock);
}

void MoveMonotonicClock(int64_t milliseconds)
{
    // The += on the atomic is a single atomic add, so a reader sees either the old sum or the new
    // one.
    g_monotonicMs += milliseconds;
}

Json::Value RequestDocument(const Json::Value& entry)
{
    // The log carries the body as Latin-1 text; the program's documents are UTF-8.
    const QByteArray utf8 = QString::fromUtf8(entry["body"].asCString()).toLatin1();
    return Document(utf8.toStdString());
}

Json::Value DeviceModel(const std::string& device)
{
    // Scans the whole device list on each call and returns null when no id matches.
    const Json::Value answer = Simulator().Command("devices");
    for (const Json::Value& entry : answer["devices"]) {
        if (entry["id"].asString() == device) {
            return entry["info"];
        }
    }
    return Json::Value();
}

bool UseEdition(int edition, int deviceProtocol)
{
    KQAppSetting* settings = kq_test::LoadEditionSettings(edition);
    // ChangeProtocol takes a position in ProtocolList, not the protocol value, so the value is
    // looked up first and a protocol the edition lacks gives false.
    const int index = settings->ProtocolList().indexOf(deviceProtocol);
    if (index < 0) {
        return false;
    }
    settings->ChangeProtocol(index);
    // True only when the loaded settings report both the requested edition and protocol.
    return settings->EditionId() == edition && settings->DeviceProtocol() == deviceProtocol;
}

std::unique_ptr<DeviceInfo> MakeLoggedInDevice(const char* ip, int webPort, bool https)
{
    kq_test::EnsureCoreApplication();
    // A MAC of its own: devices at other addresses or ports are other devices.
    const std::string mac = kq_test::MacFor(ip, webPort);
    const SearchDevRsp record = kq_test::RecordBuilder(ip)
                                    .Mac(mac)
                                    .Netmask("255.255.255.0")
                                    .Gateway("127.0.0.1")
                                    .Dns("8.8.8.8", "8.8.4.4")
                                    .MediaPort(9000)
                                    .WebPort(webPort)
                                    .NetworkMode(2);
    auto device = std::make_unique<DeviceInfo>();
    device->SetSearchInfo(&record, false);
    device->SetOperationParams(QString::fromLatin1(kUser), QString::fromLatin1(kPassword),
                               QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0);
    DeviceHandlerTestAccess::SetLoginData(*device, kCookie, kToken, https);
    // The device is marked connected with cookie and token already set, so a handler can send
    // requests without logging in first.
    device->SetConnected(true);
    return device;
}

HookRecorder::HookRecorder() = default;

void HookRecorder::Observe(DeviceInfo& device, std::initializer_list<DeviceTableKind> kinds)
{
    // The recorder itself takes the search hook. Each page kind gets its own Page, owned by
    // m_pages, so the pointers given to the device stay valid while the recorder lives.
    device.SetSearchObserver(this);
    for (DeviceTableKind kind : kinds) {
        m_pages.push_back(std::make_unique<Page>(*this, kind));
        device.SetObserver(kind, m_pages.back().get());
    }
}

void HookRecorder::OnDeviceFinished(DeviceInfo*, bool wholeRow, bool finished)
{
    // std::to_string of a bool gives "1" or "0", which yields entries like "search:1,1".
    Record("search:" + std::to_string(wholeRow) + "," + std::to_string(finished));
}

void HookRecorder::Page::OnDeviceFinished(DeviceInfo*, bool finished)
{
    // The kind is stored as an int and printed as its number, so TableRename appears as
    // "page12:0".
    m_owner.Record("page" + std::to_string(m_kind) + ":" + std::to_string(finished));
}

void HookRecorder::Record(const std::string& call)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(call);
}

std::vector<std::string> HookRecorder::Calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy taken under the lock, so a caller can go through it while workers keep
    // recording.
    return m_calls;
}

}  // namespace handler_test
