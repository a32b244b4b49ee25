#pragma once

// Test kit of the firmware upgrade: settings of either road, found devices, a recorder of the
// upgrade events a device receives, firmware files, and the simulated HTTP devices of this test
// program (started once inside its network namespace).

#include "core/device/DeviceInfo.h"
#include "tests/support/CoreApp.h"
#include "tests/support/DeviceSimulator.h"
#include "tests/support/Digests.h"

#include <QObject>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace upgrade_test {

// Every password, cookie and token of these tests carries kSecretMarker, so that a scan of the
// output can prove none of them was printed.
constexpr const char* kSecretMarker = "S3cr3t";
constexpr const char* kUser = "admin";
constexpr const char* kPassword = "Up9rade!S3cr3t";

// Loads edition 0 on the network SDK road (device protocol 1) or the HTTP road (0).
void UseRoad(bool kqnetRoad);

// A device found at the address with the given web port, with the login user and password.
std::unique_ptr<DeviceInfo> MakeDevice(const std::string& ip, int webPort = 80,
                                       const char* password = kPassword);

// One upgrade event as the device received it.
struct UpgradeEventRecord
{
    int code;
    int value;
    int extra;
};

// Watches the upgrade events posted to a device (before the device handles them).
class UpgradeEventLog : public QObject
{
public:
    explicit UpgradeEventLog(DeviceInfo& device);
    std::vector<UpgradeEventRecord> Events() const;
    std::vector<int> Codes() const;
    // The progress values of code 394, in order.
    std::vector<int> Progress() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    mutable std::mutex m_mutex;
    std::vector<UpgradeEventRecord> m_events;
};

// A batch page that counts its hook calls.
class CountingPage : public DeviceBatchObserver
{
public:
    void OnDeviceFinished(DeviceInfo* device, bool finished) override;
    int Finished() const;
    int Calls() const;
    void Reset();

private:
    mutable std::mutex m_mutex;
    int m_finished = 0;
    int m_calls = 0;
};

// A firmware file of `size` bytes of seeded random data in `dir`; returns its path.
std::string WriteFirmware(const QTemporaryDir& dir, const std::string& name, std::size_t size,
                          unsigned seed = 1);
std::string ReadFile(const std::string& path);
using kq_test::Sha256Hex;

// Delivers posted events (and deferred deletes) until `done` holds or the time is up.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    return kq_test::PumpUntil(done, timeoutMs);
}
using kq_test::PumpFor;

// ---- Simulated HTTP devices ----

// "dev<i>" on 127.0.1.<i> (i = 1..kSimDeviceCount), HTTP port 80, login kUser / kPassword.
constexpr int kSimDeviceCount = 20;
std::string SimDeviceId(int index);
std::string SimDeviceIp(int index);

kq_test::DeviceSimulator& Simulator();
// Takes every device back to how it started (DeviceSimulator::Reset).
void ResetSimulator();
void SetReply(const std::string& device, const std::string& path, const Json::Value& reply);
Json::Value DeviceState(const std::string& device);
// HTTP log entries of one device since the last reset, optionally only those for one path.
std::vector<Json::Value> Requests(const std::string& device, const std::string& path = {});

}  // namespace upgrade_test
