#include "ui/table/TableViewSortProxy.h"

#include "access/Ipv4.h"

#include <QString>

namespace {

// The longest dotted quad, "255.255.255.255".
constexpr int kMaxAddressLength = 15;

// Where a value stands among values of other kinds. A column holds one kind of value; only a
// cell without a device (no value) mixes in, and it sorts first.
enum ValueGroup { NoValue, Number, Text, Other };

ValueGroup GroupOf(const QVariant& value)
{
    if (!value.isValid()) {
        return NoValue;
    }
    switch (static_cast<int>(value.type())) {
    case QMetaType::Int: return Number;
    case QMetaType::QString: return Text;
    default: return Other;
    }
}

struct AddressKey
{
    bool parsed = false;
    uint32_t number = 0;
};

AddressKey AddressKeyOf(const QString& text)
{
    AddressKey key;
    if (text.size() > kMaxAddressLength) {
        return key;
    }
    // Characters outside Latin-1 become '?', which no address contains.
    const QByteArray latin1 = text.toLatin1();
    uint8_t bytes[4];
    if (ParseIPv4(latin1.constData(), std::size_t(latin1.size()), bytes) != 0) {
        key.parsed = true;
        key.number = IpBytesToNumber(bytes);
    }
    return key;
}

// Texts that are no address come first, among themselves in the locale's order; addresses
// follow as unsigned numbers, the first part most significant.
bool LessText(const QString& left, const QString& right)
{
    const AddressKey a = AddressKeyOf(left);
    const AddressKey b = AddressKeyOf(right);
    if (a.parsed != b.parsed) {
        return b.parsed;
    }
    if (a.parsed) {
        return a.number < b.number;
    }
    return QString::localeAwareCompare(left, right) < 0;
}

}  // namespace

TableViewSortProxy::TableViewSortProxy(QObject* parent) : QSortFilterProxyModel(parent) {}

TableViewSortProxy::~TableViewSortProxy() = default;

bool TableViewSortProxy::LessDisplayValue(const QVariant& left, const QVariant& right)
{
    const ValueGroup leftGroup = GroupOf(left);
    const ValueGroup rightGroup = GroupOf(right);
    if (leftGroup != rightGroup) {
        return leftGroup < rightGroup;
    }
    switch (leftGroup) {
    case Number: return left.toInt() < right.toInt();
    case Text: return LessText(left.toString(), right.toString());
    default: return false;  // flags and the like keep the model's order
    }
}

bool TableViewSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    return LessDisplayValue(left.data(Qt::DisplayRole), right.data(Qt::DisplayRole));
}
