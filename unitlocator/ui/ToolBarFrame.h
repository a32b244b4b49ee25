#pragma once

#include "base/edition/ToolBarEdition.h"

#include <QFrame>
#include <QSet>
#include <QVector>

class QButtonGroup;
class QComboBox;
class QEvent;
class QLabel;
class QLineEdit;
class QPushButton;

// The row between the title bar and the pages: one checkable button per page (each edition
// shows its own selection), the search protocol chooser and the table filter. It turns clicks
// and edits into signals and answers which page, filter column and protocol are chosen.
class ToolBarFrame : public QFrame
{
    Q_OBJECT

public:
    explicit ToolBarFrame(QWidget* parent);
    ~ToolBarFrame() override;

    // Refills the filter chooser: the search list (false) or the stream page's short list (true).
    void FillFilterItems(bool shortList);
    // The model column of the chosen filter item.
    int FilterKeyColumn() const;
    // The text number of the chosen filter item; -1 with no item.
    int FilterItemText() const;
    // ONVIF chosen in a shown protocol box.
    bool IsOnvifSelected() const;
    // Enables or disables the page buttons, the filter and the protocol box.
    void SetButtonsEnabled(bool enabled);
    // A page's batch or a search holds the tool bar disabled while it runs (busy true) and lets
    // go when it ends. The tool bar is enabled again only once nothing holds it: the end of one
    // page's work must not free it while another page's work, an upgrade above all, still runs.
    // Broadcasts busy when the first holder comes and idle when the last one goes.
    void SetBusy(const void* holder, bool busy);
    // The same for a holder that may have no tool bar (tests build pages alone): without one it
    // broadcasts its own busy or idle state.
    static void HoldOrBroadcast(ToolBarFrame* toolBar, const void* holder, bool busy);
    // Whether any page's batch or search holds the tool bar now.
    bool IsHeld() const { return !m_busyHolders.isEmpty(); }
    void ShowOperationButtons(bool show);
    // Checks the config button without emitting a signal.
    void CheckConfigButton();
    // The button is shown in the bar and checked.
    bool IsPageButtonChecked(PageButton button) const;
    void RetranslateUi();

    QPushButton* Button(PageButton button) const { return m_buttons.at(static_cast<int>(button)); }
    QLineEdit* FilterEdit() const { return m_pFilterEdit; }
    QComboBox* FilterBox() const { return m_pFilterBox; }
    QLabel* FilterLabel() const { return m_pFilterLabel; }
    QLabel* ProtocolLabel() const { return m_pProtocolLabel; }
    QComboBox* ProtocolBox() const { return m_pProtocolBox; }

signals:
    void SearchRequest();
    void UpgradeRequest();
    void ConfigRequest();
    void DeviceInfoRequest();
    void ImportExportRequest();
    void ChangePasswordRequest();
    void ExportExcelRequest();
    void ExtranetSearchRequest();
    void StreamConfigRequest();
    void OSDConfigRequest();
    void FilterIndexChangedRequest();
    void FilterTextChangedRequest();
    void ProtocolIndexChangedRequest();
    void RecoveryDeviceRequest();
    void InitialDeviceRequest();
    void RebootDeviceRequest();
    void ChangeDeviceRequest();
    void DeveloperPageRequest();

public slots:
    void FilterItemChangedRequest();

protected:
    void customEvent(QEvent* event) override;

private:
    void InitUi();
    void InitLayout();
    void ConnectSignals();
    bool IsShownInBar(const QWidget* widget) const;

    ToolBarEdition m_edition;
    QVector<QPushButton*> m_buttons;  // indexed by PageButton
    QButtonGroup* m_pButtonGroup = nullptr;
    QLabel* m_pFilterLabel = nullptr;
    QLineEdit* m_pFilterEdit = nullptr;
    QComboBox* m_pFilterBox = nullptr;
    QLabel* m_pProtocolLabel = nullptr;
    QComboBox* m_pProtocolBox = nullptr;
    QSet<const void*> m_busyHolders;
};
