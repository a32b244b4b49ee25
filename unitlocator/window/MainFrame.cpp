/*
 * Hosts a frameless main window made of a title bar, the tool bar and a stack of pages built from
 * the kPageRows table, where each row ties a tool-bar request to a slot, a stack place and filter
 * rules. A tool-bar request switches the page and hands it the current filter column and text, and
 * filter edits go to the first checked page in row order. The search page is built, linked to the
 * pages that follow it and started before the window appears. Moving and resizing are done by
 * hand: a press is recorded and the first move chooses a drag or a resize. An application-wide
 * event filter resets the border cursor and makes slider clicks jump.
 */
#include "window/MainFrame.h"

#include "base/edition/TitleBarEdition.h"
#include "base/edition/ToolBarEdition.h"
#include "base/settings/KQAppSetting.h"
#include "ui/DeviceListPage.h"
#include "ui/TitleBarFrame.h"
#include "ui/ToolBarFrame.h"
#include "window/SearchFrame.h"
#include "window/StackPages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <iterator>

namespace {

constexpr int kBorder = 5;  // width of the invisible resize band
// The title bar height when the edition has no top logo.
constexpr int kMainTitleHeight = 50;
constexpr int kTallTitleHeight = 150;  // room for the logo row above the buttons

// UpdateBorderCursor chooses the direction while the pointer hovers over the border band, and
// ResizeTo reads it during a drag, so a resize follows the edge last hovered before the press.
enum ResizeDirection {
    ResizeNone = 0,
    ResizeTop = 1,
    ResizeTopRight = 2,
    ResizeRight = 3,
    ResizeBottomRight = 4,
    ResizeBottom = 5,
    ResizeBottomLeft = 6,
    ResizeLeft = 7,
    ResizeTopLeft = 8,
};

// The protocol chooser is the tool bar's: the window follows what the tool bar shows.
bool EditionShowsProtocolChooser(int edition)
{
    return ToolBarEditionFor(edition).protocolShown;
}

// A double click on the title toggles the size where the title bar has the size buttons.
bool EditionFollowsTitleDoubleClick(int edition)
{
    return TitleBarEditionFor(edition).sizeButtons;
}

// Turns each page type into a plain function pointer, so every row can build its page with the
// given parent.
template <class PageT>
QWidget* MakePage(QWidget* parent)
{
    return new PageT(parent);
}

// The page registry. One row per page, in the order the pages are built; the stack index places
// each in the stack. The row order is also the order in which the search page reloads the pages
// that follow it and in which a checked button is looked for on a filter edit.
struct PageRow
{
    PageButton button;
    // The page's place in the stack. Each must be unique and below the number of rows, because
    // InitUi places the pages into a vector of that size.
    int stackIndex;
    QWidget* (*make)(QWidget* parent);
    // The tool bar signal that ConnectSignals connects to slot.
    void (ToolBarFrame::*request)();
    void (MainFrame::*slot)();
    // Passed to FillFilterItems to pick the short filter item list.
    bool shortFilterList;
    // Puts the page into the list that SearchFrame::SetPages receives.
    bool followsSearch;
    // Lets FilteredPage pick this page for filter edits while its button is checked.
    bool takesFilterEdits;
};

// clang-format off
const PageRow kPageRows[] = {
    // button                     stack index                       page                           tool-bar request                        slot                                  short  search filter
    {PageButton::Search,          MainFrame::SearchIndex,          MakePage<SearchFrame>,         &ToolBarFrame::SearchRequest,          &MainFrame::OnSearchponse,            false, false, true},
    {PageButton::Upgrade,         MainFrame::UpgradeIndex,         MakePage<UpgradeFrame>,        &ToolBarFrame::UpgradeRequest,         &MainFrame::OnUpgradeResponse,        false, true,  true},
    // The login page takes no filter: it lists no devices.
    {PageButton::Config,          MainFrame::LoginIndex,           MakePage<LoginFrame>,          &ToolBarFrame::ConfigRequest,          &MainFrame::OnConfigRequest,          false, false, false},
    {PageButton::DeviceInfo,      MainFrame::DeviceInfoIndex,      MakePage<DeviceInfoFrame>,     &ToolBarFrame::DeviceInfoRequest,      &MainFrame::OnDeviceInfoRequest,      false, true,  true},
    {PageButton::ImportExport,    MainFrame::ImportExportIndex,    MakePage<ImportExportFrame>,   &ToolBarFrame::ImportExportRequest,    &MainFrame::OnImportExportRequest,    false, true,  true},
    {PageButton::ChangePassword,  MainFrame::ChangePasswordIndex,  MakePage<ChangePassword>,      &ToolBarFrame::ChangePasswordRequest,  &MainFrame::OnChangePasswordRequest,  false, true,  true},
    {PageButton::ExportExcel,     MainFrame::ExportExcelIndex,     MakePage<ExportExcel>,         &ToolBarFrame::ExportExcelRequest,     &MainFrame::OnExportExcelRequest,     false, true,  true},
    // The address-range search keeps its own list.
    {PageButton::ExtranetSearch,  MainFrame::ExtranetSearchIndex,  MakePage<ExtranetsearchFrame>, &ToolBarFrame::ExtranetSearchRequest,  &MainFrame::OnExtranetsearchRequest,  false, false, true},
    {PageButton::StreamConfig,    MainFrame::StreamConfigIndex,    MakePage<StreamConfigFrame>,   &ToolBarFrame::StreamConfigRequest,    &MainFrame::OnStreamConfigRequest,    true,  true,  true},
    {PageButton::OSDConfig,       MainFrame::OsdConfigIndex,       MakePage<OSDConfig>,           &ToolBarFrame::OSDConfigRequest,       &MainFrame::OnOSDConfigRequest,       false, true,  true},
    {PageButton::RecoveryDevice,  MainFrame::RecoveryIndex,        MakePage<RecoveryDevice>,      &ToolBarFrame::RecoveryDeviceRequest,  &MainFrame::OnRecoveryDeviceRequest,  false, true,  true},
    // The initialise page takes the filter only when it is opened.
    {PageButton::InitialDevice,   MainFrame::InitialIndex,         MakePage<InitialDevice>,       &ToolBarFrame::InitialDeviceRequest,   &MainFrame::OnInitialDeviceRequest,   false, true,  false},
    {PageButton::RebootDevice,    MainFrame::RebootIndex,          MakePage<RebootDevice>,        &ToolBarFrame::RebootDeviceRequest,    &MainFrame::OnRebootDeviceRequest,    false, true,  true},
    {PageButton::ChangeDevice,    MainFrame::ChangeDeviceIndex,    MakePage<ChangeDevice>,        &ToolBarFrame::ChangeDeviceRequest,    &MainFrame::OnChangeDeviceRequest,    false, true,  true},
    {PageButton::DeveloperPage,   MainFrame::DeveloperIndex,       MakePage<DeveloperPage>,       &ToolBarFrame::DeveloperPageRequest,   &MainFrame::OnDeveloperPageRequest,   false, true,  true},
};
// clang-format on

}  // namespace

MainFrame::MainFrame(QWidget* parent) : QFrame(parent)
{
    setObjectName("MainFrame");
    // An application-wide filter lets eventFilter see mouse moves over child widgets and presses
    // on the OSD sliders. Mouse tracking delivers moves without a pressed button, which the border
    // cursor needs.
    qApp->installEventFilter(this);
    setMouseTracking(true);
    setMinimumSize(1048, 636);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    // The colour of the one-pixel frame that paintEvent draws, since the window has no system
    // frame.
    m_borderPen = QPen(QColor(134, 134, 134));

    // InitUi creates the bars and the search page that InitLayout and ConnectSignals use, so it
    // runs first.
    InitUi();
    InitLayout();
    ConnectSignals();
}

MainFrame::~MainFrame()
{
    qApp->removeEventFilter(this);
    // The search page goes first: it ends its searches while the other pages still exist.
    delete m_pSearchFrame;
    m_pSearchFrame = nullptr;
}

void MainFrame::InitUi()
{
    const TitleBarEdition titleBar = TitleBarEditionFor(KQAppSetting::Instance()->EditionId());

    m_pTitleBar = new TitleBarFrame(this, true);
    m_pTitleBar->setFixedHeight(titleBar.topLogo ? kTallTitleHeight : kMainTitleHeight);
    m_pToolBar = new ToolBarFrame(this);
    m_pPageStack = new QStackedWidget(this);

    // One slot per row, filled by stack index, so the pages can be built in row order and still be
    // added in stack order; the assert stops two rows from sharing a place.
    QVector<QWidget*> stack(static_cast<int>(std::size(kPageRows)), nullptr);
    for (const PageRow& row : kPageRows) {
        QWidget* page = row.make(this);
        // The list pointer is null for a page that is no DeviceListPage.
        m_pages.append({row.button, row.stackIndex, page, dynamic_cast<DeviceListPage*>(page),
                        row.shortFilterList, row.followsSearch, row.takesFilterEdits});
        Q_ASSERT(!stack.at(row.stackIndex));
        stack[row.stackIndex] = page;
    }
    // qobject_cast gives null if the row for that button builds another type; later slots use
    // these three pages.
    m_pSearchFrame = qobject_cast<SearchFrame*>(Entry(PageButton::Search).widget);
    m_pLoginFrame = qobject_cast<LoginFrame*>(Entry(PageButton::Config).widget);
    m_pOSDConfig = qobject_cast<OSDConfig*>(Entry(PageButton::OSDConfig).widget);

    QList<DeviceListPage*> following;
    for (const PageEntry& entry : qAsConst(m_pages)) {
        if (entry.list) {
            entry.list->SetToolBar(m_pToolBar);
        }
        if (entry.followsSearch) {
            following.append(entry.list);
        }
    }
    m_pSearchFrame->SetPages(following);
    m_pSearchFrame->SetFilterItem(m_pToolBar->FilterItemText());

    // Adding in stack order makes each page's stack widget index equal its stackIndex, which
    // setCurrentIndex and Page rely on.
    for (QWidget* page : qAsConst(stack)) {
        m_pPageStack->addWidget(page);
    }
    m_pPageStack->setCurrentIndex(SearchIndex);

    // Cached for eventFilter, which compares each press target against them.
    m_pSliderX = m_pOSDConfig->GetSliderX();
    m_pSliderY = m_pOSDConfig->GetSliderY();
    m_pSliderDateX = m_pOSDConfig->GetSliderDateX();
    m_pSliderDateY = m_pOSDConfig->GetSliderDateY();

    // The first search runs before the window is shown.
    m_pSearchFrame->StartSearch();

    // Maximising now makes the first show restore.
    if (titleBar.startsRestored) {
        ToggleMaximized();
    }
}

void MainFrame::InitLayout()
{
    // The tool bar and the pages sit 10 pixels in from the sides and bottom, while the title bar
    // runs flush to the window edges.
    auto* body = new QVBoxLayout;
    body->setSpacing(0);
    body->setContentsMargins(10, 0, 10, 10);
    body->addWidget(m_pToolBar);
    body->addWidget(m_pPageStack);

    auto* window = new QVBoxLayout(this);
    window->setSpacing(0);
    window->setContentsMargins(0, 0, 0, 0);
    window->addWidget(m_pTitleBar);
    window->addLayout(body);
}

void MainFrame::ConnectSignals()
{
    connect(this, &MainFrame::Doubleclicked, m_pTitleBar, &TitleBarFrame::RestoreOrMax);
    connect(m_pTitleBar, &TitleBarFrame::CloseRequest, this, &MainFrame::OnCloseReponse);
    connect(m_pTitleBar, &TitleBarFrame::MinReqest, this, &MainFrame::OnMinResponse);
    connect(m_pTitleBar, &TitleBarFrame::Restore, this, &MainFrame::OnRestoreResponse);

    // Every row's tool-bar request goes to its own slot, so adding a row needs no change here.
    for (const PageRow& row : kPageRows) {
        connect(m_pToolBar, row.request, this, row.slot);
    }
    connect(m_pToolBar, &ToolBarFrame::FilterIndexChangedRequest, this,
            &MainFrame::OnFilterIndexChangedResponse);
    connect(m_pToolBar, &ToolBarFrame::FilterTextChangedRequest, this,
            &MainFrame::OnFilterTextChangedResponse);
    connect(m_pToolBar, &ToolBarFrame::ProtocolIndexChangedRequest, this,
            &MainFrame::OnProtocolIndexChangedResponse);
    connect(m_pSearchFrame, &SearchFrame::SearchFrameDoubleClick, this,
            &MainFrame::OnSearchFrameDoubleClick);
}

QWidget* MainFrame::Page(int index) const
{
    return m_pPageStack->widget(index);
}

const MainFrame::PageEntry& MainFrame::Entry(PageButton button) const
{
    // A linear search over the rows. A button with no row reaches Q_UNREACHABLE, so callers may
    // pass only buttons the table lists.
    for (const PageEntry& entry : m_pages) {
        if (entry.button == button) {
            return entry;
        }
    }
    Q_UNREACHABLE();
}

// ---- Pages ----

void MainFrame::ShowPage(PageButton button)
{
    // Switches the stack and hides the protocol chooser, which only the search page shows. The
    // filter items are refilled before the filter column is read, so the column comes from the
    // list this page uses.
    const PageEntry& entry = Entry(button);
    m_pPageStack->setCurrentIndex(entry.stackIndex);
    m_pToolBar->ProtocolLabel()->hide();
    m_pToolBar->ProtocolBox()->hide();
    m_pToolBar->FillFilterItems(entry.shortFilterList);
    entry.list->SetFilterColumn(m_pToolBar->FilterKeyColumn());
    entry.list->SetFilterText(m_pToolBar->FilterEdit()->text());
}

void MainFrame::OnSearchponse()
{
    // Only while the search button is checked does the search page come up, with the protocol
    // chooser where the edition shows it and with the long filter list; the search itself restarts
    // on every call.
    if (m_pToolBar->IsPageButtonChecked(PageButton::Search)) {
        m_pPageStack->setCurrentIndex(SearchIndex);
        if (EditionShowsProtocolChooser(KQAppSetting::Instance()->EditionId())) {
            m_pToolBar->ProtocolLabel()->show();
            m_pToolBar->ProtocolBox()->show();
        }
        m_pToolBar->FillFilterItems(false);
        m_pSearchFrame->SetFilterItem(m_pToolBar->FilterItemText());
        m_pSearchFrame->SetFilterText(m_pToolBar->FilterEdit()->text());
    }
    // Each press of the search button searches again.
    m_pSearchFrame->StartSearch();
}

void MainFrame::OnUpgradeResponse()
{
    ShowPage(PageButton::Upgrade);
}
void MainFrame::OnDeviceInfoRequest()
{
    ShowPage(PageButton::DeviceInfo);
}
void MainFrame::OnImportExportRequest()
{
    ShowPage(PageButton::ImportExport);
}
void MainFrame::OnExportExcelRequest()
{
    ShowPage(PageButton::ExportExcel);
}
void MainFrame::OnExtranetsearchRequest()
{
    ShowPage(PageButton::ExtranetSearch);
}
void MainFrame::OnChangePasswordRequest()
{
    ShowPage(PageButton::ChangePassword);
}
void MainFrame::OnStreamConfigRequest()
{
    ShowPage(PageButton::StreamConfig);
}
void MainFrame::OnOSDConfigRequest()
{
    ShowPage(PageButton::OSDConfig);
}
void MainFrame::OnRecoveryDeviceRequest()
{
    ShowPage(PageButton::RecoveryDevice);
}
void MainFrame::OnInitialDeviceRequest()
{
    ShowPage(PageButton::InitialDevice);
}
void MainFrame::OnRebootDeviceRequest()
{
    ShowPage(PageButton::RebootDevice);
}
void MainFrame::OnChangeDeviceRequest()
{
    ShowPage(PageButton::ChangeDevice);
}
void MainFrame::OnDeveloperPageRequest()
{
    ShowPage(PageButton::DeveloperPage);
}

void MainFrame::OnConfigRequest()
{
    m_pPageStack->setCurrentIndex(LoginIndex);
    m_pToolBar->ProtocolLabel()->hide();
    m_pToolBar->ProtocolBox()->hide();
    // The login page takes no filter, so this emits the login frame's IsLoginFrame signal instead
    // of going through ShowPage.
    emit m_pLoginFrame->IsLoginFrame();
}

DeviceListPage* MainFrame::FilteredPage() const
{
    // The first row in table order that takes filter edits and has its button checked. The result
    // is null when no such row exists, and the login row is never chosen.
    for (const PageEntry& entry : m_pages) {
        if (entry.takesFilterEdits && m_pToolBar->IsPageButtonChecked(entry.button)) {
            return entry.list;
        }
    }
    return nullptr;
}

void MainFrame::OnFilterIndexChangedResponse()
{
    // The search page takes the filter item's text, while the other pages take a column number.
    if (m_pToolBar->IsPageButtonChecked(PageButton::Search)) {
        m_pSearchFrame->SetFilterItem(m_pToolBar->FilterItemText());
        return;
    }
    if (DeviceListPage* page = FilteredPage()) {
        page->SetFilterColumn(m_pToolBar->FilterKeyColumn());
    }
}

void MainFrame::OnFilterTextChangedResponse()
{
    if (DeviceListPage* page = FilteredPage()) {
        page->SetFilterText(m_pToolBar->FilterEdit()->text());
    }
}

void MainFrame::OnProtocolIndexChangedResponse()
{
    const int index = m_pToolBar->ProtocolBox()->currentIndex();
    if (m_pToolBar->IsPageButtonChecked(PageButton::Search)) {
        // The operation buttons show only for protocol index 0 and only while the search page is
        // up; the search frame's view and filter are updated in either case.
        m_pToolBar->ShowOperationButtons(index == 0);
    }
    m_pSearchFrame->SwitchView(index);
    m_pSearchFrame->SetFilterItem(m_pToolBar->FilterItemText());
    m_pSearchFrame->SetFilterText(m_pToolBar->FilterEdit()->text());
}

void MainFrame::OnSearchFrameDoubleClick()
{
    // The panel is the tool bar's Device Config page: closed while any work holds the tool bar.
    if (!m_pSearchFrame || !m_pToolBar || m_pToolBar->IsHeld()) {
        return;
    }
    QString user;
    QString password;
    // The credentials are fetched before the device is checked; with no device selected, no panel
    // opens.
    m_pSearchFrame->GetCredentials(user, password);
    DeviceInfo* device = m_pSearchFrame->CurrentDevice();
    if (!device) {
        return;
    }
    // The config button is checked and the login page filled before ConfigRequest is emitted, so
    // the request runs through OnConfigRequest just as a press would.
    m_pToolBar->CheckConfigButton();
    m_pLoginFrame->SetDevice(device);
    m_pLoginFrame->SetUserPassword(user, password);
    emit m_pToolBar->ConfigRequest();
}

// ---- Window buttons and geometry ----

void MainFrame::OnCloseReponse(int)
{
    close();
}

void MainFrame::OnMinResponse()
{
    showMinimized();
}

void MainFrame::OnRestoreResponse()
{
    ToggleMaximized();
}

void MainFrame::ToggleMaximized()
{
    m_maximized = !m_maximized;
    if (m_maximized) {
        QScreen* primary = QGuiApplication::primaryScreen();
        if (!primary) {
            return;
        }
        const QList<QScreen*> screens = QGuiApplication::screens();
        QScreen* own = screen();
        QScreen* chosen = primary;
        // With more than one screen, the window's own screen is used unless it is the first one
        // listed; in every other case the primary screen is used.
        if (screens.size() > 1 && own && screens.indexOf(own) != 0) {
            chosen = own;
        }
        const QSize primarySize = primary->availableSize();
        setMaximumSize(chosen->availableSize());
        // The minimum size is a share of the primary screen's available size: 60% on the primary
        // and 50% on another screen. For example, 1920 by 1040 available gives a minimum of 1152
        // by 624 on the primary. This minimum stays in force after restoring.
        const double share = chosen == primary ? 0.6 : 0.5;
        setMinimumSize(static_cast<int>(primarySize.width() * share),
                       static_cast<int>(primarySize.height() * share));
        m_savedGeometry = geometry();
        setGeometry(chosen->availableGeometry());
    } else {
        setGeometry(m_savedGeometry);
        QScreen* primary = QGuiApplication::primaryScreen();
        const QRect desktop = primary ? primary->virtualGeometry() : QRect();
        // Restoring recentres the window on the virtual desktop: a 1200-wide window on a 1920-wide
        // desktop goes to x = 360.
        move((desktop.width() - width()) / 2, (desktop.height() - height()) / 2);
    }
}

void MainFrame::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // The first show toggles once. With startsRestored, InitUi has already toggled, so the first
    // show restores instead of maximising.
    if (m_firstShow) {
        m_firstShow = false;
        ToggleMaximized();
    }
}

void MainFrame::closeEvent(QCloseEvent* event)
{
    // What a page began for the user ends with the window, before the program's loop does.
    for (const PageEntry& entry : qAsConst(m_pages)) {
        if (entry.list) {
            entry.list->WindowClosing();
        }
    }
    QFrame::closeEvent(event);
}

void MainFrame::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(m_borderPen);
    // Width and height minus one keep the right and bottom lines inside the widget.
    painter.drawRect(0, 0, width() - 1, height() - 1);
}

// ---- Mouse: drag, border resize, double click ----

QRect MainFrame::InnerRect() const
{
    // The area 5 pixels in from every edge; a point outside it lies in the resize band.
    return rect().adjusted(kBorder, kBorder, -kBorder, -kBorder);
}

bool MainFrame::InTitleArea(const QPoint& position) const
{
    QRect area = InnerRect();
    // The inner area cut off at the title bar's bottom, so a drag starts only from the title bar
    // and not from its resize band.
    area.setBottom(m_pTitleBar->geometry().bottom());
    return area.contains(position);
}

void MainFrame::SetArrowCursor()
{
    setCursor(Qt::ArrowCursor);
    m_borderCursor = false;
}

void MainFrame::mousePressEvent(QMouseEvent* event)
{
    // A press only records where it happened; the first move decides between dragging and
    // resizing.
    m_pressed = true;
    m_pressPos = event->pos();
    m_pressGlobalPos = event->globalPos();
}

void MainFrame::mouseReleaseEvent(QMouseEvent*)
{
    m_pressed = false;
    m_resizing = false;
    m_dragging = false;
    SetArrowCursor();
}

void MainFrame::mouseMoveEvent(QMouseEvent* event)
{
    if (m_resizing) {
        ResizeTo(event->globalPos());
        return;
    }
    if (m_dragging) {
        // Keeps the pressed point under the pointer: if the press was at (200, 20) in the window
        // and the pointer is now at global (900, 300), the window moves to (700, 280).
        move(event->globalPos() - m_pressPos);
        return;
    }
    // The first move after a press decides what happens. Outside the inner area it starts a resize
    // from the current geometry, in the title area a drag, and anywhere else nothing for the rest
    // of this press.
    if (m_pressed) {
        if (!InnerRect().contains(m_pressPos)) {
            m_resizing = true;
            m_savedGeometry = geometry();
        } else if (InTitleArea(m_pressPos)) {
            m_dragging = true;
        }
        return;
    }
    UpdateBorderCursor(event->pos());
}

void MainFrame::UpdateBorderCursor(const QPoint& position)
{
    if (InnerRect().contains(position)) {
        SetArrowCursor();
        return;
    }
    const int x = position.x();
    const int y = position.y();
    const int w = width();
    const int h = height();
    Qt::CursorShape shape = Qt::ArrowCursor;
    // Corners take priority over edges. In a 1048-wide window, a point at x = 1045, y = 3 lies
    // within 5 pixels of the top and of the right edge (x ≥ 1043), so it sets top right.
    if (y <= kBorder) {
        if (x <= kBorder) {
            m_resizeDirection = ResizeTopLeft;
            shape = Qt::SizeFDiagCursor;
        } else if (x >= w - kBorder) {
            m_resizeDirection = ResizeTopRight;
            shape = Qt::SizeBDiagCursor;
        } else {
            m_resizeDirection = ResizeTop;
            shape = Qt::SizeVerCursor;
        }
    } else if (y >= h - kBorder) {
        if (x <= kBorder) {
            m_resizeDirection = ResizeBottomLeft;
            shape = Qt::SizeBDiagCursor;
        } else if (x >= w - kBorder) {
            m_resizeDirection = ResizeBottomRight;
            shape = Qt::SizeFDiagCursor;
        } else {
            m_resizeDirection = ResizeBottom;
            shape = Qt::SizeVerCursor;
        }
    } else if (x <= kBorder) {
        m_resizeDirection = ResizeLeft;
        shape = Qt::SizeHorCursor;
    } else {
        // The point is outside the inner area but not near the top, the bottom or the left, so it
        // is on the right edge.
        m_resizeDirection = ResizeRight;
        shape = Qt::SizeHorCursor;
    }
    setCursor(shape);
    m_borderCursor = true;
}

void MainFrame::ResizeTo(const QPoint& globalPosition)
{
    // Offsets from the press point, applied to the size saved when the resize began rather than to
    // the current size.
    const int dx = globalPosition.x() - m_pressGlobalPos.x();
    const int dy = globalPosition.y() - m_pressGlobalPos.y();
    const int W = m_savedGeometry.width();
    const int H = m_savedGeometry.height();
    const QRect current = geometry();
    switch (m_resizeDirection) {
    case ResizeTop:
        // Edges that move the window's origin act only while the size along that edge stays above
        // the minimum, and they put that edge at the pointer's global position. The right and
        // bottom edges only resize.
        if (H - dy > minimumHeight()) {
            resize(current.width(), H - dy);
            move(current.x(), m_pressGlobalPos.y() + dy);
        }
        break;
    case ResizeTopRight:
        if (H - dy > minimumHeight()) {
            resize(W + dx, H - dy);
            move(current.x(), m_pressGlobalPos.y() + dy);
        }
        break;
    case ResizeRight: resize(W + dx, current.height()); break;
    case ResizeBottomRight: resize(W + dx, H + dy); break;
    case ResizeBottom: resize(current.width(), H + dy); break;
    case ResizeBottomLeft:
        if (W - dx > minimumWidth()) {
            resize(W - dx, H + dy);
            move(m_pressGlobalPos.x() + dx, current.y());
        }
        break;
    case ResizeLeft:
        if (W - dx > minimumWidth()) {
            resize(W - dx, current.height());
            move(m_pressGlobalPos.x() + dx, current.y());
        }
        break;
    case ResizeTopLeft:
        if (W - dx > minimumWidth() && H - dy > minimumHeight()) {
            resize(W - dx, H - dy);
            move(m_pressGlobalPos.x() + dx, m_pressGlobalPos.y() + dy);
        }
        break;
    default: break;
    }
}

void MainFrame::leaveEvent(QEvent* event)
{
    if (!m_resizing) {
        SetArrowCursor();
    }
    QFrame::leaveEvent(event);
}

void MainFrame::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // The title bar minus the resize band at its top and sides.
        const QRect title = m_pTitleBar->geometry().adjusted(kBorder, kBorder, -kBorder, 0);
        if (title.contains(event->pos())) {
            // The title bar's own size handling is signalled only for editions with size buttons,
            // while the window toggles in every edition.
            if (EditionFollowsTitleDoubleClick(KQAppSetting::Instance()->EditionId())) {
                emit Doubleclicked();
            }
            ToggleMaximized();
        }
    }
    // Ignored so that the double click also travels on to the parent.
    event->ignore();
}

bool MainFrame::eventFilter(QObject* watched, QEvent* event)
{
    // While a border cursor shows, a move reported for any widget that lands inside the inner area
    // restores the arrow, since child widgets otherwise take those moves.
    if (event->type() == QEvent::MouseMove && m_borderCursor && !m_resizing) {
        auto* move = static_cast<QMouseEvent*>(event);
        if (InnerRect().contains(mapFromGlobal(move->globalPos()))) {
            SetArrowCursor();
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton) {
            for (QSlider* slider : {m_pSliderX, m_pSliderY, m_pSliderDateX, m_pSliderDateY}) {
                if (slider && watched == slider && slider->width() > 0) {
                    // A click on the groove jumps there instead of stepping a page.
                    const double span = slider->maximum() - slider->minimum();
                    const int value = slider->minimum() +
                                      static_cast<int>(span * press->pos().x() / slider->width());
                    if (value != slider->sliderPosition()) {
                        slider->setValue(value);
                    }
                }
            }
        }
    }
    // Every event still goes on to its target, so the slider also handles the press itself.
    return false;
}
