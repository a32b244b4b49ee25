/*
 * Looks up the given edition's table colours and turns each stored red, green and blue triple into
 * a QColor.
 */
#include "ui/table/TableLook.h"

#include "base/edition/TableEdition.h"

namespace {

QColor ColorOf(const TableEdition::Rgb& rgb)
{
    return QColor(rgb.red, rgb.green, rgb.blue);
}

}  // namespace

QColor HoverRowColor(int edition)
{
    return ColorOf(TableEditionFor(edition).hoverRow);
}

QColor LinkColor(int edition)
{
    return ColorOf(TableEditionFor(edition).link);
}
