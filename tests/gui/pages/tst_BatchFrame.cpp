// The frame of the batch pages, on a probe page that is nothing but the frame and one action:
// when a batch ends (the completion only from the hook that empties the list, the idle check
// that counts queued tasks as work), a late report to an idle page during another page's batch,
// row refreshes from worker threads for devices a search deletes, the table reload and clear,
// the web link of the address column and the retranslation on broadcasts. Devices are those of
// the network SDK stand-in, run through the real pool and operation pipeline.

#include "base/pool/WorkThreadPool.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"
#include "pages/frame/BatchPage.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/support/BroadcastCounter.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/PageRig.h"
#include "tests/support/RecordBuilder.h"
#include "tests/support/WebLinkRecorder.h"
#include "ui/KQMessageBox.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using kq_test::InWork;
using kq_test::PageRig;
using kq_test::TickUntilIdle;

namespace {

constexpr int kCompletion = 1004;
constexpr int kNeverElapses = 3600 * 1000;

// A batch page with one action that queues `operation` for the checked devices.
class ProbePage : public BatchPage
{
public:
    ProbePage(QWidget* parent, DeviceTableKind kind, int operation)
        : BatchPage(parent, kind, kCompletion, 1000), m_operation(operation)
    {
        auto* layout = new QVBoxLayout(this);
        m_view = new CheckBoxTableView(this);
        m_button = new QPushButton(this);
        m_label = new QLabel(this);
        layout->addWidget(m_view);
        layout->addWidget(m_label);
        layout->addWidget(m_button);
        InitTable(m_view, {{0, 80}});
        SetActionWidgets({m_button});
        connect(m_button, &QPushButton::clicked, this, &ProbePage::Run);
        RetranslateUi();
    }

    void Run()
    {
        ClearLists();
        if (!RequireChecked(6)) {
            return;
        }
        const QList<DeviceInfo*> devices = TakeChecked(true, m_operation);
        EnterBusy();
        for (DeviceInfo* device : devices) {
            device->SetOperationParams("admin", "secret", "secret9", "secret9", QString(),
                                       QString(), QString(), 0, 0, 0, 0);
            PrepareDevice(device);
        }
        QueueAll(m_operation);
        StartIdleTimer();
    }

    QPushButton* Button() const { return m_button; }
    QLabel* Label() const { return m_label; }
    int TextsApplied() const { return m_textsApplied; }

protected:
    void ApplyTexts() override
    {
        ++m_textsApplied;
        m_label->setText(KQAppSetting::GetText(59));
    }

private:
    int m_operation;
    CheckBoxTableView* m_view;
    QPushButton* m_button;
    QLabel* m_label;
    int m_textsApplied = 0;
};

// Pool tasks that hold their thread until released.
std::mutex g_blockMutex;
std::condition_variable g_blockChanged;
bool g_blocked = false;
std::atomic<int> g_blockersRunning{0};

void BlockThread(DeviceInfo*)
{
    ++g_blockersRunning;
    std::unique_lock<std::mutex> lock(g_blockMutex);
    g_blockChanged.wait(lock, [] { return !g_blocked; });
    --g_blockersRunning;
}

void SetBlocked(bool blocked)
{
    {
        std::lock_guard<std::mutex> lock(g_blockMutex);
        g_blocked = blocked;
    }
    g_blockChanged.notify_all();
}

}  // namespace

class BatchFrameTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void completionOnlyFromTheHookThatEmptiesTheList();
    void lateReportToIdlePageLeavesOtherBatchBusy();
    void queuedDevicesKeepThePageBusyUntilLoggedOut();
    void nothingCheckedQueuesNothing();
    void rowRefreshFromWorkerSurvivesDeletedDevice();
    void reloadResetsStatusesAndClearLetsGo();
    void addressColumnOpensOnlyPlainAddresses();
    void broadcastsRetranslate();

private:
    std::unique_ptr<PageRig> m_rig;
};

void BatchFrameTest::init()
{
    m_rig = std::make_unique<PageRig>(20);  // the network SDK road
    QVERIFY(m_rig->IsValid());
}

void BatchFrameTest::cleanup()
{
    SetBlocked(false);
    QTRY_COMPARE(WorkThreadPool::Instance()->IdleThreadCount(),
                 WorkThreadPool::Instance()->ThreadCount());
    for (DeviceInfo* device : DeviceInfoMng::Instance()->LanDevices()) {
        QTRY_COMPARE(device->WorkCount(), 0);
    }
    m_rig.reset();
}

void BatchFrameTest::completionOnlyFromTheHookThatEmptiesTheList()
{
    // Logins held back: the batch stays open while the hook is driven by hand.
    auto* page = m_rig->MakePage<ProbePage>(TableReboot, OpReboot);
    const QList<DeviceInfo*> devices =
        m_rig->ListKQNetDevices({"10.0.3.1", "10.0.3.2", "10.0.3.3"}, "secret");
    page->RefreshDeviceTable();
    PageRig::Check(page->Model(), {devices[0], devices[1]});
    page->SetIdlePeriod(kNeverElapses);
    kqnet_testing::HoldConnectCallbacks();
    ui_test::BroadcastCounter counter;
    KQAppSetting::Instance()->AddListener(&counter);

    page->Button()->click();
    QVERIFY(page->IsBusy());
    QVERIFY(!page->Button()->isEnabled());
    QVERIFY(!m_rig->ToolBarEnabled());
    QCOMPARE(page->PendingDevices(), (QList<DeviceInfo*>{devices[0], devices[1]}));
    QCOMPARE(page->WorkDevices(), page->PendingDevices());
    QVERIFY(page->IdleTimer()->isActive());
    QCOMPARE(devices[0]->Status(), int(StatusInWork));
    QCOMPARE(devices[0]->Observer(TableReboot), static_cast<DeviceBatchObserver*>(page));
    QCOMPARE(devices[2]->Observer(TableReboot), nullptr);

    struct Report
    {
        int device;
        bool finished;
        bool busyAfter;
    };
    // Reports in order: not finished, a device outside the batch, the same device twice, and the
    // last one that empties the list.
    const Report reports[] = {{0, false, true}, {2, true, true},  {0, true, true},
                              {0, true, true},  {1, false, true}, {1, true, false}};
    for (const Report& report : reports) {
        page->OnDeviceFinished(devices[report.device], report.finished);
        QCoreApplication::sendPostedEvents(page);
        QCOMPARE(page->IsBusy(), report.busyAfter);
    }
    QCOMPARE(page->PendingDevices(), QList<DeviceInfo*>());
    // The page is idle, but its devices' operations still run: they hold the tool bar and the
    // page's action.
    QVERIFY(!page->Button()->isEnabled());
    QVERIFY(!m_rig->ToolBarEnabled());
    QVERIFY(page->HoldsToolBar());
    QCoreApplication::sendPostedEvents(&counter);
    QCOMPARE(counter.Count(KQAppSetting::BusyEvent), 1);
    QCOMPARE(counter.Count(KQAppSetting::ControlsEnabledEvent), 0);
    // The timer is left to the idle check, which stops it.
    QVERIFY(page->IdleTimer()->isActive());

    // Idle: another report for a listed device posts nothing more and enables nothing.
    counter.Clear();
    m_rig->ToolBar()->SetButtonsEnabled(false);
    page->OnDeviceFinished(devices[1], true);
    QCoreApplication::sendPostedEvents(page);
    QCoreApplication::sendPostedEvents(&counter);
    QCOMPARE(counter.Count(KQAppSetting::ControlsEnabledEvent), 0);
    QVERIFY(!m_rig->ToolBarEnabled());

    kqnet_testing::ReleaseConnectCallbacks();
    QVERIFY(TickUntilIdle(page));
    QTRY_VERIFY(!InWork(devices));
    page->CheckWorkDeviceList();
    QVERIFY(!page->IdleTimer()->isActive());
    // The last operation's return frees the tool bar and announces it, once.
    QTRY_VERIFY(m_rig->ToolBarEnabled());
    QVERIFY(!page->HoldsToolBar());
    QVERIFY(page->Button()->isEnabled());
    QCoreApplication::sendPostedEvents(&counter);
    QCOMPARE(counter.Count(KQAppSetting::ControlsEnabledEvent), 1);
    KQAppSetting::Instance()->RemoveListener(&counter);
}

void BatchFrameTest::lateReportToIdlePageLeavesOtherBatchBusy()
{
    // Page A has run a batch on D and is idle; page B runs one on D and D'.
    auto* pageA = m_rig->MakePage<ProbePage>(TableReboot, OpReboot);
    auto* pageB = m_rig->MakePage<ProbePage>(TablePassword, OpChangePassword);
    const QList<DeviceInfo*> devices = m_rig->ListKQNetDevices({"10.0.4.1", "10.0.4.2"}, "secret");
    DeviceInfo* d = devices[0];
    for (ProbePage* page : QList<ProbePage*>{pageA, pageB}) {
        page->RefreshDeviceTable();
        page->SetIdlePeriod(kNeverElapses);
    }
    PageRig::Check(pageA->Model(), {d});
    pageA->Button()->click();
    QVERIFY(TickUntilIdle(pageA));
    QTRY_VERIFY(!InWork({d}));

    kqnet_testing::HoldConnectCallbacks();
    PageRig::Check(pageB->Model(), devices);
    pageB->Button()->click();
    QVERIFY(pageB->IsBusy());
    // Both logins have started and wait for their held answers.
    QTRY_VERIFY(d->IsConnected() && devices[1]->IsConnected());
    ui_test::BroadcastCounter counter;
    KQAppSetting::Instance()->AddListener(&counter);

    // A late report of D reaches page A, and A's idle check runs: neither frees anything.
    pageA->OnDeviceFinished(d, true);
    pageA->CheckWorkDeviceList();
    QCoreApplication::sendPostedEvents(pageA);
    QCoreApplication::sendPostedEvents(&counter);
    QCOMPARE(counter.Count(KQAppSetting::ControlsEnabledEvent), 0);
    QVERIFY(!m_rig->ToolBarEnabled());
    QVERIFY(!pageB->Button()->isEnabled());
    QVERIFY(pageB->IsBusy());
    // B's own check holds while its devices are in work.
    pageB->CheckWorkDeviceList();
    QVERIFY(pageB->IsBusy());

    KQAppSetting::Instance()->RemoveListener(&counter);
    QCOMPARE(kqnet_testing::ReleaseConnectCallbacks(), 2);
    QVERIFY(TickUntilIdle(pageB));
    QVERIFY(m_rig->ToolBarEnabled());
    QCOMPARE(kqnet_testing::FindDevice("10.0.4.2")->password, std::string("secret9"));
}

void BatchFrameTest::queuedDevicesKeepThePageBusyUntilLoggedOut()
{
    // Every pool thread is taken: the batch's tasks wait in the queue, their devices neither
    // connected nor logged in.
    WorkThreadPool* pool = WorkThreadPool::Instance();
    auto* page = m_rig->MakePage<ProbePage>(TablePassword, OpChangePassword);
    const QList<DeviceInfo*> devices =
        m_rig->ListKQNetDevices({"10.0.5.1", "10.0.5.2", "10.0.5.3"}, "secret");
    page->RefreshDeviceTable();
    page->SetIdlePeriod(kNeverElapses);
    PageRig::Check(page->Model(), devices);

    auto* holder = new DeviceInfo;
    SetBlocked(true);
    for (int i = 0; i < pool->ThreadCount(); ++i) {
        QVERIFY(pool->AddTask(&BlockThread, holder, false));
    }
    QTRY_COMPARE(g_blockersRunning.load(), pool->ThreadCount());

    page->Button()->click();
    QVERIFY(page->IsBusy());
    for (DeviceInfo* device : devices) {
        QVERIFY(!device->IsConnected());
        QVERIFY(device->WorkCount() > 0);
    }
    page->CheckWorkDeviceList();
    QVERIFY(page->IsBusy());
    QVERIFY(page->Button()->isEnabled() == false);

    SetBlocked(false);
    // Each check while a device is still in work keeps the page busy; the first one after the
    // last logout ends it.
    for (int i = 0; i < 2000 && InWork(devices); ++i) {
        page->CheckWorkDeviceList();
        QVERIFY(page->IsBusy() || !InWork(devices));
        // The page learns of finished devices only on its tick: poll it, bounded by count.
        QTest::qWait(5);
    }
    QVERIFY(!InWork(devices));
    page->CheckWorkDeviceList();
    QVERIFY(!page->IsBusy());
    QVERIFY(!page->IdleTimer()->isActive());
    QVERIFY(m_rig->ToolBarEnabled());
    for (DeviceInfo* device : devices) {
        QCOMPARE(device->Status(), int(StatusDone));
    }
    QTRY_COMPARE(pool->IdleThreadCount(), pool->ThreadCount());
    delete holder;
}

void BatchFrameTest::nothingCheckedQueuesNothing()
{
    auto* page = m_rig->MakePage<ProbePage>(TablePassword, OpChangePassword);
    m_rig->ListKQNetDevices({"10.0.6.1"}, "secret");
    page->RefreshDeviceTable();
    kq_test::SeenBox seen;
    {
        const auto answer = kq_test::AnswerBox(seen);
        page->Button()->click();
    }
    QVERIFY(seen.shown);
    QVERIFY(seen.texts.contains(QStringLiteral("T51")));
    QCOMPARE(seen.title, QStringLiteral("T6"));
    QCOMPARE(seen.buttons, 1);
    QVERIFY(!page->IsBusy());
    QVERIFY(!page->IdleTimer()->isActive());
    QVERIFY(kqnet_testing::Calls().empty());
}

void BatchFrameTest::rowRefreshFromWorkerSurvivesDeletedDevice()
{
    auto* page = m_rig->MakePage<ProbePage>(TablePassword, OpChangePassword);
    const QList<DeviceInfo*> devices = m_rig->ListKQNetDevices({"10.0.7.1", "10.0.7.2"}, "secret");
    page->RefreshDeviceTable();
    devices[1]->SetStatus(StatusDone);
    // Both refreshes are posted from a worker; then a search deletes the first device.
    std::thread worker([&] {
        page->OnDeviceFinished(devices[0], false);
        page->OnDeviceFinished(devices[1], false);
    });
    worker.join();
    page->ClearDeviceTable();
    QPointer<DeviceInfo> first = devices[0];
    DeviceInfoMng::Instance()->SetLanDevices({devices[1]});
    devices[0]->DeleteWhenIdle();
    QVERIFY(first.isNull());
    QCoreApplication::sendPostedEvents(page);
    QCOMPARE(page->Model()->rowCount(), 0);
    page->RefreshDeviceTable();
    QCOMPARE(page->Model()->Devices(), (QList<DeviceInfo*>{devices[1]}));
}

void BatchFrameTest::reloadResetsStatusesAndClearLetsGo()
{
    auto* page = m_rig->MakePage<ProbePage>(TablePassword, OpChangePassword);
    const QList<DeviceInfo*> devices = m_rig->ListKQNetDevices({"10.0.8.1", "10.0.8.2"}, "secret");
    devices[0]->SetStatus(StatusDone);
    page->RefreshDeviceTable();
    QCOMPARE(page->Model()->Devices(), devices);
    QCOMPARE(devices[0]->Status(), int(StatusNone));
    page->ClearDeviceTable();
    QCOMPARE(page->Model()->rowCount(), 0);
}

void BatchFrameTest::addressColumnOpensOnlyPlainAddresses()
{
    auto* page = m_rig->MakePage<ProbePage>(TablePassword, OpChangePassword);
    m_rig->ListDevices({kq_test::RecordBuilder("10.0.9.1").WebPort(8080),
                        kq_test::RecordBuilder("10.0.9.2@evil.example").WebPort(80),
                        kq_test::RecordBuilder("10.0.9.3").WebPort(0)});
    page->RefreshDeviceTable();
    kq_test::WebLinkRecorder links;
    QAbstractItemModel* shown = page->View()->model();
    for (int row = 0; row < shown->rowCount(); ++row) {
        page->onClickTableView(shown->index(row, 1));
        page->onClickTableView(shown->index(row, 3));
    }
    page->onClickTableView(QModelIndex());
    QCOMPARE(links.Opened(), QList<QUrl>{QUrl("http://10.0.9.1:8080")});
}

void BatchFrameTest::broadcastsRetranslate()
{
    auto* page = m_rig->MakePage<ProbePage>(TablePassword, OpChangePassword);
    QCOMPARE(page->TextsApplied(), 1);
    QCOMPARE(page->Label()->text(), QStringLiteral("T59"));
    for (int type :
         {int(KQAppSetting::LanguageChangedEvent), int(KQAppSetting::ProtocolChangedEvent),
          int(KQAppSetting::BusyEvent), int(KQAppSetting::ControlsEnabledEvent)}) {
        QCoreApplication::postEvent(page, new QEvent(static_cast<QEvent::Type>(type)));
    }
    QCoreApplication::sendPostedEvents(page);
    QCOMPARE(page->TextsApplied(), 3);
    QVERIFY(!page->IsBusy());
}

QTEST_MAIN(BatchFrameTest)
#include "tst_BatchFrame.moc"
