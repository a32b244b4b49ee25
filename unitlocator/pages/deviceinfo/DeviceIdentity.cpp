/*
 * Validates and formats the device-information inputs and encodes the identity record. NextIp and
 * SteppedAddresses turn a start address into a run of consecutive addresses. FieldOf is the single
 * map from a text field to its offset, width and mask bit, and the capacity check, the record
 * builder and the input checker all go through it. CheckIdentityInput runs before
 * BuildIdentityBlock, so the builder's own size refusal only repeats a check already passed.
 */
#include "pages/deviceinfo/DeviceIdentity.h"

#include "access/Ipv4.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// Longer texts are not addresses (and are not looked at).
constexpr int kMaxAddressBytes = 260;

// Where one text field lies in DeviceIdentityBlock: its byte offset, its width including the
// terminating zero, and the IdentityMask bit that marks it as set.
struct TextField
{
    std::size_t offset;
    std::size_t width;
    uint32_t mask;
};

// CustomType breaks out of the switch to the final return, and that return also answers any value
// outside the enum.
TextField FieldOf(IdentityText field)
{
    switch (field) {
    case IdentityText::MainBoardName:
        return {offsetof(DeviceIdentityBlock, szMainBoardName),
                sizeof(DeviceIdentityBlock::szMainBoardName), IdentityMainBoardName};
    case IdentityText::ProductType:
        return {offsetof(DeviceIdentityBlock, szProductType),
                sizeof(DeviceIdentityBlock::szProductType), IdentityProductType};
    case IdentityText::DeviceType:
        return {offsetof(DeviceIdentityBlock, szDeviceType),
                sizeof(DeviceIdentityBlock::szDeviceType), IdentityDeviceType};
    case IdentityText::DeviceName:
        return {offsetof(DeviceIdentityBlock, szDeviceName),
                sizeof(DeviceIdentityBlock::szDeviceName), IdentityDeviceName};
    case IdentityText::CustomType: break;
    }
    return {offsetof(DeviceIdentityBlock, szCustomType), sizeof(DeviceIdentityBlock::szCustomType),
            IdentityCustomType};
}

}  // namespace

QString NextIp(const QString& address)
{
    const QByteArray text = address.toLatin1();
    if (text.size() >= kMaxAddressBytes) {
        return QString();
    }
    uint8_t parts[4];
    if (ParseIPv4(text.constData(), std::size_t(text.size()), parts) != 1) {
        return QString();
    }
    const uint32_t number = IpBytesToNumber(parts);
    // The largest address has no successor, and adding one would wrap to 0.0.0.0.
    if (number == 0xFFFFFFFFu) {
        return QString();
    }
    const uint32_t next = number + 1;
    return QStringLiteral("%1.%2.%3.%4")
        .arg(next >> 24)
        .arg((next >> 16) & 0xFF)
        .arg((next >> 8) & 0xFF)
        .arg(next & 0xFF);
}

QStringList SteppedAddresses(const QString& start, int count)
{
    const QByteArray text = start.toLatin1();
    uint8_t parts[4];
    if (count <= 0 || text.size() >= kMaxAddressBytes ||
        ParseIPv4(text.constData(), std::size_t(text.size()), parts) != 1) {
        return {};
    }
    QStringList addresses{start};
    while (addresses.size() < count) {
        const QString next = NextIp(addresses.last());
        if (next.isEmpty()) {
            return {};
        }
        addresses << next;
    }
    return addresses;
}

std::size_t IdentityTextCapacity(IdentityText field)
{
    // MainBoardName has a width of 56 and so holds 55 bytes; the last byte is kept for the zero.
    return FieldOf(field).width - 1;
}

bool IdentityTextFits(IdentityText field, const QString& text)
{
    // The limit counts UTF-8 bytes, not characters: a character that takes three bytes uses three
    // of the 55.
    return std::size_t(text.toUtf8().size()) <= IdentityTextCapacity(field);
}

// The record is assembled in a zeroed local buffer and copied to `out` only at the end, so a
// refusal leaves `out` unchanged. Terminators, padding and reserved bytes are the untouched zeros.
bool BuildIdentityBlock(const IdentityValues& values, uint8_t (&out)[sizeof(DeviceIdentityBlock)])
{
    uint8_t block[sizeof(DeviceIdentityBlock)] = {};
    uint32_t mask = 0;
    const std::pair<IdentityText, const std::optional<QString>*> texts[] = {
        {IdentityText::MainBoardName, &values.mainBoardName},
        {IdentityText::ProductType, &values.productType},
        {IdentityText::DeviceType, &values.deviceType},
        {IdentityText::DeviceName, &values.deviceName},
        {IdentityText::CustomType, &values.customType},
    };
    for (const auto& text : texts) {
        // An absent value keeps its field zero and its mask bit clear. A present but empty text
        // still sets the bit.
        if (!*text.second) {
            continue;
        }
        const TextField field = FieldOf(text.first);
        const QByteArray bytes = (*text.second)->toUtf8();
        if (std::size_t(bytes.size()) > field.width - 1) {
            return false;
        }
        std::memcpy(block + field.offset, bytes.constData(), std::size_t(bytes.size()));
        mask |= field.mask;
    }
    if (values.functionCode) {
        qToLittleEndian<qint64>(*values.functionCode,
                                block + offsetof(DeviceIdentityBlock, llFunctionCode));
        mask |= IdentityFunctionCode;
    }
    // nSize sits at offset 0, and every number is written little-endian whatever the host's byte
    // order.
    qToLittleEndian<qint32>(qint32(sizeof(DeviceIdentityBlock)), block);
    qToLittleEndian<quint32>(mask, block + offsetof(DeviceIdentityBlock, dwMask));
    std::memcpy(out, block, sizeof block);
    return true;
}

namespace {

// The first limit counts QString characters and the second counts UTF-8 bytes. Sixteen two-byte
// characters pass the length check but fail the byte check.
constexpr int kMaxBoardIdLength = 16;
constexpr int kMaxBoardIdBytes = 16;

bool IsHexDigit(QChar c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether the hexadecimal digits after "0x" hold a 32-bit key (leading zeros aside).
bool KeyIdFits(const QString& keyId)
{
    // Scanning starts after "0x". "0x000012345678" skips four zeros and leaves 8 digits, so it
    // fits; "0x123456789" leaves 9, so it does not.
    int first = 2;
    while (first < keyId.size() && keyId.at(first) == '0') {
        ++first;
    }
    return keyId.size() - first <= 8;
}

}  // namespace

InputVerdict CheckIdentityInput(const IdentityInput& input, const QStringList& boardNamePrefixes,
                                int boardNameText)
{
    using F = InputField;
    const auto on = [&](InputField row) { return input.On(row); };
    const auto text = [&](InputField row) { return input.Text(row); };
    const auto refuse = [](int message, InputField row) { return InputVerdict{message, row}; };
    // With nothing ticked, the verdict names no field, so no edit takes the focus.
    if (std::none_of(input.on.begin(), input.on.end(), [](bool b) { return b; })) {
        return {kIdentityRequiredText, InputField::None};
    }
    for (int row = 0; row < kIdentityRowCount; ++row) {
        if (input.on[std::size_t(row)] && input.text[std::size_t(row)].isEmpty()) {
            return refuse(kIdentityRequiredText, IdentityFieldOf(row));
        }
    }
    if (on(F::MainBoardName)) {
        const QString name = text(F::MainBoardName);
        bool prefixed = false;
        for (const QString& prefix : boardNamePrefixes) {
            // The prefix match is case-sensitive, and an empty prefix list refuses every name.
            prefixed = prefixed || name.startsWith(prefix, Qt::CaseSensitive);
        }
        // Reading the last character is safe here: an empty ticked row was already refused above.
        const QChar last = name.at(name.size() - 1);
        if (!prefixed || last < 'A' || last > 'Z') {
            return refuse(boardNameText, F::MainBoardName);
        }
    }
    bool isNumber = false;
    // The text is parsed even when the row is unticked, but the result counts only when it is
    // ticked. Trailing letters or a value outside 64 bits fail the parse.
    text(F::FunctionCode).toLongLong(&isNumber, 10);
    if (on(F::FunctionCode) && !isNumber) {
        return refuse(kFunctionCodeText, F::FunctionCode);
    }
    if (on(F::BoardId) &&
        (text(F::BoardId).size() < 1 || text(F::BoardId).size() > kMaxBoardIdLength)) {
        return refuse(kBoardIdText, F::BoardId);
    }
    if (on(F::KeyId)) {
        const QString keyId = text(F::KeyId);
        // "0X" is accepted as well, because the prefix is compared case-insensitively.
        bool valid = keyId.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
        for (int i = 2; valid && i < keyId.size(); ++i) {
            valid = IsHexDigit(keyId.at(i));
        }
        if (!valid) {
            return refuse(kKeyIdText, F::KeyId);
        }
    }
    // Format faults are reported before length faults, because every 290 check comes after the
    // checks for 104 to 109.
    if (on(F::KeyId) && !KeyIdFits(text(F::KeyId))) {
        return refuse(kIdentityTooLongText, F::KeyId);
    }
    if (on(F::BoardId) && text(F::BoardId).toUtf8().size() > kMaxBoardIdBytes) {
        return refuse(kIdentityTooLongText, F::BoardId);
    }
    const std::pair<InputField, IdentityText> textRows[] = {
        {F::MainBoardName, IdentityText::MainBoardName},
        {F::ProductType, IdentityText::ProductType},
        {F::DeviceType, IdentityText::DeviceType},
        {F::DeviceName, IdentityText::DeviceName},
        {F::CustomType, IdentityText::CustomType},
    };
    for (const auto& [row, field] : textRows) {
        if (on(row) && !IdentityTextFits(field, text(row))) {
            return refuse(kIdentityTooLongText, row);
        }
    }
    // A default-constructed verdict means no fault was found.
    return {};
}
