/*
 * Turns an edition number and the caller's choices into search decisions: the road a LAN or range
 * search takes, the wrapper's range limit, the request kind, the result tables' column widths and
 * filter-column mappings, and the IPv4 address after a given one. Each function reads the
 * edition's RoadEdition or SearchPageEdition and keeps no state.
 */
#include "core/search/SearchRules.h"

#include "access/Ipv4.h"
#include "base/edition/RoadEdition.h"
#include "base/edition/SearchPageEdition.h"

// The checks run in order: an always-multicast edition wins, then protocol 0 forces multicast,
// then a multicast-unless-ONVIF edition uses multicast when ONVIF is not selected; otherwise ONVIF
// when selected, else the network SDK.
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

SearchRoad ChooseRangeRoad(int edition, int deviceProtocol)
{
    // Editions that reach devices only over the HTTP JSON interface have no network SDK.
    if (!RoadEditionFor(edition).jsonRoadOnly && deviceProtocol != 0) {
        return SearchRoad::KQNetRange;
    }
    return SearchRoad::WrapperRange;
}

uint32_t RangeAddressLimit(SearchRoad road)
{
    // kq_search_device probes nothing for a range of more than 4,096 addresses.
    constexpr uint32_t kWrapperRangeLimit = 4096;
    // Only the wrapper road has a limit here; every other road gets 0.
    return road == SearchRoad::WrapperRange ? kWrapperRangeLimit : 0;
}

int SearchKindForEdition(int edition)
{
    return RoadEditionFor(edition).searchKind;
}

ColumnWidths NormalViewColumnWidths(int edition, int languagePosition)
{
    const SearchPageEdition page = SearchPageEditionFor(edition);
    ColumnWidths widths = {
        {0, 80},
        {2, page.normalColumn2Width},
        {3, 135},
        {4, page.normalColumn4Width},
        {5, page.normalColumn5Width},
        {6, 145},
        {7, 120},
        {8, page.normalColumn8Width},
        {9, 120},
        {10, 120},
        {11, 120},
    };
    // Columns 12 and 13 are listed only when the edition gives them a positive width.
    if (page.normalColumn12Width > 0) {
        widths.append({12, page.normalColumn12Width});
    }
    if (page.normalColumn13Width > 0) {
        widths.append({13, page.normalColumn13Width});
    }
    // These entries come after the earlier ones for columns 7 and 8, so a caller applying the list
    // in order ends with them: language position 2 gives 155, any other 120.
    if (page.textColumnsWiderInChinese) {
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
        {0, 80},   {2, SearchPageEditionFor(edition).onvifColumn2Width},
        {5, 125},  {6, 145},
        {7, 120},  {8, 120},
        {9, 120},  {10, 120},
        {11, 120},
    };
}

QList<int> HiddenOnvifColumns(int edition)
{
    return SearchPageEditionFor(edition).hiddenOnvifColumns;
}

int SearchFilterProxyColumn(int edition, int column)
{
    switch (SearchPageEditionFor(edition).filterMapping) {
    // Example: column 3 maps to 4, while columns 0 and 1 stay.
    case SearchPageEdition::FilterShiftAfterFirst: return column > 1 ? column + 1 : column;
    case SearchPageEdition::FilterSecondToThird: return column == 2 ? 3 : column;
    case SearchPageEdition::FilterHttpsLayout: {
        // Only these four columns move, for example 4 to 5 and 5 to 6; every other column maps to
        // itself.
        static const QPair<int, int> kMoves[] = {{2, 3}, {4, 5}, {5, 6}, {7, 8}};
        for (const auto& move : kMoves) {
            if (move.first == column) {
                return move.second;
            }
        }
        return column;
    }
    case SearchPageEdition::FilterSameColumn: break;
    }
    return column;
}

int RangeFilterModelColumn(int edition, int column)
{
    // Only the https layout remaps range columns: 4 to 5 and 5 to 7.
    if (SearchPageEditionFor(edition).filterMapping == SearchPageEdition::FilterHttpsLayout) {
        if (column == 4) {
            return 5;
        }
        if (column == 5) {
            return 7;
        }
    }
    return column;
}

NextAddressResult NextAddress(const QString& text, QString& next)
{
    // next is cleared first, so it stays empty on every result but Address.
    next.clear();
    const QByteArray latin = text.toLatin1();
    uint8_t parts[4];
    if (text.isEmpty() ||
        !ParseIPv4(latin.constData(), static_cast<std::size_t>(latin.size()), parts)) {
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
    // Characters above 0x7f are refused before the Latin-1 conversion, so only ASCII text reaches
    // ParseIPv4.
    for (const QChar c : text) {
        if (c.unicode() > 0x7f) {
            return false;
        }
    }
    const QByteArray latin = text.toLatin1();
    uint8_t parts[4];
    return ParseIPv4(latin.constData(), static_cast<std::size_t>(latin.size()), parts) != 0;
}
