#pragma once

// What the columns of a device table show: the language text number of each header, by table
// kind and OEM edition, and the cell content that belongs to each of those numbers.

#include <QVariant>
#include <QVector>

class DeviceInfo;

// The header text numbers of a table, column 0 first. Empty for a table without columns.
QVector<int> DeviceColumnLabels(int kind, int edition);

// The display value of the column headed by text number `label` for the device, or an invalid
// value for an unknown label or a null device. `row` is the source row (the row-number column
// shows it plus one).
QVariant DeviceCellValue(int label, const DeviceInfo* device, int row, int edition);

// The column of a table of `kind` in `edition` that shows what the tool bar's filter item with
// text number `itemText` names (the address, media port, channel count, device name or device
// version), or -1 when no column of that table shows it. Every page filters through this.
int FilterColumnForItem(int kind, int edition, int itemText);

// Editions whose search tables carry an https check column.
bool EditionHasHttpsColumn(int edition);
// Kinds whose devices keep an https check state (the two search tables).
bool KindHasHttpsState(int kind);
