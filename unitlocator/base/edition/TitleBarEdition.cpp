/*
 * Fills the title bar record from the edition number. Each switch is its own membership test
 * against a list of editions, so one edition can combine several of them. Fields assigned for
 * every edition fall back to values equal to the header's defaults, so an unlisted edition looks
 * the same as an untouched record.
 */
#include "base/edition/TitleBarEdition.h"

#include "base/edition/EditionList.h"

TitleBarEdition TitleBarEditionFor(int edition)
{
    TitleBarEdition t;
    t.showLogo = !EditionIn({20, 42}, edition);
    t.topLogo = edition == 2;
    t.secondLogo = EditionIn({3, 17, 20, 27, 33, 34, 35, 37, 38, 39, 42}, edition);
    t.textButtons = EditionIn({20, 42}, edition);
    t.sizeButtons = EditionIn({20, 34, 42}, edition);
    // Editions 34 and 42 start maximised, so their bar offers "restore" first; 20 starts restored.
    t.restoreShownAtStart = EditionIn({34, 42}, edition);
    t.startsRestored = EditionIn({20, 40}, edition);
    t.protocolEntry = !EditionIn({43, 44}, edition);
    t.thirdLanguageMeiryo = EditionIn({20, 42}, edition);

    // Editions 20, 35 and 42 get no stretch, edition 34 gets 50, and every other edition gets 1.
    t.leadingStretch = EditionIn({20, 35, 42}, edition) ? 0 : (edition == 34 ? 50 : 1);
    t.secondLogoGap = EditionIn({37, 38, 39}, edition);
    t.trailingStretch = edition != 33;

    // An edition in neither list keeps 0, which leaves the bar's own title width.
    if (EditionIn({0, 20, 30, 40, 42}, edition)) {
        t.dialogTitleMinWidth = 150;
    } else if (edition == 16) {
        t.dialogTitleMinWidth = 120;
    }

    // The About layout chain checks edition 0 first, then the name-and-version editions; every
    // other edition gets the greeting.
    t.aboutTitleText = edition == 16 ? 126 : 7;
    if (edition == 0) {
        t.aboutLayout = TitleBarEdition::AboutVersionOnly;
    } else if (EditionIn({10, 16, 27, 43, 44}, edition)) {
        t.aboutLayout = TitleBarEdition::AboutNameAndVersion;
    } else {
        t.aboutLayout = TitleBarEdition::AboutGreetingNameVersion;
    }
    if (edition == 32) {
        t.fixedVersion = QStringLiteral("1.0.0.00");
    }
    return t;
}
