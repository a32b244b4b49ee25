#pragma once

// Screen checks of the OSD page for the batch pages' driver: where a slider's handle stands, and
// the page shot from the window's own painting in the arrangement the window's width gives it.

#include "window/MainFrame.h"

#include <QString>
#include <QStringList>

class QSlider;

namespace pages_e2e {

// Where the slider's handle stands, in the slider's pixels, for its value.
int HandleCentre(const QSlider* slider);

// Shoots the whole window from its own painting (it may reach beyond the screen once resized)
// to `path` and checks the OSD page in it: the page's tab, the table's rows, every OSD widget
// drawn inside the shot with its text (the values gate, 100, 551, 486, 20 of the set), and the
// widgets on the lines their arrangement gives them.
QStringList CheckedOsdArrangementShot(MainFrame* window, const QString& path);

}  // namespace pages_e2e
