#pragma once

// What both login-page drivers share: screenshots read back, the configuration tab check, and
// the steps that find the target device, double-click it and wait for a page before its shot.

#include "core/device/DeviceInfo.h"
#include "tests/gui/mainframe/E2eScript.h"
#include "tests/support/ScreenshotChecks.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"
#include "window/MainFrame.h"
#include "window/SearchFrame.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace login_e2e {

// The region a widget covers in a screenshot.
inline QRect InShotRect(const QWidget* widget)
{
    return QRect(kq_test::InShot(widget, QPoint(0, 0), kq_test::ScreenOrigin()), widget->size());
}

// Grabs the screen into KQ_SCREENSHOT_DIR/<prefix>_<name>.png and reads it back; a null image
// (with a fault in *failures) when that fails. The written path goes to *shots.
inline QImage Shot(const QString& prefix, const QString& name, QStringList* failures,
                   QStringList* shots)
{
    const QString dir = qEnvironmentVariable("KQ_SCREENSHOT_DIR", QDir::tempPath());
    const QString path = dir + QStringLiteral("/%1_%2.png").arg(prefix, name);
    QStringList faults;
    QImage shot = kq_test::GrabScreenToFile(path, &faults);
    if (!shot.isNull()) {
        *shots << path;
    }
    for (const QString& fault : faults) {
        *failures << name + QStringLiteral(": ") + fault;
    }
    return shot;
}

// The configuration tab is the chosen one, in the program's colour; the search tab is not.
inline void CheckConfigTab(const QImage& shot, MainFrame* window, const QString& name,
                           QStringList* failures)
{
    const QPushButton* config = window->ToolBar()->Button(PageButton::Config);
    const QPushButton* search = window->ToolBar()->Button(PageButton::Search);
    if (!config->isVisible() || !config->isChecked()) {
        *failures << name + QStringLiteral(": the configuration tab is not the chosen one");
        return;
    }
    QStringList faults = kq_test::CheckRustAt(
        shot, kq_test::InShot(config, QPoint(config->width() / 2, 4), kq_test::ScreenOrigin()),
        QStringLiteral("the chosen configuration tab"));
    faults << kq_test::CheckNotRustAt(
        shot, kq_test::InShot(search, QPoint(search->width() / 2, 4), kq_test::ScreenOrigin()),
        QStringLiteral("the search tab"));
    for (const QString& fault : faults) {
        *failures << name + QStringLiteral(": ") + fault;
    }
}

// How many pixels two shots of one region differ in (all of them when the sizes differ).
inline int DifferentPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) {
        return a.width() * a.height();
    }
    int different = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            different += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return different;
}

// Once the page is painted on the screen, takes the shot with `shoot` and hands it on.
inline e2e::Step Settled(const QString& name, std::function<QImage(const QString&)> shoot,
                         std::function<void(MainFrame*, const QImage&)> check)
{
    return e2e::AfterPaint(name, [name, shoot, check](MainFrame* window) {
        const QImage shot = shoot(name);
        if (!shot.isNull()) {
            check(window, shot);
        }
    });
}

// The search has listed the device at *target and ended (the tool bar's search usable again).
inline e2e::Step WaitForTarget(const QString* target, int limitMs)
{
    return {"target listed", limitMs, [target](MainFrame* window) {
                const CheckBoxTableModel* model = window->SearchPage()->NormalModel();
                for (const DeviceInfo* device : model->Devices()) {
                    if (device->GetIP() == *target) {
                        return window->ToolBar()->Button(PageButton::Search)->isEnabled();
                    }
                }
                return false;
            }};
}

// Clicks, then double-clicks the row of the device at *target on the search page.
inline e2e::Step DoubleClickTarget(const QString* target)
{
    return e2e::Do("double click", [target](MainFrame* window) {
        CheckBoxTableView* view = window->SearchPage()->CurrentView();
        const QList<DeviceInfo*> devices = window->SearchPage()->NormalModel()->Devices();
        const int row = devices.indexOf(
            *std::find_if(devices.begin(), devices.end(), [target](const DeviceInfo* device) {
                return device->GetIP() == *target;
            }));
        const QModelIndex cell = view->model()->index(row, 2);
        view->scrollTo(cell);
        const QPoint at = view->visualRect(cell).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    });
}

}  // namespace login_e2e
