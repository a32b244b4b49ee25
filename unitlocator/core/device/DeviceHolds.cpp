/*
 * Keeps a process-wide registry, under one mutex, of which device record holds which device. A
 * device is keyed by its MAC digits, or by its address when it has no usable MAC. Take hands out a
 * serial that Give must present to drop the hold. Whole addresses can also be taken, which blocks
 * every device at them. Each drop announces Released on the application's thread through one
 * notifier object.
 */
#include "core/device/DeviceHolds.h"

#include "core/device/DeviceEvents.h"
#include "core/device/DeviceInfo.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>

#include <mutex>

namespace {

// One device's hold: the record holding it, the operation it runs, and the serial Take gave out.
struct Hold
{
    const DeviceInfo* holder = nullptr;
    int operation = -1;
    uint64_t serial = 0;
};

// byKey maps a device key to its hold, keyOfHolder maps the holding record back to that key, and
// addresses lists the addresses taken with TakeAddress.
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
    // A hold on the device itself wins; otherwise a taken address reports kPanelAction, and -1
    // means free.
    const auto found = registry.byKey.constFind(key);
    if (found != registry.byKey.constEnd()) {
        return found->operation;
    }
    return registry.addresses.contains(address) ? DeviceHolds::kPanelAction : -1;
}

bool IsHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

}  // namespace

QString DeviceHolds::MacKey(const QString& mac)
{
    // The searches spell one MAC differently (the ONVIF search with dashes in lower case, the
    // network SDK with colons): only the digits name the device.
    constexpr int kMacDigits = 12;
    QString digits;
    digits.reserve(kMacDigits);
    for (const QChar c : mac.trimmed()) {
        if (c == QLatin1Char(':') || c == QLatin1Char('-') || c == QLatin1Char('.')) {
            continue;
        }
        // More than twelve digits, or any character that is not a hex digit or separator, makes
        // the text no MAC at all.
        if (!IsHexDigit(c) || digits.size() == kMacDigits) {
            return QString();
        }
        // Upper-casing makes "aa-bb-cc-dd-ee-ff" and "AA:BB:CC:DD:EE:FF" both give "AABBCCDDEEFF".
        digits += c.toUpper();
    }
    if (digits.size() != kMacDigits || digits == QString(kMacDigits, QLatin1Char('0'))) {
        return QString();
    }
    return digits;
}

QString DeviceHolds::KeyOf(const DeviceInfo& device)
{
    const QString mac = MacKey(device.GetMac());
    if (!mac.isEmpty()) {
        return QStringLiteral("mac:") + mac;
    }
    // A record without a usable MAC is known only by its address, so two such records at one
    // address share a key.
    return QStringLiteral("ip:") + device.GetIP();
}

uint64_t DeviceHolds::Take(DeviceInfo* device, int operation)
{
    if (device == nullptr) {
        return 0;
    }
    // Ensures the notifier exists before any hold can be given back; it is built outside the
    // registry lock.
    Notifier();
    const QString key = KeyOf(*device);
    const QString address = device->GetIP();
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // Refused when the device is held or its address is taken, and also when this record already
    // holds a device, so a record holds one device at a time.
    if (HolderLocked(registry, key, address) != -1 || registry.keyOfHolder.contains(device)) {
        return 0;
    }
    // Serials start at 1 and grow, so 0 stays free to mean "no hold".
    const uint64_t serial = ++registry.lastSerial;
    registry.byKey.insert(key, Hold{device, operation, serial});
    registry.keyOfHolder.insert(device, key);
    return serial;
}

namespace {

// Under the registry's lock: drops the record's hold when `serial` names it (any hold for 0 with
// `anySerial`); whether it did.
bool DropHoldLocked(Registry& registry, const DeviceInfo* device, uint64_t serial, bool anySerial)
{
    const auto key = registry.keyOfHolder.find(device);
    if (key == registry.keyOfHolder.end()) {
        return false;
    }
    const auto hold = registry.byKey.find(*key);
    // Only the serial from Take drops a hold, so a late Give for an old hold leaves a newer hold
    // in place.
    if (!anySerial && (hold == registry.byKey.end() || hold->serial != serial)) {
        return false;
    }
    if (hold != registry.byKey.end()) {
        registry.byKey.erase(hold);
    }
    registry.keyOfHolder.erase(key);
    return true;
}

}  // namespace

void DeviceHolds::GiveHold(DeviceInfo* device, uint64_t serial, bool anySerial)
{
    Registry& registry = TheRegistry();
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        // Released is announced only when a hold was dropped, and only after the lock is let go.
        if (!DropHoldLocked(registry, device, serial, anySerial)) {
            return;
        }
    }
    AnnounceRelease();
}

void DeviceHolds::Give(DeviceInfo* device, uint64_t serial)
{
    // 0 is what a refused Take returns, so giving it back does nothing.
    if (serial != 0) {
        GiveHold(device, serial, false);
    }
}

void DeviceHolds::GiveAllOf(DeviceInfo* device)
{
    GiveHold(device, 0, true);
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
    // Scans every hold, since holds are indexed by key and not by serial.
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
    // Refused when the address is already taken, when a device known only by this address is held,
    // or when any given record's device is held.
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
            // Moved to the application's thread so the queued Released emission runs there; with
            // no application yet it stays on the creating thread.
            made->moveToThread(app->thread());
        }
        return made;
    }();
    return notifier;
}

void DeviceHolds::AnnounceRelease()
{
    DeviceHolds* notifier = Notifier();
    // Queued, so listeners run on the notifier's thread and never under the registry lock.
    InvokeOnThreadOf(notifier, [notifier] { emit notifier->Released(); });
}
