// Runs the program's main routine in-process and checks the start-up and shutdown order from the
// network SDK stand-in's call record and the ONVIF library's doubles.

#include "app/RunUnitLocator.h"
#include "base/pool/WorkThreadPool.h"
#include "base/settings/KQAppSetting.h"
#include "onvif/KQOnvifs.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/support/KQOnvifsDoubles.h"
#include "tests/support/TempAppFolders.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex g_mutex;
std::vector<std::string> g_calls;
QString g_shownTitle;
QString g_cancelText;
bool g_windowVisible = false;

void Record(const std::string& call)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back(call);
}

// A device operation still running on the pool when the window closes, as if inside an SDK
// call: it goes on until shutdown has stopped the pool, stays a little longer (so that the
// shutdown really has to wait for it) and records its end.
void OperationRunningAtClose(DeviceInfo*)
{
    WorkThreadPool* pool = WorkThreadPool::Instance();
    const bool stopped = kq_test::WaitUntil([pool] { return pool->IsStopping(); });
    Record(stopped ? "task saw the pool stop" : "task never saw the pool stop");
    // The point: a task busy past the start of the shutdown's wait, which gives no signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Record("pool task ended");
}

// Once the event loop runs: note what the main window shows, start an operation on the pool,
// then close the window as a user would.
void CloseMainWindowWhenShown()
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == "MainFrame" && widget->isVisible()) {
                g_windowVisible = true;
                g_shownTitle = widget->windowTitle();
                g_cancelText = QCoreApplication::translate("QPlatformTheme", "Cancel");
                timer->stop();
                WorkThreadPool::Instance()->AddTask(&OperationRunningAtClose, nullptr);
                widget->close();
                return;
            }
        }
    });
    timer->start(20);
}

// The ONVIF library's doubles record their calls; a refused search, as the library's own when it
// cannot open its sockets; the window closes once the search time-out is set.
void ObserveOnvifCalls()
{
    onvif_double::Reset();
    onvif_double::SetRefuse(true);
    onvif_double::SetCallObserver([](const std::string& call) {
        Record(call);
        if (call.rfind("KQOnvifSetSearchTimeout", 0) == 0) {
            CloseMainWindowWhenShown();
        }
    });
}

}  // namespace

// Each case runs the main routine once per process (the pool is shut down for good at its end),
// so the second case is its own test program built with STARTUP_WITH_CHINESE.
#if !defined(STARTUP_WITH_CHINESE)
TEST(Startup, StartsAndStopsInOrder)
{
    ObserveOnvifCalls();
    kq_test::TempAppFolders folders;
    ASSERT_TRUE(folders.IsValid());
    KQAppSetting::Instance()->SetProgramFolder(folders.ProgramDir());

    SetShutdownStepHook([](const char* step) { Record(step); });
    kqnet_testing::SetCallObserver([](const kqnet_testing::CallRecord& call) {
        std::string text = call.function;
        if (call.function == "KQNetSetEncription" && !call.args.empty()) {
            text += "(" + std::to_string(call.args[0]) + ")";
        }
        Record(text);
    });

    char name[] = "UnitLocator";
    char* argv[] = {name, nullptr};
    const int exitCode = RunUnitLocator(1, argv);
    kqnet_testing::SetCallObserver(nullptr);
    SetShutdownStepHook(nullptr);

    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(g_windowVisible);
    // The numbered fixture language file: text 0 reads "T0".
    EXPECT_EQ(g_shownTitle.toStdString(), "T0");

    const std::vector<std::string> expected = {
        "KQNetInit",
        "KQNetSetEncription(1)",
        "KQOnvifInit",
        "KQOnvifSetSearchTimeout(2,2,2)",
        "task saw the pool stop",
        "pool task ended",
        "pool drained",
        "KQNetRelease",
        "KQOnvifRelease",
    };
    std::vector<std::string> lifeCycle;
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const std::string& call : g_calls) {
        for (const std::string& wanted : expected) {
            if (call == wanted) {
                lifeCycle.push_back(call);
            }
        }
    }
    // The operation still running at the close ends, the shutdown sees the pool drained, and only
    // then is either SDK released.
    EXPECT_EQ(lifeCycle, expected);
    EXPECT_TRUE(KQAppSetting::Instance()->IsOnvifReady());
    // The language table is released at shutdown.
    EXPECT_TRUE(KQAppSetting::GetText(0).isEmpty());
}

#else
// With Chinese as the stored language, Qt's own texts come from its Chinese translation for the
// whole run.
TEST(Startup, InstallsQtTranslationOfStoredLanguage)
{
    ObserveOnvifCalls();
    kq_test::TempAppFolders folders;
    ASSERT_TRUE(folders.IsValid());
    ASSERT_TRUE(folders.WriteProgramConfig(kq_test::MakeConfigXml(0, {"ENU.xml", "CHS.xml"}, 1)));
    KQAppSetting::Instance()->SetProgramFolder(folders.ProgramDir());

    char name[] = "UnitLocator";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(RunUnitLocator(1, argv), 0);
    EXPECT_TRUE(g_windowVisible);
    EXPECT_EQ(KQAppSetting::Instance()->QtTranslationFile().toStdString(), "/qt_zh_CN.qm");
    EXPECT_FALSE(g_cancelText.isEmpty());
    EXPECT_NE(g_cancelText.toStdString(), "Cancel");
}
#endif
