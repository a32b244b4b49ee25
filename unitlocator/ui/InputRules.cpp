/*
 * Checks typed inputs and returns the first rule that fails, as a language text and the field to
 * focus. A default verdict means everything passed. Ports are read digit by digit, addresses go
 * through ParseIPv4, and address ranges are counted in 64 bits.
 */
#include "ui/InputRules.h"

#include "access/Ipv4.h"
#include "core/search/SearchRules.h"

namespace {

constexpr uint32_t kHighestPort = 65535;

// Digits only (ASCII), 1 to 65535; leading zeros are harmless.
bool IsPortText(const QString& text)
{
    // The loop stops as soon as the value passes 65535, so long digit strings cannot overflow:
    // "70000" fails at its fifth digit. Empty text, "0" and "000" all end at 0 and fail.
    uint32_t value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
        value = value * 10 + uint32_t(c.unicode() - '0');
        if (value > kHighestPort) {
            return false;
        }
    }
    return value >= 1;
}

bool ReadAddress(const QString& text, uint32_t& address)
{
    // Latin-1 turns any other character into '?', which no address holds.
    const QByteArray latin = text.toLatin1();
    uint8_t parts[4];
    if (text.isEmpty() || !ParseIPv4(latin.constData(), std::size_t(latin.size()), parts)) {
        return false;
    }
    // The range check below compares these numbers, so the order of two addresses follows their
    // numeric value.
    address = IpBytesToNumber(parts);
    return true;
}

}  // namespace

InputVerdict CheckPanelPorts(const QString& mediaPort, bool mediaPortSent, const QString& webPort)
{
    // An empty media port is accepted, and one that is not sent is never looked at.
    if (mediaPortSent && !mediaPort.isEmpty() && !IsPortText(mediaPort)) {
        return {kBadPortText, InputField::MediaPort};
    }
    if (!webPort.isEmpty() && !IsPortText(webPort)) {
        return {kBadPortText, InputField::WebPort};
    }
    return {};
}

InputVerdict CheckFirmwareFile(const QString& path, bool isFile, qint64 size)
{
    if (path.isEmpty() || !isFile) {
        return {kNoFirmwareFileText, InputField::FirmwareFile};
    }
    // A size of zero, or a negative one, counts as an empty file.
    if (size <= 0) {
        return {kEmptyFirmwareText, InputField::FirmwareFile};
    }
    return {};
}

InputVerdict CheckAddressRange(const QString& start, const QString& stop, uint32_t maxAddresses)
{
    uint32_t first = 0;
    uint32_t last = 0;
    if (!ReadAddress(start, first)) {
        return {kBadRangeStartText, InputField::RangeStart};
    }
    if (!ReadAddress(stop, last)) {
        return {kBadRangeStopText, InputField::RangeStop};
    }
    if (first > last) {
        return {kReversedRangeText, InputField::RangeStart};
    }
    const uint64_t addresses = uint64_t(last) - first + 1;
    // For example, a /24 range of 256 addresses fails when maxAddresses is 255 and passes when it
    // is 0.
    if (maxAddresses != 0 && addresses > maxAddresses) {
        return {kRangeTooLargeText, InputField::RangeStop};
    }
    return {};
}

InputVerdict CheckPanelAddresses(const QString& address, const QString& gateway,
                                 const QString& netmask)
{
    // The array's order decides which field is reported when several are bad: the address comes
    // before the gateway, and the gateway before the netmask.
    const std::pair<const QString*, InputField> fields[] = {
        {&address, InputField::Address},
        {&gateway, InputField::Gateway},
        {&netmask, InputField::Netmask},
    };
    for (const auto& [text, field] : fields) {
        if (!IsEmptyOrIPv4(*text)) {
            return {kBadAddressText, field};
        }
    }
    return {};
}

InputVerdict CheckResetLogin(const QString& user, const QString& password)
{
    // The user is tested first, so when both are empty the focus goes to the user field.
    if (user.isEmpty()) {
        return {kMissingLoginText, InputField::LoginUser};
    }
    if (password.isEmpty()) {
        return {kMissingLoginText, InputField::LoginPassword};
    }
    return {};
}
