#pragma once

// The device list as an .xlsx workbook: one sheet, a header row of language texts and one row
// per device with its address, ports, channel count, name, type, version, netmask, gateway, MAC,
// network mode and p2p id. No widgets; the spreadsheet export page runs it on a pool thread.
//
// The workbook is written beside the target under a temporary name and renamed over the target
// only once it is complete, so a failed export never leaves a partial file and never touches a
// file that was already there.

#include <QString>
#include <QVector>

#include <array>

class DeviceInfo;

// The width of each of the twelve workbook columns, by position (in characters). Editions that
// leave the media port out keep these widths by position.
constexpr std::array<double, 12> kDeviceWorkbookWidths = {15, 15, 15, 15, 30, 20,
                                                          30, 15, 15, 25, 15, 30};

// The header text numbers of the workbook's columns, first column first: twelve, or eleven
// without the media port (text 33) for the editions whose devices have none on the network SDK
// road (device protocol other than 0).
QVector<int> DeviceWorkbookColumns(int edition, int deviceProtocol);

struct DeviceWorkbookOutcome
{
    bool written = false;
    // Why nothing was written, for the log; empty when written.
    QString reason;
};

// Writes the devices, in order, to `fileName` (a null entry is skipped). Texts are the language
// texts of the current language and the devices' record texts; ports and the channel count are
// numbers. Every written row, the header included, carries a format that centres its cells both
// ways; the cells are written without a format of their own, so they take the row's.
// Any thread: it only reads the devices.
DeviceWorkbookOutcome WriteDeviceWorkbook(const QString& fileName,
                                          const QVector<const DeviceInfo*>& devices, int edition,
                                          int deviceProtocol);
