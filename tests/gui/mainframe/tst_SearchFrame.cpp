// The LAN search page: the road each edition and protocol choice takes, the hand-over of the
// found devices (sorted, duplicates dropped) to the table, the manager and the other pages,
// repeated searches, late deliveries, both table views, destruction during a search, and the
// note of a multicast search that dropped replies.

#include "DeviceReplyBuilder.h"
#include "LoopbackResponder.h"
#include "base/discovery/DiscoveryDatagram.h"
#include "base/settings/EditionProfiles.h"
#include "base/settings/KQAppSetting.h"
#include "base/settings/LanguageFile.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"
#include "core/search/SearchRules.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/gui/mainframe/MainFrameTestSupport.h"
#include "tests/support/CoreApp.h"
#include "tests/support/EditionSettings.h"
#include "tests/support/KQOnvifsDoubles.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/TestPaths.h"
#include "ui/LineEdit.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"
#include "window/SearchFrame.h"
#include "window/SearchFrameForm.h"
#include "window/StackPages.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <memory>

#include <arpa/inet.h>

using kq_test::EditionSettings;
using mainframe_test::AddKQNetDevices;
using mainframe_test::Addresses;
using mainframe_test::ChooseProtocol;

namespace {

// Counts calls to the localAddresses callback that both helpers below install. init sets it back
// to zero, and tests compare it to 0 or 1 to tell whether a multicast search ran at all.
std::atomic<int> g_multicastSearches{0};

// Multicast searches find nothing here (no interface but loopback) and end quickly; the count
// of address look-ups tells that a multicast search ran.
void UseQuickMulticast(std::chrono::milliseconds window = std::chrono::milliseconds(20))
{
    // The options are given to SearchFrame itself, not to one page, so they hold for every page
    // made afterwards until replaced. init installs the 20 ms default before each test.
    kq_discovery::MultiSearchOptions options;
    options.window = window;
    // An empty address list leaves the search no interface to send on, so it gathers nothing and
    // ends once the window is over.
    options.localAddresses = [] {
        ++g_multicastSearches;
        return std::vector<uint32_t>{};
    };
    SearchFrame::SetMulticastOptions(options);
}

// A multicast search on loopback (the test's own namespace), keeping at most `kept` replies.
void UseLoopbackMulticast(std::size_t kept)
{
    kq_discovery::MultiSearchOptions options;
    // A 300 ms window gives the loopback responder time to answer before the search closes.
    options.window = std::chrono::milliseconds(300);
    options.localAddresses = [] {
        ++g_multicastSearches;
        in_addr loopback{};
        // inet_pton writes s_addr in network byte order, and that value is handed on as it is.
        inet_pton(AF_INET, "127.0.0.1", &loopback);
        return std::vector<uint32_t>{loopback.s_addr};
    };
    // The search always uses the same requester key, so the replies from DeviceReplies, which are
    // encrypted for that key, can be opened by it.
    options.makeKeyPair = [] { return kq_discovery_test::FixedRequesterKey(); };
    // Caps how many replies one search keeps. droppedRepliesAreSaidWhole uses 2 against five
    // replies, so three are dropped, and then 65536, so none are.
    options.maxStoredDatagrams = kept;
    SearchFrame::SetMulticastOptions(options);
}

// `count` replies of distinct devices, encrypted for the fixed requester key.
std::vector<std::string> DeviceReplies(int count)
{
    // The requester key is the one UseLoopbackMulticast gives the search. One device key is made
    // and shared by all replies, while each reply carries its own device info.
    const auto requester = kq_discovery_test::FixedRequesterKey();
    const auto device = kq_crypto::X25519KeyPair::Generate();
    const std::string keyText = kq_discovery::KeyTextFor(requester.PublicKey());
    std::vector<std::string> replies;
    for (int i = 0; i < count; ++i) {
        multicast::DeviceInfo info = kq_discovery_test::FullDeviceInfo(i);
        info.set_ip("127.0.0." + std::to_string(i + 1));
        // Each reply is built in three steps: the device info is made into search-result
        // plaintext, that is encrypted with the requester's key text and the device key, and the
        // result is wrapped as datagram bytes.
        replies.push_back(kq_discovery_test::ReplyDatagramBytes(
            *device, kq_discovery_test::EncryptPayload(
                         keyText, *device, kq_discovery_test::SearchResultPlaintext(info))));
    }
    return replies;
}

// The texts of a shipped language file; `xml` gets its bytes.
QStringList ShippedTexts(const QString& fileName, QByteArray* xml)
{
    QFile file(kq_test::SourceDir() + QStringLiteral("/unitlocator/resources/Language/") +
               fileName);
    *xml = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return ParseLanguageFile(*xml).texts;
}

// A page with the main window's tool bar and the twelve other pages, as the main window
// wires them.
struct PageRig
{
    // Every widget below is made with window as parent, so destroying the rig destroys the page
    // and all other pages with it.
    QWidget window;
    ToolBarFrame* toolBar = nullptr;
    SearchFrame* page = nullptr;
    // The same twelve pages that are handed to SetPages, kept here so tests can check what each
    // one lists after a search.
    QList<BatchPage*> batchPages;

    PageRig()
    {
        // The tool bar exists before any page, so each page can be given it right after it is
        // made.
        toolBar = new ToolBarFrame(&window);
        page = new SearchFrame(&window);
        page->SetToolBar(toolBar);
        auto* upgrade = new UpgradeFrame(&window);
        upgrade->SetToolBar(toolBar);
        auto* deviceInfo = new DeviceInfoFrame(&window);
        deviceInfo->SetToolBar(toolBar);
        auto* importExport = new ImportExportFrame(&window);
        importExport->SetToolBar(toolBar);
        auto* password = new ChangePassword(&window);
        password->SetToolBar(toolBar);
        auto* excel = new ExportExcel(&window);
        auto* stream = new StreamConfigFrame(&window);
        stream->SetToolBar(toolBar);
        auto* osd = new OSDConfig(&window);
        osd->SetToolBar(toolBar);
        auto* recovery = new RecoveryDevice(&window);
        auto* initial = new InitialDevice(&window);
        auto* reboot = new RebootDevice(&window);
        auto* change = new ChangeDevice(&window);
        auto* developer = new DeveloperPage(&window);
        // The page is told of all twelve others. That is how a search can clear them and then hand
        // them its devices.
        page->SetPages(upgrade, deviceInfo, importExport, password, excel, stream, osd, recovery,
                       initial, reboot, change, developer);
        batchPages = {upgrade, deviceInfo, importExport, password, excel,  stream,
                      osd,     recovery,   initial,      reboot,   change, developer};
        // Every batch page gets the tool bar here, including excel, recovery, initial, reboot,
        // change and developer, which got none above.
        for (BatchPage* batch : batchPages) {
            batch->SetToolBar(toolBar);
        }
    }

    // The search button is disabled while a search runs, so its enabled state tells the test the
    // page is idle. QTRY_VERIFY(rig.Idle()) waits for a search to end.
    bool Idle() const { return toolBar->Button(PageButton::Search)->isEnabled(); }
};

// The devices a batch page lists after a search: the initialise page only those still waiting
// for their first password.
QList<DeviceInfo*> NewDevicesOnInitialPage(BatchPage* page, const QList<DeviceInfo*>& devices)
{
    // Only the TableInitial kind filters. Every other page is expected to list the manager's
    // devices unchanged.
    if (page->Kind() != TableInitial) {
        return devices;
    }
    QList<DeviceInfo*> waiting;
    for (DeviceInfo* device : devices) {
        // Order is kept, so the result is the manager's sorted list with the activated devices
        // left out.
        if (!device->IsActivated()) {
            waiting << device;
        }
    }
    return waiting;
}

}  // namespace

// Qt Test runs each private slot as a test between init and cleanup. Each _data slot supplies the
// rows for the test of the same name.
class SearchFrameTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void roadByEditionAndProtocol_data();
    void roadByEditionAndProtocol();
    void foundDevicesSortedAndHandedOver();
    void secondSearchReplacesList();
    void duplicatesDroppedByAddressAndMac();
    void lateDeliveryOfReplacedSearchIsDropped();
    void searchWithoutDevicesEndsIdle();
    void refusedSearchLeavesPageIdle();
    void newSearchClearsOtherPagesBeforeDevicesGo();
    void onvifViewHidesColumnsAndSearches_data();
    void onvifViewHidesColumnsAndSearches();
    void onvifQueryWithoutAConnectionEndsTheBatch();
    void columnWidthsByEdition_data();
    void columnWidthsByEdition();
    void filterTextHidesRows();
    void destroyedDuringSearchIsClean_data();
    void destroyedDuringSearchIsClean();
    void droppedRepliesAreSaidWhole_data();
    void droppedRepliesAreSaidWhole();

private:
    // The edition settings of the running test. cleanup resets them, so no test inherits another's
    // edition.
    std::unique_ptr<EditionSettings> m_settings;
    void UseEdition(int edition);
};

// Both libraries' recorders and the multicast counter start empty. The quick multicast options are
// installed again because some tests replace them.
void SearchFrameTest::init()
{
    kqnet_testing::Reset();
    onvif_double::Reset();
    g_multicastSearches = 0;
    UseQuickMulticast();
}

// DeviceInfoMng is a singleton that outlives each test's pages, so its LAN devices are cleared
// here, or the next test would see them.
void SearchFrameTest::cleanup()
{
    kqnet_testing::Reset();
    onvif_double::Reset();
    DeviceInfoMng::Instance()->ClearLanDevices();
    m_settings.reset();
}

void SearchFrameTest::UseEdition(int edition)
{
    // The old settings are released before the new ones are made, so the two never exist at the
    // same time.
    m_settings.reset();
    m_settings = std::make_unique<EditionSettings>(edition);
    // A QVERIFY inside this void helper only returns from the helper. The calling test goes on,
    // though the failure is still recorded.
    QVERIFY(m_settings->IsValid());
}

void SearchFrameTest::roadByEditionAndProtocol_data()
{
    // Columns: the edition, the protocol chosen, the protocol box index, the road expected, and
    // the kind expected on that road. The test never checks kind when the road is multicast.
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("boxIndex");
    QTest::addColumn<int>("road");
    QTest::addColumn<int>("kind");

    const int multicast = static_cast<int>(SearchRoad::Multicast);
    const int onvif = static_cast<int>(SearchRoad::Onvif);
    const int kqnet = static_cast<int>(SearchRoad::KQNet);
    // The row names state each rule. For example, edition 13 with protocol 0 multicasts even with
    // the box on index 1, while the same box with protocol 1 goes to ONVIF.
    QTest::newRow("22 ships protocol 1 but always multicasts") << 22 << 1 << 0 << multicast << 0;
    QTest::newRow("43 multicast") << 43 << 0 << 0 << multicast << 0;
    QTest::newRow("0 protocol 0 multicast") << 0 << 0 << 0 << multicast << 0;
    QTest::newRow("0 protocol 1, hidden box on ONVIF: KQNet") << 0 << 1 << 1 << kqnet << 0;
    QTest::newRow("13 protocol 0 wins over the ONVIF box") << 13 << 0 << 1 << multicast << 0;
    QTest::newRow("13 protocol 1 ONVIF") << 13 << 1 << 1 << onvif << 0;
    QTest::newRow("34 protocol 1 normal box: multicast") << 34 << 1 << 0 << multicast << 0;
    QTest::newRow("34 protocol 1 ONVIF box") << 34 << 1 << 1 << onvif << 0;
    QTest::newRow("20 normal box: KQNet, kind 7") << 20 << 1 << 0 << kqnet << 7;
    QTest::newRow("42 ONVIF box, kind 7") << 42 << 1 << 1 << onvif << 7;
    QTest::newRow("1 protocol 1: KQNet, kind 3") << 1 << 1 << 0 << kqnet << 3;
    QTest::newRow("21 protocol 1: KQNet, kind 4") << 21 << 1 << 0 << kqnet << 4;
}

void SearchFrameTest::roadByEditionAndProtocol()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(int, boxIndex);
    QFETCH(int, road);
    QFETCH(int, kind);
    UseEdition(edition);
    // ChooseProtocol reports failure through its result, so the QVERIFY stops the test before a
    // search is run under the wrong protocol.
    QVERIFY(ChooseProtocol(protocol));

    PageRig rig;
    // The box index is set before StartSearch because the road is checked by what the search
    // started.
    rig.toolBar->ProtocolBox()->setCurrentIndex(boxIndex);
    rig.page->StartSearch();
    // Checked at once after StartSearch: the button is disabled right away, which proves a search
    // began before the test waits for its end.
    QVERIFY(!rig.Idle());
    QTRY_VERIFY(rig.Idle());

    // Exactly one of the three counts must be 1 and the other two 0, so one road was taken and no
    // other.
    const int kqnetSearches = static_cast<int>(kqnet_testing::CallsTo("KQNetSearchDev").size());
    QCOMPARE(kqnetSearches, road == static_cast<int>(SearchRoad::KQNet) ? 1 : 0);
    QCOMPARE(onvif_double::StartCount(), road == static_cast<int>(SearchRoad::Onvif) ? 1 : 0);
    QCOMPARE(g_multicastSearches.load(), road == static_cast<int>(SearchRoad::Multicast) ? 1 : 0);
    if (road == static_cast<int>(SearchRoad::KQNet)) {
        // The record is value-initialised, and the QVERIFY requires the recorded call to be read
        // into it before nKind is compared.
        KQNetSearchRecord request{};
        QVERIFY(kqnet_testing::CallsTo("KQNetSearchDev").front().As(request));
        QCOMPARE(request.nKind, kind);
    } else if (road == static_cast<int>(SearchRoad::Onvif)) {
        QCOMPARE(onvif_double::LastKind(), kind);
    }
}

void SearchFrameTest::foundDevicesSortedAndHandedOver()
{
    UseEdition(20);  // network SDK road
    AddKQNetDevices({"10.0.0.10", "10.0.0.100", "10.0.0.9"});
    PageRig rig;
    rig.page->StartSearch();
    QTRY_VERIFY(rig.Idle());

    const QStringList sorted = {"10.0.0.9", "10.0.0.10", "10.0.0.100"};
    QCOMPARE(Addresses(rig.page->NormalModel()), sorted);
    // Counts through the current view's model, which may not be NormalModel itself; all three rows
    // must still show there.
    QCOMPARE(rig.page->CurrentView()->model()->rowCount(), 3);
    const QList<DeviceInfo*> managed = DeviceInfoMng::Instance()->LanDevices();
    // The manager holds the very same pointers, in the same order, as the table model.
    QCOMPARE(managed, rig.page->NormalModel()->Devices());
    for (DeviceInfo* device : managed) {
        // Each device must have the page's thread affinity, whatever thread the search reported it
        // from.
        QCOMPARE(device->thread(), rig.page->thread());
        QVERIFY(!device->IsOnvif());
    }
    for (BatchPage* batch : rig.batchPages) {
        // Every batch page gets the manager's list. The initialise page gets only the devices that
        // are not activated.
        QCOMPARE(batch->Model()->Devices(), NewDevicesOnInitialPage(batch, managed));
    }
    QVERIFY(rig.page->OnvifModel()->Devices().isEmpty());
}

void SearchFrameTest::secondSearchReplacesList()
{
    UseEdition(20);
    AddKQNetDevices({"10.0.0.2", "10.0.0.1"});
    PageRig rig;
    rig.page->StartSearch();
    QTRY_VERIFY(rig.Idle());
    // QPointer turns null once the QObject is deleted, which lets the test see the first search's
    // devices go.
    QPointer<DeviceInfo> first = rig.page->NormalModel()->Devices().value(0);
    QVERIFY(first);

    kqnet_testing::RemoveDevice("10.0.0.1");
    AddKQNetDevices({"10.0.0.3"});
    rig.page->StartSearch();
    // The previous devices are gone as the new search starts.
    QVERIFY(rig.page->NormalModel()->Devices().isEmpty());
    // The deletion is waited for rather than expected at once.
    QTRY_VERIFY(first.isNull());
    QTRY_VERIFY(rig.Idle());

    QCOMPARE(kqnet_testing::CallsTo("KQNetSearchDev").size(), std::size_t{2});
    QCOMPARE(Addresses(rig.page->NormalModel()), QStringList({"10.0.0.2", "10.0.0.3"}));
    // The manager holds only the two new devices, not the five of both searches.
    QCOMPARE(DeviceInfoMng::Instance()->LanDevices().size(), 2);
}

void SearchFrameTest::duplicatesDroppedByAddressAndMac()
{
    UseEdition(13);
    QVERIFY(ChooseProtocol(1));
    onvif_double::SetDevices(
        {onvif_double::Record("192.168.1.10", "aa"), onvif_double::Record("192.168.1.9", "bb"),
         onvif_double::Record("192.168.1.10", "aa"), onvif_double::Record("192.168.1.10", "cc")});
    PageRig rig;
    rig.toolBar->ProtocolBox()->setCurrentIndex(1);
    // Switching to the ONVIF view starts the search itself; this test never calls StartSearch.
    rig.page->SwitchView(1);
    QTRY_VERIFY(rig.Idle());

    const QList<DeviceInfo*> devices = rig.page->OnvifModel()->Devices();
    QCOMPARE(Addresses(rig.page->OnvifModel()),
             QStringList({"192.168.1.9", "192.168.1.10", "192.168.1.10"}));
    QStringList macs;
    for (DeviceInfo* device : devices) {
        macs << device->GetMac();
        QVERIFY(device->IsOnvif());
    }
    // The macs are sorted before comparing because the order among devices with the same address
    // is not fixed.
    macs.sort();
    QCOMPARE(macs, QStringList({"aa", "bb", "cc"}));
}

void SearchFrameTest::lateDeliveryOfReplacedSearchIsDropped()
{
    UseEdition(13);
    QVERIFY(ChooseProtocol(1));
    onvif_double::SetDevices({onvif_double::Record("10.1.1.1", "m1")});
    // With hold on, onvif_double keeps each search's results until DeliverHeld releases them by
    // index.
    onvif_double::SetHold(true);
    PageRig rig;
    rig.toolBar->ProtocolBox()->setCurrentIndex(1);
    rig.page->SwitchView(1);
    rig.page->StartSearch();
    // The view switch started the first search, and StartSearch replaced it: two starts, and the
    // first stopped once.
    QCOMPARE(onvif_double::StartCount(), 2);
    QCOMPARE(onvif_double::StopCount(), 1);

    // The first search answers after it was replaced: nothing of it may land.
    onvif_double::SetDevices({onvif_double::Record("10.9.9.9", "old")});
    // Index 0 is the first, replaced search. Its records are changed first, so any leak would show
    // as 10.9.9.9.
    onvif_double::DeliverHeld(0);
    // The delivery ran on this thread; what it posted (a search end) is handled here.
    kq_test::DeliverPostedEvents();
    // The end posted by the stale delivery is ignored, so the page still waits for the current
    // search.
    QVERIFY(!rig.Idle());
    QVERIFY(rig.page->FoundDevices().isEmpty());

    onvif_double::SetDevices({onvif_double::Record("10.1.1.1", "m1")});
    // Index 1 is the current search; its delivery ends the search with the one device.
    onvif_double::DeliverHeld(1);
    QTRY_VERIFY(rig.Idle());
    QCOMPARE(Addresses(rig.page->OnvifModel()), QStringList({"10.1.1.1"}));
}

void SearchFrameTest::searchWithoutDevicesEndsIdle()
{
    UseEdition(0);
    PageRig rig;
    rig.page->StartSearch();
    QTRY_VERIFY(rig.Idle());
    // Edition 0 takes the multicast road, and the quick options' empty address list ends it with
    // nothing found.
    QCOMPARE(g_multicastSearches.load(), 1);
    QVERIFY(rig.page->NormalModel()->Devices().isEmpty());
    QVERIFY(DeviceInfoMng::Instance()->LanDevices().isEmpty());
}

void SearchFrameTest::refusedSearchLeavesPageIdle()
{
    // The network SDK refuses the search: the page does not wait for an end that never comes.
    UseEdition(20);
    AddKQNetDevices({"10.0.0.5"});
    // A result of 0 from KQNetSearchDev is the refusal in this test.
    kqnet_testing::SetResult("KQNetSearchDev", 0);
    {
        PageRig rig;
        rig.page->StartSearch();
        QVERIFY(!rig.Idle());
        QTRY_VERIFY(rig.Idle());
        // The search is tried once, not retried after the refusal.
        QCOMPARE(kqnet_testing::CallsTo("KQNetSearchDev").size(), std::size_t{1});
        QVERIFY(rig.page->NormalModel()->Devices().isEmpty());
        QVERIFY(DeviceInfoMng::Instance()->LanDevices().isEmpty());
    }

    // The ONVIF library refuses it.
    UseEdition(13);
    QVERIFY(ChooseProtocol(1));
    onvif_double::SetDevices({onvif_double::Record("10.2.2.2", "m")});
    onvif_double::SetRefuse(true);
    PageRig onvifRig;
    onvifRig.toolBar->ProtocolBox()->setCurrentIndex(1);
    onvifRig.page->SwitchView(1);
    // The view switch starts the refused ONVIF search, and the page must still come back idle.
    QTRY_VERIFY(onvifRig.Idle());
    QVERIFY(onvifRig.page->OnvifModel()->Devices().isEmpty());
}

void SearchFrameTest::newSearchClearsOtherPagesBeforeDevicesGo()
{
    UseEdition(20);
    AddKQNetDevices({"10.0.0.2", "10.0.0.1"});
    PageRig rig;
    rig.page->StartSearch();
    QTRY_VERIFY(rig.Idle());
    const QStringList listed = {"10.0.0.1", "10.0.0.2"};
    // Kept as a QPointer to see the first search's devices deleted after the other pages let them
    // go.
    QPointer<DeviceInfo> first = rig.page->NormalModel()->Devices().value(0);

    rig.page->StartSearch();
    // Each page let go of its devices while they still lived (the clear reads them; under
    // AddressSanitizer a device deleted first would be a use after free).
    for (BatchPage* batch : rig.batchPages) {
        // Checked right after StartSearch, before the old devices are confirmed deleted: every
        // page is empty already.
        QCOMPARE(batch->Model()->rowCount(), 0);
    }
    QTRY_VERIFY(first.isNull());
    QTRY_VERIFY(rig.Idle());
    for (BatchPage* batch : rig.batchPages) {
        // After the second search, each page again gets the manager's list, filtered for the
        // initialise page.
        QCOMPARE(batch->Model()->Devices(),
                 NewDevicesOnInitialPage(batch, DeviceInfoMng::Instance()->LanDevices()));
    }
}

void SearchFrameTest::onvifViewHidesColumnsAndSearches_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QList<int>>("hidden");
    // The hidden columns of the ONVIF view per edition. Indexes at or past the model's column
    // count are dropped before comparing, so a list may name more columns than an edition's model
    // has.
    QTest::newRow("20") << 20 << QList<int>{2, 3, 5, 7, 8, 9, 10, 12, 13};
    QTest::newRow("34") << 34 << QList<int>{3, 8, 9, 10, 11, 12, 13};
    QTest::newRow("13") << 13 << QList<int>{2, 4, 6, 7, 8, 9, 11, 12};
}

void SearchFrameTest::onvifViewHidesColumnsAndSearches()
{
    QFETCH(int, edition);
    QFETCH(QList<int>, hidden);
    UseEdition(edition);
    QVERIFY(ChooseProtocol(1));
    onvif_double::SetDevices({onvif_double::Record("10.2.2.2", "m")});
    PageRig rig;
    rig.toolBar->ProtocolBox()->setCurrentIndex(1);
    rig.page->SwitchView(1);
    QTRY_VERIFY(rig.Idle());
    // The ONVIF view is page 1 of the stacked widget, and its query button is shown only there.
    QCOMPARE(rig.page->CurrentModel(), rig.page->OnvifModel());
    QCOMPARE(rig.page->Form()->stackedWidget->currentIndex(), 1);
    QVERIFY(!rig.page->Form()->m_pBtnQuery->isHidden());

    QList<int> hiddenNow;
    const int columns = rig.page->OnvifModel()->columnCount();
    for (int column = 0; column < columns; ++column) {
        if (rig.page->Form()->m_pOnvifView->isColumnHidden(column)) {
            hiddenNow << column;
        }
        // The normal view must hide none of the same columns.
        QVERIFY(!rig.page->Form()->m_pNormalView->isColumnHidden(column));
    }
    QList<int> expected;
    for (int column : hidden) {
        if (column < columns) {
            expected << column;
        }
    }
    QCOMPARE(hiddenNow, expected);
    QCOMPARE(Addresses(rig.page->OnvifModel()), QStringList({"10.2.2.2"}));
    QVERIFY(rig.page->NormalModel()->Devices().isEmpty());

    // Back to the normal table: another search, on the normal table.
    rig.toolBar->ProtocolBox()->setCurrentIndex(0);
    const std::size_t kqnetBefore = kqnet_testing::CallsTo("KQNetSearchDev").size();
    const int multicastBefore = g_multicastSearches.load();
    rig.page->SwitchView(0);
    QTRY_VERIFY(rig.Idle());
    QCOMPARE(rig.page->CurrentModel(), rig.page->NormalModel());
    QVERIFY(rig.page->Form()->m_pBtnQuery->isHidden());
    // Which road is taken depends on the edition, so only the sum is checked: exactly one more
    // search of either kind.
    QVERIFY(kqnet_testing::CallsTo("KQNetSearchDev").size() + g_multicastSearches.load() ==
            kqnetBefore + multicastBefore + 1);
    // The ONVIF list is emptied on leaving that view.
    QVERIFY(rig.page->OnvifModel()->Devices().isEmpty());
}

// The ONVIF query on the checked devices of the ONVIF view. The library's connection export
// makes no handle, so nothing will ever report: each device's query still ends, as a failed
// login, and the tool bar comes back.
void SearchFrameTest::onvifQueryWithoutAConnectionEndsTheBatch()
{
    UseEdition(20);
    QVERIFY(ChooseProtocol(1));
    onvif_double::SetDevices(
        {onvif_double::Record("10.2.2.2", "m"), onvif_double::Record("10.2.2.3", "n")});
    // failStart makes every connection fail to start, so no device ever gets a handle.
    onvif_double::ConnectionState().failStart = true;
    PageRig rig;
    rig.toolBar->ProtocolBox()->setCurrentIndex(1);
    rig.page->SwitchView(1);
    QTRY_VERIFY(rig.Idle());
    const QList<DeviceInfo*> devices = rig.page->OnvifModel()->Devices();
    QCOMPARE(devices.size(), 2);
    // Checks every row in the model, then tells the page that the header box changed, which puts
    // it in batch mode.
    rig.page->OnvifModel()->SetAllCheckState(Qt::Checked);
    rig.page->onHeadCheckChanged(Qt::Checked);
    QVERIFY(rig.page->IsBatchMode());
    rig.page->Form()->m_pEditUserName->setText("admin");
    rig.page->Form()->m_pEditPassword->setText("x-Query-7");

    // The click starts the query on every checked device, and the tool bar stays disabled until
    // each one has ended.
    rig.page->Form()->m_pBtnQuery->click();
    QVERIFY(!rig.Idle());
    QTRY_VERIFY(rig.Idle());
    for (DeviceInfo* device : devices) {
        // Each device ends as a failed login and records the ONVIF network query as its operation.
        QCOMPARE(device->Status(), static_cast<int>(StatusLoginFailed));
        QCOMPARE(device->Operation(), static_cast<int>(OpOnvifQueryNetwork));
        // A device's work count may fall only after the page is idle again, so it is waited for.
        QTRY_COMPARE(device->WorkCount(), 0);
    }
}

void SearchFrameTest::columnWidthsByEdition_data()
{
    QTest::addColumn<int>("edition");
    // Expected widths of normal columns 2 and 4 and ONVIF column 2. Normal columns 0 (80) and 6
    // (145) are the same in every row.
    QTest::addColumn<int>("normal2");
    QTest::addColumn<int>("normal4");
    QTest::addColumn<int>("onvif2");
    QTest::newRow("0") << 0 << 100 << 130 << 135;
    QTest::newRow("20") << 20 << 70 << 130 << 135;
    QTest::newRow("34") << 34 << 300 << 130 << 820;
    QTest::newRow("40") << 40 << 100 << 300 << 135;
}

void SearchFrameTest::columnWidthsByEdition()
{
    QFETCH(int, edition);
    QFETCH(int, normal2);
    QFETCH(int, normal4);
    QFETCH(int, onvif2);
    UseEdition(edition);
    // A page with no parent, no tool bar and no search: the widths come from construction alone.
    SearchFrame page(nullptr);
    QCOMPARE(page.Form()->m_pNormalView->columnWidth(0), 80);
    QCOMPARE(page.Form()->m_pNormalView->columnWidth(2), normal2);
    QCOMPARE(page.Form()->m_pNormalView->columnWidth(4), normal4);
    QCOMPARE(page.Form()->m_pOnvifView->columnWidth(2), onvif2);
    QCOMPARE(page.Form()->m_pNormalView->columnWidth(6), 145);
    // The panel starts out of the page.
    QVERIFY(!page.IsPanelShown());
    // The bottom panel starts hidden, both by the page's own flag and by the widget itself.
    QVERIFY(page.Form()->SearchFrameBottom->isHidden());
}

void SearchFrameTest::filterTextHidesRows()
{
    UseEdition(20);
    AddKQNetDevices({"10.0.0.1", "10.0.0.2", "10.0.1.1"});
    PageRig rig;
    rig.page->StartSearch();
    QTRY_VERIFY(rig.Idle());
    QAbstractItemModel* shown = rig.page->CurrentView()->model();
    QCOMPARE(shown->rowCount(), 3);

    rig.page->SetFilterColumn(1);
    rig.page->SetFilterText("10.0.0");
    QCOMPARE(shown->rowCount(), 2);
    // Empty text shows every row again.
    rig.page->SetFilterText("");
    QCOMPARE(shown->rowCount(), 3);

    // The media port item filters the media port column (every device has 9000), not the https
    // column that sits in its position in this edition.
    rig.page->SetFilterItem(33);
    // Every device matches "9000", so all three rows stay, while "9001" matches none.
    rig.page->SetFilterText("9000");
    QCOMPARE(shown->rowCount(), 3);
    rig.page->SetFilterText("9001");
    QCOMPARE(shown->rowCount(), 0);
    rig.page->SetFilterText("");
    // The text is cleared first, so the new item starts from the full list; "10.0.1" then leaves
    // one row of three.
    rig.page->SetFilterItem(32);
    rig.page->SetFilterText("10.0.1");
    QCOMPARE(shown->rowCount(), 1);
}

void SearchFrameTest::destroyedDuringSearchIsClean_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("boxIndex");
    // One row per road still busy when the page is destroyed.
    QTest::newRow("network SDK still delivering") << 20 << 0;
    QTest::newRow("ONVIF search running") << 20 << 1;
    QTest::newRow("multicast window open") << 0 << 0;
}

void SearchFrameTest::destroyedDuringSearchIsClean()
{
    QFETCH(int, edition);
    QFETCH(int, boxIndex);
    UseEdition(edition);
    // A 300 ms window keeps the multicast search open past the page's destruction.
    UseQuickMulticast(std::chrono::milliseconds(300));
    AddKQNetDevices({"10.0.0.1", "10.0.0.2", "10.0.0.3"});
    // The 60 ms delay keeps the network SDK search delivering after the page is gone.
    kqnet_testing::SetDelay("KQNetSearchDev", std::chrono::milliseconds(60));
    onvif_double::SetDevices({onvif_double::Record("10.3.3.3", "x")});
    {
        // The rig is destroyed right after StartSearch, while the search of its road still runs.
        PageRig rig;
        rig.toolBar->ProtocolBox()->setCurrentIndex(boxIndex);
        rig.page->StartSearch();
    }
    // Whatever still arrives finds the page gone; the stand-in ends its search regardless.
    QTRY_COMPARE(kqnet_testing::OpenHandleCount(), 0);
    // Runs whatever the search posted now, inside the test, so a post that reached the destroyed
    // page would show here.
    QCoreApplication::sendPostedEvents();
    QVERIFY(DeviceInfoMng::Instance()->LanDevices().isEmpty());
    if (boxIndex == 1) {
        // On the ONVIF road the running search must have been stopped exactly once.
        QCOMPARE(onvif_double::StopCount(), 1);
    }
}

void SearchFrameTest::droppedRepliesAreSaidWhole_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("width");  // of the page
    for (const char* language : {"ENU.xml", "CHS.xml"}) {
        // The row tag is the file name's first three letters, for example "ENU".
        const QString tag = QString::fromLatin1(language).left(3);
        QTest::newRow(qPrintable(tag + ", as wide as the smallest window")) << language << 1048;
        QTest::newRow(qPrintable(tag + ", narrow")) << language << 360;
    }
}

// A multicast search that dropped replies says under the table, in each shipped language, that
// its list may be incomplete and how many replies were dropped, whole at the page's width; the
// next search that drops none says nothing.
void SearchFrameTest::droppedRepliesAreSaidWhole()
{
    QFETCH(QString, language);
    QFETCH(int, width);
    // The test changes the loopback link, which is only done inside its own network namespace.
    QVERIFY2(kq_test::InOwnNetNamespace(), "run through tests/support/in-netns.sh");
    // Multicast is switched on for lo, so the search can send on the loopback address.
    QCOMPARE(std::system("ip link set lo multicast on"), 0);
    UseEdition(0);  // the own multicast search
    QByteArray xml;
    const QStringList texts = ShippedTexts(language, &xml);
    // Text 317 is used below, so the file must have at least 318 texts.
    QVERIFY(texts.size() > 317);
    // Every language file of edition 0 is given the same bytes, so whichever one the app loads is
    // this language.
    for (const QString& languageFile : ProfileForEdition(0).languageFiles) {
        QVERIFY(m_settings->WriteLanguage(languageFile, xml));
    }
    KQAppSetting::Instance()->LoadLanguage();
    // The responder answers each search with the five replies.
    kq_discovery_test::LoopbackResponder responder(DeviceReplies(5));
    QVERIFY2(responder.IsListening(), responder.Error().c_str());
    // Keeping 2 of 5 replies drops 3, which is the number the note must show.
    UseLoopbackMulticast(2);
    PageRig rig;
    rig.window.resize(width, 480);
    rig.page->setGeometry(0, 0, width, 480);
    rig.window.show();
    // Waits until the window is shown on screen, so the layout gives real geometry.
    QVERIFY(QTest::qWaitForWindowExposed(&rig.window));

    rig.page->StartSearch();
    QTRY_VERIFY_WITH_TIMEOUT(rig.Idle(), 10000);
    QCOMPARE(responder.Requests(), 1);
    QCOMPARE(rig.page->NormalModel()->Devices().size(), 2);
    QLabel* note = rig.page->Form()->m_pLabelIncomplete;
    QVERIFY(note->isVisible());
    // The note is text 317 filled with the dropped count: arg(3).
    QCOMPARE(note->text(), texts.at(317).arg(3));
    // Pending layout events are handled before the note's geometry is read.
    QCoreApplication::sendPostedEvents();
    // The note's rectangle, mapped into page coordinates, must lie within the page.
    const QRect onPage(note->mapTo(rig.page, QPoint(0, 0)), note->size());
    QVERIFY2(rig.page->rect().contains(onPage), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                               .arg(onPage.x())
                                                               .arg(onPage.y())
                                                               .arg(onPage.width())
                                                               .arg(onPage.height())));
    const QRect room = note->contentsRect();
    // The space the text needs inside the label's contents, with word wrap when the label wraps,
    // must fit in the room it is given.
    const QRect needed = note->fontMetrics().boundingRect(
        room, int(note->alignment()) | (note->wordWrap() ? Qt::TextWordWrap : 0), note->text());
    QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
             qPrintable(QStringLiteral("%1x%2 needed, %3x%4 given")
                            .arg(needed.width())
                            .arg(needed.height())
                            .arg(room.width())
                            .arg(room.height())));

    // A cap of 65536 keeps all five replies, so none are dropped.
    UseLoopbackMulticast(65536);
    rig.page->StartSearch();
    // The note is hidden as soon as the next search starts, before it ends.
    QVERIFY(note->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(rig.Idle(), 10000);
    QCOMPARE(responder.Requests(), 2);
    // All five devices are listed, and no note is shown.
    QCOMPARE(rig.page->NormalModel()->Devices().size(), 5);
    QVERIFY(note->isHidden());
}

// QTEST_MAIN makes the application and runs the tests. The moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_MAIN(SearchFrameTest)
#include "tst_SearchFrame.moc"
