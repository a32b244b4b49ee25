// The search page's network change panel: one device or the checked devices, stepped
// addresses (and the refusal to wrap past 255.255.255.255), DHCP without addresses, ports that
// no device can take refused before anything is sent, busy mode until every device has
// reported, the panel filled by a click, its two layouts by width, and the address link.

#include "base/pool/WorkThreadPool.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"
#include "core/device/DeviceSteps.h"
#include "core/search/SearchRules.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/gui/mainframe/MainFrameTestSupport.h"
#include "tests/gui/table/TableBoxes.h"
#include "tests/support/BroadcastCounter.h"
#include "tests/support/EditionSettings.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/WebLinkRecorder.h"
#include "ui/DeviceWebPage.h"
#include "ui/LineEdit.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"
#include "window/SearchFrame.h"
#include "window/SearchFrameForm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using kq_test::EditionSettings;
using mainframe_test::AddKQNetDevices;

namespace {

struct SentChange
{
    QString foundAt;
    QString ip;
    QString gateway;
    QString netmask;
    int mode;
    int mediaPort;
    int webPort;
    QString user;
};

std::mutex g_sentMutex;
// Records arrive in the order the workers finish. For a batch that need not be the checked order,
// so the tests key the records by foundAt or sort them.
std::vector<SentChange> g_sent;

// Stands in for the network handler: notes what would go to the device and reports back from
// the pool thread, as the network SDK road does.
int FakeModifyNetwork(DeviceInfo* device)
{
    {
        // The lock covers only the append. Its scope closes before the status change and the
        // report, so the observer is never told while the lock is held.
        std::lock_guard<std::mutex> lock(g_sentMutex);
        g_sent.push_back({device->GetIP(), device->NewIp(), device->NewGateway(),
                          device->NewNetmask(), device->NewNetworkMode(), device->NewMediaPort(),
                          device->NewHttpPort(), device->LoginUser()});
    }
    // The device is marked done before the report, so whatever handles the report already sees the
    // final status.
    device->SetStatus(StatusDone);
    // The report goes to the device's search observer, the page that started the change. The test
    // thread then sees the page leave busy mode once every device has reported.
    NotifyDeviceFinished(device->SearchObserver(), device, true, true);
    return 0;
}

// As above, but the change takes a while, as a slow device does.
int SlowModifyNetwork(DeviceInfo* device)
{
    // The point: a device slow to take the change.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // This delegates, so the record and the report match the fast handler and only the delay
    // differs. pageClosedDuringBatchIsNeverReached relies on that delay to keep workers running
    // while the window closes.
    return FakeModifyNetwork(device);
}

// This returns a copy made under the lock, so a test can iterate over it while workers keep
// appending.
std::vector<SentChange> Sent()
{
    std::lock_guard<std::mutex> lock(g_sentMutex);
    return g_sent;
}

// The one-line row and the two-line grid of a panel group (the group's layout holds both).
struct PanelLayouts
{
    // Both pointers stay null when the group's layout does not have the expected two items. A test
    // must check all four pointers before using them.
    QHBoxLayout* row = nullptr;
    QGridLayout* grid = nullptr;
};

// Item 0 of the group's layout is taken as the row and item 1 as the grid. qobject_cast yields
// null when an item holds a widget or a layout of another kind, so a changed panel structure shows
// up as a null pointer here.
PanelLayouts LayoutsOf(QGroupBox* group)
{
    PanelLayouts layouts;
    QLayout* box = group->layout();
    // A group with no layout, or with fewer than two items, returns both pointers null instead of
    // reading past the end.
    if (box == nullptr || box->count() < 2) {
        return layouts;
    }
    layouts.row = qobject_cast<QHBoxLayout*>(box->itemAt(0)->layout());
    layouts.grid = qobject_cast<QGridLayout*>(box->itemAt(1)->layout());
    return layouts;
}

// The grid row a widget sits in, -1 when it is not in the grid.
int GridRow(QGridLayout* grid, QWidget* widget)
{
    // indexOf gives -1 for a widget the grid does not hold; that case is passed straight on as -1.
    const int index = grid->indexOf(widget);
    if (index < 0) {
        return -1;
    }
    int row = 0;
    int column = 0;
    int rowSpan = 0;
    int columnSpan = 0;
    // Only the row is used; the column and both spans are read and thrown away.
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    return row;
}

}  // namespace

class SearchPanelTest : public QObject
{
    Q_OBJECT

private slots:
    // This builds the step table once. Later tests swap m_steps.modifyNetwork in place and expect
    // the new handler to be called, and cleanup puts the fake back, so the table handed to
    // SetDeviceSteps is the member they edit.
    void initTestCase();
    void init();
    void cleanup();

    void nextAddress_data();
    void nextAddress();
    void batchStepsAddressesInCheckedOrder();
    void batchRefusesToWrapPastLastAddress();
    void dhcpSendsNoAddresses();
    void dhcpOnNetworkSdkRoadKeepsDeviceAddresses();
    void unparsableAddressIsRefused_data();
    void unparsableAddressIsRefused();
    void pageClosedDuringBatchIsNeverReached();
    void portsAreSentOrRefused_data();
    void portsAreSentOrRefused();
    void clickFillsPanelAndModifiesOneDevice();
    void reportsOfOtherOperationsLeaveThePanelAlone();
    void nothingToActOnStaysIdle();
    void webAddressOnlyForPlainAddressAndPort_data();
    void webAddressOnlyForPlainAddressAndPort();
    void panelLayoutFollowsWidth_data();
    void panelLayoutFollowsWidth();
    void addressLinkOpensRecordedAddress();

private:
    void SearchDevices(const std::vector<std::string>& ips);
    void CheckAll();
    // The tool bar's Search button is enabled only while no page holds the tool bar busy. Polling
    // it tells when a search or a batch of changes has fully reported.
    bool Idle() const { return m_toolBar->Button(PageButton::Search)->isEnabled(); }

    std::unique_ptr<EditionSettings> m_settings;
    std::unique_ptr<QWidget> m_window;
    ToolBarFrame* m_toolBar = nullptr;
    SearchFrame* m_page = nullptr;
    // The step table whose address the device code was given. Its modifyNetwork entry is the
    // handler every network change goes through.
    DeviceStepTable m_steps{};
};

void SearchPanelTest::initTestCase()
{
    // The pool singleton is created up front, before any search or change queues work on it.
    WorkThreadPool::Instance();
    m_steps = DefaultDeviceSteps();
    m_steps.modifyNetwork = &FakeModifyNetwork;
    SetDeviceSteps(&m_steps);
}

void SearchPanelTest::init()
{
    // Each test starts with the simulated SDK's devices and recorded calls emptied.
    kqnet_testing::Reset();
    {
        std::lock_guard<std::mutex> lock(g_sentMutex);
        g_sent.clear();
    }
    m_settings = std::make_unique<EditionSettings>(20);  // the network SDK road
    // The settings are built before the page, so the page constructed below reads this edition.
    QVERIFY(m_settings->IsValid());
    m_window = std::make_unique<QWidget>();
    m_toolBar = new ToolBarFrame(m_window.get());
    // The tool bar and the page are both children of m_window, so resetting m_window frees all
    // three together.
    m_page = new SearchFrame(m_window.get());
    m_page->SetToolBar(m_toolBar);
}

void SearchPanelTest::cleanup()
{
    // The window, and with it the page, goes first, before the device list it shows is cleared and
    // before the settings it read are dropped.
    m_window.reset();
    // This restores the fast handler even when a test that swapped it failed before putting it
    // back.
    m_steps.modifyNetwork = &FakeModifyNetwork;
    DeviceInfoMng::Instance()->ClearLanDevices();
    kqnet_testing::Reset();
    m_settings.reset();
}

// Adds the given addresses to the simulated SDK, runs a search, waits until the page is idle
// again, and checks that the table lists exactly that many devices.
void SearchPanelTest::SearchDevices(const std::vector<std::string>& ips)
{
    AddKQNetDevices(ips);
    m_page->StartSearch();
    // QTRY_VERIFY polls while processing events, up to QtTest's default timeout, so the search's
    // replies from the pool can arrive.
    QTRY_VERIFY(Idle());
    QCOMPARE(m_page->NormalModel()->Devices().size(), static_cast<int>(ips.size()));
}

// The model is checked without going through the view, so the header's new state is passed to the
// page by hand. After that the page must be in batch mode with the panel shown.
void SearchPanelTest::CheckAll()
{
    m_page->NormalModel()->SetAllCheckState(Qt::Checked);
    m_page->onHeadCheckChanged(Qt::Checked);  // as the view reports the header's new state
    QVERIFY(m_page->IsBatchMode());
    QVERIFY(m_page->IsPanelShown());
}

void SearchPanelTest::nextAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("next");
    const int address = static_cast<int>(NextAddressResult::Address);
    QTest::newRow("plain") << "1.2.3.4" << address << "1.2.3.5";
    QTest::newRow("carry") << "10.0.0.255" << address << "10.0.1.0";
    QTest::newRow("double carry") << "10.0.255.255" << address << "10.1.0.0";
    QTest::newRow("last") << "255.255.255.255" << static_cast<int>(NextAddressResult::Overflow)
                          << "";
    QTest::newRow("no address") << "abc" << static_cast<int>(NextAddressResult::NoAddress) << "";
    QTest::newRow("empty") << "" << static_cast<int>(NextAddressResult::NoAddress) << "";
    QTest::newRow("part above 255")
        << "1.2.3.256" << static_cast<int>(NextAddressResult::NoAddress) << "";
}

void SearchPanelTest::nextAddress()
{
    QFETCH(QString, text);
    QFETCH(int, result);
    QFETCH(QString, next);
    // stepped starts as "junk", so the empty expectation for Overflow and NoAddress proves that
    // NextAddress writes the out value even when it fails.
    QString stepped = "junk";
    QCOMPARE(static_cast<int>(NextAddress(text, stepped)), result);
    QCOMPARE(stepped, next);
}

void SearchPanelTest::batchStepsAddressesInCheckedOrder()
{
    SearchDevices({"10.0.0.3", "10.0.0.1", "10.0.0.2"});
    CheckAll();
    Ui_SearchFrame* ui = m_page->Form();
    ui->m_pComNetMode->setCurrentIndex(1);  // static
    ui->m_pEditIP->setText("192.168.1.254");
    ui->m_pEditGateway->setText("192.168.1.1");
    ui->m_pEditNetMask->setText("255.255.0.0");
    ui->m_pBtnModify->click();
    // Right after the click, before any worker has reported, the page must already be busy with
    // Modify disabled. This blocks a second click during the batch.
    QVERIFY(!Idle());
    QVERIFY(!ui->m_pBtnModify->isEnabled());
    // Idle comes back only after all three devices have reported, and Modify is enabled again with
    // it.
    QTRY_VERIFY(Idle());
    QVERIFY(ui->m_pBtnModify->isEnabled());

    // The records come in finish order, so they are mapped by the address each device was found at
    // before being matched against the checked order.
    const std::vector<SentChange> sent = Sent();
    QCOMPARE(sent.size(), std::size_t{3});
    QMap<QString, QString> newAddress;
    for (const SentChange& change : sent) {
        newAddress[change.foundAt] = change.ip;
        QCOMPARE(change.gateway, QString("192.168.1.1"));
        QCOMPARE(change.netmask, QString("255.255.0.0"));
        // Every record carries the shared gateway and mask, and the static choice goes out as
        // network mode 2.
        QCOMPARE(change.mode, 2);
    }
    const QList<DeviceInfo*> checked = m_page->NormalModel()->CheckedDevices();
    const QStringList expected = {"192.168.1.254", "192.168.1.255", "192.168.2.0"};
    // The i-th checked device must have received the i-th stepped address and be marked done.
    for (int i = 0; i < checked.size(); ++i) {
        QCOMPARE(newAddress.value(checked.at(i)->GetIP()), expected.at(i));
        QCOMPARE(checked.at(i)->Status(), static_cast<int>(StatusDone));
    }
}

void SearchPanelTest::batchRefusesToWrapPastLastAddress()
{
    SearchDevices({"10.0.0.1", "10.0.0.2", "10.0.0.3"});
    CheckAll();
    Ui_SearchFrame* ui = m_page->Form();
    ui->m_pComNetMode->setCurrentIndex(1);
    ui->m_pEditIP->setText("255.255.255.254");
    ui->m_pBtnModify->click();
    QTRY_VERIFY(Idle());

    const QList<DeviceInfo*> checked = m_page->NormalModel()->CheckedDevices();
    const std::vector<SentChange> sent = Sent();
    QCOMPARE(sent.size(), std::size_t{2});
    QStringList sentAddresses;
    for (const SentChange& change : sent) {
        sentAddresses << change.ip;
        // No record may come from the third checked device, the one that had no address left.
        QVERIFY(change.foundAt != checked.at(2)->GetIP());
    }
    // Sorted because the two workers may finish in either order.
    sentAddresses.sort();
    QCOMPARE(sentAddresses, QStringList({"255.255.255.254", "255.255.255.255"}));
    // The device left without an address is marked failed rather than left untouched.
    QCOMPARE(checked.at(2)->Status(), static_cast<int>(StatusFailed));
}

// The address edits hold values, but with DHCP chosen each record must carry the device's own
// address, gateway and mask from the search, not anything typed.
void SearchPanelTest::dhcpSendsNoAddresses()
{
    SearchDevices({"10.0.0.1", "10.0.0.2"});
    CheckAll();
    Ui_SearchFrame* ui = m_page->Form();
    ui->m_pComNetMode->setCurrentIndex(0);  // DHCP
    ui->m_pEditIP->setText("10.9.9.9");
    ui->m_pEditGateway->setText("10.9.9.1");
    ui->m_pEditNetMask->setText("255.0.0.0");
    ui->m_pBtnModify->click();
    QTRY_VERIFY(Idle());
    const std::vector<SentChange> sent = Sent();
    QCOMPARE(sent.size(), std::size_t{2});
    for (const SentChange& change : sent) {
        QCOMPARE(change.mode, 0);
        // No address of the edits goes out: each device keeps its own values.
        const DeviceInfo* device = nullptr;
        // This is a linear lookup of the listed device by its found address. There is no break,
        // but the addresses here are distinct, so at most one matches.
        for (const DeviceInfo* listed : m_page->NormalModel()->Devices()) {
            if (listed->GetIP() == change.foundAt) {
                device = listed;
            }
        }
        QVERIFY(device != nullptr);
        QCOMPARE(change.ip, change.foundAt);
        QCOMPARE(change.gateway, device->GetGateway());
        QCOMPARE(change.netmask, device->GetNetmask());
        QCOMPARE(change.gateway, QStringLiteral("10.0.0.1"));
        QCOMPARE(change.netmask, QStringLiteral("255.255.255.0"));
    }
}

// Each row gives the three edit texts and the text the refusal message must quote. The cases are a
// letter, a part above 255, a leading blank, three parts, a short gateway, a mask with the letter
// O in place of a zero, and full-width digits.
void SearchPanelTest::unparsableAddressIsRefused_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QString>("netmask");
    QTest::addColumn<QString>("wrong");
    QTest::newRow("address with a letter") << "192.168.1.x"
                                           << "192.168.1.1"
                                           << "255.255.255.0"
                                           << "192.168.1.x";
    QTest::newRow("address part above 255") << "10.0.0.256"
                                            << ""
                                            << ""
                                            << "10.0.0.256";
    QTest::newRow("address with blanks") << " 10.0.0.5"
                                         << ""
                                         << ""
                                         << " 10.0.0.5";
    QTest::newRow("three parts") << "10.0.5"
                                 << ""
                                 << ""
                                 << "10.0.5";
    QTest::newRow("gateway") << "10.0.0.50"
                             << "10.0.0"
                             << "255.255.255.0"
                             << "10.0.0";
    QTest::newRow("netmask") << "10.0.0.50"
                             << "10.0.0.1"
                             << "255.255.255.O"
                             << "255.255.255.O";
    QTest::newRow("non-Latin digits") << QString::fromUtf8("１０.0.0.50") << ""
                                      << "" << QString::fromUtf8("１０.0.0.50");
}

void SearchPanelTest::unparsableAddressIsRefused()
{
    QFETCH(QString, address);
    QFETCH(QString, gateway);
    QFETCH(QString, netmask);
    QFETCH(QString, wrong);
    SearchDevices({"10.0.0.1", "10.0.0.2"});
    CheckAll();
    const QList<DeviceInfo*> devices = m_page->NormalModel()->Devices();
    Ui_SearchFrame* ui = m_page->Form();
    ui->m_pComNetMode->setCurrentIndex(1);  // static
    ui->m_pEditIP->setText(address);
    ui->m_pEditGateway->setText(gateway);
    ui->m_pEditNetMask->setText(netmask);

    QString shown;
    // ModalAnswer runs this on the dialog the click opens. It keeps the label holding text 262,
    // then clicks the first visible button so the modal loop ends and the click below returns.
    kq_test::ModalAnswer answer([&](QWidget* dialog) {
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            if (label->text().contains(KQAppSetting::GetText(262))) {
                shown = label->text();
            }
        }
        for (QPushButton* push : dialog->findChildren<QPushButton*>()) {
            if (push->isVisibleTo(dialog)) {
                push->click();
                break;
            }
        }
    });
    // The click blocks in the dialog's modal loop, so by the next line the dialog has come and
    // gone.
    ui->m_pBtnModify->click();
    QVERIFY(answer.Answered());
    // On failure the shown message is printed, which makes a wrong quote readable in the log.
    QVERIFY2(shown.contains(wrong), qPrintable(shown));
    // Nothing sent, no device marked, the panel still usable.
    QVERIFY(Idle());
    QVERIFY(ui->m_pBtnModify->isEnabled());
    // No event marks "nothing was sent": a short grace lets a stray change show.
    QTest::qWait(50);
    QVERIFY(Sent().empty());
    for (DeviceInfo* device : devices) {
        // A refusal must not leave any device marked as in work, or its row would look stuck.
        QVERIFY(device->Status() != static_cast<int>(StatusInWork));
    }
    // The edit keeps exactly what was typed, so the user can correct it in place.
    QCOMPARE(ui->m_pEditIP->text(), address);
}

// Twenty devices, each taking at least 20 ms, keep the batch running while the window is freed.
// The test then waits for every task to finish and for the pool to go idle, delivers any queued
// events, and checks that no device still names the page as its observer.
void SearchPanelTest::pageClosedDuringBatchIsNeverReached()
{
    std::vector<std::string> ips;
    for (int i = 1; i <= 20; ++i) {
        ips.push_back("10.0.2." + std::to_string(i));
    }
    SearchDevices(ips);
    CheckAll();
    // The handler is swapped after the search, so only the changes are slow.
    m_steps.modifyNetwork = &SlowModifyNetwork;
    Ui_SearchFrame* ui = m_page->Form();
    ui->m_pComNetMode->setCurrentIndex(1);
    ui->m_pEditIP->setText("10.0.3.1");
    ui->m_pBtnModify->click();
    QVERIFY(!Idle());
    // The window closes while the workers still report on the devices of the batch.
    QTRY_VERIFY(!Sent().empty());
    m_window.reset();
    // m_page is cleared so nothing later in this test can touch the freed page, and the window
    // reset in cleanup then has nothing left to free.
    m_page = nullptr;
    // Every task still runs and reports; none reaches the page that is gone (AddressSanitizer
    // would see a call on the freed page).
    QTRY_COMPARE_WITH_TIMEOUT(Sent().size(), std::size_t{20}, 10000);
    // All threads idle means no task is still running that could report late.
    QTRY_COMPARE_WITH_TIMEOUT(WorkThreadPool::Instance()->IdleThreadCount(),
                              WorkThreadPool::Instance()->ThreadCount(), 10000);
    // Delivers anything a worker queued for the main thread, so a report aimed at the freed page
    // would run here, inside the test.
    QCoreApplication::sendPostedEvents();
    for (DeviceInfo* device : DeviceInfoMng::Instance()->LanDevices()) {
        QVERIFY(device->SearchObserver() == nullptr);
    }
    // Puts the fast handler back for the tests that follow.
    m_steps.modifyNetwork = &FakeModifyNetwork;
}

void SearchPanelTest::portsAreSentOrRefused_data()
{
    QTest::addColumn<QString>("mediaText");
    QTest::addColumn<QString>("webText");
    QTest::addColumn<int>("refused");  // 0 sent, else the text of the refused edit's label
    QTest::addColumn<int>("mediaPort");
    QTest::addColumn<int>("webPort");
    // 0 keeps the device's own port (media 9000, web 80 in the stand-in).
    QTest::newRow("both given") << "9101"
                                << "81" << 0 << 9101 << 81;
    QTest::newRow("both empty") << ""
                                << "" << 0 << 9000 << 80;
    QTest::newRow("media beyond 16 bits") << "70000"
                                          << "8080" << 33 << 0 << 0;
    QTest::newRow("media 0") << "0"
                             << "" << 33 << 0 << 0;
    QTest::newRow("web with letters") << "9100"
                                      << "abc" << 42 << 0 << 0;
    QTest::newRow("web 65536") << ""
                               << "65536" << 42 << 0 << 0;
}

void SearchPanelTest::portsAreSentOrRefused()
{
    QFETCH(QString, mediaText);
    QFETCH(QString, webText);
    QFETCH(int, refused);
    QFETCH(int, mediaPort);
    QFETCH(int, webPort);
    SearchDevices({"10.0.0.1"});
    CheckAll();
    Ui_SearchFrame* ui = m_page->Form();
    ui->m_pComNetMode->setCurrentIndex(1);
    ui->m_pEditIP->setText("10.0.0.50");
    ui->m_pEditPort->setText(mediaText);
    ui->m_pEditWebPort->setText(webText);
    // This keeps the dialog label holding text 296, the one that carries the refusal, and closes
    // the dialog through its first visible button.
    QString shown;
    kq_test::ModalAnswer answer([&](QWidget* dialog) {
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            if (label->text().contains(KQAppSetting::GetText(296))) {
                shown = label->text();
            }
        }
        for (QPushButton* push : dialog->findChildren<QPushButton*>()) {
            if (push->isVisibleTo(dialog)) {
                push->click();
                break;
            }
        }
    });
    ui->m_pBtnModify->click();
    // In the accepted rows no dialog may appear, and exactly one record must go out with the
    // expected ports.
    if (refused == 0) {
        QVERIFY(!answer.Answered());
        QTRY_VERIFY(Idle());
        const std::vector<SentChange> sent = Sent();
        QCOMPARE(sent.size(), std::size_t{1});
        QCOMPARE(sent.front().mediaPort, mediaPort);
        QCOMPARE(sent.front().webPort, webPort);
        return;
    }
    // Nothing sent, no device marked, the message names the edit and what it holds.
    QVERIFY(answer.Answered());
    const QString value = refused == 33 ? mediaText : webText;
    // The message is text 296, a newline, then the refused edit's label text and its content.
    // Under the test edition's texts, the row "media beyond 16 bits" expects T296, a newline, then
    // T33: 70000.
    QCOMPARE(shown, QStringLiteral("T296\nT%1: %2").arg(refused).arg(value));
    QVERIFY(Idle());
    QVERIFY(ui->m_pBtnModify->isEnabled());
    // No event marks "nothing was sent": a short grace lets a stray change show.
    QTest::qWait(50);
    QVERIFY(Sent().empty());
    for (DeviceInfo* device : m_page->NormalModel()->Devices()) {
        QVERIFY(device->Status() != static_cast<int>(StatusInWork));
    }
}

void SearchPanelTest::clickFillsPanelAndModifiesOneDevice()
{
    SearchDevices({"10.0.0.1", "10.0.0.2"});
    CheckBoxTableView* view = m_page->Form()->m_pNormalView;
    // This is row 1, the second device, at column 3, a cell beside the address. The page is told
    // of the click directly, as the view would report it.
    const QModelIndex second = view->model()->index(1, 3);
    view->setCurrentIndex(second);
    m_page->onClickTableView(second);
    QVERIFY(m_page->IsPanelShown());
    QVERIFY(!m_page->IsBatchMode());
    Ui_SearchFrame* ui = m_page->Form();
    // The panel is filled from the clicked row: its address, web port 80, media port 9000, and the
    // static choice because the device was found with static addresses.
    QCOMPARE(ui->m_pEditIP->text(), QString("10.0.0.2"));
    QCOMPARE(ui->m_pEditWebPort->text(), QString("80"));
    QCOMPARE(ui->m_pEditPort->text(), QString("9000"));
    QCOMPARE(ui->m_pComNetMode->currentIndex(), 1);
    QVERIFY(ui->m_pEditIP->isEnabled());

    ui->m_pEditUserName->setText("installer");
    ui->m_pBtnModify->click();
    QTRY_VERIFY(Idle());
    const std::vector<SentChange> sent = Sent();
    QCOMPARE(sent.size(), std::size_t{1});
    QCOMPARE(sent.front().foundAt, QString("10.0.0.2"));
    // With one device and nothing changed, the address sent is the device's own, and only the
    // typed user name differs.
    QCOMPARE(sent.front().ip, QString("10.0.0.2"));
    QCOMPARE(sent.front().user, QString("installer"));

    // DHCP disables the address edits.
    ui->m_pComNetMode->setCurrentIndex(0);
    QVERIFY(!ui->m_pEditIP->isEnabled());
    QVERIFY(!ui->m_pEditGateway->isEnabled());
}

// The page stays the observer of a device its panel has changed and hears of every later
// operation on it, always as finished (an upgrade's progress too). Those reports neither free the
// tool bar that another page's batch holds, nor broadcast that the controls are free, nor refill
// what the user has typed since.
void SearchPanelTest::reportsOfOtherOperationsLeaveThePanelAlone()
{
    SearchDevices({"10.0.0.1"});
    CheckBoxTableView* view = m_page->Form()->m_pNormalView;
    const QModelIndex row = view->model()->index(0, 3);
    view->setCurrentIndex(row);
    m_page->onClickTableView(row);
    Ui_SearchFrame* ui = m_page->Form();
    ui->m_pBtnModify->click();
    QTRY_VERIFY(Idle());
    // After its own change the page stays the device's observer, which is why the later reports
    // below reach it.
    DeviceInfo* device = m_page->CurrentDevice();
    QVERIFY(device);
    QCOMPARE(device->SearchObserver(), static_cast<DeviceSearchObserver*>(m_page));
    // Typed after the change; the reports that follow must not overwrite it.
    ui->m_pEditIP->setText(QStringLiteral("10.0.0.77"));

    // The address of a local serves as the key of another page's hold on the tool bar. Releasing
    // it with the same key at the end must make the page idle again.
    const int upgradePage = 0;
    m_toolBar->SetBusy(&upgradePage, true);
    ui_test::BroadcastCounter counter;
    KQAppSetting::Instance()->AddListener(&counter);
    // The test sends both kinds of report. Posted events are delivered after each one, so anything
    // the page queues in response runs before the checks.
    for (bool wholeRow : {false, true}) {
        m_page->OnDeviceFinished(device, wholeRow, true);
        QCoreApplication::sendPostedEvents();
    }
    KQAppSetting::Instance()->RemoveListener(&counter);
    // The tool bar stays busy for the other page, no controls-enabled broadcast went out, the
    // typed address survived, and Modify is still usable.
    QVERIFY(!Idle());
    QCOMPARE(counter.Count(KQAppSetting::ControlsEnabledEvent), 0);
    QCOMPARE(ui->m_pEditIP->text(), QStringLiteral("10.0.0.77"));
    QVERIFY(ui->m_pBtnModify->isEnabled());
    m_toolBar->SetBusy(&upgradePage, false);
    QVERIFY(Idle());
}

void SearchPanelTest::nothingToActOnStaysIdle()
{
    SearchDevices({"10.0.0.1"});
    // Nothing is checked and no row was clicked, so Modify has nothing to act on and must not
    // enter busy mode or send anything.
    m_page->Form()->m_pBtnModify->click();
    QVERIFY(Idle());
    // No event marks "nothing was sent": a short grace lets a stray change show.
    QTest::qWait(50);
    QVERIFY(Sent().empty());
}

// A link is built only for a plain dotted address with a port from 1 to 65535. Every other row
// expects an empty QUrl, whose string form is empty.
void SearchPanelTest::webAddressOnlyForPlainAddressAndPort_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("https");
    QTest::addColumn<QString>("url");
    QTest::newRow("http") << "10.0.0.5" << 8080 << false << "http://10.0.0.5:8080";
    QTest::newRow("https") << "10.0.0.5" << 443 << true << "https://10.0.0.5:443";
    QTest::newRow("path smuggled in the address") << "10.0.0.5/x?y" << 80 << false << "";
    QTest::newRow("host name") << "evil.example" << 80 << false << "";
    QTest::newRow("option-like text") << "--help" << 80 << false << "";
    QTest::newRow("empty") << "" << 80 << false << "";
    QTest::newRow("port 0") << "10.0.0.5" << 0 << false << "";
    QTest::newRow("port beyond 16 bits") << "10.0.0.5" << 70000 << false << "";
}

void SearchPanelTest::webAddressOnlyForPlainAddressAndPort()
{
    QFETCH(QString, ip);
    QFETCH(int, port);
    QFETCH(bool, https);
    QFETCH(QString, url);
    QCOMPARE(DeviceWebAddress(ip, port, https).toString(), url);
}

void SearchPanelTest::dhcpOnNetworkSdkRoadKeepsDeviceAddresses()
{
    // The program's own network change on the network SDK road, against the stand-in's devices.
    m_steps.modifyNetwork = DefaultDeviceSteps().modifyNetwork;
    SearchDevices({"10.0.0.1", "10.0.0.2"});
    for (const DeviceInfo* device : m_page->NormalModel()->Devices()) {
        QVERIFY(device->SearchInfo().nNetworkMode != 0);  // found with static addresses
    }
    CheckAll();
    Ui_SearchFrame* ui = m_page->Form();
    ui->m_pEditPassword->setText("secret");
    // Addresses typed while static was chosen must not go out once DHCP is chosen.
    ui->m_pComNetMode->setCurrentIndex(1);
    ui->m_pEditIP->setText("10.9.9.9");
    ui->m_pEditGateway->setText("10.9.9.1");
    ui->m_pEditNetMask->setText("255.0.0.0");
    ui->m_pComNetMode->setCurrentIndex(0);
    ui->m_pBtnModify->click();
    QTRY_VERIFY(Idle());

    // Formats the four bytes of a record's address field as dotted text, for example bytes 10, 0,
    // 0, 1 give 10.0.0.1.
    auto text = [](const uint8_t(&bytes)[4]) {
        return QStringLiteral("%1.%2.%3.%4")
            .arg(bytes[0])
            .arg(bytes[1])
            .arg(bytes[2])
            .arg(bytes[3]);
    };
    const std::vector<kqnet_testing::CallRecord> calls =
        kqnet_testing::CallsTo("KQNetSetNewDevInfoEx");
    // There must be one SDK call per checked device, no more.
    QCOMPARE(calls.size(), std::size_t{2});
    QStringList changed;
    for (const kqnet_testing::CallRecord& call : calls) {
        KQNetNetworkRecord sent{};
        QVERIFY(call.As(sent));
        QCOMPARE(call.result, intptr_t{1});
        const QString current = text(sent.byCurrentIp);
        changed << current;
        QCOMPARE(int(sent.byNetworkMode), 0);
        // The new address equals the current one: DHCP leaves each device's address, gateway and
        // mask as they were found.
        QCOMPARE(text(sent.byNewIp), current);
        QCOMPARE(text(sent.byGateway), QStringLiteral("10.0.0.1"));
        QCOMPARE(text(sent.byNetmask), QStringLiteral("255.255.255.0"));
    }
    changed.sort();
    QCOMPARE(changed, QStringList({"10.0.0.1", "10.0.0.2"}));

    // The simulated devices themselves must now hold DHCP mode with their original gateway and
    // mask.
    for (const char* ip : {"10.0.0.1", "10.0.0.2"}) {
        // The stand-in's device: same address, gateway and mask, now by DHCP.
        const auto device = kqnet_testing::FindDevice(ip);
        QVERIFY(device.has_value());
        QCOMPARE(QString::fromLatin1(device->search.szGateway), QStringLiteral("10.0.0.1"));
        QCOMPARE(QString::fromLatin1(device->search.szNetmask), QStringLiteral("255.255.255.0"));
        QCOMPARE(device->search.nNetworkMode, 0);
    }
    // The table's rows show the same: their own addresses, DHCP, done.
    for (const DeviceInfo* device : m_page->NormalModel()->Devices()) {
        // QTRY because the rows change only once each device's report has been handled on the main
        // thread.
        QTRY_COMPARE(device->SearchInfo().nNetworkMode, 0);
        QVERIFY(changed.contains(device->GetIP()));
        QCOMPARE(device->GetGateway(), QStringLiteral("10.0.0.1"));
        QCOMPARE(device->GetNetmask(), QStringLiteral("255.255.255.0"));
        QCOMPARE(device->Status(), static_cast<int>(StatusDone));
    }
}

void SearchPanelTest::panelLayoutFollowsWidth_data()
{
    QTest::addColumn<int>("edition");
    QTest::newRow("edition 20") << 20;
    QTest::newRow("edition 31 with name servers") << 31;
}

void SearchPanelTest::panelLayoutFollowsWidth()
{
    QFETCH(int, edition);
    // init built the page under edition 20, so the window goes first and the settings are replaced
    // before a new page is built under the row's edition.
    m_window.reset();
    m_settings = std::make_unique<EditionSettings>(edition);
    QVERIFY(m_settings->IsValid());
    m_window = std::make_unique<QWidget>();
    m_toolBar = new ToolBarFrame(m_window.get());
    m_page = new SearchFrame(m_window.get());
    m_page->SetToolBar(m_toolBar);
    // The panel is shown without any device, since only its layout is under test.
    m_page->ShowModifyPanel(true);
    m_window->resize(1600, 900);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    Ui_SearchFrame* ui = m_page->Form();
    const PanelLayouts user = LayoutsOf(ui->m_pGroupUserInfo);
    const PanelLayouts network = LayoutsOf(ui->m_pGroupDevInfo);
    // If the group structure is not as expected, the test fails here instead of dereferencing null
    // below.
    QVERIFY(user.row && user.grid && network.row && network.grid);
    // Narrow: the first grid line holds the address and ports, the second the gateway, mask and
    // mode; with name servers the first and second one of them.
    QList<QWidget*> firstLine = {ui->m_pLableIP,  ui->m_pEditIP,       ui->m_pLabelMediaPort,
                                 ui->m_pEditPort, ui->m_pLabelWebPort, ui->m_pEditWebPort};
    QList<QWidget*> secondLine = {ui->m_pLabelGateway, ui->m_pEditGateway,      ui->m_pLabelNetMask,
                                  ui->m_pEditNetMask,  ui->m_pLabelNetWorkMode, ui->m_pComNetMode};
    if (edition == 31) {
        firstLine << ui->m_pLabelDNS1 << ui->m_pEditDNS1;
        secondLine << ui->m_pLabelDNS2 << ui->m_pEditDNS2;
    }
    const QList<QWidget*> networkWidgets = firstLine + secondLine;
    const QList<QWidget*> userWidgets = {ui->m_pLabelUserName, ui->m_pEditUserName,
                                         ui->m_pLabelPassword, ui->m_pEditPassword};

    // Alternating 1420 and 1419 crosses the boundary both ways twice, so the layout must switch
    // back as well as forth; 1420 and wider uses the one-line row.
    for (const int width : {1420, 1419, 1420, 1419}) {
        m_page->resize(width, 800);
        // The page must take the exact width, or the test would not be exercising the boundary.
        QCOMPARE(m_page->width(), width);
        const QByteArray at = QByteArray::number(width) + " px";
        if (width >= 1420) {
            for (QWidget* widget : userWidgets) {
                QVERIFY2(user.row->indexOf(widget) >= 0 && user.grid->indexOf(widget) < 0,
                         at.constData());
            }
            for (QWidget* widget : networkWidgets) {
                QVERIFY2(network.row->indexOf(widget) >= 0 && network.grid->indexOf(widget) < 0,
                         (at + " " + widget->objectName().toLatin1()).constData());
            }
            // One line: the gateway edit beside the address edit.
            QTRY_COMPARE(ui->m_pEditGateway->y(), ui->m_pEditIP->y());
            QVERIFY(ui->m_pEditGateway->x() > ui->m_pEditIP->x());
            QCOMPARE(ui->m_pEditPassword->y(), ui->m_pEditUserName->y());
        } else {
            // In the narrow form the user name sits on grid row 0 and the password on row 1.
            QCOMPARE(GridRow(user.grid, ui->m_pEditUserName), 0);
            QCOMPARE(GridRow(user.grid, ui->m_pEditPassword), 1);
            for (QWidget* widget : userWidgets) {
                QVERIFY2(user.row->indexOf(widget) < 0, at.constData());
            }
            for (QWidget* widget : firstLine) {
                QVERIFY2(network.row->indexOf(widget) < 0, at.constData());
                QCOMPARE(GridRow(network.grid, widget), 0);
            }
            for (QWidget* widget : secondLine) {
                QVERIFY2(network.row->indexOf(widget) < 0, at.constData());
                QCOMPARE(GridRow(network.grid, widget), 1);
            }
            // Two lines: the gateway edit below the address edit.
            QTRY_VERIFY(ui->m_pEditGateway->y() > ui->m_pEditIP->y());
            QVERIFY(ui->m_pEditPassword->y() > ui->m_pEditUserName->y());
        }
    }
}

// The first device is built with web port 8080. The second is added with the helper's default
// ports and later marked for https through its table box.
void SearchPanelTest::addressLinkOpensRecordedAddress()
{
    // One device with its web page on 8080, one that the user marks for https.
    kqnet_testing::SimDevice plain = kqnet_testing::MakeDevice("10.0.0.1", "secret");
    plain.search.nWebPort = 8080;
    kqnet_testing::AddDevice(plain);
    AddKQNetDevices({"10.0.0.2"});
    m_page->StartSearch();
    QTRY_VERIFY(Idle());
    QCOMPARE(m_page->NormalModel()->Devices().size(), 2);
    // The window is shown at a real size so that visualRect gives positions a mouse click can hit.
    m_page->resize(1500, 800);
    m_window->resize(1600, 900);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    // Records the URLs the page asks to open instead of opening them.
    kq_test::WebLinkRecorder links;

    CheckBoxTableView* view = m_page->Form()->m_pNormalView;
    QAbstractItemModel* shown = view->model();
    // Finds a device's row by the address in column 1 of the view's model; it returns -1 when no
    // row shows that address.
    auto rowOf = [shown](const QString& ip) {
        for (int row = 0; row < shown->rowCount(); ++row) {
            if (shown->index(row, 1).data().toString() == ip) {
                return row;
            }
        }
        return -1;
    };
    // Scrolls the cell into view and clicks its centre, as a user would.
    auto click = [view](const QModelIndex& cell) {
        view->scrollTo(cell);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->visualRect(cell).center());
    };
    const int plainRow = rowOf("10.0.0.1");
    const int httpsRow = rowOf("10.0.0.2");
    QVERIFY(plainRow >= 0 && httpsRow >= 0);

    click(shown->index(plainRow, 1));
    QCOMPARE(links.Opened(), QList<QUrl>({QUrl("http://10.0.0.1:8080")}));
    // A click beside the address opens nothing.
    click(shown->index(plainRow, 3));
    QCOMPARE(links.Opened().size(), 1);

    // Toggles the https box in column 2 of the second device's row and checks that the model now
    // reports it checked.
    table_test::ClickCellBox(view, shown->index(httpsRow, 2), 0, 2);
    QCOMPARE(m_page->NormalModel()->HttpsCheckState(shown->index(httpsRow, 2)), int(Qt::Checked));
    click(shown->index(httpsRow, 1));
    QCOMPARE(links.Opened().size(), 2);
    // With https checked, the address click opens https on port 443.
    QCOMPARE(links.Opened().last(), QUrl("https://10.0.0.2:443"));

    table_test::ClickCellBox(view, shown->index(httpsRow, 2), 0, 2);
    QCOMPARE(m_page->NormalModel()->HttpsCheckState(shown->index(httpsRow, 2)), int(Qt::Unchecked));
    click(shown->index(httpsRow, 1));
    QCOMPARE(links.Opened().size(), 3);
    // Unchecking the box returns the link to http on port 80.
    QCOMPARE(links.Opened().last(), QUrl("http://10.0.0.2:80"));
}

// QTEST_MAIN supplies main with an application object and runs each private slot as a test,
// calling init before and cleanup after each one.
QTEST_MAIN(SearchPanelTest)
#include "tst_SearchPanel.moc"
