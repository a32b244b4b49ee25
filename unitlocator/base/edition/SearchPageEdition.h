#pragma once

// What an OEM edition changes on the LAN search page: the modify panel, the column widths of the
// two search tables, the ONVIF table's hidden columns and how a filter column maps onto the
// table's columns. The column numbers are those of the search page's tables.

#include <QList>

struct SearchPageEdition
{
    // How a filter column of the tool bar maps onto a column of the search table.
    enum FilterMapping {
        FilterSameColumn,       // unchanged
        FilterShiftAfterFirst,  // every column after column 1 moves one to the right
        FilterSecondToThird,    // column 2 means column 3
        FilterHttpsLayout,      // 2 -> 3, 4 -> 5, 5 -> 6, 7 -> 8
    };

    // The modify panel.
    bool dnsFields = false;             // DNS edits shown; the other edits keep their own width
    bool englishUserNameLabel = false;  // the user label reads "User Name" in every language
    bool boldPanelLabels = false;
    bool mediaPortEdit = true;       // the media port label and edit are offered
    bool netModeByPosition = false;  // the network mode is the box's position, not the item's
    bool onvifClickKeepsPanelClosed = false;  // a click on the ONVIF table opens no panel

    // The normal table's column widths (a width of 0 leaves the column as it is).
    int normalColumn2Width = 100;
    int normalColumn4Width = 130;
    int normalColumn5Width = 125;
    int normalColumn8Width = 120;
    int normalColumn12Width = 0;
    int normalColumn13Width = 0;
    bool textColumnsWiderInChinese = false;  // columns 7, 8 and 12 get 155 in Chinese, else 120

    // The ONVIF table.
    int onvifColumn2Width = 135;
    QList<int> hiddenOnvifColumns = {2, 4, 6, 7, 8, 9, 11, 12};

    FilterMapping filterMapping = FilterSameColumn;
};

SearchPageEdition SearchPageEditionFor(int edition);
