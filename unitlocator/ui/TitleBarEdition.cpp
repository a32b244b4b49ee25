/*
 * Maps an edition number to the title bar's options. Each field is set by testing the edition
 * against a fixed list with In, a linear membership check.
 */
#include "ui/TitleBarEdition.h"

#include <initializer_list>

namespace {

bool In(std::initializer_list<int> editions, int edition)
{
    for (int e : editions) {
        if (e == edition) {
            return true;
        }
    }
    return false;
}

}  // namespace

TitleBarEdition TitleBarEditionFor(int edition)
{
    TitleBarEdition t;
    t.showLogo = !In({20, 42}, edition);
    t.topLogo = edition == 2;
    t.secondLogo = In({3, 17, 20, 27, 33, 34, 35, 37, 38, 39, 42}, edition);
    t.textButtons = In({20, 42}, edition);
    t.sizeButtons = In({20, 34, 42}, edition);
    // Editions 34 and 42 start maximised, so their bar offers "restore" first; 20 starts restored.
    t.restoreShownAtStart = In({34, 42}, edition);
    t.protocolEntry = !In({43, 44}, edition);
    t.thirdLanguageMeiryo = In({20, 42}, edition);

    // Three cases: editions 20, 35 and 42 get no leading stretch (0), edition 34 gets weight 50,
    // and every other edition gets weight 1.
    t.leadingStretch = In({20, 35, 42}, edition) ? 0 : (edition == 34 ? 50 : 1);
    t.secondLogoGap = In({37, 38, 39}, edition);
    t.trailingStretch = edition != 33;

    // Only these editions and 16 set a width; any other edition keeps the field's default value.
    if (In({0, 20, 30, 40, 42}, edition)) {
        t.dialogTitleMinWidth = 150;
    } else if (edition == 16) {
        t.dialogTitleMinWidth = 120;
    }

    t.aboutTitleText = edition == 16 ? 126 : 7;
    if (edition == 0) {
        t.aboutLayout = TitleBarEdition::AboutVersionOnly;
    } else if (In({10, 16, 27, 43, 44}, edition)) {
        t.aboutLayout = TitleBarEdition::AboutNameAndVersion;
    } else {
        t.aboutLayout = TitleBarEdition::AboutGreetingNameVersion;
    }
    // A non-empty fixedVersion replaces the settings' Version in TitleBarFrame::AboutText.
    if (edition == 32) {
        t.fixedVersion = QStringLiteral("1.0.0.00");
    }
    return t;
}
