/*
 * Writes a device list to an .xlsx file without ever leaving a half-written target. An empty,
 * uniquely named sibling file is created first, the libxlsxwriter workbook is written into it, and
 * then it is renamed over the target. Each failing step stops the chain, removes the sibling and
 * returns a reason in the outcome. The chosen columns, given as header text numbers, drive both
 * the header row and, through WriteDeviceCell and CellText, what goes into each device cell. The
 * label enum is shared by the column list and the cell writers.
 */
#include "pages/export/DeviceWorkbook.h"

#include "base/edition/TableEdition.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>

#include <xlsxwriter.h>

namespace {

// Header text numbers, which also name what a column shows.
enum Label : int {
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
    DeviceName = 60,
    P2pId = 127,
};

// Gives the text for the text columns. MediaPort, WebPort and ChannelCount are never asked for
// here, because WriteDeviceCell writes them as numbers first; any unknown label gives an empty
// text.
QString CellText(int label, const DeviceInfo& device)
{
    switch (label) {
    case Address: return device.GetIP();
    case DeviceName: return device.GetDeviceName();
    case DeviceType: return device.GetDeviceType();
    case DeviceVersion: return device.GetDeviceVersion();
    case Netmask: return device.GetNetmask();
    case Gateway: return device.GetGateway();
    case Mac: return device.GetMac();
    case NetworkMode: return device.GetNetworkModeText();
    case P2pId: return device.GetP2pId();
    default: return QString();
    }
}

lxw_error WriteText(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const QString& text)
{
    // An empty text leaves the cell out; the row's format still covers it.
    return worksheet_write_string(sheet, row, column, text.toUtf8().constData(), nullptr);
}

// The two ports come from the device's search record and the channel count from the device; all
// three are written as numbers so the spreadsheet treats them numerically. Every other label is
// written as text.
lxw_error WriteDeviceCell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, int label,
                          const DeviceInfo& device)
{
    const SearchDevRsp& record = device.SearchInfo();
    switch (label) {
    case MediaPort: return worksheet_write_number(sheet, row, column, record.nMediaPort, nullptr);
    case WebPort: return worksheet_write_number(sheet, row, column, record.nWebPort, nullptr);
    case ChannelCount:
        return worksheet_write_number(sheet, row, column, device.GetChannelCount(), nullptr);
    default: return WriteText(sheet, row, column, CellText(label, device));
    }
}

// A new, empty file beside `target` that no one else has opened; its name, or an empty text
// with `reason` set. A target that exists keeps its permissions in the new file.
QString CreateSiblingFile(const QFileInfo& target, QString& reason)
{
    // The leading dot is added to the file name. For example, the target /data/list.xlsx gives the
    // prefix /data/.list.xlsx, in the same folder as the target so the later rename stays within
    // one folder.
    const QString prefix = target.absolutePath() + QLatin1String("/.") + target.fileName();
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The suffix is the low 24 bits of a random number in hex, padded to six digits. For
        // example, 0xa3f1 gives /data/.list.xlsx.00a3f1.part.
        const QString name = prefix + QStringLiteral(".%1.part")
                                          .arg(QRandomGenerator::global()->generate() & 0xffffff, 6,
                                               16, QLatin1Char('0'));
        QFile file(name);
        // NewOnly refuses a name that already exists, so no file made by anyone else is opened.
        // The file is closed empty when `file` leaves scope, and the workbook writer fills it
        // later.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (target.isFile()) {
                // Permissions are copied only from an existing regular file; otherwise the new
                // file keeps its default permissions.
                file.setPermissions(target.permissions());
            }
            return name;
        }
        // The loop only tries another name when the open failed and the name now exists, which is
        // a clash. Any other failure ends the search with the file error text.
        if (file.error() != QFileDevice::OpenError || !QFileInfo::exists(name)) {
            reason = QStringLiteral("cannot create a file in %1: %2")
                         .arg(QDir::toNativeSeparators(target.absolutePath()), file.errorString());
            return QString();
        }
    }
    // Reached only after all 16 attempted names clashed.
    reason = QStringLiteral("no free temporary name in %1")
                 .arg(QDir::toNativeSeparators(target.absolutePath()));
    return QString();
}

// Writes the whole workbook to `path`; false with `reason` set when any step fails.
bool WriteWorkbookFile(const QString& path, const QVector<const DeviceInfo*>& devices,
                       const QVector<int>& columns, QString& reason)
{
    // encodeName gives the path in the local 8-bit encoding that the C library takes.
    lxw_workbook* workbook = workbook_new(QFile::encodeName(path).constData());
    if (workbook == nullptr) {
        reason = QStringLiteral("the workbook could not be made");
        return false;
    }
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    // A single centred format is shared by every written row, header included.
    lxw_format* centred = workbook_add_format(workbook);
    // If the sheet or the format could not be made, the writing is skipped, but the workbook is
    // still closed below.
    lxw_error failure =
        sheet != nullptr && centred != nullptr ? LXW_NO_ERROR : LXW_ERROR_MEMORY_MALLOC_FAILED;
    // Only the first error is kept. Later steps still run but cannot replace it: a column width
    // error followed by a close error reports the width error.
    auto keep = [&failure](lxw_error error) {
        if (failure == LXW_NO_ERROR) {
            failure = error;
        }
    };
    if (failure == LXW_NO_ERROR) {
        format_set_align(centred, LXW_ALIGN_CENTER);
        format_set_align(centred, LXW_ALIGN_VERTICAL_CENTER);
        // All twelve widths are set by position, even when only eleven columns are written.
        for (lxw_col_t column = 0; column < kDeviceWorkbookWidths.size(); ++column) {
            keep(worksheet_set_column(sheet, column, column, kDeviceWorkbookWidths[column],
                                      nullptr));
        }
        // The header texts are the language texts looked up by each column's number.
        keep(worksheet_set_row(sheet, 0, LXW_DEF_ROW_HEIGHT, centred));
        for (int column = 0; column < columns.size(); ++column) {
            keep(WriteText(sheet, 0, lxw_col_t(column), KQAppSetting::GetText(columns[column])));
        }
        lxw_row_t row = 1;
        // The row counter only advances for a device that is present, so null entries leave no
        // empty rows.
        for (const DeviceInfo* device : devices) {
            if (device == nullptr) {
                continue;
            }
            keep(worksheet_set_row(sheet, row, LXW_DEF_ROW_HEIGHT, centred));
            for (int column = 0; column < columns.size(); ++column) {
                keep(WriteDeviceCell(sheet, row, lxw_col_t(column), columns[column], *device));
            }
            ++row;
        }
    }
    // The file itself is only written here; a close error means it is not complete.
    keep(workbook_close(workbook));
    // The reason carries libxlsxwriter's text for the first error kept.
    if (failure != LXW_NO_ERROR) {
        reason = QStringLiteral("the workbook was not written: %1")
                     .arg(QString::fromUtf8(lxw_strerror(failure)));
        return false;
    }
    return true;
}

}  // namespace

// When the edition's table sets the flag and the protocol is not 0, the media port is dropped and
// 11 columns remain, in the same order otherwise.
QVector<int> DeviceWorkbookColumns(int edition, int deviceProtocol)
{
    if (TableEditionFor(edition).workbookMediaPortOnHttpRoadOnly && deviceProtocol != 0) {
        return {Address, WebPort, ChannelCount, DeviceName,  DeviceType, DeviceVersion,
                Netmask, Gateway, Mac,          NetworkMode, P2pId};
    }
    return {Address,       MediaPort, WebPort, ChannelCount, DeviceName,  DeviceType,
            DeviceVersion, Netmask,   Gateway, Mac,          NetworkMode, P2pId};
}

DeviceWorkbookOutcome WriteDeviceWorkbook(const QString& fileName,
                                          const QVector<const DeviceInfo*>& devices, int edition,
                                          int deviceProtocol)
{
    DeviceWorkbookOutcome outcome;
    const QFileInfo target(fileName);
    // An empty name means CreateSiblingFile has already set the reason.
    const QString part = CreateSiblingFile(target, outcome.reason);
    if (part.isEmpty()) {
        return outcome;
    }
    if (!WriteWorkbookFile(part, devices, DeviceWorkbookColumns(edition, deviceProtocol),
                           outcome.reason)) {
        // The unfinished sibling is removed, so a failed write leaves only the untouched target
        // behind.
        QFile::remove(part);
        return outcome;
    }
    // A rename within one folder replaces the target in one step: readers see the old file or
    // the whole new one.
    if (std::rename(QFile::encodeName(part).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        // errno is saved at once, before the calls that build the message can change it.
        const int error = errno;
        outcome.reason =
            QStringLiteral("cannot replace %1: %2")
                .arg(QDir::toNativeSeparators(target.absoluteFilePath()), qt_error_string(error));
        // After a failed rename the target is untouched and only the sibling has to go.
        QFile::remove(part);
        return outcome;
    }
    outcome.written = true;
    return outcome;
}
