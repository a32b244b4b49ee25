#pragma once

// What an OEM edition changes on the batch tool pages: the column widths and hidden columns of
// their tables, the widgets a page offers, how the tool bar's filter column maps onto a page's
// table and how the address column opens a device's web page. Column numbers are those of the
// page's own table kind.

#include <QList>
#include <QPair>
#include <QStringList>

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

    // The device information page's table and form.
    Widths deviceInfoWidths = {{0, 80}, {2, 135}, {4, 120}};
    bool deviceInfoTimeServerPage = false;      // opens on the page with the time-server switch
    bool deviceInfoPortLabelByProtocol = true;  // the media port's label follows the protocol
    QStringList boardNamePrefixes = {"KQ-DM-", "KQ-CM-"};  // what a main board name starts with
    int boardNameText = 105;                               // the message of a bad board name
};

BatchPageEdition BatchPageEditionFor(int edition);
