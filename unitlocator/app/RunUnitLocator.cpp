#include "app/RunUnitLocator.h"

#include "base/crash/MiniDumper.h"
#include "base/pool/WorkThreadPool.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceInfoMng.h"
#include "core/device/ExportFileChooser.h"
#include "core/device/KQDevice.h"
#include "onvif/KQOnvifs.h"
#include "resources/UnitLocatorResources.h"
#include "sdk/kqnet/KQNet.h"
#include "ui/EmptyInputBox.h"
#include "window/MainFrame.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QLibraryInfo>
#include <QTextCodec>
#include <QTextStream>
#include <QTranslator>

#include <atomic>
#include <chrono>
#include <memory>

namespace {

// How long shutdown waits for tasks still running on the pool before the SDKs they may be
// calling are released.
constexpr std::chrono::seconds kPoolDrainTimeout{3};

std::atomic<ShutdownStepHook> g_shutdownStepHook{nullptr};

void TellShutdownStep(const char* step)
{
    if (const ShutdownStepHook hook = g_shutdownStepHook.load()) {
        hook(step);
    }
}

void ApplyStyleSheet(QApplication& app)
{
    QFile file(":/qss/Resource/UnitLocator.qss");
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    QTextStream stream(&file);
    app.setStyleSheet(stream.readAll());
}

// The settings name Qt's own translation as "/qt_xx.qm". It is looked for in the program
// folder's "translations/" first, then where Debian installs Qt's translations.
std::unique_ptr<QTranslator> LoadQtTranslation(const QString& storedName)
{
    if (storedName.isEmpty()) {
        return nullptr;
    }
    QString name = storedName;
    while (name.startsWith('/')) {
        name.remove(0, 1);
    }
    auto translator = std::make_unique<QTranslator>();
    const QString local = QCoreApplication::applicationDirPath() + "/translations/" + name;
    if (!translator->load(local)) {
        translator->load(name, QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    }
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

}  // namespace

void SetShutdownStepHook(ShutdownStepHook hook)
{
    g_shutdownStepHook.store(hook);
}

int RunUnitLocator(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    // First of all, so that a crash anywhere later leaves a dump; destroyed last.
    MiniDumper dumper(true);

    QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf8"));
    QApplication app(argc, argv);
    InitUnitLocatorResources();
    ApplyStyleSheet(app);
    app.setFont(QFont("Arial"));

    KQAppSetting* settings = KQAppSetting::Instance();
    settings->LoadConfig();
    settings->LoadLanguage();
    const std::unique_ptr<QTranslator> translator =
        LoadQtTranslation(settings->QtTranslationFile());

    KQNetInit();
    KQNetSetEncription(1);

    KQOnvifInit();
    settings->SetOnvifReady(false);
    settings->SetOnvifReady(KQOnvifSetSearchTimeout(2, 2, 2));

    // The device core tells the user through the UI's boxes.
    SetEmptyInputNotice(&ShowEmptyInputBox);
    // Exported parameter files are named in the application's save dialog.
    SetExportFileChooser(
        [](const QString& caption, const QString& proposedName, const QString& filter) {
            return QFileDialog::getSaveFileName(nullptr, caption, proposedName, filter);
        });
    // Firmware and import files are chosen in its open dialog, over the active window.
    SetOpenFileChooser([](const QString& caption, const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(QApplication::activeWindow(), caption, folder, filter);
    });

    WorkThreadPool* pool = WorkThreadPool::Instance();

    auto window = std::make_unique<MainFrame>();
    window->setAttribute(Qt::WA_QuitOnClose);
    window->setWindowTitle(KQAppSetting::GetText(0));
    window->show();
    const int exitCode = app.exec();

    // The window goes out of sight at once, but its pages stay until the workers are done: a
    // task still running may report to a page. Tasks may be inside an SDK call: stop the pool
    // and give them a bounded time to end before the pages and the SDKs go away. A task that
    // outlives the wait cannot reach a page any more once the page has stopped its hooks.
    window->hide();
    pool->Shutdown();
    if (pool->WaitForThreads(kPoolDrainTimeout)) {
        TellShutdownStep("pool drained");
    } else {
        qDebug() << "Shutdown: worker tasks still running after" << kPoolDrainTimeout.count()
                 << "s";
        TellShutdownStep("pool still busy");
    }
    window.reset();
    // The devices of the last searches go now, while the application object exists (a device
    // still in a task goes with that task's end), so that the exit leaves nothing behind.
    DeviceInfoMng::Instance()->ClearLanDevices();
    DeviceInfoMng::Instance()->ClearExtranetDevices();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KQNetRelease();
    KQOnvifRelease();
    settings->UnloadLanguage();
    return exitCode;
}
