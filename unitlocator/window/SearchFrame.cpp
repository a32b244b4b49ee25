/*
 * Runs the LAN search page: a LanSearchEngine, two check-box tables (normal and ONVIF) in a
 * stacked widget, and a bottom panel for editing a device's network settings. StartSearch clears
 * both tables and every page given to SetPages, then starts the engine; its searchEnded signal
 * lands in OnSearchEnded, which fills the current table and refreshes those pages. Clicking a row
 * opens the panel and fills it from that device, or puts it into batch mode while the header check
 * is set. Modify and Query check the typed values, record the chosen devices in m_pendingDevices
 * under m_mutex and queue one task per device. OnDeviceFinished may run on worker threads; it
 * posts row refreshes and, once the last pending device reports, a PanelIdleEvent that enables the
 * panel again.
 */
#include "window/SearchFrame.h"

#include "base/edition/SearchPageEdition.h"
#include "base/edition/TableEdition.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceInfoMng.h"
#include "core/device/DeviceTasks.h"
#include "core/search/LanSearchEngine.h"
#include "core/search/SearchRules.h"
#include "ui/BaseDialog.h"
#include "ui/DeviceWebPage.h"
#include "ui/InputRules.h"
#include "ui/KQMessageBox.h"
#include "ui/LineEdit.h"
#include "ui/RowRefreshEvent.h"
#include "ui/ToolBarFrame.h"
#include "ui/table/CheckBoxTableModel.h"
#include "ui/table/CheckBoxTableView.h"
#include "ui/table/DeviceColumns.h"
#include "window/SearchFrameForm.h"

#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExp>
#include <QResizeEvent>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QThread>

#include <mutex>

namespace {

// Threshold used by resizeEvent: at 1420 pixels or wider the panel widgets sit in single rows, and
// below that in two-row grids, so 1419 gives the narrow layout and 1420 the wide one.
constexpr int kWideLayoutWidth = 1420;
// Keys passed to KQAppSetting::GetText. The texts are looked up each time they are set, so
// RetranslateUi picks up a language change.
constexpr int kUserNameText = 12;
constexpr int kPasswordText = 13;
constexpr int kAddressText = 32;
constexpr int kMediaPortText = 33;
constexpr int kNetmaskText = 37;
constexpr int kGatewayText = 38;
constexpr int kWebPortText = 42;
constexpr int kStartAddressText = 45;
constexpr int kWarningTitleText = 110;
constexpr int kUserGroupText = 46;
constexpr int kDeviceGroupText = 47;
constexpr int kNetworkModeText = 54;
constexpr int kDhcpText = 56;
constexpr int kStaticText = 58;
constexpr int kModifyText = 59;
constexpr int kQueryText = 139;
constexpr int kRepliesDroppedText = 317;
// Passed to SetLimit of both the user name edit and the password edit.
constexpr int kEditLimit = 16;

// A port of 0 shows as an empty edit, and an empty edit reads back as 0 in OnBtnModifyClicked. For
// example, PortText(0) gives "" and PortText(8000) gives "8000".
QString PortText(int port)
{
    return port == 0 ? QString() : QString::number(port);
}

// Each pair is a column index and a width. Columns not listed keep their current width.
void ApplyWidths(CheckBoxTableView* view, const ColumnWidths& widths)
{
    for (const auto& width : widths) {
        view->setColumnWidth(width.first, width.second);
    }
}

}  // namespace

// The engine is made in the initializer list so that it exists when the next lines connect to it.
// RetranslateUi runs last because it calls OnNetModeChanged and ShowModifyPanel, which need the UI
// and the models that the earlier steps build.
SearchFrame::SearchFrame(QWidget* parent)
    : QFrame(parent), m_engine(std::make_unique<LanSearchEngine>())
{
    setObjectName("SearchFrame");
    // The end of every search reaches OnSearchEnded, which hands the found devices to the table on
    // show.
    connect(m_engine.get(), &LanSearchEngine::searchEnded, this, &SearchFrame::OnSearchEnded);
    m_pUi = new Ui_SearchFrame;
    m_pUi->setupUi(this);
    InitModels();
    InitPanelLayouts();
    ConnectSignals();
    RetranslateUi();
}

SearchFrame::~SearchFrame()
{
    // Hooks running on workers end before the page goes; none starts on it afterwards.
    StopDeviceHooks();
    // The search goes first: a delivery still running ends before this returns, later ones
    // find its token closed, and nothing of it reaches DeviceInfoMng any more.
    m_engine.reset();
    // Undoes the AddListener calls made by RetranslateUi and ShowModifyPanel.
    KQAppSetting::Instance()->RemoveListener(this);
    // Devices outlive the page: a report that comes later must not reach it.
    for (DeviceInfo* device : DeviceInfoMng::Instance()->LanDevices()) {
        // Only devices whose observer is this page are cleared; a device observed by another
        // object keeps its observer.
        if (device->SearchObserver() == this) {
            device->SetSearchObserver(nullptr);
        }
    }
    // m_pUi is a raw pointer created in the constructor, and it is deleted only after everything
    // above has stopped using the widgets.
    delete m_pUi;
}

void SearchFrame::SetMulticastOptions(const kq_discovery::MultiSearchOptions& options)
{
    // The call goes to the class, so the options are not tied to this page's m_engine.
    LanSearchEngine::SetMulticastOptions(options);
}

void SearchFrame::SetPages(const QList<DeviceListPage*>& pages)
{
    // Replaces the whole list, and null pages are skipped. The QPointer is taken through
    // dynamic_cast, so StartSearch and OnSearchEnded skip a page destroyed since. A page that is
    // not a QObject yields a null QPointer and is never called.
    m_followingPages.clear();
    for (DeviceListPage* page : pages) {
        if (page) {
            m_followingPages.append({QPointer<QObject>(dynamic_cast<QObject*>(page)), page});
        }
    }
}

void SearchFrame::SetPages(DeviceListPage* upgrade, DeviceListPage* deviceInfo,
                           DeviceListPage* importExport, DeviceListPage* changePassword,
                           DeviceListPage* exportExcel, DeviceListPage* streamConfig,
                           DeviceListPage* osdConfig, DeviceListPage* recovery,
                           DeviceListPage* initial, DeviceListPage* reboot,
                           DeviceListPage* changeDevice, DeviceListPage* developer)
{
    // Forwards to the list overload, so later calls reach the pages in this argument order.
    SetPages({upgrade, deviceInfo, importExport, changePassword, exportExcel, streamConfig,
              osdConfig, recovery, initial, reboot, changeDevice, developer});
}

void SearchFrame::InitModels()
{
    KQAppSetting* settings = KQAppSetting::Instance();
    // The edition decides which panel fields exist and which table columns and widths are used.
    const int edition = settings->EditionId();
    const SearchPageEdition page = SearchPageEditionFor(edition);

    // Panel defaults.
    m_pUi->m_pEditUserName->setText(settings->DefaultUser());
    m_pUi->m_pEditPassword->setText(settings->DefaultPassword());
    m_pUi->m_pEditUserName->SetLimit(kEditLimit);
    m_pUi->m_pEditPassword->SetLimit(kEditLimit);
    // Editions without DNS fields hide the four DNS widgets and fix four other panel widgets at
    // 100 pixels wide.
    if (!page.dnsFields) {
        for (QWidget* widget :
             {static_cast<QWidget*>(m_pUi->m_pLabelDNS1), static_cast<QWidget*>(m_pUi->m_pEditDNS1),
              static_cast<QWidget*>(m_pUi->m_pLabelDNS2),
              static_cast<QWidget*>(m_pUi->m_pEditDNS2)}) {
            widget->hide();
        }
        for (QWidget* widget : {static_cast<QWidget*>(m_pUi->m_pEditPort),
                                static_cast<QWidget*>(m_pUi->m_pEditWebPort),
                                static_cast<QWidget*>(m_pUi->m_pEditNetMask),
                                static_cast<QWidget*>(m_pUi->m_pComNetMode)}) {
            widget->setFixedWidth(100);
        }
    }

    // The normal table passes 0 here and to its view's check model, while the ONVIF table passes
    // -1 in both places. Each view works on its model's SortProxy, so the filters set below act on
    // what the view shows.
    m_pNormalModel = new CheckBoxTableModel(m_pUi->m_pNormalView, TableSearch, 0);
    // With an HTTPS check column, the view also gets column 2; onClickTableView reads each
    // device's HttpsCheckState.
    if (TableEditionFor(edition).httpsCheckColumn) {
        m_pUi->m_pNormalView->SetHttpsCheckModel(m_pNormalModel->SortProxy(), 0, 2);
    } else {
        m_pUi->m_pNormalView->SetCheckModel(m_pNormalModel->SortProxy(), 0);
    }
    ApplyWidths(m_pUi->m_pNormalView, NormalViewColumnWidths(edition, settings->CurrentLanguage()));

    m_pOnvifModel = new CheckBoxTableModel(m_pUi->m_pOnvifView, TableSearch, -1);
    m_pUi->m_pOnvifView->SetCheckModel(m_pOnvifModel->SortProxy(), -1);
    ApplyWidths(m_pUi->m_pOnvifView, OnvifViewColumnWidths(edition));

    // Query stays hidden on the normal table; SwitchView shows it only for the ONVIF table.
    m_pUi->m_pBtnQuery->hide();
    m_pUi->m_pBtnActivate->setEnabled(false);
    m_pUi->m_pBtnActivate->hide();
    // The page starts on the normal table. m_pCurrentView and m_pCurrentModel must match the stack
    // page, because every handler works through them.
    m_pUi->stackedWidget->setCurrentIndex(0);
    m_pCurrentView = m_pUi->m_pNormalView;
    m_pCurrentModel = m_pNormalModel;
    ShowModifyPanel(false);
}

void SearchFrame::InitPanelLayouts()
{
    // Each group box gets a row layout above a grid layout. UseWideLayout and UseNarrowLayout move
    // the panel widgets between them on resize.
    auto* userBox = new QVBoxLayout(m_pUi->m_pGroupUserInfo);
    m_pUserRow = new QHBoxLayout;
    m_pUserGrid = new QGridLayout;
    userBox->addLayout(m_pUserRow);
    userBox->addLayout(m_pUserGrid);
    auto* networkBox = new QVBoxLayout(m_pUi->m_pGroupDevInfo);
    m_pNetworkRow = new QHBoxLayout;
    m_pNetworkGrid = new QGridLayout;
    networkBox->addLayout(m_pNetworkRow);
    networkBox->addLayout(m_pNetworkGrid);
}

void SearchFrame::ConnectSignals()
{
    // Both views are connected, and the handlers act on whichever one m_pCurrentView names.
    for (CheckBoxTableView* view : {m_pUi->m_pNormalView, m_pUi->m_pOnvifView}) {
        connect(view, &QAbstractItemView::clicked, this, &SearchFrame::onClickTableView);
        connect(view, &CheckBoxTableView::headCheckChanged, this, &SearchFrame::onHeadCheckChanged);
        connect(view, &QAbstractItemView::doubleClicked, this,
                &SearchFrame::OnDoubleClickTableView);
    }
    connect(m_pUi->m_pComNetMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SearchFrame::OnNetModeChanged);
    connect(m_pUi->m_pBtnModify, &QPushButton::clicked, this, &SearchFrame::OnBtnModifyClicked);
    connect(m_pUi->m_pBtnQuery, &QPushButton::clicked, this, &SearchFrame::on_m_pBtnQuery_clicked);
}

bool SearchFrame::IsOnvifSelected() const
{
    // Without a tool bar this is false, so the normal search path and the media-port edit are
    // used.
    return m_pToolBar && m_pToolBar->IsOnvifSelected();
}

void SearchFrame::StartSearch()
{
    if (m_pToolBar) {
        // Marks the tool bar busy for this engine until OnSearchEnded clears it with the same
        // pointer.
        m_pToolBar->SetBusy(m_engine.get(), true);
    }
    // Every table lets go of the devices before the new search deletes them.
    m_pNormalModel->Clear();
    m_pOnvifModel->Clear();
    // The incomplete-search note stays hidden until OnSearchEnded decides again from the new
    // search's count.
    m_pUi->m_pLabelIncomplete->hide();
    for (const auto& page : qAsConst(m_followingPages)) {
        if (page.first) {
            page.second->ClearDeviceTable();
        }
    }

    // Read once, so that the road chosen and the flag given to Start agree.
    const bool onvifSelected = IsOnvifSelected();
    if (m_panelShown) {
        ShowModifyPanel(false);
    }
    const KQAppSetting* settings = KQAppSetting::Instance();
    const int edition = settings->EditionId();
    // The road depends on the edition, the protocol setting and whether ONVIF is selected.
    const SearchRoad road = ChooseSearchRoad(edition, settings->DeviceProtocol(), onvifSelected);
    m_engine->Start(road, SearchKindForEdition(edition), onvifSelected);
}

void SearchFrame::SwitchView(int index)
{
    // Index 0 selects the normal table and any other value selects the ONVIF table; for example,
    // index 2 shows stack page 1.
    m_pUi->stackedWidget->setCurrentIndex(index == 0 ? 0 : 1);
    if (index == 0) {
        m_pCurrentView = m_pUi->m_pNormalView;
        m_pCurrentModel = m_pNormalModel;
        m_pUi->m_pBtnQuery->hide();
    } else {
        m_pCurrentView = m_pUi->m_pOnvifView;
        m_pCurrentModel = m_pOnvifModel;
        // These columns are hidden each time the ONVIF table is shown.
        for (int column : HiddenOnvifColumns(KQAppSetting::Instance()->EditionId())) {
            m_pUi->m_pOnvifView->hideColumn(column);
        }
        m_pUi->m_pBtnQuery->show();
    }
    // Every switch starts a new search, so the table just shown gets filled.
    StartSearch();
}

int KQ_CALL SearchFrame::SearchCallback(const SearchDevRsp* record, void* user)
{
    // A static entry point for search replies; the user pointer is passed on unchanged.
    return LanSearchEngine::SearchCallback(record, user);
}

void SearchFrame::AddSearchResult(const SearchDevRsp* record)
{
    m_engine->AddSearchResult(record);
}

QList<DeviceInfo*> SearchFrame::FoundDevices() const
{
    return m_engine->FoundDevices();
}

void SearchFrame::OnSearchEnded()
{
    // Only the table on show gets the results. The other one stays empty from StartSearch until a
    // search runs while it is shown.
    m_pCurrentModel->SetDevices(m_engine->FoundDevices());
    ShowIncompleteNote();
    if (m_pToolBar) {
        m_pToolBar->SetBusy(m_engine.get(), false);
    }
    for (const auto& page : qAsConst(m_followingPages)) {
        if (page.first) {
            // Refreshes, after the results are in, the pages that StartSearch cleared.
            page.second->RefreshDeviceTable();
        }
    }
}

// A search that dropped replies may have missed devices: the page says so under the table.
void SearchFrame::ShowIncompleteNote()
{
    // For example, 3 dropped replies put 3 into the note's %1 and show it; 0 hides it.
    const std::size_t dropped = m_engine->DroppedReplies();
    QLabel* note = m_pUi->m_pLabelIncomplete;
    if (dropped == 0) {
        note->hide();
        return;
    }
    note->setText(KQAppSetting::GetText(kRepliesDroppedText).arg(dropped));
    note->show();
}

void SearchFrame::customEvent(QEvent* event)
{
    // Events posted to this page are handled here: PanelIdleEvent from OnDeviceFinished, language
    // or protocol changes, and row refreshes sent from other threads.
    const int type = event->type();
    if (type == PanelIdleEvent) {
        SetControlsEnabled(true);
    } else if (type == KQAppSetting::LanguageChangedEvent ||
               type == KQAppSetting::ProtocolChangedEvent) {
        RetranslateUi();
    } else if (type == RowRefreshEvent::kType) {
        // The cast relies on the type check above. A refresh with no device is ignored.
        auto* refresh = static_cast<RowRefreshEvent*>(event);
        if (refresh->m_device) {
            m_pCurrentModel->UpdateDeviceRow(refresh->m_device->StatusCell(TableSearch),
                                             refresh->m_wholeRow);
        }
    }
}

DeviceInfo* SearchFrame::CurrentDevice() const
{
    // Null until both are set, and null when the current index has no device.
    if (!m_pCurrentModel || !m_pCurrentView) {
        return nullptr;
    }
    return m_pCurrentModel->DeviceAt(m_pCurrentView->currentIndex());
}

void SearchFrame::GetCredentials(QString& user, QString& password) const
{
    user = m_pUi->m_pEditUserName->text();
    password = m_pUi->m_pEditPassword->text();
}

void SearchFrame::SetFilterColumn(int column)
{
    // Nothing happens when the column is already the model's. The model keeps the column as given,
    // but the proxy gets the column that SearchFilterProxyColumn maps it to for the edition.
    if (!m_pCurrentModel || column == m_pCurrentModel->FilterColumn()) {
        return;
    }
    QSortFilterProxyModel* proxy = m_pCurrentModel->SortProxy();
    if (!proxy) {
        return;
    }
    m_pCurrentModel->SetFilterColumn(column);
    proxy->setFilterKeyColumn(
        SearchFilterProxyColumn(KQAppSetting::Instance()->EditionId(), column));
}

// Unlike SetFilterColumn, there is no early return for an unchanged value and no mapping: the same
// column goes to both the model and the proxy.
void SearchFrame::SetFilterItem(int itemText)
{
    if (!m_pCurrentModel) {
        return;
    }
    QSortFilterProxyModel* proxy = m_pCurrentModel->SortProxy();
    if (!proxy) {
        return;
    }
    // The column that shows the item's text in this table; -1 (no such column) matches any.
    const int column = FilterColumnForItem(m_pCurrentModel->Kind(),
                                           KQAppSetting::Instance()->EditionId(), itemText);
    m_pCurrentModel->SetFilterColumn(column);
    proxy->setFilterKeyColumn(column);
}

void SearchFrame::SetFilterText(const QString& text)
{
    // Nothing happens when the text is unchanged.
    if (!m_pCurrentModel || text == m_pCurrentModel->FilterText()) {
        return;
    }
    QSortFilterProxyModel* proxy = m_pCurrentModel->SortProxy();
    if (!proxy) {
        return;
    }
    m_pCurrentModel->SetFilterText(text);
    // The text is used as a case-insensitive regular expression, so "192.168" also matches rows
    // where any character sits in place of each dot.
    proxy->setFilterRegExp(QRegExp(text, Qt::CaseInsensitive, QRegExp::RegExp));
}

void SearchFrame::RetranslateUi()
{
    KQAppSetting* settings = KQAppSetting::Instance();
    // Runs from the constructor and on every language or protocol event, and registers the page as
    // a settings listener each time.
    settings->AddListener(this);
    const SearchPageEdition page = SearchPageEditionFor(settings->EditionId());
    Ui_SearchFrame& ui = *m_pUi;

    ui.m_pLabelUserName->setText(page.englishUserNameLabel ? QStringLiteral("User Name")
                                                           : KQAppSetting::GetText(kUserNameText));
    ui.m_pLabelPassword->setText(KQAppSetting::GetText(kPasswordText));
    // The address label follows batch mode, which SetBatchMode also keeps up to date.
    ui.m_pLableIP->setText(KQAppSetting::GetText(m_batchMode ? kStartAddressText : kAddressText));
    ui.m_pLabelMediaPort->setText(KQAppSetting::GetText(kMediaPortText));
    ui.m_pLabelWebPort->setText(KQAppSetting::GetText(kWebPortText));
    ui.m_pLabelGateway->setText(KQAppSetting::GetText(kGatewayText));
    ui.m_pLabelNetMask->setText(KQAppSetting::GetText(kNetmaskText));
    ui.m_pLabelNetWorkMode->setText(KQAppSetting::GetText(kNetworkModeText));
    ui.m_pLabelDNS1->setText(QStringLiteral("DNS1"));
    ui.m_pLabelDNS2->setText(QStringLiteral("DNS2"));
    ui.m_pGroupUserInfo->setTitle(KQAppSetting::GetText(kUserGroupText));
    ui.m_pGroupDevInfo->setTitle(KQAppSetting::GetText(kDeviceGroupText));
    ui.m_pBtnModify->setText(KQAppSetting::GetText(kModifyText));
    ui.m_pBtnQuery->setText(KQAppSetting::GetText(kQueryText));
    // The note is rebuilt in the new language only if it is already on show.
    if (!ui.m_pLabelIncomplete->isHidden()) {
        ShowIncompleteNote();
    }

    {
        // The blocker keeps clear and addItem from firing OnNetModeChanged. Adding the first item
        // already makes index 0 current, so setCurrentIndex(0) emits nothing, and
        // OnNetModeChanged(0) is called directly.
        const QSignalBlocker blocker(ui.m_pComNetMode);
        ui.m_pComNetMode->clear();
        // The item data are 0 and 2. OnBtnModifyClicked reads the data, or the position (0 or 1)
        // when the edition sets netModeByPosition; DHCP gives 0 either way.
        ui.m_pComNetMode->addItem(KQAppSetting::GetText(kDhcpText), 0);
        ui.m_pComNetMode->addItem(KQAppSetting::GetText(kStaticText), 2);
    }
    ui.m_pComNetMode->setCurrentIndex(0);
    OnNetModeChanged(0);

    if (page.boldPanelLabels) {
        for (QLabel* label :
             {ui.m_pLabelUserName, ui.m_pLabelPassword, ui.m_pLableIP, ui.m_pLabelMediaPort,
              ui.m_pLabelWebPort, ui.m_pLabelGateway, ui.m_pLabelNetMask, ui.m_pLabelNetWorkMode,
              ui.m_pLabelDNS1, ui.m_pLabelDNS2}) {
            label->setStyleSheet(QStringLiteral("QLabel{ font: bold;}"));
        }
    }
    // Here the media-port edit follows the edition alone; ShowModifyPanel also hides it while
    // ONVIF is selected.
    const bool mediaPortShown = page.mediaPortEdit;
    ui.m_pLabelMediaPort->setEnabled(mediaPortShown);
    ui.m_pEditPort->setEnabled(mediaPortShown);
    ui.m_pLabelMediaPort->setVisible(mediaPortShown);
    ui.m_pEditPort->setVisible(mediaPortShown);

    // The panel is closed after each retranslation.
    if (m_panelShown) {
        ShowModifyPanel(false);
    }
}

void SearchFrame::ShowModifyPanel(bool show)
{
    // Asking for the state already in place does nothing, so the panel is never added to the
    // layout twice.
    if (show == m_panelShown) {
        return;
    }
    m_panelShown = show;
    KQAppSetting::Instance()->AddListener(this);
    QFrame* panel = m_pUi->SearchFrameBottom;
    if (show) {
        m_pUi->m_pHBoxLayout->addWidget(panel);
        panel->show();
        const SearchPageEdition page = SearchPageEditionFor(KQAppSetting::Instance()->EditionId());
        // The media port is shown only when ONVIF is not selected and the edition has the edit.
        const bool mediaPort = !IsOnvifSelected() && page.mediaPortEdit;
        m_pUi->m_pLabelMediaPort->setEnabled(mediaPort);
        m_pUi->m_pEditPort->setEnabled(mediaPort);
        m_pUi->m_pLabelMediaPort->setVisible(mediaPort);
        m_pUi->m_pEditPort->setVisible(mediaPort);
    } else {
        m_pUi->m_pHBoxLayout->removeWidget(panel);
        panel->hide();
    }
}

void SearchFrame::SetBatchMode(bool on)
{
    // Only the mode flag and the address label change here; the edits are cleared by the callers.
    if (on == m_batchMode) {
        return;
    }
    m_batchMode = on;
    m_pUi->m_pLableIP->setText(KQAppSetting::GetText(on ? kStartAddressText : kAddressText));
}

void SearchFrame::onClickTableView(const QModelIndex& index)
{
    // Moves the selection to the clicked row, so CurrentDevice and the panel agree.
    if (m_pCurrentView->currentIndex() != index) {
        m_pCurrentView->selectRow(index.row());
    }
    const SearchPageEdition page = SearchPageEditionFor(KQAppSetting::Instance()->EditionId());
    // With this edition flag, a click in the ONVIF table closes the panel instead of opening it.
    if (page.onvifClickKeepsPanelClosed && m_pCurrentView == m_pUi->m_pOnvifView) {
        ShowModifyPanel(false);
    } else {
        ShowModifyPanel(true);
    }

    // Any header check state other than 0 means batch. Only the switch from single to batch clears
    // the edits and selects item 1 (static), which enables the address edits through the combobox
    // signal. Clicks made while already in batch mode keep what was typed.
    if (m_pCurrentView->HeadCheckState() != 0) {
        if (!m_batchMode) {
            for (QLineEdit* edit : {m_pUi->m_pEditIP, m_pUi->m_pEditPort, m_pUi->m_pEditWebPort,
                                    m_pUi->m_pEditGateway, m_pUi->m_pEditNetMask,
                                    m_pUi->m_pEditDNS1, m_pUi->m_pEditDNS2}) {
                edit->clear();
            }
            m_pUi->m_pComNetMode->setCurrentIndex(1);
            SetBatchMode(true);
        }
    } else {
        // In single mode the panel is filled from the clicked row's device, DNS and network mode
        // included.
        SetBatchMode(false);
        if (DeviceInfo* device = m_pCurrentModel->DeviceAt(index)) {
            FillPanelFrom(device, true);
        }
    }

    // A click on column 1 opens the device's web page. If HTTPS is checked, port 443 is used;
    // otherwise the device's web port, for example 80 without HTTPS.
    if (index.column() == 1) {
        if (DeviceInfo* device = m_pCurrentModel->DeviceAt(index)) {
            const bool https = device->HttpsCheckState() == Qt::Checked;
            OpenDeviceWebPage(device->GetIP(), https ? 443 : device->SearchInfo().nWebPort, https);
        }
    }
}

// With fromClick false, which comes from SetControlsEnabled after an action, the address, ports,
// gateway and netmask are refilled, but DNS and the combobox are left alone. For a device in mode
// 0, the address edits that SetControlsEnabled had just enabled are disabled again.
void SearchFrame::FillPanelFrom(const DeviceInfo* device, bool fromClick)
{
    const SearchDevRsp& record = device->SearchInfo();
    const SearchPageEdition page = SearchPageEditionFor(KQAppSetting::Instance()->EditionId());
    m_pUi->m_pEditIP->setText(device->GetIP());
    // Without the media-port edit, the edit is disabled and hidden on every fill.
    if (!page.mediaPortEdit) {
        m_pUi->m_pEditPort->setEnabled(false);
        m_pUi->m_pEditPort->hide();
    } else {
        m_pUi->m_pEditPort->setText(PortText(record.nMediaPort));
    }
    m_pUi->m_pEditWebPort->setText(QString::number(record.nWebPort));
    m_pUi->m_pEditGateway->setText(device->GetGateway());
    m_pUi->m_pEditNetMask->setText(device->GetNetmask());
    if (!fromClick) {
        if (record.nNetworkMode == 0) {
            OnNetModeChanged(0);
        }
        return;
    }
    // The DNS texts come from character arrays in the search record, read as Latin-1 up to
    // RecordTextLength.
    m_pUi->m_pEditDNS1->setText(
        QString::fromLatin1(record.szDns1, static_cast<int>(RecordTextLength(record.szDns1))));
    m_pUi->m_pEditDNS2->setText(
        QString::fromLatin1(record.szDns2, static_cast<int>(RecordTextLength(record.szDns2))));
    // Device mode 0 selects item 0, and any other mode selects item 1. If that item is already
    // current, no signal fires, so the handler is called directly to set which edits are enabled.
    const int item = record.nNetworkMode == 0 ? 0 : 1;
    if (m_pUi->m_pComNetMode->currentIndex() == item) {
        OnNetModeChanged(item);
    } else {
        m_pUi->m_pComNetMode->setCurrentIndex(item);
    }
}

void SearchFrame::onHeadCheckChanged(Qt::CheckState state)
{
    // Checked or partly checked opens the panel in batch mode; unchecking leaves it open in single
    // mode. In both cases the address and port edits are cleared, while the DNS edits are kept.
    if (state == Qt::Unchecked) {
        SetBatchMode(false);
    } else {
        ShowModifyPanel(true);
        SetBatchMode(true);
    }
    for (QLineEdit* edit : {m_pUi->m_pEditIP, m_pUi->m_pEditPort, m_pUi->m_pEditWebPort,
                            m_pUi->m_pEditGateway, m_pUi->m_pEditNetMask}) {
        edit->clear();
    }
}

void SearchFrame::OnDoubleClickTableView(const QModelIndex&)
{
    // A double-click is ignored while ONVIF is selected; otherwise it is passed on as
    // SearchFrameDoubleClick.
    if (IsOnvifSelected()) {
        return;
    }
    emit SearchFrameDoubleClick();
}

void SearchFrame::OnNetModeChanged(int index)
{
    // -1 (an empty combobox) is ignored. Any other non-zero index enables the address, gateway and
    // netmask edits, and index 0 disables them.
    if (index == -1) {
        return;
    }
    const bool staticMode = index != 0;
    m_pUi->m_pEditIP->setEnabled(staticMode);
    m_pUi->m_pEditGateway->setEnabled(staticMode);
    m_pUi->m_pEditNetMask->setEnabled(staticMode);
}

void SearchFrame::SetControlsEnabled(bool enabled)
{
    // These widgets are disabled while an action runs and enabled by the PanelIdleEvent that
    // follows the last report.
    for (QWidget* widget :
         {static_cast<QWidget*>(m_pUi->m_pEditGateway), static_cast<QWidget*>(m_pUi->m_pEditIP),
          static_cast<QWidget*>(m_pUi->m_pEditNetMask),
          static_cast<QWidget*>(m_pUi->m_pEditWebPort), static_cast<QWidget*>(m_pUi->m_pBtnModify),
          static_cast<QWidget*>(m_pUi->m_pBtnQuery)}) {
        widget->setEnabled(enabled);
    }
    // The media port is enabled again only while ONVIF is not selected.
    m_pUi->m_pEditPort->setEnabled(enabled && !IsOnvifSelected());
    ToolBarFrame::HoldOrBroadcast(m_pToolBar, this, !enabled);
    // Once enabled again, the panel shows the current device's values after the action.
    if (enabled) {
        if (DeviceInfo* device = CurrentDevice()) {
            FillPanelFrom(device, false);
        }
    }
}

void SearchFrame::OnDeviceFinished(DeviceInfo* device, bool wholeRow, bool finished)
{
    // The page stays the observer of every device its panel has worked on, so it hears of every
    // later operation on them too, always as finished. Only the report that takes the last device
    // of the panel's own action out ends that action. Any other report only redraws the row:
    // another page's operation, an upgrade's progress above all, must neither free the tool bar
    // nor refill the panel over what the user has typed.
    bool nowEmpty = false;
    // m_pendingDevices is shared with the GUI thread, hence the lock. For example, with pending
    // {A, B}, A's report leaves B and posts nothing, and B's report empties the list and posts the
    // idle event. A report for C, which is not pending, changes nothing.
    if (finished) {
        std::unique_lock<std::mutex> lock(m_mutex);
        nowEmpty = m_pendingDevices.removeOne(device) && m_pendingDevices.isEmpty();
    }
    // Rows are redrawn directly only on the page's own thread; from a worker, a RowRefreshEvent is
    // posted for customEvent.
    if (QThread::currentThread() == thread()) {
        m_pCurrentModel->UpdateDeviceRow(device->StatusCell(TableSearch), wholeRow);
    } else {
        QCoreApplication::postEvent(this, new RowRefreshEvent(device, wholeRow));
    }
    if (nowEmpty) {
        // Posted even on the GUI thread, so the controls are enabled only after the current call
        // returns.
        QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(PanelIdleEvent)));
    }
}

void SearchFrame::resizeEvent(QResizeEvent* event)
{
    // The base handler runs first; the layout then follows the new width.
    QFrame::resizeEvent(event);
    if (event->size().width() >= kWideLayoutWidth) {
        UseWideLayout();
    } else {
        UseNarrowLayout();
    }
}

void SearchFrame::UseWideLayout()
{
    // m_layoutMode 0 is wide and 1 is narrow. Returning when it is unchanged avoids moving every
    // widget on each resize.
    if (m_layoutMode == 0) {
        return;
    }
    m_layoutMode = 0;
    const Ui_SearchFrame& ui = *m_pUi;
    for (QWidget* widget :
         {static_cast<QWidget*>(ui.m_pLabelUserName), static_cast<QWidget*>(ui.m_pEditUserName),
          static_cast<QWidget*>(ui.m_pLabelPassword), static_cast<QWidget*>(ui.m_pEditPassword)}) {
        m_pUserGrid->removeWidget(widget);
        m_pUserRow->addWidget(widget, 0);
    }
    QList<QWidget*> network = {ui.m_pLableIP,      ui.m_pEditIP,           ui.m_pLabelMediaPort,
                               ui.m_pEditPort,     ui.m_pLabelWebPort,     ui.m_pEditWebPort,
                               ui.m_pLabelGateway, ui.m_pEditGateway,      ui.m_pLabelNetMask,
                               ui.m_pEditNetMask,  ui.m_pLabelNetWorkMode, ui.m_pComNetMode};
    // DNS widgets join the row only in editions that have them, so hidden DNS widgets stay out of
    // the layouts.
    if (SearchPageEditionFor(KQAppSetting::Instance()->EditionId()).dnsFields) {
        network << ui.m_pLabelDNS1 << ui.m_pEditDNS1 << ui.m_pLabelDNS2 << ui.m_pEditDNS2;
    }
    for (QWidget* widget : network) {
        m_pNetworkGrid->removeWidget(widget);
        m_pNetworkRow->addWidget(widget, 0);
    }
}

void SearchFrame::UseNarrowLayout()
{
    if (m_layoutMode == 1) {
        return;
    }
    m_layoutMode = 1;
    const Ui_SearchFrame& ui = *m_pUi;
    const bool dns = SearchPageEditionFor(KQAppSetting::Instance()->EditionId()).dnsFields;
    // Moves each widget from the row into grid row gridRow, in columns 0, 1 and so on in list
    // order; with DNS, the first network row fills columns 0 to 7.
    auto place = [](QHBoxLayout* row, QGridLayout* grid, const QList<QWidget*>& widgets,
                    int gridRow) {
        int column = 0;
        for (QWidget* widget : widgets) {
            row->removeWidget(widget);
            grid->addWidget(widget, gridRow, column++);
        }
    };
    // The user grid puts the name on row 0 and the password on row 1.
    place(m_pUserRow, m_pUserGrid, {ui.m_pLabelUserName, ui.m_pEditUserName}, 0);
    place(m_pUserRow, m_pUserGrid, {ui.m_pLabelPassword, ui.m_pEditPassword}, 1);
    QList<QWidget*> first = {ui.m_pLableIP,  ui.m_pEditIP,       ui.m_pLabelMediaPort,
                             ui.m_pEditPort, ui.m_pLabelWebPort, ui.m_pEditWebPort};
    QList<QWidget*> second = {ui.m_pLabelGateway, ui.m_pEditGateway,      ui.m_pLabelNetMask,
                              ui.m_pEditNetMask,  ui.m_pLabelNetWorkMode, ui.m_pComNetMode};
    // DNS1 ends the first network row and DNS2 the second.
    if (dns) {
        first << ui.m_pLabelDNS1 << ui.m_pEditDNS1;
        second << ui.m_pLabelDNS2 << ui.m_pEditDNS2;
    }
    place(m_pNetworkRow, m_pNetworkGrid, first, 0);
    place(m_pNetworkRow, m_pNetworkGrid, second, 1);
}

// ---- Panel actions ----

QList<DeviceInfo*> SearchFrame::TakeActionDevices(int operation)
{
    // Batch mode takes the checked devices; single mode takes the device of the current row. If
    // none is found, the list is empty and the controls stay enabled.
    QList<DeviceInfo*> devices;
    if (m_batchMode) {
        devices = m_pCurrentModel->CheckedDevices();
    } else if (DeviceInfo* device = CurrentDevice()) {
        devices << device;
    }
    // Refused before the panel stores its inputs: nothing a running operation reads changes and
    // none of its statuses is replaced.
    m_actionRefusals.clear();
    for (DeviceInfo* device : qAsConst(devices)) {
        // TaskRefusal returns -1 for an accepted device; any other value is kept in
        // m_actionRefusals for EndRefused to show.
        const int refusal = TaskRefusal(operation, *device);
        if (refusal != -1) {
            m_actionRefusals.insert(device, refusal);
        }
    }
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Refused devices are pending too; EndRefused reports them finished, so they drain from
        // the list like the others.
        m_pendingDevices = devices;
    }
    if (!devices.isEmpty()) {
        // The panel is disabled before any status changes and stays so until the last pending
        // device reports.
        SetControlsEnabled(false);
    }
    for (DeviceInfo* device : devices) {
        if (IsRefusedAction(device)) {
            continue;
        }
        // Only accepted devices are marked as in work. The page becomes their observer only if
        // they have none, so a device observed elsewhere keeps that observer.
        device->SetStatus(StatusInWork);
        if (!device->SearchObserver()) {
            device->SetSearchObserver(this);
        }
        m_pCurrentModel->UpdateDeviceRow(device->StatusCell(TableSearch), false);
    }
    return devices;
}

bool SearchFrame::CheckAddressTexts()
{
    // A text that is no address would reach a device as typed: refused before anything is
    // sent or any device is marked. Empty texts keep the devices' own values.
    const Ui_SearchFrame& ui = *m_pUi;
    // On failure a modal warning names the field and its text, focus goes to that edit, and false
    // is returned.
    const InputVerdict verdict = CheckPanelAddresses(
        ui.m_pEditIP->text(), ui.m_pEditGateway->text(), ui.m_pEditNetMask->text());
    if (verdict.IsValid()) {
        return true;
    }
    // Any field other than Address or Gateway maps to the netmask edit.
    const std::pair<QLineEdit*, int> edit =
        verdict.field == InputField::Address   ? std::make_pair(ui.m_pEditIP, kAddressText)
        : verdict.field == InputField::Gateway ? std::make_pair(ui.m_pEditGateway, kGatewayText)
                                               : std::make_pair(ui.m_pEditNetMask, kNetmaskText);
    const QString message = QStringLiteral("%1\n%2: %3")
                                .arg(KQAppSetting::GetText(verdict.text),
                                     KQAppSetting::GetText(edit.second), edit.first->text());
    auto* box =
        new KQMessageBox(message, nullptr, KQMessageBox::OkButton, KQMessageBox::WarningIcon);
    BaseDialog dialog(box, KQAppSetting::GetText(kWarningTitleText), this);
    dialog.exec();
    edit.first->setFocus();
    return false;
}

bool SearchFrame::CheckPortTexts()
{
    // A port that no device can take was once replaced by the device's own without a word.
    const Ui_SearchFrame& ui = *m_pUi;
    // The media port is checked only while its edit is not hidden.
    const InputVerdict verdict = CheckPanelPorts(
        ui.m_pEditPort->text(), !ui.m_pEditPort->isHidden(), ui.m_pEditWebPort->text());
    if (verdict.IsValid()) {
        return true;
    }
    const bool media = verdict.field == InputField::MediaPort;
    QLineEdit* edit = media ? ui.m_pEditPort : ui.m_pEditWebPort;
    const QString message =
        QStringLiteral("%1\n%2: %3")
            .arg(KQAppSetting::GetText(verdict.text),
                 KQAppSetting::GetText(media ? kMediaPortText : kWebPortText), edit->text());
    auto* box =
        new KQMessageBox(message, nullptr, KQMessageBox::OkButton, KQMessageBox::WarningIcon);
    BaseDialog dialog(box, KQAppSetting::GetText(kWarningTitleText), this);
    dialog.exec();
    edit->setFocus();
    return false;
}

void SearchFrame::OnBtnModifyClicked()
{
    const SearchPageEdition page = SearchPageEditionFor(KQAppSetting::Instance()->EditionId());
    // The mode is the combobox position or its item data, chosen per edition as in RetranslateUi.
    const int netMode = page.netModeByPosition ? m_pUi->m_pComNetMode->currentIndex()
                                               : m_pUi->m_pComNetMode->currentData().toInt();
    // In DHCP mode no address is sent, so what the edits hold does not matter.
    if ((netMode != 0 && !CheckAddressTexts()) || !CheckPortTexts()) {
        return;
    }
    // ONVIF selection picks the ONVIF variant of the modify operation.
    const int operation = IsOnvifSelected() ? OpOnvifModifyNetwork : OpModifyNetwork;
    // By now the controls are disabled and the accepted devices are marked in work.
    const QList<DeviceInfo*> devices = TakeActionDevices(operation);
    if (devices.isEmpty()) {
        return;
    }
    const Ui_SearchFrame& ui = *m_pUi;
    const QString address = ui.m_pEditIP->text();
    const QString user = ui.m_pEditUserName->text();
    const QString password = ui.m_pEditPassword->text();
    const QString gateway = ui.m_pEditGateway->text();
    const QString netmask = ui.m_pEditNetMask->text();
    const QString dns1 = ui.m_pEditDNS1->text();
    const QString dns2 = ui.m_pEditDNS2->text();
    // Empty reads as 0, which keeps the device's port. A hidden media port edit is not checked
    // (the user cannot fix it): what is no port in it reads as 0 too.
    const uint16_t mediaPort = ui.m_pEditPort->text().toUShort();
    const uint16_t webPort = ui.m_pEditWebPort->text().toUShort();
    const int mode = page.netModeByPosition ? ui.m_pComNetMode->currentIndex()
                                            : ui.m_pComNetMode->currentData().toInt();

    // No address is sent in mode 0, nor in mode 1 when the address, gateway and netmask are all
    // empty; then only the ports and the mode go to each device.
    const bool noAddresses =
        mode == 0 || (mode == 1 && address.isEmpty() && gateway.isEmpty() && netmask.isEmpty());
    QList<DeviceInfo*> refused;
    // The first device gets the typed address, and each later one gets what NextAddress steps from
    // the previous value.
    QString next = address;
    bool overflowed = false;
    for (int i = 0; i < devices.size(); ++i) {
        DeviceInfo* device = devices.at(i);
        NetworkInputs entered;
        if (noAddresses) {
            entered.mediaPort = mediaPort;
            entered.httpPort = webPort;
            entered.mode = mode;
        } else {
            // A refused device keeps its place in the chain of addresses.
            if (i > 0 && !overflowed) {
                QString stepped;
                // Once stepping overflows it stops, and every remaining device is refused.
                overflowed = NextAddress(next, stepped) == NextAddressResult::Overflow;
                next = stepped;
            }
            entered =
                NetworkInputs{next, mediaPort, webPort, gateway, netmask, mode, true, dns1, dns2};
        }
        if (IsRefusedAction(device)) {
            continue;
        }
        if (overflowed) {
            // Wrapping to 0.0.0.0 would cut the device off: it is left as it is.
            refused << device;
            continue;
        }
        // Inputs are stored on the device before the task is queued; a task that cannot be queued
        // counts as refused.
        device->SetOperationInputs(LoginInputs{user, password});
        device->SetNetworkInputs(entered);
        if (!QueueDeviceTask(operation, device)) {
            refused << device;
        }
    }
    // Refusals found earlier and queueing failures are all reported here, with StatusFailed for
    // the latter.
    EndRefused(refused, StatusFailed);
}

void SearchFrame::on_m_pBtnQuery_clicked()
{
    // Query checks no inputs: only the credentials are stored before each task is queued, and
    // failures get StatusQueryFailed.
    const QList<DeviceInfo*> devices = TakeActionDevices(OpOnvifQueryNetwork);
    const QString user = m_pUi->m_pEditUserName->text();
    const QString password = m_pUi->m_pEditPassword->text();
    QList<DeviceInfo*> refused;
    for (DeviceInfo* device : devices) {
        if (IsRefusedAction(device)) {
            continue;
        }
        device->SetOperationInputs(LoginInputs{user, password});
        if (!QueueDeviceTask(OpOnvifQueryNetwork, device)) {
            refused << device;
        }
    }
    EndRefused(refused, StatusQueryFailed);
}

void SearchFrame::EndRefused(const QList<DeviceInfo*>& refused, int failure)
{
    // The refusals are copied and the member cleared before any report. Each device, refused early
    // or failed late, is reported finished with its whole row, so the last pending one posts the
    // idle event even when every device was refused.
    const QHash<DeviceInfo*, int> refusals = m_actionRefusals;
    m_actionRefusals.clear();
    for (auto refusal = refusals.cbegin(); refusal != refusals.cend(); ++refusal) {
        ShowRefusal(refusal.key(), refusal.value());
        OnDeviceFinished(refusal.key(), true, true);
    }
    for (DeviceInfo* device : refused) {
        MarkRefused(device, failure);
        OnDeviceFinished(device, true, true);
    }
}
