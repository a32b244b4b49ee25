// The tool bar: page buttons per edition, the filter lists and their columns, the protocol
// chooser, enabling, and the signals of its buttons.

#include "base/settings/KQAppSetting.h"
#include "tests/gui/ui/UiTestHelpers.h"
#include "tests/support/EditionSettings.h"
#include "tests/support/LanguageFixture.h"
#include "ui/ToolBarFrame.h"

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using kq_test::EditionSettings;
using kq_test::NumberedText;

namespace {

// Collects each entry's text in index order, so a whole combo box list can be checked with one
// QCOMPARE; an empty box gives an empty list.
QStringList Items(QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i) {
        items << box->itemText(i);
    }
    return items;
}

// Selects every filter entry in turn and records the model column the bar reports for it. This
// leaves the last entry selected, so callers must not rely on the selection afterwards.
QList<int> ColumnsOfAllItems(ToolBarFrame& bar)
{
    QList<int> columns;
    for (int i = 0; i < bar.FilterBox()->count(); ++i) {
        bar.FilterBox()->setCurrentIndex(i);
        columns << bar.FilterKeyColumn();
    }
    return columns;
}

}  // namespace

// Qt Test runs each private slot as one test function and calls init before and cleanup after each
// of them. Where a slot has a twin ending in _data, that twin runs first and each of its rows
// feeds one run of the slot.
class ToolBarTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pageButtonsByEdition_data();
    void pageButtonsByEdition();
    void startState();
    void filterListsAndColumns_data();
    void filterListsAndColumns();
    void protocolChangeReachesMainWindowFirst();
    void languageChangeKeepsFilterIndexSilently();
    void onvifSelectedOnlyWhenChooserShown_data();
    void onvifSelectedOnlyWhenChooserShown();
    void operationButtonsFollowProtocol_data();
    void operationButtonsFollowProtocol();
    void buttonsEmitTheirSignals_data();
    void buttonsEmitTheirSignals();
    void checkConfigButtonIsSilent();
    void setButtonsEnabledLeavesLabels();
    void busyHoldersFreeTheBarOnlyWhenTheLastLetsGo();
    void protocolBoxWidthFollowsLanguage();
    void editionLooks();

private:
    // Edition 0 settings, made new for every test function. A test that needs another edition
    // builds its own EditionSettings beside this one.
    std::unique_ptr<EditionSettings> m_settings;
};

void ToolBarTest::init()
{
    // Tests that build no settings of their own still run with edition 0. The check stops a test
    // at once if the settings report that they are not valid.
    m_settings = std::make_unique<EditionSettings>(0);
    QVERIFY(m_settings->IsValid());
}

void ToolBarTest::cleanup()
{
    // Dropping the settings after each test stops one test's settings from lasting into the next.
    m_settings.reset();
}

// Visible page buttons left to right (by their label text number), the protocol chooser and the
// button size limits of each edition.
void ToolBarTest::pageButtonsByEdition_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<bool>("protocolShown");
    QTest::addColumn<QSize>("minimumSize");
    QTest::addColumn<QSize>("maximumSize");

    // Editions that give this one size as both the minimum and the maximum keep their page buttons
    // at a fixed size. Rows with two different sizes let the buttons stretch between them.
    const QSize fixed(120, 38);
    // Each list gives the expected order from left to right. Edition 0 puts 224 before 169, while
    // editions 23 and 34 put 169 first, so the order depends on the edition and not only on which
    // buttons are shown.
    QTest::newRow("0") << 0 << ui_test::Texts({10, 11, 83, 171, 180, 196, 112, 224, 169}) << false
                       << QSize(85, 38) << QSize(110, 38);
    // Edition 2 stands for any edition without its own case: only the first three buttons are
    // shown, and there is no chooser.
    QTest::newRow("2 (any other)") << 2 << ui_test::Texts({10, 11, 83}) << false << fixed << fixed;
    QTest::newRow("5") << 5 << ui_test::Texts({10, 11, 83, 112}) << false << fixed << fixed;
    QTest::newRow("13") << 13 << ui_test::Texts({10, 11, 83, 95}) << true << fixed << fixed;
    QTest::newRow("20") << 20 << ui_test::Texts({10, 11, 83, 159}) << true << fixed << fixed;
    QTest::newRow("22") << 22 << ui_test::Texts({10, 11, 83, 95, 171}) << false << fixed << fixed;
    QTest::newRow("23") << 23 << ui_test::Texts({10, 11, 83, 171, 180, 196, 112, 169, 224}) << false
                        << QSize(101, 38) << QSize(130, 38);
    QTest::newRow("26") << 26 << ui_test::Texts({10, 11, 83}) << true << fixed << fixed;
    QTest::newRow("34") << 34 << ui_test::Texts({10, 11, 83, 171, 180, 196, 112, 169, 224}) << true
                        << QSize(85, 38) << QSize(110, 38);
    QTest::newRow("37") << 37 << ui_test::Texts({10, 11, 83, 168}) << true << fixed << fixed;
    QTest::newRow("38") << 38 << ui_test::Texts({10, 11, 83, 168, 171, 180, 169}) << true
                        << QSize(95, 38) << QSize(122, 38);
    QTest::newRow("40") << 40 << ui_test::Texts({10, 11, 83, 196, 229}) << false << fixed << fixed;
    QTest::newRow("42") << 42 << ui_test::Texts({10, 11, 83, 159}) << true << fixed << fixed;
    QTest::newRow("43") << 43
                        << ui_test::Texts({10, 11, 83, 169, 168, 112, 180, 171, 199, 224, 159})
                        << false << QSize(85, 38) << QSize(100, 38);
    QTest::newRow("45") << 45 << ui_test::Texts({10, 11, 83, 171, 180, 196, 112, 169}) << false
                        << QSize(108, 38) << QSize(160, 38);
    QTest::newRow("46") << 46 << ui_test::Texts({10, 11, 83, 199, 171, 180, 196, 112, 224, 169})
                        << false << QSize(85, 38) << QSize(110, 38);
}

void ToolBarTest::pageButtonsByEdition()
{
    QFETCH(int, edition);
    QFETCH(QStringList, buttons);
    QFETCH(bool, protocolShown);
    QFETCH(QSize, minimumSize);
    QFETCH(QSize, maximumSize);

    EditionSettings settings(edition);
    QVERIFY(settings.IsValid());
    // The bar is shown at a fixed 1900-pixel width. The layout then places the widgets, so the
    // geometry checks below can work, and isVisible reports real values.
    ToolBarFrame bar(nullptr);
    bar.resize(1900, 60);
    bar.show();

    QCOMPARE(ui_test::VisibleButtonTexts<QPushButton>(&bar), buttons);
    QCOMPARE(bar.ProtocolBox()->isVisible(), protocolShown);
    QCOMPARE(bar.ProtocolLabel()->isVisible(), protocolShown);
    // In every edition row, the developer page button stays hidden and unchecked.
    QVERIFY(!bar.Button(PageButton::DeveloperPage)->isVisible());
    QVERIFY(!bar.IsPageButtonChecked(PageButton::DeveloperPage));

    // Every push button in the bar is a page button. Each one carries the shared object name, is
    // checkable and has its own text as its tooltip. The one exception is the device-info button,
    // whose tooltip is text 83.
    for (QPushButton* b : bar.findChildren<QPushButton*>()) {
        QCOMPARE(b->objectName(), QStringLiteral("PageTabButton"));
        QVERIFY(b->isCheckable());
        QCOMPARE(b->toolTip(),
                 b == bar.Button(PageButton::DeviceInfo) ? NumberedText(83) : b->text());
        // The size limits are checked only on visible buttons, so hidden buttons may keep other
        // limits.
        if (b->isVisible()) {
            QCOMPARE(b->minimumSize(), minimumSize);
            QCOMPARE(b->maximumSize(), maximumSize);
        }
    }
    // Neighbouring page buttons keep 10 pixels more than the row's own spacing apart.
    QCOMPARE(bar.Button(PageButton::Upgrade)->x() -
                 bar.Button(PageButton::Search)->geometry().right() - 1,
             10 + bar.layout()->spacing());
    // The filter sits at the right end.
    QCOMPARE(bar.FilterBox()->geometry().right(), bar.width() - 1);
    // The filter edit is 100 by 25 in every edition row.
    QCOMPARE(bar.FilterEdit()->size(), QSize(100, 25));
}

void ToolBarTest::startState()
{
    // Runs under the edition 0 settings from init. The bar starts with the Search page checked and
    // both boxes at their first entry.
    ToolBarFrame bar(nullptr);
    QVERIFY(bar.Button(PageButton::Search)->isChecked());
    QCOMPARE(Items(bar.FilterBox()), ui_test::Texts({32, 33, 34, 260, 259}));
    QCOMPARE(bar.FilterBox()->currentIndex(), 0);
    QCOMPARE(Items(bar.ProtocolBox()), ui_test::Texts({137, 138}));
    QCOMPARE(bar.ProtocolBox()->currentIndex(), 0);
    QCOMPARE(bar.FilterLabel()->text(), NumberedText(14));
    QCOMPARE(bar.ProtocolLabel()->text(), NumberedText(136));
}

// The filter items each page gets and the model column of each item.
void ToolBarTest::filterListsAndColumns_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("page");  // search, upgrade or stream
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QList<int>>("columns");

    // The search and upgrade pages of edition 0 have the same five items but map the last ones to
    // different columns (4, 5, 7 against 3, 4, 5). So the column depends on the page as well as on
    // the item.
    QTest::newRow("0, search") << 0 << "search" << 0 << ui_test::Texts({32, 33, 34, 260, 259})
                               << QList<int>{1, 2, 4, 5, 7};
    QTest::newRow("0, upgrade") << 0 << "upgrade" << 0 << ui_test::Texts({32, 33, 34, 260, 259})
                                << QList<int>{1, 2, 3, 4, 5};
    QTest::newRow("40, search") << 40 << "search" << 0 << ui_test::Texts({32, 33, 260, 259})
                                << QList<int>{1, 2, 4, 5};
    QTest::newRow("43, search") << 43 << "search" << 0 << ui_test::Texts({32, 34, 260, 259})
                                << QList<int>{1, 3, 4, 5};
    // Edition 43 maps two different items to column 3, so columns need not be distinct.
    QTest::newRow("43, upgrade") << 43 << "upgrade" << 0 << ui_test::Texts({32, 34, 260, 259})
                                 << QList<int>{1, 3, 3, 4};
    QTest::newRow("0, stream") << 0 << "stream" << 0 << ui_test::Texts({32, 34, 260})
                               << QList<int>{1, 2, 3};
    QTest::newRow("43, stream") << 43 << "stream" << 0 << ui_test::Texts({32, 34, 260})
                                << QList<int>{1, 3, 3};
    // Protocol index 1 on edition 13 cuts the search list down to a single item.
    QTest::newRow("13, search, ONVIF")
        << 13 << "search" << 1 << ui_test::Texts({32}) << QList<int>{1};
    QTest::newRow("13, stream, ONVIF")
        << 13 << "stream" << 1 << ui_test::Texts({32, 260}) << QList<int>{1, 2};
}

void ToolBarTest::filterListsAndColumns()
{
    QFETCH(int, edition);
    QFETCH(QString, page);
    QFETCH(int, protocol);
    QFETCH(QStringList, items);
    QFETCH(QList<int>, columns);

    EditionSettings settings(edition);
    QVERIFY(settings.IsValid());
    ToolBarFrame bar(nullptr);
    // The protocol is set before the page, so the page's list is built for that protocol.
    bar.ProtocolBox()->setCurrentIndex(protocol);
    // Clicking Upgrade goes through the normal button path. For the stream page, setChecked
    // changes the check without emitting clicked. In both branches FillFilterItems is then called
    // directly: true gives the stream list and false the other list. The search page keeps the
    // list built at construction.
    if (page == QLatin1String("upgrade")) {
        bar.Button(PageButton::Upgrade)->click();
        bar.FillFilterItems(false);
    } else if (page == QLatin1String("stream")) {
        bar.Button(PageButton::StreamConfig)->setChecked(true);
        bar.FillFilterItems(true);
    }
    QCOMPARE(Items(bar.FilterBox()), items);
    // After every fill, the first item is selected.
    QCOMPARE(bar.FilterBox()->currentIndex(), 0);
    QCOMPARE(ColumnsOfAllItems(bar), columns);
}

// The protocol box tells the main window first; the filter items follow afterwards.
void ToolBarTest::protocolChangeReachesMainWindowFirst()
{
    EditionSettings settings(13);
    QVERIFY(settings.IsValid());
    ToolBarFrame bar(nullptr);
    // -1 means the handler never ran.
    int itemsSeenByMainWindow = -1;
    // Connections within one thread are direct by default, so this lambda runs during the emit. It
    // therefore sees the filter box exactly as it is at that moment. It captures bar by reference,
    // and bar lives until the end of the test.
    connect(&bar, &ToolBarFrame::ProtocolIndexChangedRequest, this,
            [&]() { itemsSeenByMainWindow = bar.FilterBox()->count(); });
    QSignalSpy filterSpy(&bar, &ToolBarFrame::FilterIndexChangedRequest);

    bar.ProtocolBox()->setCurrentIndex(1);
    // Five entries at emit time prove the main window is told before the list is rebuilt. The
    // rebuild then leaves a single entry and reports a filter change. The test only requires at
    // least one report, not an exact count.
    QCOMPARE(itemsSeenByMainWindow, 5);
    QCOMPARE(Items(bar.FilterBox()), ui_test::Texts({32}));
    QVERIFY(filterSpy.count() > 0);
}

// A language change turns the stream page's short list into the search list, keeps the index
// and tells no one.
void ToolBarTest::languageChangeKeepsFilterIndexSilently()
{
    // The language file written here gives every text as "Z" followed by its number, as the
    // expected values below show.
    QVERIFY(m_settings->WriteLanguage("CHS.xml", kq_test::PrefixedLanguageXml("Z")));
    ToolBarFrame bar(nullptr);
    // The index chosen here must survive the change, even though the list is rebuilt with
    // different entries.
    bar.FillFilterItems(true);
    bar.FilterBox()->setCurrentIndex(2);
    bar.ProtocolBox()->setCurrentIndex(0);
    QSignalSpy filterSpy(&bar, &ToolBarFrame::FilterIndexChangedRequest);
    QSignalSpy protocolSpy(&bar, &ToolBarFrame::ProtocolIndexChangedRequest);

    // The new texts may arrive only after the event loop runs. QTRY_COMPARE keeps processing
    // events until the button text matches, and the later checks rely on that having happened.
    KQAppSetting::Instance()->ChangeLanguage(1);
    QTRY_COMPARE(bar.Button(PageButton::Search)->text(), QStringLiteral("Z10"));
    QCOMPARE(Items(bar.FilterBox()), QStringList({"Z32", "Z33", "Z34", "Z260", "Z259"}));
    QCOMPARE(bar.FilterBox()->currentIndex(), 2);
    QCOMPARE(Items(bar.ProtocolBox()), QStringList({"Z137", "Z138"}));
    QCOMPARE(bar.ProtocolBox()->currentIndex(), 0);
    QCOMPARE(bar.Button(PageButton::DeviceInfo)->toolTip(), QStringLiteral("Z83"));
    QCOMPARE(filterSpy.count(), 0);
    QCOMPARE(protocolSpy.count(), 0);
}

void ToolBarTest::onvifSelectedOnlyWhenChooserShown_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<bool>("onvif");

    QTest::newRow("0: chooser hidden") << 0 << false;
    QTest::newRow("43: chooser hidden") << 43 << false;
    QTest::newRow("13: chooser shown") << 13 << true;
    QTest::newRow("20: chooser shown") << 20 << true;
}

void ToolBarTest::onvifSelectedOnlyWhenChooserShown()
{
    QFETCH(int, edition);
    QFETCH(bool, onvif);

    EditionSettings settings(edition);
    QVERIFY(settings.IsValid());
    ToolBarFrame bar(nullptr);  // not shown on screen: what counts is its place in the bar
    // Index 0 never counts as ONVIF.
    QVERIFY(!bar.IsOnvifSelected());
    // In editions 0 and 43, the same index 1 gives false, because the chooser is not part of their
    // bar.
    bar.ProtocolBox()->setCurrentIndex(1);
    QCOMPARE(bar.IsOnvifSelected(), onvif);
    if (onvif) {
        // Hiding only the box turns the answer false while the index stays at 1. So
        // IsOnvifSelected depends on the box not being hidden as well as on its index.
        bar.ProtocolBox()->hide();
        QVERIFY(!bar.IsOnvifSelected());
    }
}

// Choosing ONVIF (false) leaves only search (and address-range search where shown); the normal
// protocol (true) brings the edition's set back.
void ToolBarTest::operationButtonsFollowProtocol_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QStringList>("onvif");
    QTest::addColumn<QStringList>("normal");

    QTest::newRow("13") << 13 << ui_test::Texts({10}) << ui_test::Texts({10, 11, 83, 95});
    // Edition 20 keeps button 159 in ONVIF mode too.
    QTest::newRow("20") << 20 << ui_test::Texts({10, 159}) << ui_test::Texts({10, 11, 83, 159});
    QTest::newRow("34") << 34 << ui_test::Texts({10})
                        << ui_test::Texts({10, 11, 83, 171, 180, 196, 112, 169, 224});
    QTest::newRow("37") << 37 << ui_test::Texts({10}) << ui_test::Texts({10, 11, 83, 168});
    QTest::newRow("38") << 38 << ui_test::Texts({10})
                        << ui_test::Texts({10, 11, 83, 168, 171, 180, 169});
}

void ToolBarTest::operationButtonsFollowProtocol()
{
    QFETCH(int, edition);
    QFETCH(QStringList, onvif);
    QFETCH(QStringList, normal);

    EditionSettings settings(edition);
    QVERIFY(settings.IsValid());
    ToolBarFrame bar(nullptr);
    bar.resize(1900, 60);
    bar.show();

    // Calling false and then true must bring back exactly the edition's full set, so switching is
    // reversible and leaves nothing hidden.
    bar.ShowOperationButtons(false);
    QCOMPARE(ui_test::VisibleButtonTexts<QPushButton>(&bar), onvif);
    bar.ShowOperationButtons(true);
    QCOMPARE(ui_test::VisibleButtonTexts<QPushButton>(&bar), normal);
}

void ToolBarTest::buttonsEmitTheirSignals_data()
{
    // The page is stored as a plain int and cast back in the test, so the column needs no metatype
    // for PageButton.
    QTest::addColumn<int>("button");
    QTest::addColumn<QByteArray>("signal");

    // SIGNAL yields the signature string that QSignalSpy's string constructor expects.
    QTest::newRow("search") << int(PageButton::Search) << QByteArray(SIGNAL(SearchRequest()));
    QTest::newRow("upgrade") << int(PageButton::Upgrade) << QByteArray(SIGNAL(UpgradeRequest()));
    QTest::newRow("config") << int(PageButton::Config) << QByteArray(SIGNAL(ConfigRequest()));
    QTest::newRow("device info") << int(PageButton::DeviceInfo)
                                 << QByteArray(SIGNAL(DeviceInfoRequest()));
    QTest::newRow("import/export")
        << int(PageButton::ImportExport) << QByteArray(SIGNAL(ImportExportRequest()));
    QTest::newRow("password") << int(PageButton::ChangePassword)
                              << QByteArray(SIGNAL(ChangePasswordRequest()));
    QTest::newRow("spreadsheet") << int(PageButton::ExportExcel)
                                 << QByteArray(SIGNAL(ExportExcelRequest()));
    QTest::newRow("range search") << int(PageButton::ExtranetSearch)
                                  << QByteArray(SIGNAL(ExtranetSearchRequest()));
    QTest::newRow("stream") << int(PageButton::StreamConfig)
                            << QByteArray(SIGNAL(StreamConfigRequest()));
    QTest::newRow("OSD") << int(PageButton::OSDConfig) << QByteArray(SIGNAL(OSDConfigRequest()));
    QTest::newRow("recovery") << int(PageButton::RecoveryDevice)
                              << QByteArray(SIGNAL(RecoveryDeviceRequest()));
    QTest::newRow("initialise") << int(PageButton::InitialDevice)
                                << QByteArray(SIGNAL(InitialDeviceRequest()));
    QTest::newRow("reboot") << int(PageButton::RebootDevice)
                            << QByteArray(SIGNAL(RebootDeviceRequest()));
    QTest::newRow("change device")
        << int(PageButton::ChangeDevice) << QByteArray(SIGNAL(ChangeDeviceRequest()));
    QTest::newRow("developer") << int(PageButton::DeveloperPage)
                               << QByteArray(SIGNAL(DeveloperPageRequest()));
}

void ToolBarTest::buttonsEmitTheirSignals()
{
    QFETCH(int, button);
    QFETCH(QByteArray, signal);

    ToolBarFrame bar(nullptr);
    // isValid fails if a row names a signal that ToolBarFrame does not have, which catches
    // mistyped rows.
    QSignalSpy spy(&bar, signal.constData());
    QVERIFY(spy.isValid());
    // One click must give exactly one request, so no second path may emit it again.
    bar.Button(static_cast<PageButton>(button))->click();
    QCOMPARE(spy.count(), 1);
    // The group keeps exactly one page button checked.
    int checked = 0;
    for (QPushButton* b : bar.findChildren<QPushButton*>()) {
        checked += b->isChecked() ? 1 : 0;
    }
    QCOMPARE(checked, 1);
    QVERIFY(bar.Button(static_cast<PageButton>(button))->isChecked());
}

void ToolBarTest::checkConfigButtonIsSilent()
{
    ToolBarFrame bar(nullptr);
    QSignalSpy config(&bar, &ToolBarFrame::ConfigRequest);
    // Unlike a click, CheckConfigButton moves the check to Config and emits no ConfigRequest. The
    // page switch shows in the button state only.
    bar.CheckConfigButton();
    QVERIFY(bar.Button(PageButton::Config)->isChecked());
    QVERIFY(!bar.Button(PageButton::Search)->isChecked());
    QVERIFY(bar.IsPageButtonChecked(PageButton::Config));
    QCOMPARE(config.count(), 0);
}

void ToolBarTest::setButtonsEnabledLeavesLabels()
{
    ToolBarFrame bar(nullptr);
    // Disabling reaches every push button, the edit and both boxes. Both labels stay enabled and
    // keep their text.
    bar.SetButtonsEnabled(false);
    for (QPushButton* b : bar.findChildren<QPushButton*>()) {
        QVERIFY(!b->isEnabled());
    }
    QVERIFY(!bar.FilterEdit()->isEnabled());
    QVERIFY(!bar.FilterBox()->isEnabled());
    QVERIFY(!bar.ProtocolBox()->isEnabled());
    QVERIFY(bar.FilterLabel()->isEnabled());
    QVERIFY(bar.ProtocolLabel()->isEnabled());
    QCOMPARE(bar.FilterLabel()->text(), NumberedText(14));

    // Enabling again must restore every control that was disabled above.
    bar.SetButtonsEnabled(true);
    for (QPushButton* b : bar.findChildren<QPushButton*>()) {
        QVERIFY(b->isEnabled());
    }
    QVERIFY(bar.FilterEdit()->isEnabled() && bar.FilterBox()->isEnabled() &&
            bar.ProtocolBox()->isEnabled());
}

// Two pages' work holds the bar at once: the end of one must not free it under the other, and
// a page that lets go twice or without holding changes nothing while the other still holds. The
// busy and idle broadcasts follow the same holders: busy when the first comes, idle when the
// last goes, nothing in between.
void ToolBarTest::busyHoldersFreeTheBarOnlyWhenTheLastLetsGo()
{
    ToolBarFrame bar(nullptr);
    // The counter gets broadcasts while it is registered with the application settings. It is
    // removed at the end, before it goes out of scope.
    ui_test::BroadcastCounter counter;
    KQAppSetting::Instance()->AddListener(&counter);
    // Only the addresses of these two objects serve as holder keys. Distinct objects have distinct
    // addresses, so their equal values do not matter.
    const int upgradePage = 0;
    const int rebootPage = 0;
    enum Broadcast { None, Busy, Idle };
    // Each step names the holder, whether it takes (true) or releases (false) the bar, the
    // expected enabled state afterwards, and the single broadcast expected. Step five takes again
    // with a holder that already holds, and that holder's one release in step six still frees the
    // bar. So a repeated take does not need a matching release.
    const struct
    {
        const void* holder;
        bool busy;
        bool enabledAfter;
        Broadcast broadcast;
    } steps[] = {
        {&upgradePage, true, false, Busy}, {&rebootPage, true, false, None},
        {&rebootPage, false, false, None}, {&rebootPage, false, false, None},
        {&upgradePage, true, false, None}, {&upgradePage, false, true, Idle},
        {&rebootPage, false, true, None},
    };
    for (const auto& step : steps) {
        // Clearing before each step ties every count to one SetBusy call.
        counter.Clear();
        bar.SetBusy(step.holder, step.busy);
        // Three controls stand in for the whole disabled set.
        QCOMPARE(bar.Button(PageButton::RebootDevice)->isEnabled(), step.enabledAfter);
        QCOMPARE(bar.FilterEdit()->isEnabled(), step.enabledAfter);
        QCOMPARE(bar.ProtocolBox()->isEnabled(), step.enabledAfter);
        // Delivers any events waiting for the counter, so broadcasts that were posted are counted
        // in this step.
        QCoreApplication::sendPostedEvents(&counter);
        QCOMPARE(counter.Count(KQAppSetting::BusyEvent), step.broadcast == Busy ? 1 : 0);
        QCOMPARE(counter.Count(KQAppSetting::ControlsEnabledEvent), step.broadcast == Idle ? 1 : 0);
    }
    KQAppSetting::Instance()->RemoveListener(&counter);
}

// Editions 20 and 42 size the protocol box by language: 120 for the third, 105 otherwise.
void ToolBarTest::protocolBoxWidthFollowsLanguage()
{
    // Edition 20 with the starting language gives a width of 105.
    EditionSettings settings(20);
    QVERIFY(settings.IsValid());
    ToolBarFrame bar(nullptr);
    QCOMPARE(bar.ProtocolBox()->width(), 105);
    // Language index 2 is the third language. The width changes only once the change has been
    // handled, hence the polling compare.
    KQAppSetting::Instance()->ChangeLanguage(2);
    QTRY_COMPARE(bar.ProtocolBox()->width(), 120);
    // Going back to index 0 restores 105, so the width is worked out again on every language
    // change.
    KQAppSetting::Instance()->ChangeLanguage(0);
    QTRY_COMPARE(bar.ProtocolBox()->width(), 105);
}

// Each block has its own scope, so its settings and bar are destroyed before the next block builds
// new ones.
void ToolBarTest::editionLooks()
{
    {
        // Edition 0 gives the edit no object name and the Search button no style sheet.
        ToolBarFrame bar(nullptr);
        QVERIFY(bar.FilterEdit()->objectName().isEmpty());
        QVERIFY(bar.Button(PageButton::Search)->styleSheet().isEmpty());
    }
    {
        // Edition 10 gives the filter edit and the filter box the object names checked below.
        EditionSettings settings(10);
        QVERIFY(settings.IsValid());
        ToolBarFrame bar(nullptr);
        QCOMPARE(bar.FilterEdit()->objectName(), QStringLiteral("ToolBarEdit"));
        QCOMPARE(bar.FilterBox()->objectName(), QStringLiteral("ToolBarCombox"));
    }
    {
        EditionSettings settings(40);
        QVERIFY(settings.IsValid());
        ToolBarFrame bar(nullptr);
        // Edition 40 sets this bold style on these five buttons only; the device-info button stays
        // unstyled.
        for (PageButton b : {PageButton::Search, PageButton::Upgrade, PageButton::Config,
                             PageButton::RecoveryDevice, PageButton::ChangeDevice}) {
            QCOMPARE(bar.Button(b)->styleSheet(), QStringLiteral("QPushButton{ font: bold;}"));
        }
        // The bar is never shown, so isVisibleTo checks the button against the bar instead of
        // against the screen.
        QVERIFY(bar.Button(PageButton::Upgrade)->isVisibleTo(&bar));
        QVERIFY(bar.Button(PageButton::DeviceInfo)->styleSheet().isEmpty());
    }
}

// QTEST_MAIN creates the application object and runs every test slot. The moc include supplies the
// meta-object code that Q_OBJECT needs for a class declared in a .cpp file.
QTEST_MAIN(ToolBarTest)
#include "tst_ToolBar.moc"
