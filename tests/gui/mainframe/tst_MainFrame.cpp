// The main window: its parts and page stack per edition, the first search before the first
// show, the start geometry per edition, page buttons and the search button, the double click
// that leads to the login page, dragging, border resizing, the OSD sliders' jump to a click,
// and closing during a search.

#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceInfoMng.h"
#include "pages/login/LoginFrameForm.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/gui/mainframe/MainFrameTestSupport.h"
#include "tests/support/EditionSettings.h"
#include "tests/support/KQOnvifsDoubles.h"
#include "ui/LineEdit.h"
#include "ui/TitleBarFrame.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"
#include "window/ExtranetsearchFrame.h"
#include "window/MainFrame.h"
#include "window/SearchFrame.h"
#include "window/SearchFrameForm.h"
#include "window/StackPages.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

using kq_test::EditionSettings;
using mainframe_test::AddKQNetDevices;
using mainframe_test::Addresses;

namespace {

// Builds the event with both the local point and its global position and sends it synchronously,
// so the window's handlers have run before the next line compares anything.
void SendMouse(QWidget* target, QEvent::Type type, const QPoint& pos, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, target->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// The search button being enabled stands for "no search running": partsAndStackPerEdition expects
// it disabled right after construction and enabled once the first search ends.
bool Idle(MainFrame& window)
{
    return window.ToolBar()->Button(PageButton::Search)->isEnabled();
}

// The filter text a page's table was last given.
QString FilterTextOf(QWidget* page)
{
    // Only batch pages and the range page have a model with a filter; any other page gives an
    // empty string, so for such pages the comparison with the typed address is false and the
    // registry row must say it takes no filter edits.
    if (auto* batch = qobject_cast<BatchPage*>(page)) {
        return batch->Model()->FilterText();
    }
    if (auto* range = qobject_cast<ExtranetsearchFrame*>(page)) {
        return range->Model()->FilterText();
    }
    return QString();
}

// The primary screen's available area, without the parts the desktop reserves; a maximised window
// is expected to cover exactly this rectangle.
QRect Available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

}  // namespace

// QtTest calls init before and cleanup after every slot, so each test starts with fresh SDK
// doubles and no LAN devices; m_settings keeps the chosen edition's settings alive until cleanup.
class MainFrameTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void partsAndStackPerEdition_data();
    void partsAndStackPerEdition();
    void startGeometryPerEdition_data();
    void startGeometryPerEdition();
    void maximisingLeavesMinimumOfScreen();
    void searchButtonSearchesOtherPagesDoNot();
    void pageButtonsFollowTheRegistry_data();
    void pageButtonsFollowTheRegistry();
    void doubleClickedResultLeadsToLoginPage();
    void titleDoubleClickTogglesMaximised();
    void titleAreaDragsTheWindow();
    void borderResize();
    void osdSliderJumpsToClick();
    void closingDuringSearchIsClean();

private:
    std::unique_ptr<EditionSettings> m_settings;
    void UseEdition(int edition);
};

// The multicast search gets a 20 ms window and no local addresses, so the searches these tests
// start end quickly instead of waiting on a real network.
void MainFrameTest::init()
{
    kqnet_testing::Reset();
    onvif_double::Reset();
    kq_discovery::MultiSearchOptions quick;
    quick.window = std::chrono::milliseconds(20);
    quick.localAddresses = [] { return std::vector<uint32_t>{}; };
    SearchFrame::SetMulticastOptions(quick);
}

// LAN devices live in a shared manager, so they are cleared here or one test's devices would show
// up in the next test's tables.
void MainFrameTest::cleanup()
{
    kqnet_testing::Reset();
    onvif_double::Reset();
    DeviceInfoMng::Instance()->ClearLanDevices();
    m_settings.reset();
}

// The old settings are destroyed before the new ones are made, so at most one EditionSettings
// exists at a time. QVERIFY only leaves this helper, so the calling test goes on even when the
// settings are invalid.
void MainFrameTest::UseEdition(int edition)
{
    m_settings.reset();
    m_settings = std::make_unique<EditionSettings>(edition);
    QVERIFY(m_settings->IsValid());
}

void MainFrameTest::partsAndStackPerEdition_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("titleHeight");
    QTest::addColumn<bool>("sdkSearch");
    // Only edition 20 searches through the network SDK; edition 2 has the 150-pixel title bar, the
    // others 50.
    QTest::newRow("0: multicast") << 0 << 50 << false;
    QTest::newRow("2: tall title") << 2 << 150 << false;
    QTest::newRow("20: network SDK") << 20 << 50 << true;
}

void MainFrameTest::partsAndStackPerEdition()
{
    QFETCH(int, edition);
    QFETCH(int, titleHeight);
    QFETCH(bool, sdkSearch);
    UseEdition(edition);

    MainFrame window;
    // The first search started in the constructor, before any show.
    QVERIFY(!window.isVisible());
    QVERIFY(!Idle(window));
    // The SDK's search call was made exactly once for the network SDK edition and never for the
    // multicast ones.
    QCOMPARE(kqnet_testing::CallsTo("KQNetSearchDev").size(), std::size_t(sdkSearch ? 1 : 0));

    QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
    // Edition 20 is left out of the fixed minimum size check.
    if (edition != 20) {
        QCOMPARE(window.minimumSize(), QSize(1048, 636));
    }
    QCOMPARE(window.TitleBar()->height(), titleHeight);
    QVERIFY(window.TitleBar()->IsMainForm());

    // The expected object names in stack order; the count of 15 below has to match this list.
    const QStringList pages = {"SearchFrame",         "UpgradeFrame",      "LoginFrame",
                               "DeviceInfoFrame",     "ImportExportFrame", "ExportExcel",
                               "ExtranetsearchFrame", "ChangePassword",    "StreamConfigFrame",
                               "OSDConfig",           "RecoveryDevice",    "InitialDevice",
                               "RebootDevice",        "ChangeDevice",      "DeveloperPage"};
    QCOMPARE(window.PageStack()->count(), 15);
    for (int i = 0; i < pages.size(); ++i) {
        QCOMPARE(window.Page(i)->objectName(), pages.at(i));
        // Every batch page shares the main window's tool bar instead of owning its own.
        if (auto* batch = dynamic_cast<BatchPage*>(window.Page(i))) {
            QCOMPARE(batch->ToolBar(), window.ToolBar());
        }
    }
    QCOMPARE(window.PageStack()->currentIndex(), 0);
    // The tables are compared only after the search has ended, because they reload when it does.
    QTRY_VERIFY(Idle(window));
    // Every batch and export page reloaded its table once the search ended.
    QCOMPARE(static_cast<BatchPage*>(window.Page(MainFrame::UpgradeIndex))->Model()->Devices(),
             DeviceInfoMng::Instance()->LanDevices());
    QCOMPARE(static_cast<BatchPage*>(window.Page(MainFrame::DeviceInfoIndex))->Model()->Devices(),
             DeviceInfoMng::Instance()->LanDevices());
    QCOMPARE(static_cast<BatchPage*>(window.Page(MainFrame::ImportExportIndex))->Model()->Devices(),
             DeviceInfoMng::Instance()->LanDevices());
    // The range page keeps its own devices: a LAN search lists nothing there.
    auto* range = qobject_cast<ExtranetsearchFrame*>(window.Page(MainFrame::ExtranetSearchIndex));
    QVERIFY(range);
    QCOMPARE(range->Model()->rowCount(), 0);
}

void MainFrameTest::startGeometryPerEdition_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<bool>("maximised");
    // Editions 0 and 42 start maximised; 20 and 40 start restored and centred.
    QTest::newRow("0") << 0 << true;
    QTest::newRow("20") << 20 << false;
    QTest::newRow("40") << 40 << false;
    QTest::newRow("42") << 42 << true;
}

void MainFrameTest::startGeometryPerEdition()
{
    QFETCH(int, edition);
    QFETCH(bool, maximised);
    UseEdition(edition);
    MainFrame window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.IsMaximized(), maximised);
    if (maximised) {
        QCOMPARE(window.geometry(), Available());
    } else {
        const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
        // A restored window sits in the middle of the virtual desktop: on 1920x1080 a 1048x636
        // window is at ((1920-1048)/2, (1080-636)/2) = (436, 222).
        QCOMPARE(window.pos(), QPoint((desktop.width() - window.width()) / 2,
                                      (desktop.height() - window.height()) / 2));
        // The start size is checked only when the screen has room for it.
        if (Available().width() > 1048 && Available().height() > 636) {
            QCOMPARE(window.size(), QSize(1048, 636));
        }
    }
}

void MainFrameTest::maximisingLeavesMinimumOfScreen()
{
    UseEdition(0);
    MainFrame window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QSize available = Available().size();
    // The minimum is 0.6 of the available area, truncated: on a 1920x1040 area it is 1152x624.
    const QSize minimum(static_cast<int>(available.width() * 0.6),
                        static_cast<int>(available.height() * 0.6));
    QCOMPARE(window.minimumSize(), minimum);
    QCOMPARE(window.maximumSize(), available);
    // OnRestoreResponse toggles: the first call restores the window, the second maximises it back
    // to the available area.
    window.OnRestoreResponse();
    QVERIFY(!window.IsMaximized());
    QCOMPARE(window.minimumSize(), minimum);
    window.OnRestoreResponse();
    QCOMPARE(window.geometry(), Available());
}

void MainFrameTest::searchButtonSearchesOtherPagesDoNot()
{
    UseEdition(20);
    // Devices are added in descending order, and the normal table is expected to list them
    // ascending.
    AddKQNetDevices({"10.0.0.2", "10.0.0.1"});
    MainFrame window;
    window.show();
    QTRY_VERIFY(Idle(window));
    QCOMPARE(kqnet_testing::CallsTo("KQNetSearchDev").size(), std::size_t{1});

    window.ToolBar()->Button(PageButton::ExtranetSearch)->click();
    QCOMPARE(window.PageStack()->currentIndex(), static_cast<int>(MainFrame::ExtranetSearchIndex));
    QVERIFY(window.ToolBar()->ProtocolBox()->isHidden());
    // Opening the range page hides the protocol box and starts no search, so the count stays at
    // the start-up search.
    QCOMPARE(kqnet_testing::CallsTo("KQNetSearchDev").size(), std::size_t{1});

    // Returning to the search page through its button starts a second search, and a click while on
    // the page starts a third; waiting for Idle before the second click keeps it from landing
    // during a running search.
    window.ToolBar()->Button(PageButton::Search)->click();
    QCOMPARE(window.PageStack()->currentIndex(), 0);
    QVERIFY(!window.ToolBar()->ProtocolBox()->isHidden());
    QTRY_VERIFY(Idle(window));
    window.ToolBar()->Button(PageButton::Search)->click();
    QTRY_VERIFY(Idle(window));
    QCOMPARE(kqnet_testing::CallsTo("KQNetSearchDev").size(), std::size_t{3});
    QCOMPARE(Addresses(window.SearchPage()->NormalModel()), QStringList({"10.0.0.1", "10.0.0.2"}));
}

void MainFrameTest::pageButtonsFollowTheRegistry_data()
{
    QTest::addColumn<int>("edition");
    QTest::newRow("0") << 0;
    QTest::newRow("20") << 20;
}

// Each page button of the bar shows its registry row's page with that row's filter items, and
// a later filter edit reaches the page unless the row says it takes the filter only when opened.
void MainFrameTest::pageButtonsFollowTheRegistry()
{
    QFETCH(int, edition);
    UseEdition(edition);
    MainFrame window;
    window.show();
    QTRY_VERIFY(Idle(window));
    // The filter box's item count while the search page is current is the full list that the other
    // pages are compared against.
    const int fullFilterItems = window.ToolBar()->FilterBox()->count();

    QCOMPARE(window.Pages().size(), window.PageStack()->count());
    int visited = 0;
    for (const MainFrame::PageEntry& entry : window.Pages()) {
        QCOMPARE(window.Page(entry.stackIndex), entry.widget);
        QPushButton* button = window.ToolBar()->Button(entry.button);
        // The search and login buttons do more than show a page; their own tests cover them.
        if (entry.button == PageButton::Search || entry.button == PageButton::Config ||
            !button->isVisible()) {
            continue;
        }
        button->click();
        QVERIFY(window.ToolBar()->IsPageButtonChecked(entry.button));
        QCOMPARE(window.PageStack()->currentIndex(), entry.stackIndex);
        // A page whose row has shortFilterList must show fewer filter items than the search page.
        QCOMPARE(window.ToolBar()->FilterBox()->count() < fullFilterItems, entry.shortFilterList);
        const QString text = QStringLiteral("10.0.0.%1").arg(visited + 1);
        window.ToolBar()->FilterEdit()->setText(text);
        QCOMPARE(FilterTextOf(entry.widget) == text, entry.takesFilterEdits);
        ++visited;
    }
    QVERIFY(visited > 0);
}

void MainFrameTest::doubleClickedResultLeadsToLoginPage()
{
    UseEdition(20);
    AddKQNetDevices({"10.0.0.7", "10.0.0.5"});
    MainFrame window;
    window.show();
    QTRY_VERIFY(Idle(window));
    SearchFrame* search = window.SearchPage();
    CheckBoxTableView* view = search->Form()->m_pNormalView;
    const QModelIndex first = view->model()->index(0, 1);
    const QModelIndex second = view->model()->index(1, 1);

    // The panel is the tool bar's Device Config page: while a Modify holds the tool bar (the
    // device answers its network change slowly) a double click leaves the window as it is.
    view->setCurrentIndex(first);
    search->onClickTableView(first);
    // The two-second delay keeps the Modify running long enough for the double click to happen
    // while it still holds the tool bar.
    kqnet_testing::SetDelay("KQNetSetNewDevInfoEx", std::chrono::seconds(2));
    search->Form()->m_pBtnModify->click();
    // This waits until the Modify has reached the SDK and has disabled the Config button.
    QTRY_VERIFY(!kqnet_testing::Calls().empty() &&
                !window.ToolBar()->Button(PageButton::Config)->isEnabled());
    // The login address is recorded so that the blocked double click can be shown to leave it
    // unchanged.
    const QString loginAddress = window.LoginPage()->Form()->m_pEdtIP->text();
    view->setCurrentIndex(second);
    emit view->doubleClicked(second);
    QCOMPARE(window.PageStack()->currentIndex(), 0);
    QVERIFY(!window.ToolBar()->Button(PageButton::Config)->isChecked());
    QCOMPARE(window.LoginPage()->Form()->m_pEdtIP->text(), loginAddress);
    // The 20-second limit covers the two-second SDK delay before the tool bar is released.
    QTRY_VERIFY_WITH_TIMEOUT(Idle(window), 20000);

    view->setCurrentIndex(second);
    emit view->doubleClicked(second);
    QCOMPARE(window.PageStack()->currentIndex(), static_cast<int>(MainFrame::LoginIndex));
    // The login bar's fields: the device's address and, on the network SDK's road, its media
    // port; the search page's credentials.
    Ui_LoginFrame* login = window.LoginPage()->Form();
    QCOMPARE(login->m_pEdtIP->text(), QString("10.0.0.7"));
    QCOMPARE(login->m_pEdtPort->text(), QString("9000"));
    QCOMPARE(login->m_pEdtUsr->text(), search->Form()->m_pEditUserName->text());
    QCOMPARE(login->m_pEdtPwd->text(), search->Form()->m_pEditPassword->text());
    QVERIFY(window.ToolBar()->Button(PageButton::Config)->isChecked());

    // On the ONVIF table a double click does nothing.
    window.ToolBar()->Button(PageButton::Search)->click();
    // Switching the protocol box moves the search page to the ONVIF table and starts a search, so
    // the test waits for Idle before double-clicking.
    window.ToolBar()->ProtocolBox()->setCurrentIndex(1);
    QTRY_VERIFY(Idle(window));
    // An invalid index is enough here, since the ONVIF view's double click is expected to do
    // nothing at all.
    emit search->Form()->m_pOnvifView->doubleClicked(QModelIndex());
    QCOMPARE(window.PageStack()->currentIndex(), 0);
}

void MainFrameTest::titleDoubleClickTogglesMaximised()
{
    UseEdition(0);
    MainFrame window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.IsMaximized());
    // At y = 20 the point lies inside edition 0's 50-pixel title bar.
    const QPoint inTitle(window.width() / 2, 20);
    SendMouse(&window, QEvent::MouseButtonDblClick, inTitle, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(!window.IsMaximized());
    // Below the title bar: nothing.
    SendMouse(&window, QEvent::MouseButtonDblClick,
              QPoint(window.width() / 2, window.TitleBar()->height() + 40), Qt::LeftButton,
              Qt::LeftButton);
    QVERIFY(!window.IsMaximized());
    SendMouse(&window, QEvent::MouseButtonDblClick, inTitle, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(window.IsMaximized());
}

void MainFrameTest::titleAreaDragsTheWindow()
{
    UseEdition(20);  // starts restored
    MainFrame window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint start = window.pos();

    // The press is at (200, 20), inside the title area. A move to the press's own global position
    // arms the drag, and the second move carries it 30 pixels right and 20 pixels down.
    const QPoint press(200, 20);
    SendMouse(&window, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    const QPoint globalPress = window.mapToGlobal(press);
    QMouseEvent arm(QEvent::MouseMove, press, globalPress, Qt::NoButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(&window, &arm);
    QMouseEvent move(QEvent::MouseMove, press, globalPress + QPoint(30, 20), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &move);
    SendMouse(&window, QEvent::MouseButtonRelease, press, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(window.pos(), start + QPoint(30, 20));

    // A press below the title area moves nothing.
    const QPoint below(200, window.height() / 2);
    SendMouse(&window, QEvent::MouseButtonPress, below, Qt::LeftButton, Qt::LeftButton);
    const QPoint globalBelow = window.mapToGlobal(below);
    // The same arm-then-move sequence as above, but starting below the title, so the position
    // stays where the first drag left it.
    for (const QPoint& delta : {QPoint(0, 0), QPoint(40, 40)}) {
        QMouseEvent drag(QEvent::MouseMove, below, globalBelow + delta, Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &drag);
    }
    SendMouse(&window, QEvent::MouseButtonRelease, below, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(window.pos(), start + QPoint(30, 20));
}

void MainFrameTest::borderResize()
{
    UseEdition(20);
    MainFrame window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Room to grow on any screen: restoring left 0.6 of the screen as the minimum.
    window.resize(window.minimumSize() + QSize(20, 20));
    const QSize before = window.size();

    auto drag = [&window](const QPoint& at, const QPoint& delta) {
        SendMouse(&window, QEvent::MouseMove, at, Qt::NoButton,
                  Qt::NoButton);  // hover picks the direction
        SendMouse(&window, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        const QPoint global = window.mapToGlobal(at);
        QMouseEvent arm(QEvent::MouseMove, at, global, Qt::NoButton, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(&window, &arm);
        QMouseEvent move(QEvent::MouseMove, at, global + delta, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&window, &move);
        SendMouse(&window, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    };

    // Hovering two pixels inside the bottom-right corner picks a resize direction and sets the
    // diagonal cursor; hovering inside the window clears it.
    SendMouse(&window, QEvent::MouseMove, QPoint(window.width() - 2, window.height() - 2),
              Qt::NoButton, Qt::NoButton);
    QCOMPARE(window.ResizeDirection(), 4);
    QVERIFY(window.HasBorderCursor());
    QCOMPARE(window.cursor().shape(), Qt::SizeFDiagCursor);
    SendMouse(&window, QEvent::MouseMove, QPoint(100, 100), Qt::NoButton, Qt::NoButton);
    QVERIFY(!window.HasBorderCursor());

    drag(QPoint(window.width() - 2, window.height() - 2), QPoint(50, 40));
    // A corner drag by (50, 40) grows the window by exactly that much.
    QCOMPARE(window.size(), before + QSize(50, 40));

    // The top border stops where the height would reach the minimum.
    const QSize grown = window.size();
    // The top border is pulled down by the window's whole height.
    drag(QPoint(window.width() / 2, 1), QPoint(0, grown.height()));
    QCOMPARE(window.size(), grown);
}

void MainFrameTest::osdSliderJumpsToClick()
{
    UseEdition(0);
    MainFrame window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.PageStack()->setCurrentIndex(MainFrame::OsdConfigIndex);
    QSlider* slider = window.OsdPage()->GetSliderX();
    QTRY_VERIFY(slider->isVisible());
    // A click in the middle of the groove: the value jumps there, and the press then lands on
    // the handle, so no page step follows.
    const QPoint click(slider->width() / 2, slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, click);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, click);
    // A press in the middle of the groove sets the value to the middle of the range: with a range
    // of 0..100 that is 50.
    QCOMPARE(slider->value(), (slider->minimum() + slider->maximum()) / 2);
    // The page's edit follows its slider.
    auto* edit = window.OsdPage()->findChild<QLineEdit*>("m_pEditXvalue");
    QVERIFY(edit);
    QCOMPARE(edit->text(), QString::number(slider->value()));
    // Any other button leaves it to the slider.
    QSlider* other = window.OsdPage()->GetSliderY();
    QTest::mousePress(other, Qt::RightButton, Qt::NoModifier,
                      QPoint(other->width() / 2, other->height() / 2));
    // This assumes the Y slider starts at 0; a right-button press must not move it.
    QCOMPARE(other->value(), 0);
}

void MainFrameTest::closingDuringSearchIsClean()
{
    UseEdition(20);
    AddKQNetDevices({"10.0.0.1", "10.0.0.2", "10.0.0.3"});
    // An 80 ms delay on the SDK search keeps it running while the window is shown, closed and
    // destroyed at the end of this block.
    kqnet_testing::SetDelay("KQNetSearchDev", std::chrono::milliseconds(80));
    {
        MainFrame window;
        window.show();
        window.close();
    }
    // Every SDK handle the search opened has to be closed after the window is gone.
    QTRY_COMPARE(kqnet_testing::OpenHandleCount(), 0);
    // Posted events are delivered first, so any search result still queued would reach the device
    // manager before the check that it stayed empty.
    QCoreApplication::sendPostedEvents();
    QVERIFY(DeviceInfoMng::Instance()->LanDevices().isEmpty());
}

// QTEST_MAIN creates the application object and runs each private slot, with its data rows,
// between init and cleanup.
QTEST_MAIN(MainFrameTest)
#include "tst_MainFrame.moc"
