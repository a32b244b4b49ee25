/*
 * Maps a table kind and the running edition to an ordered list of header label numbers, and maps a
 * label number and a device to the value shown in that cell. DeviceColumnLabels chooses the list.
 * For the search and upgrade kinds it goes by the edition's column set, through SearchLabels and
 * UpgradeLabels. The other kinds branch on a few flags taken from that set. A label's position in
 * the list is its column index, so DeviceCellValue and FilterColumnForItem only agree with a table
 * built from the same kind and edition. An unlisted kind gives an empty list, and an unlisted
 * label gives an empty QVariant.
 */
#include "ui/table/DeviceColumns.h"

#include "base/edition/TableEdition.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceTableKind.h"

namespace {

// Header text numbers with a meaning of their own.
enum Label : int {
    RowNumber = 31,
    Address = 32,
    MediaPort = 33,
    ChannelCount = 34,
    DeviceType = 35,
    DeviceVersion = 36,
    Netmask = 37,
    Gateway = 38,
    Mac = 39,
    WebPort = 42,
    NetworkMode = 43,
    Status = 44,
    DeviceName = 60,
    P2pId = 127,
    QueriedVersion = 142,
    VersionMatch = 145,
    HttpsCheck = 158,
    StreamResolution = 175,
    StreamFrameRate = 176,
    StreamCodec = 177,
    StreamBitrate = 181,
    OsdName = 182,
    OsdNamePosition = 183,
    OsdDatePosition = 184,
    // MacOwn and AddressOwn give the same device values as Mac and Address in DeviceCellValue;
    // they differ only in the header label.
    MacOwn = 190,
    AddressOwn = 191,
    SearchDate = 192,
    Activated = 198,
    ExportDiskSwitch = 242,
    TelnetSwitch = 243,
};

using Columns = TableEdition::ColumnSet;

// StandardColumns, and any set not named here, breaks out to the list after the switch.
QVector<int> SearchLabels(Columns columns)
{
    switch (columns) {
    // HttpsCheck is inserted right after Address, so it takes column 2 and every later column sits
    // one place further right than in the standard list.
    case TableEdition::HttpsCheckColumns:
        return {RowNumber,    Address,    HttpsCheck,  MediaPort,     WebPort,
                ChannelCount, DeviceName, DeviceType,  DeviceVersion, Netmask,
                Gateway,      Mac,        NetworkMode, P2pId,         Status};
    case TableEdition::NoPortColumns:
        return {RowNumber, Address, ChannelCount, DeviceName,  DeviceType, DeviceVersion,
                Netmask,   Gateway, Mac,          NetworkMode, P2pId,      Status};
    // Status moves from the last column to column 2.
    case TableEdition::StatusSecondColumns:
        return {RowNumber,  Address,       Status,  MediaPort, WebPort, ChannelCount, DeviceName,
                DeviceType, DeviceVersion, Netmask, Gateway,   Mac,     NetworkMode,  P2pId};
    // Uses the AddressOwn and MacOwn labels and keeps only 8 columns.
    case TableEdition::OwnAddressColumns:
        return {RowNumber,  AddressOwn, MediaPort,     WebPort,
                DeviceName, MacOwn,     DeviceVersion, Status};
    // SearchDate goes just before Status, which stays last.
    case TableEdition::SearchDateColumns:
        return {RowNumber,  Address,     MediaPort,     WebPort,    ChannelCount,
                DeviceName, DeviceType,  DeviceVersion, Netmask,    Gateway,
                Mac,        NetworkMode, P2pId,         SearchDate, Status};
    case TableEdition::WebPortActivationColumns:
        return {RowNumber, Address, WebPort, ChannelCount, DeviceName, DeviceType, DeviceVersion,
                Netmask,   Gateway, Mac,     NetworkMode,  P2pId,      Activated,  Status};
    case TableEdition::ActivationColumns:
        return {RowNumber,  Address,     MediaPort,     WebPort,   ChannelCount,
                DeviceName, DeviceType,  DeviceVersion, Netmask,   Gateway,
                Mac,        NetworkMode, P2pId,         Activated, Status};
    case TableEdition::StandardColumns: break;
    }
    return {RowNumber,     Address, MediaPort, WebPort, ChannelCount, DeviceName, DeviceType,
            DeviceVersion, Netmask, Gateway,   Mac,     NetworkMode,  P2pId,      Status};
}

// Here a default branch covers every set not named, such as StandardColumns, SearchDateColumns and
// ActivationColumns.
QVector<int> UpgradeLabels(Columns columns)
{
    switch (columns) {
    case TableEdition::HttpsCheckColumns:
        return {RowNumber,     Address, MediaPort, ChannelCount,   DeviceName,
                DeviceVersion, Mac,     Status,    QueriedVersion, VersionMatch};
    case TableEdition::NoPortColumns:
        return {RowNumber,     Address, ChannelCount,   DeviceName,
                DeviceVersion, Status,  QueriedVersion, VersionMatch};
    case TableEdition::StatusSecondColumns:
        return {RowNumber,  Address,       Status, MediaPort,     ChannelCount,
                DeviceName, DeviceVersion, Mac,    QueriedVersion};
    case TableEdition::OwnAddressColumns:
        return {RowNumber, AddressOwn, MediaPort, DeviceName, MacOwn, DeviceVersion, Status};
    case TableEdition::WebPortActivationColumns:
        // Same own-address labels as above, with WebPort where the media port would be.
        return {RowNumber, AddressOwn, WebPort, DeviceName, MacOwn, DeviceVersion, Status};
    default:
        return {RowNumber,     Address, MediaPort,      ChannelCount, DeviceName,
                DeviceVersion, Status,  QueriedVersion, VersionMatch};
    }
}

}  // namespace

// The three flags are derived once; each case uses only the flags it tells apart.
QVector<int> DeviceColumnLabels(int kind, int edition)
{
    const Columns columns = TableEditionFor(edition).columns;
    const bool statusSecond = columns == TableEdition::StatusSecondColumns;
    // These editions' devices have no media port: the web port takes its place.
    const bool webPort = columns == TableEdition::WebPortActivationColumns;
    const bool ownAddress = columns == TableEdition::OwnAddressColumns;
    switch (kind) {
    case TableSearch: return SearchLabels(columns);
    case TableUpgrade: return UpgradeLabels(columns);
    case TableDeviceInfo:
        // Six columns either way; column 2 is WebPort for the web-port set and MediaPort
        // otherwise.
        return webPort ? QVector<int>{RowNumber, Address, WebPort, ChannelCount, Mac, Status}
                       : QVector<int>{RowNumber, Address, MediaPort, ChannelCount, Mac, Status};
    case TableImportExport:
    case TablePassword:
    case TableReboot:
        // Status moves to column 2, and the list keeps 7 columns, the same count as the lists
        // below.
        if (statusSecond) {
            return {RowNumber, Address, Status, MediaPort, ChannelCount, DeviceName, DeviceVersion};
        }
        return webPort ? QVector<int>{RowNumber,  Address,       WebPort, ChannelCount,
                                      DeviceName, DeviceVersion, Status}
                       : QVector<int>{RowNumber,  Address,       MediaPort, ChannelCount,
                                      DeviceName, DeviceVersion, Status};
    case TableExportExcel:
        return webPort ? QVector<int>{RowNumber,   Address,       WebPort, ChannelCount, DeviceName,
                                      DeviceType,  DeviceVersion, Netmask, Gateway,      Mac,
                                      NetworkMode, P2pId,         Status}
                       : QVector<int>{RowNumber,  Address,     MediaPort,     WebPort, ChannelCount,
                                      DeviceName, DeviceType,  DeviceVersion, Netmask, Gateway,
                                      Mac,        NetworkMode, P2pId,         Status};
    case TableExtranetSearch:
        return webPort ? QVector<int>{RowNumber,   Address,       WebPort, ChannelCount, DeviceName,
                                      DeviceType,  DeviceVersion, Netmask, Gateway,      Mac,
                                      NetworkMode, P2pId,         Status}
                       : QVector<int>{RowNumber,    Address,    HttpsCheck,  MediaPort,     WebPort,
                                      ChannelCount, DeviceName, DeviceType,  DeviceVersion, Netmask,
                                      Gateway,      Mac,        NetworkMode, P2pId,         Status};
    case TableStream:
        // The stream table has neither port column, whichever list is chosen.
        return statusSecond
                   ? QVector<int>{RowNumber,   Address,      Status,           ChannelCount,
                                  DeviceName,  DeviceType,   StreamResolution, StreamFrameRate,
                                  StreamCodec, StreamBitrate}
                   : QVector<int>{
                         RowNumber,        Address,         ChannelCount, DeviceName,    DeviceType,
                         StreamResolution, StreamFrameRate, StreamCodec,  StreamBitrate, Status};
    case TableOsd:
        if (statusSecond) {
            return {RowNumber,  Address,       Status,  MediaPort,       ChannelCount,
                    DeviceName, DeviceVersion, OsdName, OsdNamePosition, OsdDatePosition};
        }
        return webPort ? QVector<int>{RowNumber,       Address,       WebPort, ChannelCount,
                                      DeviceName,      DeviceVersion, OsdName, OsdNamePosition,
                                      OsdDatePosition, Status}
                       : QVector<int>{RowNumber,       Address,       MediaPort, ChannelCount,
                                      DeviceName,      DeviceVersion, OsdName,   OsdNamePosition,
                                      OsdDatePosition, Status};
    case TableRecovery:
        if (statusSecond) {
            return {RowNumber, Address, Status, MediaPort, ChannelCount, DeviceName, DeviceVersion};
        }
        // Own-address editions drop ChannelCount here, which leaves 6 columns.
        return ownAddress
                   ? QVector<int>{RowNumber, Address, MediaPort, DeviceName, DeviceVersion, Status}
                   : QVector<int>{RowNumber,  Address,       MediaPort, ChannelCount,
                                  DeviceName, DeviceVersion, Status};
    case TableInitial:
        // Only the editions whose devices can wait for a first login have this table's columns.
        return HasActivationColumns(columns)
                   ? QVector<int>{RowNumber,  Address,       WebPort,   ChannelCount,
                                  DeviceName, DeviceVersion, Activated, Status}
                   : QVector<int>{};
    case TableRename:
        return ownAddress ? QVector<int>{RowNumber,  Address,       MediaPort, DeviceName,
                                         DeviceType, DeviceVersion, Status}
                          : QVector<int>{RowNumber,  Address,    MediaPort,     ChannelCount,
                                         DeviceName, DeviceType, DeviceVersion, Status};
    // The same list for every edition.
    case TableDeveloper:
        return {RowNumber,     Address,      MediaPort,        DeviceName, DeviceType,
                DeviceVersion, TelnetSwitch, ExportDiskSwitch, Status};
    default: return {};
    }
}

QVariant DeviceCellValue(int label, const DeviceInfo* device, int row, int edition)
{
    // A null device gives an empty QVariant for every label, RowNumber included.
    if (device == nullptr) {
        return QVariant();
    }
    const SearchDevRsp& record = device->SearchInfo();
    switch (label) {
    // row is zero-based, so row 0 shows 1; which row numbering is used depends on what the caller
    // passes.
    case RowNumber: return row + 1;
    case Address:
    case AddressOwn: return device->GetIP();
    case HttpsCheck: return QString();
    // The ports are cast so that the QVariant holds an int whatever the type of the record's
    // field.
    case MediaPort: return int(record.nMediaPort);
    case WebPort: return int(record.nWebPort);
    case ChannelCount: return device->GetChannelCount();
    case DeviceName:
        // With singleChannelShowsMaker set, a 1-channel device shows its manufacturer and a
        // 4-channel device shows its name; without the flag, every device shows its name.
        if (TableEditionFor(edition).singleChannelShowsMaker && device->GetChannelCount() == 1) {
            return device->GetManufacture();
        }
        return device->GetDeviceName();
    case DeviceType: return device->GetDeviceType();
    case DeviceVersion: return device->GetDeviceVersion();
    case Netmask: return device->GetNetmask();
    case Gateway: return device->GetGateway();
    case Mac:
    case MacOwn: return device->GetMac();
    case NetworkMode: return device->GetNetworkModeText();
    case P2pId: return device->GetP2pId();
    case SearchDate: return device->GetDateText();
    case Activated: return device->IsActivated();
    case Status: return device->GetStatusText();
    case QueriedVersion: return device->DeviceVersionText();
    case VersionMatch: return device->GetMatchText();
    // What the device answered or accepted, never what a page stored for it to take.
    case StreamResolution: return device->HeldStreamSettings().resolution;
    case StreamFrameRate: return device->HeldStreamSettings().frameRate;
    case StreamCodec: return device->HeldStreamSettings().codec;
    case StreamBitrate: {
        const DeviceInfo::HeldStream held = device->HeldStreamSettings();
        // Only the bitrate is withheld until the settings are known; the other three stream cells
        // return the held values as they stand.
        return held.known ? QVariant(held.bitrate) : QVariant();
    }
    case OsdName: return device->OsdChannelName();
    case OsdNamePosition: return device->OsdNamePositionText();
    case OsdDatePosition: return device->OsdDatePositionText();
    case TelnetSwitch: return device->TelnetSwitchText();
    case ExportDiskSwitch: return device->ExportDiskSwitchText();
    default: return QVariant();
    }
}

bool EditionHasHttpsColumn(int edition)
{
    return TableEditionFor(edition).httpsCheckColumn;
}

bool KindHasHttpsState(int kind)
{
    // Only the search and extranet search kinds answer true.
    return kind == TableSearch || kind == TableExtranetSearch;
}

int FilterColumnForItem(int kind, int edition, int itemText)
{
    // The tool bar names some columns with texts of its own.
    QVector<int> shows;
    // itemText becomes the set of labels it may match, and the first column whose label is in that
    // set is the answer.
    switch (itemText) {
    // Either address label matches, so in an OwnAddressColumns search table the Address item finds
    // AddressOwn at column 1.
    case Address: shows = {Address, AddressOwn}; break;
    case MediaPort: shows = {MediaPort}; break;
    case ChannelCount: shows = {ChannelCount}; break;
    case 259: shows = {DeviceVersion}; break;  // "Device Version"
    case 260: shows = {DeviceName}; break;     // "Device Name"
    // Any other number is taken as a column label itself.
    default: shows = {itemText}; break;
    }
    const QVector<int> labels = DeviceColumnLabels(kind, edition);
    for (int column = 0; column < labels.size(); ++column) {
        if (shows.contains(labels.at(column))) {
            return column;
        }
    }
    // -1 when the table has no such column, e.g. MediaPort in the NoPortColumns search table.
    return -1;
}
