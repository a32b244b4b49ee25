#pragma once

// The pure parts of the device information page: the address that follows another when a range
// of devices is given consecutive addresses, and the identity parameter record that the page
// writes into devices. No widgets, no devices.

#include "ui/InputRules.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// The address after `address` ("a.b.c.d", strict: digits and dots, four parts of 0 to 255, no
// leading zeros, fewer than 260 Latin-1 bytes). A part that passes 255 becomes 0 and carries
// into the part before it. Empty for an invalid text and after 255.255.255.255.
QString NextIp(const QString& address);

// `count` addresses stepped from `start` (the start itself first). Empty when the start is not
// an address or the chain would pass 255.255.255.255: a range is given in full or not at all.
QStringList SteppedAddresses(const QString& start, int count);

// The identity parameter record of the device parameter set (1032 bytes, little-endian, texts
// UTF-8, zero-terminated and zero-padded).
struct DeviceIdentityBlock
{
    int32_t nSize;             // 1032
    uint32_t dwMask;           // IdentityMask bits of the fields set
    uint8_t byReserved0[8];    // zero
    char szMainBoardName[56];  // 16
    char szProductType[64];    // 72
    char szDeviceType[32];     // 136
    char szDeviceName[32];     // 168
    char szCustomType[32];     // 200
    int64_t llFunctionCode;    // 232
    uint8_t byReserved1[792];  // 240, zero
};

static_assert(sizeof(DeviceIdentityBlock) == 1032, "the record is 1032 bytes");
static_assert(offsetof(DeviceIdentityBlock, dwMask) == 4 &&
                  offsetof(DeviceIdentityBlock, szMainBoardName) == 16 &&
                  offsetof(DeviceIdentityBlock, szProductType) == 72 &&
                  offsetof(DeviceIdentityBlock, szDeviceType) == 136 &&
                  offsetof(DeviceIdentityBlock, szDeviceName) == 168 &&
                  offsetof(DeviceIdentityBlock, szCustomType) == 200 &&
                  offsetof(DeviceIdentityBlock, llFunctionCode) == 232 &&
                  offsetof(DeviceIdentityBlock, byReserved1) == 240,
              "the fields lie where the device reads them");

enum IdentityMask : uint32_t {
    IdentityMainBoardName = 0x01,
    IdentityProductType = 0x08,
    IdentityDeviceType = 0x10,
    IdentityDeviceName = 0x20,
    IdentityCustomType = 0x40,
    IdentityFunctionCode = 0x80,
};

// The text fields of the record.
enum class IdentityText { MainBoardName, ProductType, DeviceType, DeviceName, CustomType };

// The most UTF-8 bytes a text field holds (its width less the terminating zero).
std::size_t IdentityTextCapacity(IdentityText field);
// Whether the text fits its field whole.
bool IdentityTextFits(IdentityText field, const QString& text);

// What the identity action writes; a field left out stays zero with its mask bit clear.
struct IdentityValues
{
    std::optional<QString> mainBoardName;
    std::optional<QString> productType;
    std::optional<QString> deviceType;
    std::optional<QString> deviceName;
    std::optional<QString> customType;
    std::optional<int64_t> functionCode;
};

// The record as bytes. False, with `out` untouched, when a text does not fit its field: a text
// is written whole or not at all.
bool BuildIdentityBlock(const IdentityValues& values, uint8_t (&out)[sizeof(DeviceIdentityBlock)]);

// Language texts of the identity action's refusals.
constexpr int kIdentityRequiredText = 104;
constexpr int kFunctionCodeText = 107;
constexpr int kBoardIdText = 108;
constexpr int kKeyIdText = 109;
constexpr int kIdentityTooLongText = 290;  // "%1" names the field

// The identity rows of the device information page are the input fields from KeyId to
// CustomType, in the order of its form; a row's number is its place there.
constexpr int kIdentityRowCount = int(InputField::CustomType) - int(InputField::KeyId) + 1;
static_assert(kIdentityRowCount == 8, "eight identity rows, KeyId first and CustomType last");

// The row of an identity field, or -1 for a field that is no identity row.
constexpr int IdentityRowOf(InputField field)
{
    const int row = int(field) - int(InputField::KeyId);
    return row >= 0 && row < kIdentityRowCount ? row : -1;
}
// The field of a row (0 to kIdentityRowCount - 1); None for any other number.
constexpr InputField IdentityFieldOf(int row)
{
    return row >= 0 && row < kIdentityRowCount ? InputField(int(InputField::KeyId) + row)
                                               : InputField::None;
}

// The identity rows as typed, by row: whether each is ticked and its text.
struct IdentityInput
{
    std::array<bool, kIdentityRowCount> on{};
    std::array<QString, kIdentityRowCount> text;

    // Ticks an identity row with its text.
    void Tick(InputField field, const QString& typed)
    {
        on[std::size_t(IdentityRowOf(field))] = true;
        text[std::size_t(IdentityRowOf(field))] = typed;
    }
    bool On(InputField field) const { return on[std::size_t(IdentityRowOf(field))]; }
    QString Text(InputField field) const { return text[std::size_t(IdentityRowOf(field))]; }
};

// The identity action's input, first fault first: a row must be ticked (text 104, no field), a
// ticked row must not be empty (104); the main board name starts with one of `boardNamePrefixes`
// and ends in an upper-case letter (`boardNameText`); the function code is a decimal number
// (107); the board id has 1 to 16 characters (108); the key id is "0x" and hexadecimal digits
// (109). Then what the device holds whole or not at all (290): a key of at most 32 bits, a board
// id of at most 16 UTF-8 bytes, each text within its field.
InputVerdict CheckIdentityInput(const IdentityInput& input, const QStringList& boardNamePrefixes,
                                int boardNameText);
