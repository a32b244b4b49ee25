#pragma once

// The LAN search's per-edition rules: which discovery road a search takes, the kind number of
// the SDK search request, and for the search page the table column widths and hidden columns,
// the filter column mapping and the stepped addresses. Pure functions, so every edition can be
// checked without widgets.

#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>

enum class SearchRoad : int {
    Multicast,  // the own multicast discovery on a search thread of the engine
    Onvif,      // the ONVIF library's WS-Discovery
    KQNet,      // the network SDK's search
    // Address-range searches (their devices go to DeviceInfoMng's range list):
    KQNetRange,    // the network SDK's point-to-point search
    WrapperRange,  // the SDK wrapper's search with a JSON request
};

// `onvifSelected`: the tool bar's protocol box is shown and on ONVIF (false without a tool bar).
SearchRoad ChooseSearchRoad(int edition, int deviceProtocol, bool onvifSelected);

// The road of an address-range search: the network SDK's when the edition is neither 43 nor 44
// and the device protocol is not 0, else the SDK wrapper's.
SearchRoad ChooseRangeRoad(int edition, int deviceProtocol);

// The most addresses one range search on `road` may span, 0 for no limit: the SDK wrapper
// refuses a larger range and reports nothing at all.
uint32_t RangeAddressLimit(SearchRoad road);

// Kind number of the SDK search request (0 to 8; 5 is never sent).
int SearchKindForEdition(int edition);

using ColumnWidths = QList<QPair<int, int>>;  // (column, width) in setting order

ColumnWidths NormalViewColumnWidths(int edition, int languagePosition);
ColumnWidths OnvifViewColumnWidths(int edition);

// Columns hidden on the ONVIF table when it is shown.
QList<int> HiddenOnvifColumns(int edition);

// The address after `text` in a batch of stepped addresses ("10.0.0.255" -> "10.0.1.0").
enum class NextAddressResult : int {
    Address,    // `next` holds the address
    NoAddress,  // `text` is no dotted IPv4 address: the device keeps its own
    Overflow,   // the step would pass 255.255.255.255
};
NextAddressResult NextAddress(const QString& text, QString& next);

// True for the empty text (the device keeps its value) and for a dotted IPv4 address; false
// for any other text, which must not be sent.
bool IsEmptyOrIPv4(const QString& text);

// The proxy column that a filter column of the tool bar stands for.
int SearchFilterProxyColumn(int edition, int column);

// The address-range page's table column for a filter column of the tool bar (before the proxy
// mapping above): in the https layout 4 names column 5 and 5 names column 7.
int RangeFilterModelColumn(int edition, int column);
