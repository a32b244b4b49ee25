#pragma once

#include <QString>

class QWidget;

namespace kq_test {

// Folder for screenshots: $KQ_SCREENSHOT_DIR, else "screenshots" in the test programs' folder.
QString ScreenshotDir();

// Saves widget->grab() as <ScreenshotDir>/<name>.png; returns the path, empty on failure.
QString SaveWidgetShot(QWidget* widget, const QString& name);

// Saves the whole primary screen (only meaningful on a display server such as Xvfb).
QString SaveScreenShot(const QString& name);

// Waits until the top-level `window` is exposed, then lays it out and paints it to the screen at
// once, so that a screen shot taken next shows it. False when it is not exposed in `timeoutMs`.
bool WaitUntilShown(QWidget* window, int timeoutMs = 10000);

}  // namespace kq_test
