// Runs the program's main routine in-process and checks the start-up and shutdown order from the
// network SDK stand-in's call record and a recording double of the ONVIF library's exports.

#include "app/RunUnitLocator.h"
#include "core/pool/WorkThreadPool.h"
#include "core/settings/KQAppSetting.h"
#include "onvif/KQOnvifs.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/support/TempAppFolders.h"
#include "tests/support/TestPaths.h"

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
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!pool->IsStopping() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Record(pool->IsStopping() ? "task saw the pool stop" : "task never saw the pool stop");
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

}  // namespace

// The ONVIF exports, defined in the test program so they take the place of the library's.
KQONVIFS_API int KQ_CALL KQOnvifInit()
{
    Record("KQOnvifInit");
    return 1;
}
KQONVIFS_API void KQ_CALL KQOnvifRelease() { Record("KQOnvifRelease"); }
KQONVIFS_API bool KQ_CALL KQOnvifSetSearchTimeout(int socketTimeout, int unused, int window)
{
    Record("KQOnvifSetSearchTimeout(" + std::to_string(socketTimeout) + "," + std::to_string(unused) +
           "," + std::to_string(window) + ")");
    CloseMainWindowWhenShown();
    return true;
}
KQONVIFS_API kq_onvifs::search_handle* KQ_CALL KQOnvifSearchDevStart(const kq_onvifs::search_param*)
{
    Record("KQOnvifSearchDevStart");
    return nullptr;
}
KQONVIFS_API void KQ_CALL KQOnvifSearchDevStop(kq_onvifs::search_handle** handle)
{
    Record("KQOnvifSearchDevStop");
    *handle = nullptr;
}
KQONVIFS_API kq_onvifs::device_handle* KQ_CALL KQOnvifConnectionStart(const kq_onvifs::connect_param*)
{
    Record("KQOnvifConnectionStart");
    return nullptr;
}
KQONVIFS_API void KQ_CALL KQOnvifConnectionStop(kq_onvifs::device_handle** handle)
{
    Record("KQOnvifConnectionStop");
    *handle = nullptr;
}
KQONVIFS_API int KQ_CALL KQOnvifQueryParamEx(kq_onvifs::device_handle**, kq_onvifs::param_request*)
{
    return 0;
}
KQONVIFS_API int KQ_CALL KQOnvifSetParam(kq_onvifs::device_handle**, kq_onvifs::param_request*)
{
    return 0;
}

// Each case runs the main routine once per process (the pool is shut down for good at its end),
// so the second case is its own test program built with STARTUP_WITH_CHINESE.
#if !defined(STARTUP_WITH_CHINESE)
TEST(Startup, StartsAndStopsInOrder)
{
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
        "KQNetInit",    "KQNetSetEncription(1)", "KQOnvifInit",  "KQOnvifSetSearchTimeout(2,2,2)",
        "task saw the pool stop", "pool task ended", "pool drained", "KQNetRelease", "KQOnvifRelease",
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
