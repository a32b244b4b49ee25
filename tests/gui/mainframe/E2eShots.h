#pragma once

// The end-to-end drivers' screenshot: the whole screen is grabbed, written, read back from its
// file and checked for what a user sees of the main window: the title bar and the chosen page
// tab in the program's colour, another tab not, and each listed row of the current table drawn
// where the view puts it, with its address read through the same index of the view.

#include "tests/support/ScreenshotChecks.h"
#include "ui/TitleBarFrame.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableView.h"
#include "window/MainFrame.h"
#include "window/SearchFrame.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

namespace e2e {

// Returns the faults; `path` is where the screenshot goes. `addresses` are the rows the current
// table lists, top row first.
inline QStringList CheckedScreenshot(MainFrame* window, const QString& path,
                                     const QStringList& addresses)
{
    QStringList faults;
    const QImage shot = kq_test::GrabScreenToFile(path, &faults);
    if (shot.isNull()) {
        return faults;
    }
    const QPoint origin = kq_test::ScreenOrigin();
    const TitleBarFrame* title = window->TitleBar();
    faults << kq_test::CheckRustAt(shot,
                                   kq_test::InShot(title, QPoint(title->width() / 2, 5), origin),
                                   QStringLiteral("the title bar"));
    const QPushButton* search = window->ToolBar()->Button(PageButton::Search);
    const QPushButton* upgrade = window->ToolBar()->Button(PageButton::Upgrade);
    if (!search->isChecked()) {
        faults << QStringLiteral("the search page's tab is not the chosen one");
    }
    faults << kq_test::CheckRustAt(shot,
                                   kq_test::InShot(search, QPoint(search->width() / 2, 4), origin),
                                   QStringLiteral("the chosen search tab"));
    if (upgrade->isVisible()) {
        faults << kq_test::CheckNotRustAt(
            shot, kq_test::InShot(upgrade, QPoint(upgrade->width() / 2, 4), origin),
            QStringLiteral("the upgrade tab"));
    }
    const CheckBoxTableView* view = window->SearchPage()->CurrentView();
    QList<QStringList> rows;
    for (const QString& address : addresses) {
        rows << QStringList{address};
    }
    faults << kq_test::CheckTableRows(shot, kq_test::InShot(view->viewport(), QPoint(0, 0), origin),
                                      view, {1}, rows);
    for (QString& fault : faults) {
        fault.prepend(QFileInfo(path).fileName() + QStringLiteral(": "));
    }
    return faults;
}

}  // namespace e2e
