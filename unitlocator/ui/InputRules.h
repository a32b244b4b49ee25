#pragma once

// What the user typed or chose, checked before anything is sent: the addresses and ports of the
// network panel, the login of a batch reset, the firmware file of the upgrade page and the range
// of the address-range search. Pure
// functions, so every rule is checked without widgets; the pages show the verdict's text and put
// the focus on its field.

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

// Language texts of the verdicts.
constexpr int kNoFirmwareFileText = 50;
constexpr int kBadRangeStartText = 280;
constexpr int kBadRangeStopText = 281;
constexpr int kReversedRangeText = 282;
constexpr int kRangeTooLargeText = 294;  // "%1": the most addresses one search covers
constexpr int kEmptyFirmwareText = 295;
constexpr int kBadPortText = 296;
constexpr int kMissingLoginText = 222;
constexpr int kBadAddressText = 262;  // followed by the field's name and the text

enum class InputField {
    None,
    MediaPort,
    WebPort,
    FirmwareFile,
    RangeStart,
    RangeStop,
    Address,
    Gateway,
    Netmask,
    LoginUser,
    LoginPassword,
    // The identity rows of the device information page, in the order of its form (its rows are
    // counted from KeyId to CustomType).
    KeyId,
    BoardId,
    MainBoardName,
    ProductType,
    DeviceType,
    DeviceName,
    FunctionCode,
    CustomType,
};

struct InputVerdict
{
    int text = 0;  // 0: the input can be sent
    InputField field = InputField::None;

    bool IsValid() const { return text == 0; }
    bool operator==(const InputVerdict& other) const
    {
        return text == other.text && field == other.field;
    }
};

// The network panel's ports. An empty text keeps the device's port; anything else must be
// decimal digits only with a value of 1 to 65535. The media port counts only when it is sent
// (its edit is shown).
InputVerdict CheckPanelPorts(const QString& mediaPort, bool mediaPortSent, const QString& webPort);

// The network panel's address, gateway and netmask, in this order: each empty (the device keeps
// its own) or a dotted IPv4 address of ASCII digits.
InputVerdict CheckPanelAddresses(const QString& address, const QString& gateway,
                                 const QString& netmask);

// The login a batch reset sends: neither the user nor the password may be empty.
InputVerdict CheckResetLogin(const QString& user, const QString& password);

// Whether the groups chosen for a reset name any group: a flag set other than `refinement`, the
// one choice that only refines another group (N: every flag names a group). A choice that names
// none is dropped without a word.
template <std::size_t N>
bool ChoiceNamesGroup(const std::array<bool, N>& flags, std::size_t refinement = N)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (i != refinement && flags[i]) {
            return true;
        }
    }
    return false;
}

// The firmware file of an upgrade: a path that names a regular file (`isFile`, as the file
// system says) of at least one byte.
InputVerdict CheckFirmwareFile(const QString& path, bool isFile, qint64 size);

// The address range of a search: two dotted IPv4 addresses, the start not above the stop, and
// at most `maxAddresses` addresses in all (0: no limit).
InputVerdict CheckAddressRange(const QString& start, const QString& stop, uint32_t maxAddresses);
