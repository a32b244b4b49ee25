/*
 * Runs the program's frameless main window: a title bar on top, then a tool bar and a stack of
 * pages. Tool-bar signals switch the stack and pass the tool bar's filter and protocol choice to
 * the page whose button is checked, while the title bar's signals close, minimise and toggle the
 * size. Because the window has no system frame, it does its own dragging by the title area, its
 * own resizing through a 5-pixel band at its edges and its own maximising; ToggleMaximized and
 * ResizeTo share m_savedGeometry. An application-wide event filter resets the resize cursor and
 * makes the OSD sliders jump to a clicked point.
 */
#include "ui/MainFrame.h"

#include "core/edition/TitleBarEdition.h"
#include "core/edition/ToolBarEdition.h"
#include "core/settings/KQAppSetting.h"
#include "ui/SearchFrame.h"
#include "ui/StackPages.h"
#include "ui/TitleBarFrame.h"
#include "ui/ToolBarFrame.h"

#include <QApplication>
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

namespace {

// Presses inside this band start a resize; InnerRect is the frame without it.
constexpr int kBorder = 5;  // width of the invisible resize band
constexpr int kMainTitleHeight = 50;
constexpr int kTallTitleHeight = 150;  // room for the logo row above the buttons

// UpdateBorderCursor sets the direction while the pointer hovers over the band, and ResizeTo reads
// it during the drag that follows a press there.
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
    // Both helpers read per-edition settings, so the window's behaviour follows the edition id.
    return ToolBarEditionFor(edition).protocolShown;
}

// A double click on the title toggles the size where the title bar has the size buttons.
bool EditionFollowsTitleDoubleClick(int edition)
{
    return TitleBarEditionFor(edition).sizeButtons;
}

}  // namespace

MainFrame::MainFrame(QWidget* parent) : QFrame(parent)
{
    setObjectName("MainFrame");
    // Watching the whole application lets eventFilter see mouse moves and presses over child
    // widgets, which never reach this frame's own mouse handlers.
    qApp->installEventFilter(this);
    setMouseTracking(true);
    setMinimumSize(1048, 636);
    // Without a system frame, the title bar, the border and every move or resize are handled by
    // this class.
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    m_borderPen = QPen(QColor(134, 134, 134));

    InitUi();
    InitLayout();
    ConnectSignals();
}

MainFrame::~MainFrame()
{
    // The filter is removed first, so eventFilter no longer runs while members are being torn
    // down.
    qApp->removeEventFilter(this);
    // The search page goes first: it ends its searches while the other pages still exist.
    delete m_pSearchFrame;
    // Deleting a child removes it from this frame's children, so Qt does not delete it a second
    // time.
    m_pSearchFrame = nullptr;
}

void MainFrame::InitUi()
{
    const TitleBarEdition titleBar = TitleBarEditionFor(KQAppSetting::Instance()->EditionId());

    m_pTitleBar = new TitleBarFrame(this, true);
    // 150 pixels leaves room for the logo row in editions that show it; otherwise the title is 50
    // high.
    m_pTitleBar->setFixedHeight(titleBar.topLogo ? kTallTitleHeight : kMainTitleHeight);
    m_pToolBar = new ToolBarFrame(this);
    m_pPageStack = new QStackedWidget(this);

    m_pSearchFrame = new SearchFrame(this);
    m_pUpgradeFrame = new UpgradeFrame(this);
    m_pLoginFrame = new LoginFrame(this);
    m_pDeviceInfoFrame = new DeviceInfoFrame(this);
    m_pImportExportFrame = new ImportExportFrame(this);
    m_pChangePassword = new ChangePassword(this);
    m_pExportExcel = new ExportExcel(this);
    m_pExtranetsearchFrame = new ExtranetsearchFrame(this);
    m_pStreamConfigFrame = new StreamConfigFrame(this);
    m_pOSDConfig = new OSDConfig(this);
    m_pRecoveryDevice = new RecoveryDevice(this);
    m_pInitialDevice = new InitialDevice(this);
    m_pRebootDevice = new RebootDevice(this);
    m_pChangeDevice = new ChangeDevice(this);
    m_pDeveloperPage = new DeveloperPage(this);

    // Every page shares the one tool bar, whose filter and buttons they read.
    m_pSearchFrame->SetToolBar(m_pToolBar);
    m_pUpgradeFrame->SetToolBar(m_pToolBar);
    m_pDeviceInfoFrame->SetToolBar(m_pToolBar);
    m_pImportExportFrame->SetToolBar(m_pToolBar);
    m_pChangePassword->SetToolBar(m_pToolBar);
    m_pExportExcel->SetToolBar(m_pToolBar);
    m_pExtranetsearchFrame->SetToolBar(m_pToolBar);
    m_pStreamConfigFrame->SetToolBar(m_pToolBar);
    m_pOSDConfig->SetToolBar(m_pToolBar);
    m_pRecoveryDevice->SetToolBar(m_pToolBar);
    m_pInitialDevice->SetToolBar(m_pToolBar);
    m_pRebootDevice->SetToolBar(m_pToolBar);
    m_pChangeDevice->SetToolBar(m_pToolBar);
    m_pDeveloperPage->SetToolBar(m_pToolBar);

    // The search page is given every other page except login and extranet search.
    m_pSearchFrame->SetPages(m_pUpgradeFrame, m_pDeviceInfoFrame, m_pImportExportFrame,
                             m_pChangePassword, m_pExportExcel, m_pStreamConfigFrame, m_pOSDConfig,
                             m_pRecoveryDevice, m_pInitialDevice, m_pRebootDevice, m_pChangeDevice,
                             m_pDeveloperPage);
    // Starts the search page with the tool bar's current filter item before the first search.
    m_pSearchFrame->SetFilterItem(m_pToolBar->FilterItemText());

    // In the order of the stack indices.
    for (QWidget* page :
         {static_cast<QWidget*>(m_pSearchFrame), static_cast<QWidget*>(m_pUpgradeFrame),
          static_cast<QWidget*>(m_pLoginFrame), static_cast<QWidget*>(m_pDeviceInfoFrame),
          static_cast<QWidget*>(m_pImportExportFrame), static_cast<QWidget*>(m_pExportExcel),
          static_cast<QWidget*>(m_pExtranetsearchFrame), static_cast<QWidget*>(m_pChangePassword),
          static_cast<QWidget*>(m_pStreamConfigFrame), static_cast<QWidget*>(m_pOSDConfig),
          static_cast<QWidget*>(m_pRecoveryDevice), static_cast<QWidget*>(m_pInitialDevice),
          static_cast<QWidget*>(m_pRebootDevice), static_cast<QWidget*>(m_pChangeDevice),
          static_cast<QWidget*>(m_pDeveloperPage)}) {
        // The insertion order fixes each page's index, so it must match the index constants passed
        // to setCurrentIndex; a new page needs its constant in the same position.
        m_pPageStack->addWidget(page);
    }
    m_pPageStack->setCurrentIndex(SearchIndex);

    // Cached for eventFilter, which skips any that are null.
    m_pSliderX = m_pOSDConfig->GetSliderX();
    m_pSliderY = m_pOSDConfig->GetSliderY();
    m_pSliderDateX = m_pOSDConfig->GetSliderDateX();
    m_pSliderDateY = m_pOSDConfig->GetSliderDateY();

    // The first search runs before the window is shown.
    m_pSearchFrame->StartSearch();

    // Maximising now makes the first show restore.
    if (titleBar.startsRestored) {
        // ToggleMaximized flips the flag to maximised and saves the current geometry; the first
        // showEvent then toggles again, restoring that geometry centred. Without startsRestored
        // the first show maximises instead.
        ToggleMaximized();
    }
}

void MainFrame::InitLayout()
{
    auto* body = new QVBoxLayout;
    body->setSpacing(0);
    // No top margin: the tool bar sits directly under the title bar.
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
    // Doubleclicked is emitted only for editions whose title bar has size buttons, so the title
    // bar's RestoreOrMax can follow the window's size.
    connect(this, &MainFrame::Doubleclicked, m_pTitleBar, &TitleBarFrame::RestoreOrMax);
    connect(m_pTitleBar, &TitleBarFrame::CloseRequest, this, &MainFrame::OnCloseReponse);
    connect(m_pTitleBar, &TitleBarFrame::MinReqest, this, &MainFrame::OnMinResponse);
    connect(m_pTitleBar, &TitleBarFrame::Restore, this, &MainFrame::OnRestoreResponse);

    // Each page button on the tool bar goes to its own slot; the filter and protocol signals
    // follow.
    connect(m_pToolBar, &ToolBarFrame::SearchRequest, this, &MainFrame::OnSearchponse);
    connect(m_pToolBar, &ToolBarFrame::UpgradeRequest, this, &MainFrame::OnUpgradeResponse);
    connect(m_pToolBar, &ToolBarFrame::ConfigRequest, this, &MainFrame::OnConfigRequest);
    connect(m_pToolBar, &ToolBarFrame::DeviceInfoRequest, this, &MainFrame::OnDeviceInfoRequest);
    connect(m_pToolBar, &ToolBarFrame::ImportExportRequest, this,
            &MainFrame::OnImportExportRequest);
    connect(m_pToolBar, &ToolBarFrame::ExportExcelRequest, this, &MainFrame::OnExportExcelRequest);
    connect(m_pToolBar, &ToolBarFrame::ExtranetSearchRequest, this,
            &MainFrame::OnExtranetsearchRequest);
    connect(m_pToolBar, &ToolBarFrame::ChangePasswordRequest, this,
            &MainFrame::OnChangePasswordRequest);
    connect(m_pToolBar, &ToolBarFrame::StreamConfigRequest, this,
            &MainFrame::OnStreamConfigRequest);
    connect(m_pToolBar, &ToolBarFrame::OSDConfigRequest, this, &MainFrame::OnOSDConfigRequest);
    connect(m_pToolBar, &ToolBarFrame::RecoveryDeviceRequest, this,
            &MainFrame::OnRecoveryDeviceRequest);
    connect(m_pToolBar, &ToolBarFrame::InitialDeviceRequest, this,
            &MainFrame::OnInitialDeviceRequest);
    connect(m_pToolBar, &ToolBarFrame::RebootDeviceRequest, this,
            &MainFrame::OnRebootDeviceRequest);
    connect(m_pToolBar, &ToolBarFrame::ChangeDeviceRequest, this,
            &MainFrame::OnChangeDeviceRequest);
    connect(m_pToolBar, &ToolBarFrame::DeveloperPageRequest, this,
            &MainFrame::OnDeveloperPageRequest);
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
    // For an index outside the stack, QStackedWidget::widget returns null.
    return m_pPageStack->widget(index);
}

// ---- Pages ----

template <typename PageT>
void MainFrame::ShowPage(int index, PageT* page, bool shortFilterList)
{
    // The protocol chooser belongs to the search page only. The filter items are filled before
    // FilterKeyColumn is read, so the column matches the new list.
    m_pPageStack->setCurrentIndex(index);
    m_pToolBar->ProtocolLabel()->hide();
    m_pToolBar->ProtocolBox()->hide();
    m_pToolBar->FillFilterItems(shortFilterList);
    page->SetFilterColumn(m_pToolBar->FilterKeyColumn());
    page->SetFilterText(m_pToolBar->FilterEdit()->text());
}

void MainFrame::OnSearchponse()
{
    // The search page is shown and its chooser restored only while the search button is checked;
    // the search restarts either way.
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
    ShowPage(UpgradeIndex, m_pUpgradeFrame, false);
}
void MainFrame::OnDeviceInfoRequest()
{
    ShowPage(DeviceInfoIndex, m_pDeviceInfoFrame, false);
}
void MainFrame::OnImportExportRequest()
{
    ShowPage(ImportExportIndex, m_pImportExportFrame, false);
}
void MainFrame::OnExportExcelRequest()
{
    ShowPage(ExportExcelIndex, m_pExportExcel, false);
}
void MainFrame::OnExtranetsearchRequest()
{
    ShowPage(ExtranetSearchIndex, m_pExtranetsearchFrame, false);
}
void MainFrame::OnChangePasswordRequest()
{
    ShowPage(ChangePasswordIndex, m_pChangePassword, false);
}
void MainFrame::OnStreamConfigRequest()
{
    // The stream configuration page is the only one given the short filter list.
    ShowPage(StreamConfigIndex, m_pStreamConfigFrame, true);
}
void MainFrame::OnOSDConfigRequest()
{
    ShowPage(OsdConfigIndex, m_pOSDConfig, false);
}
void MainFrame::OnRecoveryDeviceRequest()
{
    ShowPage(RecoveryIndex, m_pRecoveryDevice, false);
}
void MainFrame::OnInitialDeviceRequest()
{
    ShowPage(InitialIndex, m_pInitialDevice, false);
}
void MainFrame::OnRebootDeviceRequest()
{
    ShowPage(RebootIndex, m_pRebootDevice, false);
}
void MainFrame::OnChangeDeviceRequest()
{
    ShowPage(ChangeDeviceIndex, m_pChangeDevice, false);
}
void MainFrame::OnDeveloperPageRequest()
{
    ShowPage(DeveloperIndex, m_pDeveloperPage, false);
}

void MainFrame::OnConfigRequest()
{
    // The configuration button opens the login page, which takes no filter.
    m_pPageStack->setCurrentIndex(LoginIndex);
    m_pToolBar->ProtocolLabel()->hide();
    m_pToolBar->ProtocolBox()->hide();
    emit m_pLoginFrame->IsLoginFrame();
}

// Calls apply with the page whose tool-bar button is checked. The initialise page takes the
// filter only when it is opened, so it is not among them.
template <class Apply>
void MainFrame::ForFilteredPage(Apply&& apply)
{
    // The first checked button in this order wins. The login page is not in the chain, so a filter
    // change while it is shown reaches no page.
    if (m_pToolBar->IsPageButtonChecked(PageButton::Search))
        apply(m_pSearchFrame);
    else if (m_pToolBar->IsPageButtonChecked(PageButton::Upgrade))
        apply(m_pUpgradeFrame);
    else if (m_pToolBar->IsPageButtonChecked(PageButton::DeviceInfo))
        apply(m_pDeviceInfoFrame);
    else if (m_pToolBar->IsPageButtonChecked(PageButton::ImportExport))
        apply(m_pImportExportFrame);
    else if (m_pToolBar->IsPageButtonChecked(PageButton::ChangePassword))
        apply(m_pChangePassword);
    else if (m_pToolBar->IsPageButtonChecked(PageButton::ExportExcel))
        apply(m_pExportExcel);
    else if (m_pToolBar->IsPageButtonChecked(PageButton::ExtranetSearch))
        apply(m_pExtranetsearchFrame);
    else if (m_pToolBar->IsPageButtonChecked(PageButton::StreamConfig))
        apply(m_pStreamConfigFrame);
    else if (m_pToolBar->IsPageButtonChecked(PageButton::OSDConfig))
        apply(m_pOSDConfig);
    else if (m_pToolBar->IsPageButtonChecked(PageButton::RecoveryDevice))
        apply(m_pRecoveryDevice);
    else if (m_pToolBar->IsPageButtonChecked(PageButton::RebootDevice))
        apply(m_pRebootDevice);
    else if (m_pToolBar->IsPageButtonChecked(PageButton::ChangeDevice))
        apply(m_pChangeDevice);
    else if (m_pToolBar->IsPageButtonChecked(PageButton::DeveloperPage))
        apply(m_pDeveloperPage);
}

void MainFrame::OnFilterIndexChangedResponse()
{
    // The search page filters by the item's text; every other page filters by its column.
    if (m_pToolBar->IsPageButtonChecked(PageButton::Search)) {
        m_pSearchFrame->SetFilterItem(m_pToolBar->FilterItemText());
        return;
    }
    const int column = m_pToolBar->FilterKeyColumn();
    ForFilteredPage([column](auto* page) { page->SetFilterColumn(column); });
}

void MainFrame::OnFilterTextChangedResponse()
{
    const QString text = m_pToolBar->FilterEdit()->text();
    ForFilteredPage([&text](auto* page) { page->SetFilterText(text); });
}

void MainFrame::OnProtocolIndexChangedResponse()
{
    // Index 0 shows the operation buttons and any other index hides them, only while the search
    // page is the one checked.
    const int index = m_pToolBar->ProtocolBox()->currentIndex();
    if (m_pToolBar->IsPageButtonChecked(PageButton::Search)) {
        m_pToolBar->ShowOperationButtons(index == 0);
    }
    // The search page changes its view and filter even when another page is shown.
    m_pSearchFrame->SwitchView(index);
    m_pSearchFrame->SetFilterItem(m_pToolBar->FilterItemText());
    m_pSearchFrame->SetFilterText(m_pToolBar->FilterEdit()->text());
}

void MainFrame::OnSearchFrameDoubleClick()
{
    if (!m_pSearchFrame || !m_pToolBar) {
        return;
    }
    QString user;
    QString password;
    // The credentials are read before the selected device is checked; with no device nothing else
    // happens.
    m_pSearchFrame->GetCredentials(user, password);
    DeviceInfo* device = m_pSearchFrame->CurrentDevice();
    if (!device) {
        return;
    }
    // The config button is checked first; the tool bar's ConfigRequest, emitted here, reaches
    // OnConfigRequest through ConnectSignals and opens the login page with this device and the
    // credentials.
    m_pToolBar->CheckConfigButton();
    m_pLoginFrame->SetDevice(device);
    m_pLoginFrame->SetUserPassword(user, password);
    emit m_pToolBar->ConfigRequest();
}

// ---- Window buttons and geometry ----

void MainFrame::OnCloseReponse(int)
{
    // The title bar's int argument is not used.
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

// Flips the flag first. Maximising chooses the window's own screen only when there are several
// screens and it is not the first one listed; otherwise the primary screen. The minimum becomes
// 60% of the primary screen's available size on the primary screen and 50% elsewhere: for 1920 x
// 1040 that is 1152 x 624.
void MainFrame::ToggleMaximized()
{
    m_maximized = !m_maximized;
    if (m_maximized) {
        QScreen* primary = QGuiApplication::primaryScreen();
        // Without a primary screen nothing is resized or moved.
        if (!primary) {
            return;
        }
        const QList<QScreen*> screens = QGuiApplication::screens();
        QScreen* own = screen();
        QScreen* chosen = primary;
        if (screens.size() > 1 && own && screens.indexOf(own) != 0) {
            chosen = own;
        }
        const QSize primarySize = primary->availableSize();
        setMaximumSize(chosen->availableSize());
        const double share = chosen == primary ? 0.6 : 0.5;
        setMinimumSize(static_cast<int>(primarySize.width() * share),
                       static_cast<int>(primarySize.height() * share));
        // Saved before the window fills the screen, so the next toggle can go back to it.
        m_savedGeometry = geometry();
        setGeometry(chosen->availableGeometry());
    } else {
        // Restoring centres the window on the virtual desktop: a desktop 3840 wide and a window
        // 1048 wide put it at x = 1396.
        setGeometry(m_savedGeometry);
        QScreen* primary = QGuiApplication::primaryScreen();
        const QRect desktop = primary ? primary->virtualGeometry() : QRect();
        move((desktop.width() - width()) / 2, (desktop.height() - height()) / 2);
    }
}

void MainFrame::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Only the first show toggles, which maximises or restores as InitUi prepared.
    if (m_firstShow) {
        m_firstShow = false;
        ToggleMaximized();
    }
}

void MainFrame::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(m_borderPen);
    // One less than the width and height keeps the 1-pixel pen inside the widget.
    painter.drawRect(0, 0, width() - 1, height() - 1);
}

// ---- Mouse: drag, border resize, double click ----

QRect MainFrame::InnerRect() const
{
    // A 1048 x 636 frame gives an inner rect from (5, 5), 1038 x 626 in size.
    return rect().adjusted(kBorder, kBorder, -kBorder, -kBorder);
}

bool MainFrame::InTitleArea(const QPoint& position) const
{
    QRect area = InnerRect();
    // Reaches from the inner top down to the title bar's bottom edge.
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
    // Whether the press drags or resizes is decided at the first move, from where it was pressed.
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
        // The top-left corner goes to the pointer minus the press offset, so the pressed point
        // stays under the pointer.
        move(event->globalPos() - m_pressPos);
        return;
    }
    if (m_pressed) {
        // A press in the band starts a resize in the direction set while hovering, from the saved
        // geometry.
        if (!InnerRect().contains(m_pressPos)) {
            m_resizing = true;
            m_savedGeometry = geometry();
        } else if (InTitleArea(m_pressPos)) {
            m_dragging = true;
        }
        return;
    }
    // Without a press, moves only update the cursor shape.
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
    // Corners are within 5 pixels of two edges: in a frame 1048 wide, y = 2 with x = 1045 is top
    // right, with x = 1040 just top.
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
        m_resizeDirection = ResizeRight;
        shape = Qt::SizeHorCursor;
    }
    setCursor(shape);
    m_borderCursor = true;
}

void MainFrame::ResizeTo(const QPoint& globalPosition)
{
    // Deltas run from the press point and sizes from the saved geometry, so each move sets the
    // size afresh rather than adding up.
    const int dx = globalPosition.x() - m_pressGlobalPos.x();
    const int dy = globalPosition.y() - m_pressGlobalPos.y();
    const int W = m_savedGeometry.width();
    const int H = m_savedGeometry.height();
    const QRect current = geometry();
    switch (m_resizeDirection) {
    case ResizeTop:
        // The top and left edges move only while the size stays above the minimum: with H = 636, a
        // minimum of 636 and dy = 10, nothing changes. The right and bottom edges rely on resize
        // keeping the minimum.
        if (H - dy > minimumHeight()) {
            resize(current.width(), H - dy);
            // The press point plus dy is the pointer's current y, so the top edge follows the
            // pointer.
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
    // During a resize the pointer may leave the window, and the resize cursor stays.
    if (!m_resizing) {
        SetArrowCursor();
    }
    QFrame::leaveEvent(event);
}

void MainFrame::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Inset on the left, top and right, so double clicks in the resize band are ignored.
        const QRect title = m_pTitleBar->geometry().adjusted(kBorder, kBorder, -kBorder, 0);
        if (title.contains(event->pos())) {
            // Editions with size buttons also tell the title bar, through RestoreOrMax.
            if (EditionFollowsTitleDoubleClick(KQAppSetting::Instance()->EditionId())) {
                emit Doubleclicked();
            }
            ToggleMaximized();
        }
    }
    // Ignored so the event also goes on to the parent.
    event->ignore();
}

bool MainFrame::eventFilter(QObject* watched, QEvent* event)
{
    // Moves over child widgets bypass mouseMoveEvent, so the border cursor is reset here once the
    // pointer is back inside the inner area.
    if (event->type() == QEvent::MouseMove && m_borderCursor && !m_resizing) {
        auto* move = static_cast<QMouseEvent*>(event);
        if (InnerRect().contains(mapFromGlobal(move->globalPos()))) {
            SetArrowCursor();
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton) {
            for (QSlider* slider : {m_pSliderX, m_pSliderY, m_pSliderDateX, m_pSliderDateY}) {
                // A zero width would divide by zero below.
                if (slider && watched == slider && slider->width() > 0) {
                    // A click on the groove jumps there instead of stepping a page.
                    const double span = slider->maximum() - slider->minimum();
                    // With a range of 0 to 100, a width of 200 and a click at x = 50, the value is
                    // 0 + 100 * 50 / 200 = 25.
                    const int value = slider->minimum() +
                                      static_cast<int>(span * press->pos().x() / slider->width());
                    if (value != slider->sliderPosition()) {
                        slider->setValue(value);
                    }
                }
            }
        }
    }
    // Every event still goes on to its target, the slider included.
    return false;
}
