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

    // The restore-defaults page's table and its group chooser.
    Widths recoveryWidths = {{0, 80}, {2, 100}, {4, 130}, {5, 150}};
    bool resetAlwaysHttpGroups = false;        // the HTTP groups are offered whatever the protocol
    bool resetHttpGroupsToMediaItems = false;  // under protocol 1 they go to the media setter
    bool resetFixedAllGroups = false;          // on the media set: every group, no chooser
    bool chooserDarkButtons = false;           // the chooser's dark colours and button object names
    // The initialise, reboot, rename and developer pages' tables.
    Widths initialWidths = {{0, 80}, {2, 100}, {4, 130}, {5, 150}};
    Widths rebootWidths = {{0, 80}, {2, 100}, {4, 130}, {5, 150}, {6, 120}};
    Widths renameWidths = {{0, 80}, {2, 100}, {4, 130}, {5, 120}, {6, 120}};
    Widths developerWidths = {{0, 80}, {2, 100}, {4, 130}, {5, 150}, {6, 120}};
    // The device information page's table and form.
    Widths deviceInfoWidths = {{0, 80}, {2, 135}, {4, 120}};
    bool deviceInfoTimeServerPage = false;      // opens on the page with the time-server switch
    bool deviceInfoPortLabelByProtocol = true;  // the media port's label follows the protocol
    QStringList boardNamePrefixes = {"KQ-DM-", "KQ-CM-"};  // what a main board name starts with
    int boardNameText = 105;                               // the message of a bad board name
    // The stream page's table and its stream chooser.
    Widths streamWidths = {{0, 80},  {3, 135}, {4, 135}, {5, 125},  {6, 145},
                           {7, 120}, {8, 120}, {9, 120}, {10, 120}, {11, 120}};
    bool streamMobileStream = false;  // the mobile stream besides the main and the sub stream

    // The OSD page's table.
    Widths osdWidths = {{0, 80},  {2, 150}, {4, 130}, {5, 150},
                        {6, 150}, {7, 150}, {8, 180}, {9, 150}};
};

BatchPageEdition BatchPageEditionFor(int edition);
