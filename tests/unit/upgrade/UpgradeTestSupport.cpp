#include "UpgradeTestSupport.h"

#include "core/device/DeviceEvents.h"
#include "core/settings/KQAppSetting.h"
#include "tests/support/CoreApp.h"
#include "tests/support/TempAppFolders.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace upgrade_test {

void UseRoad(bool kqnetRoad)
{
    kq_test::EnsureCoreApplication();
    static std::unique_ptr<kq_test::TempAppFolders> folders;
    if (!folders) {
        folders = std::make_unique<kq_test::TempAppFolders>(true);
    }
    folders->WriteProgramConfig(kq_test::MakeConfigXml(0));
    QFile::remove(folders->UserConfigPath());
    KQAppSetting* settings = KQAppSetting::Instance();
    settings->SetProgramFolder(folders->ProgramDir());
    settings->LoadConfig();
    settings->LoadLanguage();
    settings->ChangeProtocol(settings->ProtocolList().indexOf(kqnetRoad ? 1 : 0));
}

std::unique_ptr<DeviceInfo> MakeDevice(const std::string& ip, int webPort, const char* password)
{
    kq_test::EnsureCoreApplication();
    SearchDevRsp record;
    std::memset(&record, 0, sizeof record);
    SetRecordText(record.szIp, ip.c_str());
    SetRecordText(record.szMacAddr, "00:11:22:33:44:55");
    SetRecordText(record.szNetmask, "255.0.0.0");
    record.nMediaPort = 9000;
    record.nWebPort = uint16_t(webPort);
    record.nNetworkMode = 2;
    auto device = std::make_unique<DeviceInfo>();
    device->SetSearchInfo(&record, false);
    device->SetOperationParams(kUser, password, QString(), QString(), QString(), QString(),
                               QString(), 0, 0, 0, 0);
    return device;
}

// ---- UpgradeEventLog ----

UpgradeEventLog::UpgradeEventLog(DeviceInfo& device)
{
    device.installEventFilter(this);
}

bool UpgradeEventLog::eventFilter(QObject*, QEvent* event)
{
    if (int(event->type()) == UpgradeEventType) {
        const auto* upgrade = static_cast<QUpgradeEvent*>(event);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({upgrade->Code(), upgrade->Value(), upgrade->Extra()});
    }
    return false;
}

std::vector<UpgradeEventRecord> UpgradeEventLog::Events() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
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
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (char& c : data) {
        c = char(random() & 0xFF);
    }
    const std::string path = dir.path().toStdString() + "/" + name;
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

std::string Sha256Hex(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(kHex[digest[i] >> 4]);
        text.push_back(kHex[digest[i] & 15]);
    }
    return text;
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        kq_test::DeliverPostedEvents();
        if (done()) {
            return true;
        }
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QThread::msleep(2);
    }
}

void PumpFor(int milliseconds)
{
    PumpUntil([] { return false; }, milliseconds);
}

// ---- Simulated devices ----

std::string SimDeviceId(int index)
{
    return "dev" + std::to_string(index);
}

std::string SimDeviceIp(int index)
{
    return "127.0.1." + std::to_string(index);
}

namespace {

Json::Value Config()
{
    Json::Value config;
    config["protocols"].append("http");
    for (int i = 1; i <= kSimDeviceCount; ++i) {
        Json::Value device;
        device["id"] = SimDeviceId(i);
        device["address"] = SimDeviceIp(i);
        device["http"]["user"] = kUser;
        device["http"]["password"] = kPassword;
        device["http"]["https"] = false;
        config["devices"].append(device);
    }
    return config;
}

}  // namespace

kq_test::DeviceSimulator& Simulator()
{
    static kq_test::DeviceSimulator simulator;
    if (!simulator.IsRunning() && !simulator.Start(Config())) {
        std::fprintf(stderr, "device simulator: %s\n", simulator.Error().c_str());
    }
    return simulator;
}

void ResetSimulator()
{
    kq_test::DeviceSimulator& sim = Simulator();
    sim.ClearFaults("*");
    for (int i = 1; i <= kSimDeviceCount; ++i) {
        for (const char* path : {"/API/Maintenance/SystemUpgrade/Token",
                                 "/API/Maintenance/TransKey/Get"}) {
            SetReply(SimDeviceId(i), path, Json::Value());
        }
    }
    sim.ClearLog();
}

void SetReply(const std::string& device, const std::string& path, const Json::Value& reply)
{
    Json::Value command;
    command["cmd"] = "http_set_reply";
    command["device"] = device;
    command["path"] = path;
    command["reply"] = reply;
    Simulator().Call(command);
}

Json::Value DeviceState(const std::string& device)
{
    Json::Value command;
    command["cmd"] = "http_state";
    command["device"] = device;
    return Simulator().Call(command)["state"];
}

std::vector<Json::Value> Requests(const std::string& device, const std::string& path)
{
    std::vector<Json::Value> found;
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
