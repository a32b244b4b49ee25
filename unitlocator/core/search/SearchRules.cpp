#include "core/search/SearchRules.h"

#include "access/Ipv4.h"
#include "core/edition/RoadEdition.h"

SearchRoad ChooseSearchRoad(int edition, int deviceProtocol, bool onvifSelected)
{
    const RoadEdition road = RoadEditionFor(edition);
    if (road.alwaysMulticastSearch) {
        return SearchRoad::Multicast;
    }
    if (deviceProtocol == 0) {
        return SearchRoad::Multicast;
    }
    if (road.multicastUnlessOnvif && !onvifSelected) {
        return SearchRoad::Multicast;
    }
    return onvifSelected ? SearchRoad::Onvif : SearchRoad::KQNet;
}

int SearchKindForEdition(int edition)
{
    return RoadEditionFor(edition).searchKind;
}

ColumnWidths NormalViewColumnWidths(int edition, int languagePosition)
{
    const bool httpsColumn = edition == 20 || edition == 42;
    int column2 = 100;
    if (httpsColumn) {
        column2 = 70;
    } else if (edition == 34) {
        column2 = 300;
    }
    ColumnWidths widths = {
        {0, 80},
        {2, column2},
        {3, 135},
        {4, edition == 40 ? 300 : 130},
        {5, edition == 45 ? 165 : 125},
        {6, 145},
        {7, 120},
        {8, edition == 45 ? 140 : 120},
        {9, 120},
        {10, 120},
        {11, 120},
    };
    if (edition == 34) {
        widths.append({12, 120});
    } else if (edition == 45) {
        widths.append({12, 180});
    }
    if (edition == 41) {
        widths.append({13, 80});
    }
    if (httpsColumn) {
        // The Chinese texts of these columns are longer.
        const int wide = languagePosition == 2 ? 155 : 120;
        widths.append({7, wide});
        widths.append({8, wide});
        widths.append({12, wide});
    }
    return widths;
}

ColumnWidths OnvifViewColumnWidths(int edition)
{
    return {
        {0, 80},
        {2, edition == 34 ? 820 : 135},
        {5, 125},
        {6, 145},
        {7, 120},
        {8, 120},
        {9, 120},
        {10, 120},
        {11, 120},
    };
}

QList<int> HiddenOnvifColumns(int edition)
{
    if (edition == 20 || edition == 42) {
        return {2, 3, 5, 7, 8, 9, 10, 12, 13};
    }
    if (edition == 34) {
        return {3, 8, 9, 10, 11, 12, 13};
    }
    return {2, 4, 6, 7, 8, 9, 11, 12};
}

int SearchFilterProxyColumn(int edition, int column)
{
    if (edition == 34) {
        return column > 1 ? column + 1 : column;
    }
    if (edition == 43 || edition == 44) {
        return column == 2 ? 3 : column;
    }
    if (edition == 42) {
        switch (column) {
        case 2:
            return 3;
        case 4:
            return 5;
        case 5:
            return 6;
        case 7:
            return 8;
        default:
            return column;
        }
    }
    return column;
}

NextAddressResult NextAddress(const QString& text, QString& next)
{
    next.clear();
    const QByteArray latin = text.toLatin1();
    uint8_t parts[4];
    if (text.isEmpty() || !ParseIPv4(latin.constData(), static_cast<std::size_t>(latin.size()), parts)) {
        return NextAddressResult::NoAddress;
    }
    int part = 3;
    while (part >= 0 && parts[part] == 255) {
        parts[part] = 0;
        --part;
    }
    if (part < 0) {
        return NextAddressResult::Overflow;
    }
    ++parts[part];
    next = QStringLiteral("%1.%2.%3.%4").arg(parts[0]).arg(parts[1]).arg(parts[2]).arg(parts[3]);
    return NextAddressResult::Address;
}

bool IsEmptyOrIPv4(const QString& text)
{
    if (text.isEmpty()) {
        return true;
    }
    for (const QChar c : text) {
        if (c.unicode() > 0x7f) {
            return false;
        }
    }
    const QByteArray latin = text.toLatin1();
    uint8_t parts[4];
    return ParseIPv4(latin.constData(), static_cast<std::size_t>(latin.size()), parts) != 0;
}
