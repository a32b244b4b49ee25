#pragma once

// The LAN search page, page 0 of the main window: finds the devices of the local network on
// one road per search (own multicast discovery, the ONVIF library or the network SDK), lists
// them sorted in its table, hands them to DeviceInfoMng and lets the other pages reload theirs.
// Its bottom panel changes the network settings of one device or of the checked devices.
//
// The search itself is the page's LanSearchEngine; the page chooses the road and shows the
// result. The search calls of the page forward to the engine.

#include "base/discovery/MultiSearch.h"
#include "core/device/DeviceObservers.h"
#include "platform/KqCall.h"
#include "sdk/common/SearchDevRsp.h"
#include "ui/DeviceListPage.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <QModelIndex>
#include <QPair>
#include <QPointer>

#include <memory>
#include <mutex>

class CheckBoxTableModel;
class CheckBoxTableView;
class DeviceInfo;
class LanSearchEngine;
class QGridLayout;
class QHBoxLayout;
class QResizeEvent;
class ToolBarFrame;
class Ui_SearchFrame;

class SearchFrame : public QFrame, public DeviceSearchObserver, public DeviceListPage
{
    Q_OBJECT

public:
    // Events of the page (1002 goes to the page's search engine).
    enum PageEvent {
        SearchEndedEvent = 1002,
        PanelIdleEvent = 1003,
    };

    explicit SearchFrame(QWidget* parent);
    ~SearchFrame() override;

    void SetToolBar(ToolBarFrame* toolBar) override { m_pToolBar = toolBar; }
    // The pages whose tables follow the LAN search: cleared when a search starts and reloaded,
    // in this order, when it ends. Null pages are left out.
    void SetPages(const QList<DeviceListPage*>& pages);
    void SetPages(DeviceListPage* upgrade, DeviceListPage* deviceInfo, DeviceListPage* importExport,
                  DeviceListPage* changePassword, DeviceListPage* exportExcel,
                  DeviceListPage* streamConfig, DeviceListPage* osdConfig, DeviceListPage* recovery,
                  DeviceListPage* initial, DeviceListPage* reboot, DeviceListPage* changeDevice,
                  DeviceListPage* developer);

    // GUI thread. Empties the tables, deletes the devices of the last search and starts a new
    // one; it ends with the engine's event 1002.
    void StartSearch();
    // 0 shows the normal table, any other index the ONVIF table; starts a search.
    void SwitchView(int index);

    // The search callback of the SDK roads; `user` is the search's token.
    static int KQ_CALL SearchCallback(const SearchDevRsp* record, void* user);
    // One found device, or null at the end of the search; on the delivering thread (the
    // engine's).
    void AddSearchResult(const SearchDevRsp* record);

    DeviceInfo* CurrentDevice() const;
    void GetCredentials(QString& user, QString& password) const;
    void SetFilterColumn(int column) override;
    // Filters the column that shows what the tool bar's item with text number `itemText` names.
    void SetFilterItem(int itemText);
    void SetFilterText(const QString& text) override;

    void ShowModifyPanel(bool show);
    void SetControlsEnabled(bool enabled);
    void RetranslateUi();
    void OnDeviceFinished(DeviceInfo* device, bool wholeRow, bool finished) override;

    // Options of the multicast searches of every page made afterwards (tests narrow the
    // window and the local addresses).
    static void SetMulticastOptions(const kq_discovery::MultiSearchOptions& options);

    CheckBoxTableModel* NormalModel() const { return m_pNormalModel; }
    CheckBoxTableModel* OnvifModel() const { return m_pOnvifModel; }
    CheckBoxTableModel* CurrentModel() const { return m_pCurrentModel; }
    CheckBoxTableView* CurrentView() const { return m_pCurrentView; }
    Ui_SearchFrame* Form() const { return m_pUi; }
    bool IsPanelShown() const { return m_panelShown; }
    bool IsBatchMode() const { return m_batchMode; }
    QList<DeviceInfo*> FoundDevices() const;
    LanSearchEngine* Engine() const { return m_engine.get(); }

signals:
    void SearchFrameDoubleClick();

public slots:
    void onClickTableView(const QModelIndex& index);
    void onHeadCheckChanged(Qt::CheckState state);
    void OnDoubleClickTableView(const QModelIndex& index);
    void OnNetModeChanged(int index);
    void OnBtnModifyClicked();
    // False, after a message, when the address, gateway or netmask text is no address.
    bool CheckAddressTexts();
    // False, after a message, when a port that would be sent is not 1 to 65535 in digits.
    bool CheckPortTexts();
    void on_m_pBtnQuery_clicked();

protected:
    void customEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void InitModels();
    void InitPanelLayouts();
    void ConnectSignals();
    // The engine's search has ended: the table, the tool bar and the other pages show it.
    void OnSearchEnded();
    // Shows, or hides, the note that the last search's list may be incomplete.
    void ShowIncompleteNote();
    void FillPanelFrom(const DeviceInfo* device, bool fromClick);
    void SetBatchMode(bool on);
    void UseWideLayout();
    void UseNarrowLayout();
    bool IsOnvifSelected() const;
    // Fills the pending list with the devices an action works on and returns them. Those that
    // `operation` may not run on now (TaskRefusal) are remembered with their refusal and left
    // as they are; the others are marked in work.
    QList<DeviceInfo*> TakeActionDevices(int operation);
    // Whether TakeActionDevices refused the device: the action stores nothing in it.
    bool IsRefusedAction(DeviceInfo* device) const { return m_actionRefusals.contains(device); }
    // Ends each device TakeActionDevices refused with its refusal, and each other device the
    // action could not start with the action's `failure` status unless its refusal has given it
    // one of its own, reported finished.
    void EndRefused(const QList<DeviceInfo*>& refused, int failure);

    Ui_SearchFrame* m_pUi = nullptr;
    CheckBoxTableModel* m_pNormalModel = nullptr;
    std::unique_ptr<LanSearchEngine> m_engine;
    bool m_panelShown = true;
    bool m_batchMode = false;
    // Guards the pending list. A standard mutex, so that the thread checker sees the hand-over
    // between the worker threads and the GUI thread.
    mutable std::mutex m_mutex;
    QList<DeviceInfo*> m_pendingDevices;
    // The refusals of the running action, until EndRefused shows them (GUI thread).
    QHash<DeviceInfo*, int> m_actionRefusals;
    ToolBarFrame* m_pToolBar = nullptr;
    int m_layoutMode = 2;  // 0 wide, 1 narrow, 2 not laid out yet
    QHBoxLayout* m_pUserRow = nullptr;
    QHBoxLayout* m_pNetworkRow = nullptr;
    QGridLayout* m_pUserGrid = nullptr;
    QGridLayout* m_pNetworkGrid = nullptr;
    // The pages of SetPages; a page deleted before the window is skipped.
    QList<QPair<QPointer<QObject>, DeviceListPage*>> m_followingPages;
    CheckBoxTableView* m_pCurrentView = nullptr;
    CheckBoxTableModel* m_pCurrentModel = nullptr;
    CheckBoxTableModel* m_pOnvifModel = nullptr;
};
