/*
 * Maps an edition id to the dialogs' look. It starts from DialogEdition's defaults and overrides
 * the title style, the message layout and the button's name or style only for the editions listed.
 */
#include "ui/DialogEdition.h"

#include <initializer_list>

namespace {

bool Contains(std::initializer_list<int> editions, int edition)
{
    for (int e : editions) {
        if (e == edition) {
            return true;
        }
    }
    return false;
}

}  // namespace

DialogEdition DialogEditionFor(int edition)
{
    DialogEdition d;
    // The rules are not exclusive: edition 46 gets both the black title and the button name below.
    if (Contains({23, 46}, edition)) {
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
