/*
 * Derives the one-device panel's switches from the edition number, each by its own test; only
 * editions 38 and 45 leave the FromDevice analysis.
 */
#include "base/edition/PanelEdition.h"

#include "base/edition/EditionList.h"

PanelEdition PanelEditionFor(int edition)
{
    PanelEdition e;
    e.groupTextsForJsonDevices = EditionIn({43, 44, 45}, edition);
    e.offersResetAll = edition == 34;
    if (edition == 38) {
        e.analysis = PanelEdition::Analysis::Always;
    } else if (edition == 45) {
        e.analysis = PanelEdition::Analysis::Never;
    }
    e.advancedAlwaysShown = EditionIn({38, 45}, edition);
    e.advancedShownOnSplitReset = edition == 12;
    return e;
}
