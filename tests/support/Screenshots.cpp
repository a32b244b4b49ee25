/*
 * Saves grabs of a widget or of the whole primary screen as PNG files in one screenshot folder,
 * and waits for a window to be on screen before a screen grab is taken. SaveWidgetShot and
 * SaveScreenShot both go through Save, which makes the folder and returns the written path. It
 * returns an empty string when the grab is null, the folder cannot be made or the write fails.
 */
#include "tests/support/Screenshots.h"

#include "tests/support/CoreApp.h"
#include "tests/support/TestPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace kq_test {

QString ScreenshotDir()
{
    // The environment variable wins over the test bin folder; with neither set, the folder goes
    // under the system temporary folder.
    const QString configured = QString::fromLocal8Bit(qgetenv("KQ_SCREENSHOT_DIR"));
    if (!configured.isEmpty()) {
        return configured;
    }
    const QString bin = TestBinDir();
    return QDir(bin.isEmpty() ? QDir::tempPath() : bin).filePath(QStringLiteral("screenshots"));
}

static QString Save(const QPixmap& pixmap, const QString& name)
{
    if (pixmap.isNull() || !QDir().mkpath(ScreenshotDir())) {
        return QString();
    }
    const QString path = QDir(ScreenshotDir()).filePath(name + QStringLiteral(".png"));
    return pixmap.save(path, "PNG") ? path : QString();
}

QString SaveWidgetShot(QWidget* widget, const QString& name)
{
    return widget ? Save(widget->grab(), name) : QString();
}

QString SaveScreenShot(const QString& name)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // Window id 0 grabs the whole screen rather than one window.
    return screen ? Save(screen->grabWindow(0), name) : QString();
}

bool WaitUntilShown(QWidget* window, int timeoutMs)
{
    const bool exposed = window && PumpUntil(
                                       [window] {
                                           const QWindow* handle = window->windowHandle();
                                           return handle && handle->isExposed();
                                       },
                                       timeoutMs);
    if (!exposed) {
        return false;
    }
    // Layouts the show asked for first; then paint and flush now instead of on a later update.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window->repaint();
    return true;
}

}  // namespace kq_test
