#pragma once

// Fixed places and colours of the device tables.

#include <QColor>

// The address column, drawn as a link to the device's web page.
constexpr int kAddressColumn = 1;
// The column that may carry the https check box.
constexpr int kHttpsColumn = 2;

// Background of the row under the mouse pointer.
QColor HoverRowColor(int edition);
// Text colour of the address column.
QColor LinkColor(int edition);
