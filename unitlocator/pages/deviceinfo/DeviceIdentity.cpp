#include "pages/deviceinfo/DeviceIdentity.h"

#include "access/Ipv4.h"

#include <QByteArray>
#include <QtEndian>

#include <cstring>

namespace {

// Longer texts are not addresses (and are not looked at).
constexpr int kMaxAddressBytes = 260;

struct TextField
{
    std::size_t offset;
    std::size_t width;
    uint32_t mask;
};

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
    return FieldOf(field).width - 1;
}

bool IdentityTextFits(IdentityText field, const QString& text)
{
    return std::size_t(text.toUtf8().size()) <= IdentityTextCapacity(field);
}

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
    qToLittleEndian<qint32>(qint32(sizeof(DeviceIdentityBlock)), block);
    qToLittleEndian<quint32>(mask, block + offsetof(DeviceIdentityBlock, dwMask));
    std::memcpy(out, block, sizeof block);
    return true;
}
