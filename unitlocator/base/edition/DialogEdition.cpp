/*
 * Builds an edition's dialog look from the header's defaults and overrides single fields only for
 * editions 8, 23, 27 and 46.
 */
#include "base/edition/DialogEdition.h"

#include "base/edition/EditionList.h"

DialogEdition DialogEditionFor(int edition)
{
    DialogEdition d;
    if (EditionIn({23, 46}, edition)) {
        d.titleStyle = QStringLiteral("color:black;");
    }
    if (edition == 27) {
        d.messageTextLeft = true;
        d.messageIconSpacing = 40;
    }
    if (edition == 46) {
        d.messageButtonName = QStringLiteral("MessageButton");
    }
    if (edition == 8) {
        d.messageButtonStyle = QStringLiteral("color:white;");
    }
    return d;
}
