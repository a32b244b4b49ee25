#pragma once

// What an OEM edition changes on the batch tool pages: the column widths and hidden columns of
// their tables, the widgets a page offers, how the tool bar's filter column maps onto a page's
// table and how the address column opens a device's web page. Column numbers are those of the
// page's own table kind.

#include <QList>
#include <QPair>

struct BatchPageEdition
{
    using Widths = QList<QPair<int, int>>;  // (column, width)

    // The password page's table.
    Widths passwordWidths = {{0, 80}, {2, 100}, {4, 130}, {5, 150}};

    // The upgrade page's table and bottom bar.
    Widths upgradeWidths = {{0, 80}, {2, 100}, {3, 135}, {4, 135}, {5, 150}};
    QList<int> upgradeHiddenColumns = {7, 8};   // the device's version and the match result
    bool upgradeVersionTools = false;           // query, match, version label and edit
    bool upgradeDefaultButton = false;          // the restore-defaults button
    bool upgradeFilterShiftAfterFirst = false;  // a filter column above 1 moves one right
    bool upgradeHttpsWebLink = false;           // the address column opens https on port 443

    // The stream page's table and its stream chooser.
    Widths streamWidths = {{0, 80},  {3, 135}, {4, 135}, {5, 125},  {6, 145},
                           {7, 120}, {8, 120}, {9, 120}, {10, 120}, {11, 120}};
    bool streamMobileStream = false;  // the mobile stream besides the main and the sub stream

    // The OSD page's table.
    Widths osdWidths = {{0, 80},  {2, 150}, {4, 130}, {5, 150},
                        {6, 150}, {7, 150}, {8, 180}, {9, 150}};
};

BatchPageEdition BatchPageEditionFor(int edition);
