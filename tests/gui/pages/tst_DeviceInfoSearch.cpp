// The device information page's own search button in the main window, on devices of the network
// SDK stand-in inside the test's network namespace: the search it starts lets every page's
// table go before the devices of the last search are deleted, the page is idle again once the
// search has refreshed it, a network change still running when a search starts ends cleanly
// (this test also runs under AddressSanitizer), and a change a device refused ends the batch at
// once, with the refusal in its row.

#include "base/discovery/MultiSearch.h"
#include "base/pool/WorkThreadPool.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"
#include "pages/deviceinfo/DeviceInfoFrame.h"
#include "pages/deviceinfo/DeviceInfoFrameForm.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/support/EditionSettings.h"
#include "tests/support/PageRig.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"
#include "window/MainFrame.h"
#include "window/SearchFrame.h"
#include "window/StackPages.h"

#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

namespace {

constexpr const char* kLogin = "secret";

void AddDevices(const std::vector<std::string>& ips)
{
    for (const std::string& ip : ips) {
        kqnet_testing::AddDevice(kqnet_testing::MakeDevice(ip, kLogin));
    }
}

// Fills the network form for a change stepped from startIp on a /24 and clicks Modify.
void ClickNetworkChange(Ui_DeviceInfoFrame* ui, const char* startIp, const char* gateway)
{
    ui->m_pEditUser->setText("admin");
    ui->m_pEditPassword->setText(kLogin);
    ui->m_pEditStartIP->setText(startIp);
    ui->m_pEditMediaPort->setText("9000");
    ui->m_pEditGateway->setText(gateway);
    ui->m_pEditNetmask->setText("255.255.255.0");
    ui->m_pBtnModify->click();
}

// How many devices the tables of the window's pages list.
int ListedOnPages(MainFrame& window)
{
    int listed = 0;
    for (int index = 1; index < window.PageStack()->count(); ++index) {
        QWidget* page = window.Page(index);
        if (auto* batch = qobject_cast<BatchPage*>(page)) {
            listed += batch->Model()->Devices().size();
        }
    }
    return listed;
}

}  // namespace

class DeviceInfoSearchTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void searchButtonEmptiesEveryPageFirst();
    void searchDuringNetworkChangeEndsCleanly();
    void refusedChangeEndsTheBatch();

private:
    std::unique_ptr<kq_test::EditionSettings> m_settings;
};

void DeviceInfoSearchTest::init()
{
    kqnet_testing::Reset();
    kq_discovery::MultiSearchOptions quick;
    quick.window = std::chrono::milliseconds(20);
    quick.localAddresses = [] { return std::vector<uint32_t>{}; };
    SearchFrame::SetMulticastOptions(quick);
    m_settings = std::make_unique<kq_test::EditionSettings>(20);
    QVERIFY(m_settings->IsValid());
}

void DeviceInfoSearchTest::cleanup()
{
    WorkThreadPool* pool = WorkThreadPool::Instance();
    QTRY_COMPARE(pool->IdleThreadCount(), pool->ThreadCount());
    kqnet_testing::Reset();
    DeviceInfoMng::Instance()->ClearLanDevices();
    QCoreApplication::sendPostedEvents();
    m_settings.reset();
}

void DeviceInfoSearchTest::searchButtonEmptiesEveryPageFirst()
{
    AddDevices({"10.0.0.1", "10.0.0.2"});
    MainFrame window;
    window.show();
    auto* page = qobject_cast<DeviceInfoFrame*>(window.Page(MainFrame::DeviceInfoIndex));
    QVERIFY(page);
    QTRY_COMPARE(page->Model()->Devices().size(), 2);
    QTRY_VERIFY(window.ToolBar()->Button(PageButton::Search)->isEnabled());
    const QList<DeviceInfo*> old = DeviceInfoMng::Instance()->LanDevices();
    QCOMPARE(old.size(), 2);

    // Each old device, as it goes, finds no page listing anything.
    int deleted = 0;
    int listedAtDelete = 0;
    for (DeviceInfo* device : old) {
        connect(device, &QObject::destroyed, this, [&] {
            ++deleted;
            listedAtDelete += ListedOnPages(window);
        });
    }
    AddDevices({"10.0.0.3"});
    QSignalSpy requests(window.ToolBar(), &ToolBarFrame::SearchRequest);
    page->Form()->m_pBtnSearch->click();
    QCOMPARE(requests.size(), 1);
    QTRY_COMPARE(deleted, 2);
    QCOMPARE(listedAtDelete, 0);
    QTRY_COMPARE(page->Model()->Devices().size(), 3);
    QTRY_VERIFY(!page->IsBusy());
    QVERIFY(page->Form()->m_pBtnSearch->isEnabled());
    QVERIFY(page->Form()->m_pBtnModify->isEnabled());
    QTRY_VERIFY(window.ToolBar()->Button(PageButton::Search)->isEnabled());
}

void DeviceInfoSearchTest::searchDuringNetworkChangeEndsCleanly()
{
    AddDevices({"10.0.1.1", "10.0.1.2", "10.0.1.3"});
    MainFrame window;
    window.show();
    auto* page = qobject_cast<DeviceInfoFrame*>(window.Page(MainFrame::DeviceInfoIndex));
    QVERIFY(page);
    QTRY_COMPARE(page->Model()->Devices().size(), 3);
    QTRY_VERIFY(window.ToolBar()->Button(PageButton::Search)->isEnabled());
    // Each change takes a while, so the search starts while they run.
    kqnet_testing::SetDelay("KQNetSetNewDevInfoEx", std::chrono::milliseconds(300));
    kq_test::PageRig::Check(page->Model(), page->Model()->Devices());
    Ui_DeviceInfoFrame* ui = page->Form();
    ClickNetworkChange(ui, "10.0.1.101", "10.0.1.254");
    QVERIFY(page->IsBusy());
    // The changes hold the tool bar while they run.
    QVERIFY(!window.ToolBar()->Button(PageButton::Search)->isEnabled());
    // A search is asked all the same, as the tool bar asks it, once a change has reached the
    // SDK (the pool may not have started one yet when the click returns).
    QTRY_VERIFY(!kqnet_testing::CallsTo("KQNetSetNewDevInfoEx").empty());
    emit window.ToolBar()->SearchRequest();
    QTRY_VERIFY(!page->IsBusy());
    QTRY_VERIFY(window.ToolBar()->Button(PageButton::Search)->isEnabled());
    WorkThreadPool* pool = WorkThreadPool::Instance();
    QTRY_COMPARE(pool->IdleThreadCount(), pool->ThreadCount());
    // The change had started; whatever of it ran has ended (a device the search deleted first
    // is not changed any more).
    const auto changes = kqnet_testing::CallsTo("KQNetSetNewDevInfoEx");
    QVERIFY(!changes.empty());
    for (const auto& change : changes) {
        QVERIFY(change.finished);
    }
    QCoreApplication::sendPostedEvents();
    // The table holds the devices of the new search only.
    for (DeviceInfo* device : page->Model()->Devices()) {
        QVERIFY(DeviceInfoMng::Instance()->LanDevices().contains(device));
    }
}

void DeviceInfoSearchTest::refusedChangeEndsTheBatch()
{
    // The network SDK changes the network without a login. A device that refuses the change
    // has nothing more to report: its row shows the refusal and, once the others have answered,
    // the page is idle again without a search.
    AddDevices({"10.0.2.1", "10.0.2.2"});
    kqnet_testing::SimDevice refusing = kqnet_testing::MakeDevice("10.0.2.3", "other");
    kqnet_testing::AddDevice(refusing);
    MainFrame window;
    window.show();
    auto* page = qobject_cast<DeviceInfoFrame*>(window.Page(MainFrame::DeviceInfoIndex));
    QVERIFY(page);
    QTRY_COMPARE(page->Model()->Devices().size(), 3);
    QTRY_VERIFY(window.ToolBar()->Button(PageButton::Search)->isEnabled());
    const QList<DeviceInfo*> devices = page->Model()->Devices();
    kq_test::PageRig::Check(page->Model(), devices);
    Ui_DeviceInfoFrame* ui = page->Form();
    kqnet_testing::ClearCalls();
    ClickNetworkChange(ui, "10.0.2.101", "10.0.2.254");
    QVERIFY(page->IsBusy());
    QTRY_VERIFY(!page->IsBusy());
    QVERIFY(ui->m_pBtnModify->isEnabled());
    QVERIFY(ui->m_pBtnSearch->isEnabled());
    QVERIFY(window.ToolBar()->Button(PageButton::Search)->isEnabled());
    // No search ended the batch: each device was asked once, and the rows are those of the batch.
    QCOMPARE(int(kqnet_testing::CallsTo("KQNetSetNewDevInfoEx").size()), 3);
    QVERIFY(kqnet_testing::CallsTo("KQNetSearchDev").empty());
    QCOMPARE(page->Model()->Devices(), devices);
    QCoreApplication::sendPostedEvents();

    // Each row shows what its device answered: the two moved devices at their new addresses
    // with "done", the refusing one where it was with "failed".
    const int statusColumn = page->Model()->LabelNumbers().indexOf(44);
    QVERIFY(statusColumn >= 0);
    QAbstractItemModel* shown = page->View()->model();
    QMap<QString, QString> rows;
    for (int row = 0; row < shown->rowCount(); ++row) {
        rows[shown->index(row, 1).data().toString()] =
            shown->index(row, statusColumn).data().toString();
    }
    const QString done = KQAppSetting::GetText(20);
    const QString failed = KQAppSetting::GetText(21);
    QVERIFY(!done.isEmpty() && done != failed);
    QCOMPARE(rows, (QMap<QString, QString>{
                       {"10.0.2.101", done}, {"10.0.2.102", done}, {"10.0.2.3", failed}}));
    int refused = 0;
    for (DeviceInfo* device : devices) {
        refused += device->Status() == StatusFailed ? 1 : 0;
    }
    QCOMPARE(refused, 1);

    // The page takes the next change at once.
    kqnet_testing::ClearCalls();
    kq_test::PageRig::Check(page->Model(), {devices.at(0)});
    ClickNetworkChange(ui, "10.0.2.120", "10.0.2.254");
    QVERIFY(page->IsBusy());
    QTRY_VERIFY(!page->IsBusy());
    QCOMPARE(int(kqnet_testing::CallsTo("KQNetSetNewDevInfoEx").size()), 1);
}

QTEST_MAIN(DeviceInfoSearchTest)
#include "tst_DeviceInfoSearch.moc"
