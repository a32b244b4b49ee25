#include "base/edition/SearchPageEdition.h"

#include "base/edition/TableEdition.h"

SearchPageEdition SearchPageEditionFor(int edition)
{
    SearchPageEdition s;
    // The widths and the panel follow the columns the search table shows.
    const TableEdition table = TableEditionFor(edition);
    const bool statusSecond = table.columns == TableEdition::StatusSecondColumns;
    // The https check box takes the room of column 2, and its texts are longer in Chinese.
    const bool httpsCheck = table.httpsCheckColumn;
    // Devices without a media port: no edit for it, and the mode they are sent is the network
    // mode box's position (0 DHCP, 1 static) rather than the item's mode number.
    const bool webPortOnly = table.columns == TableEdition::WebPortActivationColumns;

    s.dnsFields = edition == 31;
    s.englishUserNameLabel = edition == 40;
    s.boldPanelLabels = edition == 40;
    s.mediaPortEdit = !webPortOnly;
    s.netModeByPosition = webPortOnly;
    s.onvifClickKeepsPanelClosed = edition == 20;

    if (httpsCheck) {
        s.normalColumn2Width = 70;
        s.textColumnsWiderInChinese = true;
    } else if (statusSecond) {
        s.normalColumn2Width = 300;
    }
    if (edition == 40) {
        s.normalColumn4Width = 300;
    }
    if (edition == 45) {
        s.normalColumn5Width = 165;
        s.normalColumn8Width = 140;
        s.normalColumn12Width = 180;
    } else if (statusSecond) {
        s.normalColumn12Width = 120;
    }
    if (edition == 41) {
        s.normalColumn13Width = 80;
    }

    if (statusSecond) {
        s.onvifColumn2Width = 820;
        s.hiddenOnvifColumns = {3, 8, 9, 10, 11, 12, 13};
    } else if (httpsCheck) {
        s.hiddenOnvifColumns = {2, 3, 5, 7, 8, 9, 10, 12, 13};
    }

    if (statusSecond) {
        s.filterMapping = SearchPageEdition::FilterShiftAfterFirst;
    } else if (webPortOnly) {
        s.filterMapping = SearchPageEdition::FilterSecondToThird;
    } else if (edition == 42) {
        // Edition 20 shares these columns but keeps the tool bar's column numbers.
        s.filterMapping = SearchPageEdition::FilterHttpsLayout;
    }
    return s;
}
