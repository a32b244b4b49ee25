#pragma once

// What an OEM edition changes in the device tables: which set of columns they show, the https
// check column, the colours, and the cell and check rules of single editions.

struct TableEdition
{
    // The column set of the device tables; the tables' header lists are kept per set.
    enum ColumnSet {
        StandardColumns,
        HttpsCheckColumns,         // an https check box after the address
        NoPortColumns,             // neither media nor web port on the search page
        StatusSecondColumns,       // the status right after the address
        OwnAddressColumns,         // own address and MAC headers, short lists
        SearchDateColumns,         // the search date before the status
        WebPortActivationColumns,  // the web port instead of the media port, the activation state
        ActivationColumns,         // both ports and the activation state
    };
    struct Rgb
    {
        int red;
        int green;
        int blue;
    };

    ColumnSet columns = StandardColumns;
    bool httpsCheckColumn = false;         // the search tables carry the https check column
    bool singleChannelShowsMaker = false;  // a single-channel device is named by its maker
    bool importExportNameGuard = false;    // import/export checks only devices of one name
    bool lastColumnStretches = true;       // false: the edition sizes the last column itself
    // The spreadsheet export writes the media port only on the HTTP JSON road (protocol 0).
    bool workbookMediaPortOnHttpRoadOnly = false;
    Rgb hoverRow = {255, 255, 255};  // background of the row under the mouse pointer
    Rgb link = {0, 82, 198};         // text colour of the address column
};

// Whether a table of this column set lists devices that wait for their first login.
inline bool HasActivationColumns(TableEdition::ColumnSet columns)
{
    return columns == TableEdition::WebPortActivationColumns ||
           columns == TableEdition::ActivationColumns;
}

TableEdition TableEditionFor(int edition);
