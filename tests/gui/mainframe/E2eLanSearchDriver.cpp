// Runs the program's main routine with the built program folder and watches its main window:
// the devices of the LAN must be listed, sorted by address, within 5 s of the start. Then it
// saves a screenshot of the screen and closes the window as a user would.
//
// Started by e2e_lan_search.py inside a namespace LAN with simulated devices, under Xvfb.
// Environment: KQ_PROGRAM_DIR (built program folder), KQ_E2E_EXPECTED (the addresses in the
// expected order, comma-separated), KQ_SCREENSHOT_DIR (where the screenshot goes).

#include "core/app/RunUnitLocator.h"
#include "core/device/DeviceInfo.h"
#include "core/settings/KQAppSetting.h"
#include "tests/gui/mainframe/MainFrameTestSupport.h"
#include "ui/MainFrame.h"
#include "ui/SearchFrame.h"
#include "ui/table/CheckBoxTableModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct Observation
{
    bool windowShown = false;
    bool maximised = false;
    QStringList rows;
    qint64 listedAfterMs = -1;
    QString screenshot;
};

Observation g_seen;
QElapsedTimer g_sinceStart;
QStringList g_expected;

void WatchMainWindow(const QStringList& expected, int limitMs)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, expected, limitMs] {
        MainFrame* window = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* frame = qobject_cast<MainFrame*>(widget); frame && frame->isVisible()) {
                window = frame;
            }
        }
        const bool outOfTime = g_sinceStart.elapsed() > limitMs;
        if (!window) {
            if (outOfTime) {
                timer->stop();
                QCoreApplication::exit(3);
            }
            return;
        }
        g_seen.windowShown = true;
        g_seen.maximised = window->IsMaximized();
        g_seen.rows = mainframe_test::Addresses(window->SearchPage()->NormalModel());
        if (g_seen.rows == expected || outOfTime) {
            if (g_seen.rows == expected) {
                g_seen.listedAfterMs = g_sinceStart.elapsed();
            }
            timer->stop();
            // Let the table paint its rows before the grab.
            QTimer::singleShot(300, window, [window] {
                const QString dir = qEnvironmentVariable("KQ_SCREENSHOT_DIR", QDir::tempPath());
                QDir().mkpath(dir);
                g_seen.screenshot = dir + "/mainframe_lan_search.png";
                QGuiApplication::primaryScreen()->grabWindow(0).save(g_seen.screenshot);
                window->close();
            });
        }
    });
    timer->start(50);
}

// Starts the watch as soon as the main routine has created the application object.
void StartWatch()
{
    if (!g_expected.isEmpty()) {
        WatchMainWindow(g_expected, 5000);
    }
}
Q_COREAPP_STARTUP_FUNCTION(StartWatch)

}  // namespace

TEST(EndToEnd, LanDevicesListedSortedWithinFiveSeconds)
{
    const QString programDir = qEnvironmentVariable("KQ_PROGRAM_DIR");
    ASSERT_FALSE(programDir.isEmpty());
    const QStringList expected = qEnvironmentVariable("KQ_E2E_EXPECTED").split(',', Qt::SkipEmptyParts);
    ASSERT_FALSE(expected.isEmpty());
    QTemporaryDir appData;
    ASSERT_TRUE(appData.isValid());
    qputenv("APPDATA", appData.path().toLocal8Bit());
    KQAppSetting::Instance()->SetProgramFolder(programDir);

    g_expected = expected;
    g_sinceStart.start();
    char name[] = "UnitLocator";
    char* argv[] = {name, nullptr};
    const int exitCode = RunUnitLocator(1, argv);

    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(g_seen.windowShown);
    EXPECT_TRUE(g_seen.maximised);
    EXPECT_EQ(g_seen.rows, expected) << "listed: " << g_seen.rows.join(',').toStdString();
    EXPECT_GE(g_seen.listedAfterMs, 0);
    EXPECT_LE(g_seen.listedAfterMs, 5000);
    std::printf("listed after %lld ms; screenshot %s\n", static_cast<long long>(g_seen.listedAfterMs),
                qPrintable(g_seen.screenshot));
}
