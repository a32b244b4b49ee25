#pragma once

// The number of the page a device table belongs to. Each table keeps its own check state and
// status cell in the shared device.
enum DeviceTableKind : int {
    TableSearch = 0,
    TableUpgrade = 1,
    TableDeviceInfo = 2,
    TableImportExport = 3,
    TablePassword = 4,
    TableExportExcel = 5,
    TableExtranetSearch = 6,
    TableStream = 7,
    TableOsd = 8,
    TableRecovery = 9,
    TableInitial = 10,
    TableReboot = 11,
    TableRename = 12,
    TableDeveloper = 13,
    TableKindCount = 14,
};

// Kinds whose page keeps a batch observer slot (two-argument hook). The search page has its own
// three-argument slot; the spreadsheet export and the address-range search have none.
constexpr bool HasBatchObserverSlot(int kind)
{
    return kind > TableSearch && kind < TableKindCount && kind != TableExportExcel &&
           kind != TableExtranetSearch;
}
