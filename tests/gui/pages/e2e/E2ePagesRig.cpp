/*
 * Shared rig for the batch-page scenarios: helpers that read a page's table in view order and
 * check screenshots against it, the step builders each scenario combines, and Run(). Every step is
 * a closure over `this` that writes into the scenario's fields (rows, batches, failures,
 * windowShown), which Run() and Check() read only after the main routine has returned. Run() must
 * fill `expected` and `firmware`, point APPDATA at a fresh folder and set the program folder
 * before Prepare() and before any step polls, since the steps compare against `expected`.
 */
#include "tests/gui/pages/e2e/E2ePagesRig.h"

#include "base/pool/WorkThreadPool.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceInfo.h"
#include "pages/frame/BatchPage.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/gui/mainframe/MainFrameTestSupport.h"
#include "tests/gui/table/TableBoxes.h"
#include "tests/support/ScreenshotChecks.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"
#include "window/SearchFrame.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace pages_e2e {

QString Env(const char* name)
{
    return qEnvironmentVariable(name);
}

QString ShotPath(const QString& fileName)
{
    return qEnvironmentVariable("KQ_SCREENSHOT_DIR", QDir::tempPath()) + '/' + fileName;
}

QList<DeviceInfo*> ViewDevices(BatchPage* page)
{
    QList<DeviceInfo*> devices;
    // Each row's index comes from the view's own model, so the list follows the order the view
    // shows, not the order the page's model stores.
    QAbstractItemModel* shown = page->View()->model();
    for (int row = 0; row < shown->rowCount(); ++row) {
        devices << page->Model()->DeviceAt(shown->index(row, 0));
    }
    return devices;
}

QStringList CheckedTabs(const QImage& shot, MainFrame* window, PageButton tab, const QPoint& origin,
                        const QString& name, const QString& path)
{
    QStringList faults;
    const QPushButton* chosen = window->ToolBar()->Button(tab);
    const QPushButton* search = window->ToolBar()->Button(PageButton::Search);
    if (!chosen->isChecked()) {
        faults << QStringLiteral("%1 is not the chosen one").arg(name);
    }
    // (An edition whose bar offers no tab for the page reaches it only through the hidden one.)
    if (chosen->isVisible()) {
        // Probes a point centred horizontally and 4 px below the tab's top; a 120 px wide tab is
        // probed at x 60, shifted into the shot by `origin`.
        faults << kq_test::CheckRustAt(
            shot, kq_test::InShot(chosen, QPoint(chosen->width() / 2, 4), origin), name);
    } else {
        // A hidden tab is only noted on the output, not counted as a fault.
        std::printf("%s: the page has no tab on this edition\n", qPrintable(path));
    }
    faults << kq_test::CheckNotRustAt(
        shot, kq_test::InShot(search, QPoint(search->width() / 2, 4), origin),
        QStringLiteral("the search tab"));
    return faults;
}

QStringList CheckedPageRows(const QImage& shot, BatchPage* page, const QPoint& origin)
{
    const CheckBoxTableView* view = page->View();
    // The status column's position depends on which label numbers the page's model holds, so it is
    // looked up rather than fixed.
    const int statusColumn = page->Model()->LabelNumbers().indexOf(kStatusLabel);
    if (statusColumn < 0) {
        return {QStringLiteral("the page's table has no status column")};
    }
    QList<QStringList> rows;
    for (DeviceInfo* device : ViewDevices(page)) {
        rows << QStringList{device->GetIP(), device->GetStatusText()};
    }
    // Column 1 holds the address; each expected row pairs a device's address with its status text,
    // in view order.
    return kq_test::CheckTableRows(shot, kq_test::InShot(view->viewport(), QPoint(0, 0), origin),
                                   view, {1, statusColumn}, rows);
}

QStringList InShotFile(QStringList faults, const QString& path)
{
    for (QString& fault : faults) {
        // A path such as /tmp/pages_rename.png yields the prefix "pages_rename.png: ".
        fault.prepend(QFileInfo(path).fileName() + QStringLiteral(": "));
    }
    return faults;
}

e2e::Step Scenario::WaitForRows()
{
    return {"list", kListLimitMs, [this](MainFrame* window) {
                windowShown = true;
                rows = mainframe_test::Addresses(window->SearchPage()->NormalModel());
                // `rows` is overwritten on every poll, so Run() sees the last list read; the
                // enabled search button marks the end of the search.
                return rows == expected &&
                       window->ToolBar()->Button(PageButton::Search)->isEnabled();
            }};
}

e2e::Step Scenario::OpenPage(PageButton tab, int index)
{
    return {"open page", 5000, [tab, index](MainFrame* window) {
                QPushButton* button = window->ToolBar()->Button(tab);
                // An already chosen tab is not clicked again; the step is polled until the stack
                // shows `index` or 5000 ms pass.
                if (!button->isChecked()) {
                    if (button->isVisible()) {
                        QTest::mouseClick(button, Qt::LeftButton);
                    } else {
                        button->click();
                    }
                }
                return window->PageStack()->currentIndex() == index;
            }};
}

e2e::Step Scenario::CheckAllRows(int index)
{
    return {"check every row", 5000, [this, index](MainFrame* window) {
                auto* page = PageAt<BatchPage>(window, index);
                // The header box is clicked only while it is not fully checked, so a later poll
                // does not untick the rows again.
                if (page->View()->HeadCheckState() != Qt::Checked) {
                    table_test::ClickHeaderBox(page->View(), 0);
                }
                return page->Model()->CheckedDevices().size() == expected.size();
            }};
}

e2e::Step Scenario::WaitForBatchEnd(const QString& name, int index)
{
    return {name, kBatchLimitMs, [this, name, index](MainFrame* window) {
                auto* page = PageAt<BatchPage>(window, index);
                if (page->IsBusy()) {
                    return false;
                }
                Batch batch{name, {}, {}};
                for (DeviceInfo* device : ViewDevices(page)) {
                    // A row still at work makes this poll return false and drops the partial
                    // batch; a batch is pushed only on the poll that succeeds, so `batches`
                    // follows the order of the steps, which Check() relies on.
                    if (device->Status() == StatusInWork ||
                        device->Status() == StatusUpgradeProgress || device->WorkCount() > 0) {
                        return false;
                    }
                    batch.statuses << device->Status();
                    batch.texts << device->GetStatusText();
                }
                batches.push_back(batch);
                return true;
            }};
}

e2e::Step Scenario::Screenshot(const QString& name, PageButton tab, int index)
{
    return e2e::AfterPaint("screenshot " + name, [this, name, tab, index](MainFrame* window) {
        const QString path = ShotPath(QStringLiteral("pages_%1.png").arg(name));
        QStringList faults;
        const QImage shot = kq_test::GrabScreenToFile(path, &faults);
        // With no image, only the grab's own faults are kept and the tab and row checks are
        // skipped.
        if (!shot.isNull()) {
            const QPoint origin = kq_test::ScreenOrigin();
            faults << CheckedTabs(shot, window, tab, origin, QStringLiteral("the page's tab"),
                                  path);
            faults << CheckedPageRows(shot, PageAt<BatchPage>(window, index), origin);
        }
        // Faults are gathered, not raised, so every screenshot is still taken and Run() reports
        // them all at the end.
        failures << InShotFile(faults, path);
    });
}

QStringList Scenario::BatchNames() const
{
    QStringList names;
    for (const Batch& batch : batches) {
        names << batch.name;
    }
    return names;
}

QList<int> Scenario::Every(int status) const
{
    QList<int> all;
    // One entry per expected device, e.g. three devices give {s, s, s}; a batch with a missing or
    // extra row therefore fails the comparison.
    for (int i = 0; i < expected.size(); ++i) {
        all << status;
    }
    return all;
}

void Scenario::PrintBatchTexts() const
{
    for (const Batch& batch : batches) {
        std::printf("%s status texts: %s\n", qPrintable(batch.name),
                    qPrintable(batch.texts.join(QStringLiteral(" / "))));
    }
}

void Run(Scenario& scenario)
{
    const QString programDir = qEnvironmentVariable("KQ_PROGRAM_DIR");
    // A failed ASSERT returns from Run(), so neither the main routine nor Check() runs.
    ASSERT_FALSE(programDir.isEmpty());
    // SkipEmptyParts turns an unset variable into an empty list and "a,,b" into [a, b].
    scenario.expected = qEnvironmentVariable("KQ_E2E_EXPECTED").split(',', Qt::SkipEmptyParts);
    QTemporaryDir appData;
    ASSERT_TRUE(appData.isValid());
    // The program's settings land in a temporary folder that is removed when Run() ends.
    qputenv("APPDATA", appData.path().toLocal8Bit());
    scenario.firmware = appData.filePath(QStringLiteral("camera.sw"));
    {
        QFile firmware(scenario.firmware);
        ASSERT_TRUE(firmware.open(QIODevice::WriteOnly));
        // 256 * 1024 = 262144 bytes of one repeated byte; the file is closed at the end of this
        // block, before the program starts.
        firmware.write(QByteArray(256 * 1024, '\x5A'));
    }
    KQAppSetting::Instance()->SetProgramFolder(programDir);
    scenario.Prepare();

    const int exitCode = e2e::RunMainRoutine(
        [&scenario] { new e2e::Script(scenario.Steps(), &scenario.failures, false); });
    // Waits up to 30 s for the worker threads after the window has gone, before the open-handle
    // count is read.
    const bool poolEnded = WorkThreadPool::Instance()->WaitForThreads(std::chrono::seconds(30));

    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(poolEnded);
    EXPECT_TRUE(scenario.windowShown);
    EXPECT_TRUE(scenario.failures.isEmpty()) << scenario.failures.join("; ").toStdString();
    EXPECT_EQ(scenario.rows, scenario.expected);
    EXPECT_EQ(kqnet_testing::OpenHandleCount(), 0);
    scenario.Check();
}

}  // namespace pages_e2e
