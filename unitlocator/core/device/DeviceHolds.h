#pragma once

// One operation per device. A device runs one operation at a time, whichever page, panel or
// search record asks: an operation takes its device when it is queued and gives it back when its
// last step has returned; while it holds the device any other operation for it is refused before
// anything is sent.
//
// A device is its MAC when its record has one, otherwise its IPv4 address: records with
// different MACs are different devices even at one address (factory-fresh devices share one),
// and the record a later search makes for the same device is the same device, whichever search
// made it and however it spells the MAC. The one-device
// panel works on an address: it holds the address while one of its actions runs.
//
// Any thread. Each give is followed by the notifier's Released signal on the notifier's thread
// (the GUI thread), so that pages can let go of what they hold for their batch.

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

class DeviceInfo;

class DeviceHolds : public QObject
{
    Q_OBJECT

public:
    // The operation number that stands for a panel action holding an address.
    static constexpr int kPanelAction = -2;

    // The device's key: its MAC's twelve hex digits (colons, dashes, dots or none, any case),
    // or its IPv4 address when its record has no such MAC or an all-zero one.
    static QString KeyOf(const DeviceInfo& device);
    // The twelve upper-case hex digits of a MAC in any of those spellings; empty for a text that
    // is not one, and for the all-zero MAC.
    static QString MacKey(const QString& mac);

    // Takes the device for `operation`. 0, with nothing taken, when another operation holds the
    // device (by its key, from this record or another) or a panel action holds its address;
    // otherwise the hold's serial (never 0).
    static uint64_t Take(DeviceInfo* device, int operation);
    // Gives back the hold with `serial` that the device took. Only its holder knows the serial:
    // a give under any other serial (an earlier operation's, or 0) gives nothing.
    static void Give(DeviceInfo* device, uint64_t serial);
    // A record that is going away gives back whatever it holds.
    static void GiveAllOf(DeviceInfo* device);

    // The operation that holds the device (by its key), kPanelAction when only a panel action
    // holds its address, -1 when nothing holds it.
    static int HolderOf(const DeviceInfo& device);
    // The serial of the hold this device record took, 0 when it holds none.
    static uint64_t SerialOf(const DeviceInfo& device);
    // Whether the hold with this serial is still held.
    static bool IsHeld(uint64_t serial);
    // Whether a panel action holds the device's address.
    static bool AddressHeld(const DeviceInfo& device);

    // The panel: takes `address` for one action, unless it is held already or any of `devices`
    // (the listed devices at that address) is held. Give it back when the action has returned.
    static bool TakeAddress(const QString& address, const QList<DeviceInfo*>& devices);
    static void GiveAddress(const QString& address);

    // Emits Released after every give, on the GUI thread. Made on first use; call it first on
    // the GUI thread.
    static DeviceHolds* Notifier();

signals:
    void Released();

private:
    explicit DeviceHolds(QObject* parent = nullptr) : QObject(parent) {}
    static void AnnounceRelease();
    static void GiveHold(DeviceInfo* device, uint64_t serial, bool anySerial);
};
