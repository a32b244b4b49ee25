#pragma once

// What every batch tool page shares. A batch page lists the devices of the last LAN search in
// its own check-box table; an action stores its inputs in each checked device, queues one task
// per device on the worker pool and keeps the page busy (its action widgets and the tool bar
// disabled) until the devices have reported back. A page derives from BatchPage, builds its form,
// hands the frame its table view and action widgets, and writes its actions with the frame's
// steps:
//
//   ClearLists();                         // or ClearPending() for an action that keeps the work
//   if (!RequireChecked(kTitle)) return;  // text 51 when nothing is checked
//   const QList<DeviceInfo*> devices = TakeChecked(true, OpSomething);  // the admitted ones
//   ...the page's own checks...
//   EnterBusy();
//   for (DeviceInfo* device : devices) { device->Set...(...); PrepareDevice(device); }
//   QueueAll(OpSomething);
//   StartIdleTimer();
//
// A device that another operation holds (or whose road has no call for the operation) is
// refused before the page stores anything in it: TakeChecked leaves it out of what it returns and
// QueueAll shows the refusal. The tool bar, and the page's action widgets with it, stay held
// while the page is busy or any device it queued is still held by the operation the page queued
// on it.
//
// The frame owns the two lists and their mutex, the idle timer, the busy switch, the hook with
// its posted row refresh and completion event, the table reload and the clear at search start,
// the filter entry points, the address-column web link and the retranslation on broadcasts.
//
// Lists and posted refreshes hold devices weakly: a new search deletes the devices of the last
// one, possibly while a refresh waits in the event queue or a batch is still listed.

#include "core/device/DeviceObservers.h"
#include "core/device/DeviceTableKind.h"
#include "ui/DeviceListPage.h"

#include <QFrame>
#include <QList>
#include <QModelIndex>
#include <QPair>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <mutex>

class CheckBoxTableModel;
class CheckBoxTableView;
class DeviceInfo;
class QTimer;
class ToolBarFrame;

class BatchPage : public QFrame, public DeviceBatchObserver, public DeviceListPage
{
    Q_OBJECT

public:
    // `completionEvent`: the plain event type the page posts to itself once every device of a
    // batch has reported finished. `idlePeriodMs`: the period of the idle check, 0 for a page
    // without one.
    BatchPage(QWidget* parent, DeviceTableKind kind, int completionEvent, int idlePeriodMs);
    ~BatchPage() override;

    // ---- Called by the main window and the search page ----

    void SetToolBar(ToolBarFrame* toolBar) override { m_pToolBar = toolBar; }
    // Filters the column that shows the tool bar's chosen item (the page's own mapping of the
    // column number when no tool bar or item is known).
    void SetFilterColumn(int column) override;
    void SetFilterText(const QString& text) override;
    // Reloads the table from the LAN list and resets every device's status; the lists and the
    // idle timer stay as they are.
    void RefreshDeviceTable() override;
    // Called when a search starts, before it deletes the devices of the last one.
    void ClearDeviceTable() override;

    // ---- Busy switch and hook ----

    // The page's busy switch: its action widgets and the tool bar follow HoldsToolBar.
    virtual void SetControlsEnabled(bool enabled);
    // Any thread. With finished true the device leaves the pending list; the page posts its
    // completion event when this emptied the list. The row refresh is handed to the GUI thread.
    void OnDeviceFinished(DeviceInfo* device, bool finished) override;
    // Registers for the broadcasts and applies the language texts.
    void RetranslateUi();

    // ---- State, read by tests ----

    DeviceTableKind Kind() const { return m_kind; }
    CheckBoxTableModel* Model() const { return m_pModel; }
    CheckBoxTableView* View() const { return m_pView; }
    ToolBarFrame* ToolBar() const { return m_pToolBar; }
    bool IsBusy() const { return m_busy; }
    // Whether the page holds the tool bar: its controls are disabled, or a device it queued is
    // still held by the operation it queued there.
    bool HoldsToolBar() const;
    int CompletionEvent() const { return m_completionEvent; }
    // Null for a page without an idle check.
    QTimer* IdleTimer() const { return m_pIdleTimer; }
    int IdlePeriod() const { return m_idlePeriod; }
    // The period the timer is started with from now on (tests set one that never elapses and
    // drive the check themselves).
    void SetIdlePeriod(int milliseconds) { m_idlePeriod = milliseconds; }
    // The devices of the current batch still alive (snapshots).
    QList<DeviceInfo*> WorkDevices() const;
    QList<DeviceInfo*> PendingDevices() const;

public slots:
    // The idle check: ends busy mode and stops the timer once no device of the work list is in
    // work any more (a queued task, an open road or login, an upload).
    void CheckWorkDeviceList();
    // The address column opens the device's web page; other columns go to OnRowClicked.
    void onClickTableView(const QModelIndex& index);

protected:
    using Widths = QList<QPair<int, int>>;

    void customEvent(QEvent* event) override;

    // ---- For the page while it builds ----

    // Makes the page's model (check column 0) on the view, with column widths and hidden columns.
    void InitTable(CheckBoxTableView* view, const Widths& widths, const QList<int>& hidden = {});
    // The widgets the busy switch disables.
    void SetActionWidgets(const QList<QWidget*>& widgets) { m_actionWidgets = widgets; }
    // Enables the page's action widgets when the page holds nothing (see HoldsToolBar); a page
    // with a busy switch of its own applies both.
    virtual void EnableActions(bool enabled);

    // ---- What a page supplies ----

    // Sets the page's language texts.
    virtual void ApplyTexts() = 0;
    // The model column that a filter column number of the tool bar stands for on this page.
    virtual int MapFilterColumn(int column) const { return column; }
    // Whether the address column opens the device's https page on port 443.
    virtual bool WebLinkHttps() const { return false; }
    // A click on the table (any column), with the device of the row or null.
    virtual void OnRowClicked(const QModelIndex& index, DeviceInfo* device);

    // ---- Steps of an action ----

    void ClearLists();
    void ClearPending();
    // False, after message 51 under the title text, when no device is checked.
    bool RequireChecked(int titleText, bool bordered = false);
    // The checked devices, put into the pending list and (withWork) the work list, for a page
    // that queues no device operation.
    QList<DeviceInfo*> TakeChecked(bool withWork);
    // Every checked device goes into the pending list; only those `operation` may run on now
    // (TaskRefusal) are returned and put into the work list. QueueAll reports the others with
    // their refusal.
    QList<DeviceInfo*> TakeChecked(bool withWork, int operation);
    // The same with devices the page chose earlier instead of those checked now.
    QList<DeviceInfo*> TakeDevices(const QList<DeviceInfo*>& devices, bool withWork, int operation);
    // Busy: the switch with false; idle: the switch with true.
    void EnterBusy();
    void LeaveBusy();
    // Status 4, the page's observer slot when empty, the status cell redrawn.
    void PrepareDevice(DeviceInfo* device);
    // Reports each device TakeChecked refused finished with its refusal, then queues the
    // operation for each device of a snapshot of the pending list. A device the pool refuses
    // (being deleted) is reported finished with status 6 at once, one refused meanwhile with the
    // status of that refusal.
    void QueueAll(int operation);
    // QueueAll with at most `atOnce` devices of the batch in work at a time (at least one). The
    // others are held at once, so that nothing else starts on them, show `waitingStatus` and
    // take neither a worker nor a login; each is queued when a device in work has been given
    // back (its operation has ended, however it ended).
    void QueueInTurns(int operation, int atOnce, int waitingStatus);
    // Ends the turns still waiting: each device is given back and ends with `status`.
    void EndWaitingTurns(int status);
    void StartIdleTimer();
    // A modal message box inside a dialog with the title text, parented to the page.
    void ShowMessage(int text, int titleText, int buttons, int icon, bool bordered = false);
    // The refusal of a check: a warning with OK only.
    void ShowWarning(int text, int titleText);
    // The same with a text already made (one that names what was refused).
    void ShowWarning(const QString& text, int titleText);

private:
    void ShowMessageText(const QString& text, int titleText, int buttons, int icon, bool bordered);
    void RedrawRow(DeviceInfo* device);
    // Holds or lets go of the tool bar as HoldsToolBar says; a page without a tool bar
    // broadcasts its own state instead.
    void UpdateToolBarHold();
    // A hold was given back: queues the turns that may go now, then follows the holds.
    void OnHoldsReleased();
    void QueueNextTurns();

    const DeviceTableKind m_kind;
    const int m_completionEvent;
    int m_idlePeriod;
    // Guards the two lists. A standard mutex, so that the thread checker sees the hand-over.
    mutable std::mutex m_mutex;
    QList<QPointer<DeviceInfo>> m_workDevices;
    QList<QPointer<DeviceInfo>> m_pendingDevices;
    // What TakeChecked refused, with the refusal's status, until QueueAll reports it (GUI thread).
    QList<QPair<QPointer<DeviceInfo>, int>> m_refused;
    // The serials of the holds the page's queued operations took and that are still held (GUI
    // thread).
    QList<uint64_t> m_queuedHolds;
    // The batch's devices waiting for their turn, with the holds taken for them, in order; the
    // holds of the devices queued so far whose operations may still run (GUI thread).
    struct WaitingTurn
    {
        QPointer<DeviceInfo> device;
        uint64_t hold = 0;
    };
    QList<WaitingTurn> m_waitingTurns;
    QList<uint64_t> m_turnsInWork;
    int m_turnOperation = -1;
    int m_turnsAtOnce = 1;
    bool m_queueingTurns = false;
    QTimer* m_pIdleTimer = nullptr;
    CheckBoxTableModel* m_pModel = nullptr;
    CheckBoxTableView* m_pView = nullptr;
    ToolBarFrame* m_pToolBar = nullptr;
    QList<QWidget*> m_actionWidgets;
    bool m_busy = false;
    bool m_controlsDisabled = false;
    // What the tool bar (or, without one, the broadcast) was last told.
    bool m_broadcastHolds = false;
};
