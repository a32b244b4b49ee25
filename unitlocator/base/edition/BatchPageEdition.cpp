/*
 * Builds the per-edition layout settings of the batch pages, starting from BatchPageEdition's
 * defaults. Edition by edition it replaces column width lists, appends widths, changes widths by
 * list position and sets feature flags. Assignment with braces discards the defaults, while <<
 * adds to them.
 */
#include "base/edition/BatchPageEdition.h"

#include "base/edition/EditionList.h"

BatchPageEdition BatchPageEditionFor(int edition)
{
    BatchPageEdition b;
    // Status second, after the address: the status columns are wide.
    const bool statusSecond = edition == 34;
    // The https check column: two columns move one to the right, the web page is https.
    const bool httpsLayout = EditionIn({20, 42}, edition);

    // Assignment replaces the default lists outright for this edition.
    if (edition == 45) {
        b.passwordWidths = {{0, 80}, {2, 100}, {4, 165}, {5, 150}};
        b.upgradeWidths = {{0, 80}, {2, 100}, {3, 135}, {4, 165}, {5, 150}};
    }
    if (statusSecond) {
        b.passwordWidths << qMakePair(2, 540) << qMakePair(11, 80);
    }

    // Clearing the hidden upgrade columns shows all of them for this edition.
    if (edition == 13) {
        b.upgradeHiddenColumns.clear();
        b.upgradeVersionTools = true;
    } else {
        if (httpsLayout) {
            b.upgradeHiddenColumns = {8, 9};
            b.upgradeWidths << qMakePair(6, 150);
        }
        if (statusSecond) {
            b.upgradeWidths << qMakePair(2, 500) << qMakePair(6, 300);
        }
    }
    b.upgradeDefaultButton = edition == 36;
    b.upgradeFilterShiftAfterFirst = statusSecond;
    b.upgradeHttpsWebLink = httpsLayout;

    if (edition == 40) {
        b.recoveryWidths << qMakePair(3, 110);
        b.renameWidths << qMakePair(3, 110);
    }
    if (edition == 45) {
        b.recoveryWidths = {{0, 80}, {2, 100}, {4, 165}, {5, 150}};
    }
    if (statusSecond) {
        b.recoveryWidths << qMakePair(2, 540) << qMakePair(11, 80);
        b.rebootWidths << qMakePair(2, 540) << qMakePair(11, 80);
    }
    // Editions 0, 29 and 45 get both reset http flags; 43 and 44 get only the first.
    b.resetAlwaysHttpGroups = EditionIn({0, 29, 43, 44, 45}, edition);
    b.resetHttpGroupsToMediaItems = EditionIn({0, 29, 45}, edition);
    b.resetFixedAllGroups = edition == 40;
    b.chooserDarkButtons = edition == 34;
    b.deviceInfoTimeServerPage = edition == 22;
    b.deviceInfoPortLabelByProtocol = !EditionIn({43, 44}, edition);
    if (edition == 8) {
        b.boardNamePrefixes = QStringList{"QVX-DM-", "QVX-CM-"};
        b.boardNameText = 106;
    }
    if (edition == 45) {
        // These indexes change entries already in the default lists by position; the trailing
        // comments name the column each entry sizes.
        b.streamWidths[1].second = 165;  // column 3
        b.osdWidths[2].second = 165;     // column 4
        b.osdWidths[5].second = 180;     // column 7
    }
    if (statusSecond) {
        b.streamWidths << qMakePair(2, 540);
        b.osdWidths[1].second = 540;  // column 2
        b.osdWidths << qMakePair(11, 80);
    }
    b.streamMobileStream = EditionIn({43, 44}, edition);
    return b;
}
