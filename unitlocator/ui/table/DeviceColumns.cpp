#include "ui/table/DeviceColumns.h"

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
    MacOwn = 190,
    AddressOwn = 191,
    SearchDate = 192,
    Activated = 198,
    ExportDiskSwitch = 242,
    TelnetSwitch = 243,
};

bool In(int edition, std::initializer_list<int> editions)
{
    for (int e : editions) {
        if (e == edition) {
            return true;
        }
    }
    return false;
}

QVector<int> SearchLabels(int edition)
{
    if (In(edition, {20, 42})) {
        return {31, 32, 158, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44};
    }
    switch (edition) {
    case 31: return {31, 32, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44};
    case 34: return {31, 32, 44, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127};
    case 40: return {31, 191, 33, 42, 60, 190, 36, 44};
    case 41: return {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 192, 44};
    case 43:
    case 44: return {31, 32, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 198, 44};
    case 46: return {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 198, 44};
    default: return {31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44};
    }
}

QVector<int> UpgradeLabels(int edition)
{
    if (In(edition, {20, 42})) {
        return {31, 32, 33, 34, 60, 36, 39, 44, 142, 145};
    }
    switch (edition) {
    case 31: return {31, 32, 34, 60, 36, 44, 142, 145};
    case 34: return {31, 32, 44, 33, 34, 60, 36, 39, 142};
    case 40: return {31, 191, 33, 60, 190, 36, 44};
    case 43:
    case 44: return {31, 191, 42, 60, 190, 36, 44};
    default: return {31, 32, 33, 34, 60, 36, 44, 142, 145};
    }
}

}  // namespace

QVector<int> DeviceColumnLabels(int kind, int edition)
{
    const bool edition4344 = In(edition, {43, 44});
    switch (kind) {
    case TableSearch:
        return SearchLabels(edition);
    case TableUpgrade:
        return UpgradeLabels(edition);
    case TableDeviceInfo:
        return edition4344 ? QVector<int>{31, 32, 42, 34, 39, 44}
                           : QVector<int>{31, 32, 33, 34, 39, 44};
    case TableImportExport:
    case TablePassword:
    case TableReboot:
        if (edition == 34) {
            return {31, 32, 44, 33, 34, 60, 36};
        }
        return edition4344 ? QVector<int>{31, 32, 42, 34, 60, 36, 44}
                           : QVector<int>{31, 32, 33, 34, 60, 36, 44};
    case TableExportExcel:
        return edition4344
                   ? QVector<int>{31, 32, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}
                   : QVector<int>{31, 32, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44};
    case TableExtranetSearch:
        return edition4344
                   ? QVector<int>{31, 32, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44}
                   : QVector<int>{31, 32, 158, 33, 42, 34, 60, 35, 36, 37, 38, 39, 43, 127, 44};
    case TableStream:
        return edition == 34 ? QVector<int>{31, 32, 44, 34, 60, 35, 175, 176, 177, 181}
                             : QVector<int>{31, 32, 34, 60, 35, 175, 176, 177, 181, 44};
    case TableOsd:
        if (edition == 34) {
            return {31, 32, 44, 33, 34, 60, 36, 182, 183, 184};
        }
        return edition4344 ? QVector<int>{31, 32, 42, 34, 60, 36, 182, 183, 184, 44}
                           : QVector<int>{31, 32, 33, 34, 60, 36, 182, 183, 184, 44};
    case TableRecovery:
        if (edition == 34) {
            return {31, 32, 44, 33, 34, 60, 36};
        }
        return edition == 40 ? QVector<int>{31, 32, 33, 60, 36, 44}
                             : QVector<int>{31, 32, 33, 34, 60, 36, 44};
    case TableInitial:
        // Only the editions whose devices can wait for a first login have this table's columns.
        return In(edition, {43, 44, 46}) ? QVector<int>{31, 32, 42, 34, 60, 36, 198, 44}
                                         : QVector<int>{};
    case TableRename:
        return edition == 40 ? QVector<int>{31, 32, 33, 60, 35, 36, 44}
                             : QVector<int>{31, 32, 33, 34, 60, 35, 36, 44};
    case TableDeveloper:
        return {31, 32, 33, 60, 35, 36, 243, 242, 44};
    default:
        return {};
    }
}

QVariant DeviceCellValue(int label, const DeviceInfo* device, int row, int edition)
{
    if (device == nullptr) {
        return QVariant();
    }
    const SearchDevRsp& record = device->SearchInfo();
    switch (label) {
    case RowNumber: return row + 1;
    case Address:
    case AddressOwn: return device->GetIP();
    case HttpsCheck: return QString();
    case MediaPort: return int(record.nMediaPort);
    case WebPort: return int(record.nWebPort);
    case ChannelCount: return device->GetChannelCount();
    case DeviceName:
        // Single-channel devices of this edition are known by their maker's name.
        if (edition == 7 && device->GetChannelCount() == 1) {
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
    case StreamResolution: return device->StreamResolutionText();
    case StreamFrameRate: return device->StreamFrameRateText();
    case StreamCodec: return device->StreamCodecText();
    case StreamBitrate: return device->StreamBitrate();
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
    return edition == 20 || edition == 42;
}

bool KindHasHttpsState(int kind)
{
    return kind == TableSearch || kind == TableExtranetSearch;
}

int FilterColumnForItem(int kind, int edition, int itemText)
{
    // The tool bar names some columns with texts of its own.
    QVector<int> shows;
    switch (itemText) {
    case Address: shows = {Address, AddressOwn}; break;
    case MediaPort: shows = {MediaPort}; break;
    case ChannelCount: shows = {ChannelCount}; break;
    case 259: shows = {DeviceVersion}; break;   // "Device Version"
    case 260: shows = {DeviceName}; break;      // "Device Name"
    default: shows = {itemText}; break;
    }
    const QVector<int> labels = DeviceColumnLabels(kind, edition);
    for (int column = 0; column < labels.size(); ++column) {
        if (shows.contains(labels.at(column))) {
            return column;
        }
    }
    return -1;
}
