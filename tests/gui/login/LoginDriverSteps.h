#pragma once

// Steps both login-page drivers take: find the target device on the search page, double-click
// it, wait for a page to settle before its screenshot, and compare two shots.

#include "core/device/DeviceInfo.h"
#include "tests/gui/mainframe/E2eScript.h"
#include "ui/MainFrame.h"
#include "ui/SearchFrame.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace login_e2e {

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

// Waits a moment for the page to paint, then takes the shot with `shoot` and hands it on.
inline e2e::Step Settled(const QString& name, std::function<QImage(const QString&)> shoot,
                         std::function<void(MainFrame*, const QImage&)> check)
{
    auto since = std::make_shared<QElapsedTimer>();
    return {name, 5000, [since, name, shoot, check](MainFrame* window) {
                if (!since->isValid()) {
                    since->start();
                    return false;
                }
                if (since->elapsed() < 400) {
                    return false;
                }
                const QImage shot = shoot(name);
                if (!shot.isNull()) {
                    check(window, shot);
                }
                return true;
            }};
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
