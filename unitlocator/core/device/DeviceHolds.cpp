#include "core/device/DeviceHolds.h"

#include "core/device/DeviceEvents.h"
#include "core/device/DeviceInfo.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>

#include <mutex>

namespace {

struct Hold
{
    const DeviceInfo* holder = nullptr;
    int operation = -1;
    uint64_t serial = 0;
};

struct Registry
{
    std::mutex mutex;
    QHash<QString, Hold> byKey;
    QHash<const DeviceInfo*, QString> keyOfHolder;
    QSet<QString> addresses;
    uint64_t lastSerial = 0;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

// Under the registry's lock.
int HolderLocked(const Registry& registry, const QString& key, const QString& address)
{
    const auto found = registry.byKey.constFind(key);
    if (found != registry.byKey.constEnd()) {
        return found->operation;
    }
    return registry.addresses.contains(address) ? DeviceHolds::kPanelAction : -1;
}

}  // namespace

QString DeviceHolds::KeyOf(const DeviceInfo& device)
{
    const QString mac = device.GetMac().trimmed().toUpper();
    if (!mac.isEmpty() && mac != QLatin1String("00:00:00:00:00:00")) {
        return QStringLiteral("mac:") + mac;
    }
    return QStringLiteral("ip:") + device.GetIP();
}

uint64_t DeviceHolds::Take(DeviceInfo* device, int operation)
{
    if (device == nullptr) {
        return 0;
    }
    Notifier();
    const QString key = KeyOf(*device);
    const QString address = device->GetIP();
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (HolderLocked(registry, key, address) != -1 || registry.keyOfHolder.contains(device)) {
        return 0;
    }
    const uint64_t serial = ++registry.lastSerial;
    registry.byKey.insert(key, Hold{device, operation, serial});
    registry.keyOfHolder.insert(device, key);
    return serial;
}

void DeviceHolds::Give(DeviceInfo* device)
{
    Registry& registry = TheRegistry();
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        const auto key = registry.keyOfHolder.find(device);
        if (key == registry.keyOfHolder.end()) {
            return;
        }
        registry.byKey.remove(*key);
        registry.keyOfHolder.erase(key);
    }
    AnnounceRelease();
}

int DeviceHolds::HolderOf(const DeviceInfo& device)
{
    const QString key = KeyOf(device);
    const QString address = device.GetIP();
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return HolderLocked(registry, key, address);
}

uint64_t DeviceHolds::SerialOf(const DeviceInfo& device)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto key = registry.keyOfHolder.constFind(&device);
    if (key == registry.keyOfHolder.constEnd()) {
        return 0;
    }
    return registry.byKey.value(*key).serial;
}

bool DeviceHolds::IsHeld(uint64_t serial)
{
    if (serial == 0) {
        return false;
    }
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (const Hold& hold : qAsConst(registry.byKey)) {
        if (hold.serial == serial) {
            return true;
        }
    }
    return false;
}

bool DeviceHolds::AddressHeld(const DeviceInfo& device)
{
    const QString address = device.GetIP();
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.addresses.contains(address);
}

bool DeviceHolds::TakeAddress(const QString& address, const QList<DeviceInfo*>& devices)
{
    QStringList keys;
    for (const DeviceInfo* device : devices) {
        keys << KeyOf(*device);
    }
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.addresses.contains(address) || registry.byKey.contains("ip:" + address)) {
        return false;
    }
    for (const QString& key : qAsConst(keys)) {
        if (registry.byKey.contains(key)) {
            return false;
        }
    }
    registry.addresses.insert(address);
    return true;
}

void DeviceHolds::GiveAddress(const QString& address)
{
    Registry& registry = TheRegistry();
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        if (!registry.addresses.remove(address)) {
            return;
        }
    }
    AnnounceRelease();
}

DeviceHolds* DeviceHolds::Notifier()
{
    static DeviceHolds* const notifier = [] {
        auto* made = new DeviceHolds;
        if (QCoreApplication* app = QCoreApplication::instance()) {
            made->moveToThread(app->thread());
        }
        return made;
    }();
    return notifier;
}

void DeviceHolds::AnnounceRelease()
{
    DeviceHolds* notifier = Notifier();
    InvokeOnThreadOf(notifier, [notifier] { emit notifier->Released(); });
}
