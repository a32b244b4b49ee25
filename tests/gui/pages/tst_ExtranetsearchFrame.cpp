// The address-range search page on the real tool bar: the input checks (message, focus, nothing
// sent, the last result kept), the road each edition and protocol takes, the busy broadcasts
// around a search, replies through the page (an unknown network mode, a reply that does not
// parse, a null user), devices of the network SDK stand-in (the range, a device reported twice),
// the web link of the address column, the filters, and the page closed during a search.

#include "base/settings/EditionProfiles.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"
#include "core/search/LanSearchEngine.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "sdk/kqsdkwrapper/KQSDKWrapperTesting.h"
#include "tests/support/BroadcastCounter.h"
#include "tests/support/LanguageFixture.h"
#include "tests/support/PageRig.h"
#include "tests/support/WebLinkRecorder.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"
#include "window/ExtranetsearchFrame.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QtTest>

#include <cstdint>
#include <memory>
#include <string>

using kq_test::PageRig;

namespace {

// Builds the opaque user pointer that LanSearchEngine's callbacks receive from the page's engine
// token, widened through uintptr_t, so a callback given it is addressed to this page's search.
void* UserOf(const ExtranetsearchFrame* page)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(page->Engine()->Token()));
}

std::string Reply(const std::string& ip, int webPort, const std::string& extra = std::string())
{
    return "{\"ip\": \"" + ip +
           "\", \"mac addr\": \"02:00:00:00:00:01\", \"web port\": " + std::to_string(webPort) +
           extra + "}";
}

// The addresses the table shows, top to bottom.
QStringList Shown(const ExtranetsearchFrame* page)
{
    QStringList ips;
    // The view's model, so the rows are in the order and filtering the user sees, not the page's
    // source model; column 1 is the address column, the one clicked as such further down.
    const QAbstractItemModel* shown = page->Form()->m_pDeviceTableView->model();
    for (int row = 0; row < shown->rowCount(); ++row) {
        ips << shown->index(row, 1).data().toString();
    }
    return ips;
}

// True when any column of the given row reads exactly text; used to find a translated mode label
// without fixing its column.
bool RowShows(const ExtranetsearchFrame* page, int row, const QString& text)
{
    const QAbstractItemModel* shown = page->Form()->m_pDeviceTableView->model();
    for (int column = 0; column < shown->columnCount(); ++column) {
        if (shown->index(row, column).data().toString() == text) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Each slot gets a fresh rig and page from MakePage; init and cleanup reset the SDK wrapper's
// recorded calls, its probe options and the shared device list around every test.
class ExtranetsearchFrameTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void badRangeIsRefusedWithMessageAndFocus_data();
    void badRangeIsRefusedWithMessageAndFocus();
    void rangeAboveTheWrapperLimitIsRefusedNamingIt();
    void roadFollowsEditionAndProtocol_data();
    void roadFollowsEditionAndProtocol();
    void repliesThroughThePageWithBusyBroadcasts();
    void networkSdkRoadListsTheRangeAndTwiceReportedTwice();
    void addressColumnOpensHttpOrHttpsAndNothingCrafted();
    void filterColumnsFollowTheEdition_data();
    void filterColumnsFollowTheEdition();
    void closingThePageDuringASearchDropsLaterDeliveries();

private:
    // Replaces m_rig, destroying the previous rig and its page; returns nullptr when the rig is
    // invalid or the protocol cannot be set, which every caller checks with QVERIFY(page).
    ExtranetsearchFrame* MakePage(int edition, int protocol);
    // Types the range and presses Query.
    static void Query(ExtranetsearchFrame* page, const QString& start, const QString& stop);
    // Fails the test unless the query starts a search, then waits up to 20 s for it to end; the
    // refusal tests call Query instead because a refused range never starts one.
    static void Search(ExtranetsearchFrame* page, const QString& start, const QString& stop);

    // Owns the rig and, through it, the page under test; cleanup resets it only after the searches
    // have ended.
    std::unique_ptr<PageRig> m_rig;
};

void ExtranetsearchFrameTest::init()
{
    // Each test's Calls() then holds only its own wrapper calls, which the refusal tests require
    // to be empty.
    kqsdkwrapper_testing::ClearCalls();
    // Probes of the SDK wrapper's road end quickly on the namespace's loopback.
    kqsdkwrapper_testing::SetRangeSearchOptions(std::chrono::milliseconds(200),
                                                std::chrono::milliseconds(1000), 80, 64);
}

void ExtranetsearchFrameTest::cleanup()
{
    // A search still running would outlive its page if the rig were reset first, so cleanup waits
    // up to 30 s for the wrapper's searches to end.
    QTRY_COMPARE_WITH_TIMEOUT(kqsdkwrapper_testing::RangeSearchCounters().runningSearches, 0,
                              30000);
    m_rig.reset();
    // The manager is a singleton shared by all tests; without this, a test's "before" and held
    // lists would carry earlier devices.
    DeviceInfoMng::Instance()->ClearExtranetDevices();
    // Undoes the short probe timings set in init.
    kqsdkwrapper_testing::ResetRangeSearchOptions();
}

ExtranetsearchFrame* ExtranetsearchFrameTest::MakePage(int edition, int protocol)
{
    m_rig = std::make_unique<PageRig>(edition);
    if (!m_rig->IsValid() || !m_rig->UseProtocol(protocol)) {
        return nullptr;
    }
    return m_rig->MakePage<ExtranetsearchFrame>();
}

void ExtranetsearchFrameTest::Query(ExtranetsearchFrame* page, const QString& start,
                                    const QString& stop)
{
    page->Form()->m_pEditStaIP->setText(start);
    page->Form()->m_pEditEndIP->setText(stop);
    page->Form()->m_pBtnQuery->click();
}

void ExtranetsearchFrameTest::Search(ExtranetsearchFrame* page, const QString& start,
                                     const QString& stop)
{
    Query(page, start, stop);
    QVERIFY(page->IsSearching());
    QTRY_VERIFY_WITH_TIMEOUT(!page->IsSearching(), 20000);
}

void ExtranetsearchFrameTest::badRangeIsRefusedWithMessageAndFocus_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("focusOnStart");
    // Faults in the start field give T280 with focus on the start field, faults in the stop field
    // give T281 with focus on the stop field, and a reversed range gives T282 with focus on the
    // start field; a leading zero or a trailing space counts as malformed.
    QTest::newRow("malformed start") << "10.1.1.01"
                                     << "10.1.1.9"
                                     << "T280" << true;
    QTest::newRow("empty start") << ""
                                 << "10.1.1.9"
                                 << "T280" << true;
    QTest::newRow("start with a space") << "10.1.1.1 "
                                        << "10.1.1.9"
                                        << "T280" << true;
    QTest::newRow("malformed stop") << "10.1.1.1"
                                    << "10.1.1.256"
                                    << "T281" << false;
    QTest::newRow("stop with three parts") << "10.1.1.1"
                                           << "10.1.1"
                                           << "T281" << false;
    QTest::newRow("reversed") << "10.1.1.9"
                              << "10.1.1.1"
                              << "T282" << true;
}

void ExtranetsearchFrameTest::badRangeIsRefusedWithMessageAndFocus()
{
    QFETCH(QString, start);
    QFETCH(QString, stop);
    QFETCH(QString, message);
    QFETCH(bool, focusOnStart);
    ExtranetsearchFrame* page = MakePage(0, 1);
    QVERIFY(page);
    // A first good search leaves a result on the page, so the test can show that a refused query
    // keeps it.
    kqnet_testing::AddDevice(kqnet_testing::MakeDevice("10.1.1.5", "pw"));
    Search(page, "10.1.1.1", "10.1.1.9");
    const QList<DeviceInfo*> before = DeviceInfoMng::Instance()->ExtranetDevices();
    QCOMPARE(Shown(page), QStringList{"10.1.1.5"});
    // The network SDK call count before the refused query; it must not grow.
    const std::size_t calls = kqnet_testing::CallsTo("KQNetSearchDevPoint2Point").size();

    kq_test::SeenBox seen;
    {
        // The answerer is scoped to the click, so only the refusal's box is answered.
        auto answer = kq_test::AnswerBox(seen);
        Query(page, start, stop);
    }
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("T6"));
    QVERIFY2(seen.texts.contains(message), qPrintable(seen.texts.join('|')));
    QLineEdit* field = focusOnStart ? page->Form()->m_pEditStaIP : page->Form()->m_pEditEndIP;
    QCOMPARE(page->window()->focusWidget(), static_cast<QWidget*>(field));
    // Nothing sent, nothing busy, the last result still there.
    QVERIFY(!page->IsSearching());
    QVERIFY(page->Form()->m_pBtnQuery->isEnabled());
    QCOMPARE(kqnet_testing::CallsTo("KQNetSearchDevPoint2Point").size(), calls);
    // The first search went by the network SDK road, so any wrapper call here would come from the
    // refused query.
    QVERIFY(kqsdkwrapper_testing::Calls().empty());
    QCOMPARE(DeviceInfoMng::Instance()->ExtranetDevices(), before);
    QCOMPARE(Shown(page), QStringList{"10.1.1.5"});
}

void ExtranetsearchFrameTest::rangeAboveTheWrapperLimitIsRefusedNamingIt()
{
    ExtranetsearchFrame* page = MakePage(0, 1);
    QVERIFY(page);
    // The limit goes into the text where the wording puts it.
    QByteArray language = kq_test::NumberedLanguageXml();
    // Adds %1 to T294 so the limit's number appears in the message; "T294 4096" below then checks
    // the limit is 4096.
    language.replace("<string>T294</string>", "<string>T294 %1</string>");
    // Every language file of edition 0 gets the changed text, then LoadLanguage rereads them.
    for (const QString& file : ProfileForEdition(0).languageFiles) {
        QVERIFY(m_rig->Settings().WriteLanguage(file, language));
    }
    KQAppSetting::Instance()->LoadLanguage();
    kqnet_testing::AddDevice(kqnet_testing::MakeDevice("10.1.1.5", "pw"));
    Search(page, "10.1.1.1", "10.1.1.9");
    const QList<DeviceInfo*> before = DeviceInfoMng::Instance()->ExtranetDevices();
    QCOMPARE(Shown(page), QStringList{"10.1.1.5"});

    // The SDK wrapper's road: 4,097 addresses would find nothing and say nothing.
    QVERIFY(m_rig->UseProtocol(0));
    kq_test::SeenBox seen;
    {
        auto answer = kq_test::AnswerBox(seen);
        Query(page, "10.1.0.0", "10.1.16.0");
    }
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("T6"));
    QVERIFY2(seen.texts.contains(QStringLiteral("T294 4096")), qPrintable(seen.texts.join('|')));
    // The stop field gets focus, since that is the end to change.
    QCOMPARE(page->window()->focusWidget(), static_cast<QWidget*>(page->Form()->m_pEditEndIP));
    QVERIFY(!page->IsSearching());
    QVERIFY(page->Form()->m_pBtnQuery->isEnabled());
    QVERIFY(m_rig->ToolBarEnabled());
    QVERIFY(kqsdkwrapper_testing::Calls().empty());
    QCOMPARE(DeviceInfoMng::Instance()->ExtranetDevices(), before);
    QCOMPARE(Shown(page), QStringList{"10.1.1.5"});

    // The limit itself is searched; so is any range on the network SDK's road.
    Search(page, "127.0.0.0", "127.0.15.255");
    const std::vector<std::string> wrapperCalls = kqsdkwrapper_testing::Calls();
    QCOMPARE(std::count(wrapperCalls.begin(), wrapperCalls.end(), "kq_search_device"), 1);
    QVERIFY(m_rig->UseProtocol(1));
    const std::size_t calls = kqnet_testing::CallsTo("KQNetSearchDevPoint2Point").size();
    Search(page, "10.1.0.0", "10.1.16.0");
    QCOMPARE(kqnet_testing::CallsTo("KQNetSearchDevPoint2Point").size(), calls + 1);
    QCOMPARE(Shown(page), QStringList{"10.1.1.5"});
}

void ExtranetsearchFrameTest::roadFollowsEditionAndProtocol_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("networkSdk");
    // Edition 0 follows the chosen protocol; the rows for editions 42 and 43 pin which road each
    // takes.
    QTest::newRow("edition 0, SDK protocol") << 0 << 1 << true;
    QTest::newRow("edition 0, HTTP JSON protocol") << 0 << 0 << false;
    QTest::newRow("edition 42, SDK protocol") << 42 << 1 << true;
    QTest::newRow("edition 43") << 43 << 0 << false;
}

void ExtranetsearchFrameTest::roadFollowsEditionAndProtocol()
{
    QFETCH(int, edition);
    QFETCH(int, protocol);
    QFETCH(bool, networkSdk);
    ExtranetsearchFrame* page = MakePage(edition, protocol);
    QVERIFY(page);
    ui_test::BroadcastCounter counter;
    // The counter hears the broadcasts; sendPostedEvents(&counter) delivers the ones queued for it
    // so the counts are current.
    KQAppSetting::Instance()->AddListener(&counter);
    // Nothing answers on the namespace's loopback: both roads end empty, busy until the end.
    Query(page, "127.0.9.1", "127.0.9.3");
    QVERIFY(page->IsSearching());
    QCoreApplication::sendPostedEvents(&counter);
    // While searching, exactly one busy broadcast and no enabling one, with Query and the tool bar
    // held.
    QCOMPARE(counter.Count(KQAppSetting::BusyEvent), 1);
    QCOMPARE(counter.Count(KQAppSetting::ControlsEnabledEvent), 0);
    QVERIFY(!page->Form()->m_pBtnQuery->isEnabled());
    QVERIFY(!m_rig->ToolBarEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!page->IsSearching(), 20000);
    QCoreApplication::sendPostedEvents(&counter);
    QCOMPARE(counter.Count(KQAppSetting::ControlsEnabledEvent), 1);
    QVERIFY(page->Form()->m_pBtnQuery->isEnabled());
    QVERIFY(m_rig->ToolBarEnabled());
    // Exactly one search call goes out, on the road the row names, and none on the other.
    QCOMPARE(kqnet_testing::CallsTo("KQNetSearchDevPoint2Point").size(), networkSdk ? 1u : 0u);
    const std::vector<std::string> wrapperCalls = kqsdkwrapper_testing::Calls();
    QCOMPARE(std::count(wrapperCalls.begin(), wrapperCalls.end(), "kq_search_device"),
             networkSdk ? 0 : 1);
    QCOMPARE(page->Model()->rowCount(), 0);
}

void ExtranetsearchFrameTest::repliesThroughThePageWithBusyBroadcasts()
{
    ExtranetsearchFrame* page = MakePage(0, 1);
    QVERIFY(page);
    // The SDK's own end comes much later; the replies arrive through the wrapper's callback.
    kqnet_testing::SetDelay("KQNetSearchDevPoint2Point", std::chrono::milliseconds(30000));
    ui_test::BroadcastCounter counter;
    KQAppSetting::Instance()->AddListener(&counter);
    Query(page, "10.0.0.1", "10.0.0.254");
    QCoreApplication::sendPostedEvents(&counter);
    QCOMPARE(counter.Count(KQAppSetting::BusyEvent), 1);
    QVERIFY(!page->Form()->m_pBtnQuery->isEnabled());
    QVERIFY(!m_rig->ToolBarEnabled());

    // A null user touches no page.
    QCOMPARE(LanSearchEngine::PointSearchCallback(nullptr, nullptr), 0);
    LanSearchEngine::SdkSearchCallback(Reply("10.0.0.50", 80).c_str(), nullptr);
    void* user = UserOf(page);
    LanSearchEngine::SdkSearchCallback(
        Reply("10.0.0.20", 80, ", \"network mode\": \"Static\"").c_str(), user);
    // Neither this reply nor the ones with the page's user above end the search; the check after
    // the wait relies on that.
    LanSearchEngine::SdkSearchCallback("<html>busy</html>", user);
    LanSearchEngine::SdkSearchCallback(
        Reply("10.0.0.3", 80, ", \"network mode\": \"static\"").c_str(), user);
    // No event marks "nothing ended": a short grace lets a wrong end show.
    QTest::qWait(50);
    QVERIFY2(page->IsSearching(), "a reply that does not parse ends nothing");
    QCOMPARE(page->Model()->rowCount(), 0);
    QCOMPARE(counter.Count(KQAppSetting::ControlsEnabledEvent), 0);

    // A null reply with the page's user marks the end of the search.
    LanSearchEngine::SdkSearchCallback(nullptr, user);
    QTRY_VERIFY(!page->IsSearching());
    QCoreApplication::sendPostedEvents(&counter);
    QCOMPARE(counter.Count(KQAppSetting::ControlsEnabledEvent), 1);
    QVERIFY(page->Form()->m_pBtnQuery->isEnabled());
    QVERIFY(m_rig->ToolBarEnabled());
    QCOMPARE(Shown(page), (QStringList{"10.0.0.3", "10.0.0.20"}));
    QVERIFY(RowShows(page, 1, "T55"));  // "Static" is no mode: shown as unknown
    QVERIFY(RowShows(page, 0, "T58"));  // "static"
    kqnet_testing::Reset();
}

void ExtranetsearchFrameTest::networkSdkRoadListsTheRangeAndTwiceReportedTwice()
{
    ExtranetsearchFrame* page = MakePage(0, 1);
    QVERIFY(page);
    for (const char* ip : {"10.1.1.100", "10.1.1.5", "10.1.2.1"}) {
        kqnet_testing::AddDevice(kqnet_testing::MakeDevice(ip, "pw"));
    }
    kqnet_testing::SimDevice twice = kqnet_testing::MakeDevice("10.1.1.20", "pw");
    twice.searchReports = 2;
    kqnet_testing::AddDevice(twice);
    Search(page, "10.1.1.1", "10.1.1.254");
    // Table and manager hold the same list: ordered by address value, the device reported twice
    // appearing twice.
    const QStringList expected = {"10.1.1.5", "10.1.1.20", "10.1.1.20", "10.1.1.100"};
    QCOMPARE(Shown(page), expected);
    QStringList held;
    for (const DeviceInfo* device : DeviceInfoMng::Instance()->ExtranetDevices()) {
        held << device->GetIP();
    }
    QCOMPARE(held, expected);
}

void ExtranetsearchFrameTest::addressColumnOpensHttpOrHttpsAndNothingCrafted()
{
    ExtranetsearchFrame* page = MakePage(20, 1);
    QVERIFY(page);
    kqnet_testing::SetDelay("KQNetSearchDevPoint2Point", std::chrono::milliseconds(30000));
    Query(page, "10.0.9.1", "10.0.9.9");
    void* user = UserOf(page);
    for (const std::string& reply :
         {Reply("10.0.9.1", 8080), Reply("10.0.9.2", 8081), Reply("10.0.9.3@evil.example", 80)}) {
        LanSearchEngine::SdkSearchCallback(reply.c_str(), user);
    }
    LanSearchEngine::SdkSearchCallback(nullptr, user);
    QTRY_VERIFY(!page->IsSearching());
    QCOMPARE(page->Model()->rowCount(), 3);
    for (DeviceInfo* device : page->Model()->Devices()) {
        if (device->GetIP() == "10.0.9.2") {
            // Checking HTTPS switches this device's link to https on port 443 instead of its web
            // port 8081.
            device->SetHttpsCheckState(Qt::Checked);
        }
    }

    kq_test::WebLinkRecorder links;
    const QAbstractItemModel* shown = page->Form()->m_pDeviceTableView->model();
    for (int row = 0; row < shown->rowCount(); ++row) {
        // Only the address column opens a link; column 3 and the invalid index open nothing, so
        // exactly two URLs are recorded.
        page->onClickTableView(shown->index(row, 1));
        page->onClickTableView(shown->index(row, 3));  // not the address column
    }
    page->onClickTableView(QModelIndex());
    QCOMPARE(links.Opened(),
             (QList<QUrl>{QUrl("http://10.0.9.1:8080"), QUrl("https://10.0.9.2:443")}));
    kqnet_testing::Reset();
}

void ExtranetsearchFrameTest::filterColumnsFollowTheEdition_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("proxyColumn");
    // Edition 42 maps page columns 5, 4, 2 and 1 to proxy columns 8, 6, 3 and 1; edition 20 maps
    // them unchanged.
    QTest::newRow("edition 42, column 5") << 42 << 5 << 8;
    QTest::newRow("edition 42, column 4") << 42 << 4 << 6;
    QTest::newRow("edition 42, column 2") << 42 << 2 << 3;
    QTest::newRow("edition 42, column 1") << 42 << 1 << 1;
    QTest::newRow("edition 20, column 5") << 20 << 5 << 5;
    QTest::newRow("edition 20, column 4") << 20 << 4 << 4;
}

void ExtranetsearchFrameTest::filterColumnsFollowTheEdition()
{
    QFETCH(int, edition);
    QFETCH(int, column);
    QFETCH(int, proxyColumn);
    ExtranetsearchFrame* page = MakePage(edition, 1);
    QVERIFY(page);
    page->SetFilterColumn(column);
    QCOMPARE(page->Model()->SortProxy()->filterKeyColumn(), proxyColumn);

    // The text filters the rows of that column.
    for (const char* ip : {"10.4.0.1", "10.4.0.22"}) {
        kqnet_testing::AddDevice(kqnet_testing::MakeDevice(ip, "pw"));
    }
    Search(page, "10.4.0.1", "10.4.0.254");
    page->SetFilterColumn(1);
    page->SetFilterText("0\\.22$");
    QCOMPARE(page->Form()->m_pDeviceTableView->model()->rowCount(), 1);
    page->SetFilterText(QString());
    QCOMPARE(page->Form()->m_pDeviceTableView->model()->rowCount(), 2);
}

void ExtranetsearchFrameTest::closingThePageDuringASearchDropsLaterDeliveries()
{
    ExtranetsearchFrame* page = MakePage(0, 1);
    QVERIFY(page);
    kqnet_testing::AddDevice(kqnet_testing::MakeDevice("10.5.0.1", "pw"));
    // The 300 ms delay keeps the search running long enough to delete the page during it.
    kqnet_testing::SetDelay("KQNetSearchDevPoint2Point", std::chrono::milliseconds(300));
    Query(page, "10.5.0.1", "10.5.0.9");
    QVERIFY(page->IsSearching());
    delete page;
    // The SDK delivers after the page has gone; nothing may reach it.
    QTRY_COMPARE_WITH_TIMEOUT(kqnet_testing::OpenHandleCount(), 0, 10000);
    // No event marks "nothing arrived": a short grace lets a late delivery show.
    QTest::qWait(50);
    QVERIFY(DeviceInfoMng::Instance()->ExtranetDevices().isEmpty());
}

// Creates the application and runs every private slot; the moc include supplies the meta-object
// for the Q_OBJECT class defined in this file.
QTEST_MAIN(ExtranetsearchFrameTest)
#include "tst_ExtranetsearchFrame.moc"
