#include "ui/table/TableLook.h"

QColor HoverRowColor(int edition)
{
    return edition == 34 ? QColor(181, 196, 211) : QColor(255, 255, 255);
}

QColor LinkColor(int edition)
{
    switch (edition) {
    case 45: return QColor(242, 110, 44);
    case 46: return QColor(147, 41, 0);
    default: return QColor(0, 82, 198);
    }
}
