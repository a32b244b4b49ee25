/*
 * Builds the fixtures the upgrade tests share: edition settings switched to one protocol road, a
 * DeviceInfo filled from a synthetic search record, an event filter that records the upgrade
 * events a device receives, a locked counter of batch hook calls, seeded random firmware files,
 * and helpers around a simulator set up for kSimDeviceCount HTTP devices. Every simulator helper
 * goes through Simulator(), so the replies set with SetReply and the HTTP log read by Requests and
 * DeviceState belong to the same instance until ResetSimulator.
 */
#include "UpgradeTestSupport.h"

#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceEvents.h"
#include "tests/support/CoreApp.h"
#include "tests/support/RecordBuilder.h"
#include "tests/support/SharedEdition.h"

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace upgrade_test {

void UseRoad(bool kqnetRoad)
{
    KQAppSetting* settings = kq_test::LoadEditionSettings(0);
    // ChangeProtocol takes a position in the edition's protocol list, so the protocol value 1
    // (network SDK road) or 0 (HTTP road) is first looked up there with indexOf.
    settings->ChangeProtocol(settings->ProtocolList().indexOf(kqnetRoad ? 1 : 0));
}

std::unique_ptr<DeviceInfo> MakeDevice(const std::string& ip, int webPort, const char* password)
{
    // The core application is made to exist before any DeviceInfo is created, since the device is
    // a QObject that gets posted events.
    kq_test::EnsureCoreApplication();
    // The record stands in for a search answer: the given address and web port, a MAC taken from
    // both of them, a fixed netmask, media port 9000 and network mode 2.
    const SearchDevRsp record = kq_test::RecordBuilder(ip)
                                    .Mac(kq_test::MacFor(ip, webPort))
                                    .Netmask("255.0.0.0")
                                    .MediaPort(9000)
                                    .WebPort(uint16_t(webPort))
                                    .NetworkMode(2);
    auto device = std::make_unique<DeviceInfo>();
    device->SetSearchInfo(&record, false);
    // Only the login user and password are set; the other strings stay empty and the numeric
    // parameters zero.
    device->SetOperationParams(kUser, password, QString(), QString(), QString(), QString(),
                               QString(), 0, 0, 0, 0);
    return device;
}

// ---- UpgradeEventLog ----

UpgradeEventLog::UpgradeEventLog(DeviceInfo& device)
{
    // Only events delivered to the device after this point are seen.
    device.installEventFilter(this);
}

bool UpgradeEventLog::eventFilter(QObject*, QEvent* event)
{
    // The filter reads the event before the device does, so it takes the hand-off itself.
    AcceptPostedEvent(event);
    // Every event goes through AcceptPostedEvent, but only those of UpgradeEventType are recorded.
    if (int(event->type()) == UpgradeEventType) {
        const auto* upgrade = static_cast<QUpgradeEvent*>(event);
        // The lock lets Events be read from another thread while events are still being recorded.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({upgrade->Code(), upgrade->Value(), upgrade->Extra()});
    }
    // Returning false passes the event on, so recording never changes what the device does.
    return false;
}

std::vector<UpgradeEventRecord> UpgradeEventLog::Events() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy made under the lock, so callers iterate it without holding the mutex.
    return m_events;
}

std::vector<int> UpgradeEventLog::Codes() const
{
    std::vector<int> codes;
    for (const UpgradeEventRecord& event : Events()) {
        codes.push_back(event.code);
    }
    return codes;
}

std::vector<int> UpgradeEventLog::Progress() const
{
    std::vector<int> values;
    for (const UpgradeEventRecord& event : Events()) {
        // Code 394 carries progress, so its value is the progress figure; other codes are skipped.
        if (event.code == 394) {
            values.push_back(event.value);
        }
    }
    return values;
}

// ---- CountingPage ----

void CountingPage::OnDeviceFinished(DeviceInfo*, bool finished)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Calls counts every hook and Finished only those with finished true, so Calls minus Finished
    // is the number reported unfinished.
    ++m_calls;
    m_finished += finished ? 1 : 0;
}

int CountingPage::Finished() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished;
}

int CountingPage::Calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

void CountingPage::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finished = 0;
    m_calls = 0;
}

// ---- Files ----

std::string WriteFirmware(const QTemporaryDir& dir, const std::string& name, std::size_t size,
                          unsigned seed)
{
    // The same seed and size always give the same bytes; each byte is the low 8 bits of one
    // mt19937 output.
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (char& c : data) {
        c = char(random() & 0xFF);
    }
    const std::string path = dir.path().toStdString() + "/" + name;
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the path is returned.
    std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
    return path;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// ---- Simulated devices ----

std::string SimDeviceId(int index)
{
    return "dev" + std::to_string(index);
}

std::string SimDeviceIp(int index)
{
    // Index i maps to 127.0.1.i; the simulator uses 1..kSimDeviceCount.
    return "127.0.1." + std::to_string(index);
}

namespace {

Json::Value Config()
{
    Json::Value config;
    config["protocols"].append("http");
    // Devices are numbered from 1 so an id and its address share the index, e.g. dev3 at
    // 127.0.1.3.
    for (int i = 1; i <= kSimDeviceCount; ++i) {
        Json::Value device;
        device["id"] = SimDeviceId(i);
        device["address"] = SimDeviceIp(i);
        device["http"]["user"] = kUser;
        device["http"]["password"] = kPassword;
        // Issued cookies and tokens carry the marker the output scan looks for.
        device["http"]["issued_prefix"] = kSecretMarker;
        device["http"]["https"] = false;
        // An upload a device stops reading fills no more than this of the connection, whatever
        // the machine's TCP defaults.
        device["http"]["receive_buffer"] = 64 * 1024;
        config["devices"].append(device);
    }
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

void SetReply(const std::string& device, const std::string& path, const Json::Value& reply)
{
    Simulator().SetReply(device, path, reply);
}

Json::Value DeviceState(const std::string& device)
{
    Json::Value command;
    // The state is fetched through the simulator's generic command call, and only the reply's
    // "state" member is returned.
    command["cmd"] = "http_state";
    command["device"] = device;
    return Simulator().Call(command)["state"];
}

std::vector<Json::Value> Requests(const std::string& device, const std::string& path)
{
    std::vector<Json::Value> found;
    // Walks the whole HTTP log in order; an empty path keeps every entry of the device, otherwise
    // the target must equal the path exactly, with no prefix match.
    for (const Json::Value& entry : Simulator().LogOf("http")) {
        if (entry["device"].asString() != device) {
            continue;
        }
        const std::string target = entry["target"].asString();
        if (path.empty() || target == path) {
            found.push_back(entry);
        }
    }
    return found;
}

}  // namespace upgrade_test
