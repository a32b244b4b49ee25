#pragma once

// The address-range search page, page 6 of the main window: the user types a start and a stop
// address, the page checks them and has its search engine sweep the range on the road the
// edition and the device protocol choose (network SDK or SDK wrapper). The devices found are
// listed sorted by address in its own table (kind 6, with the https column) and held in
// DeviceInfoMng's range list; a click on an address opens the device's web page.

#include "ui/DeviceListPage.h"

#include <QFrame>
#include <QModelIndex>
#include <QString>

#include <memory>

class CheckBoxTableModel;
class CheckBoxTableView;
class LanSearchEngine;
class QLabel;
class QLineEdit;
class QPushButton;
class ToolBarFrame;

// The page's widgets, with the object names the style sheet addresses.
class Ui_ExtranetsearchFrame
{
public:
    void setupUi(QFrame* page);

    QLabel* m_pLabelStaIP = nullptr;
    QLineEdit* m_pEditStaIP = nullptr;
    QLabel* m_pLabelEndIP = nullptr;
    QLineEdit* m_pEditEndIP = nullptr;
    QPushButton* m_pBtnQuery = nullptr;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
};

class ExtranetsearchFrame : public QFrame, public DeviceListPage
{
    Q_OBJECT

public:
    // Posted to itself when a search has ended.
    static constexpr int kSearchEndedEvent = 1002;

    explicit ExtranetsearchFrame(QWidget* parent);
    ~ExtranetsearchFrame() override;

    void SetToolBar(ToolBarFrame* toolBar) override { m_pToolBar = toolBar; }
    void SetFilterColumn(int column) override;
    void SetFilterText(const QString& text) override;
    void RetranslateUi();

    CheckBoxTableModel* Model() const { return m_pModel; }
    Ui_ExtranetsearchFrame* Form() const { return m_pUi; }
    LanSearchEngine* Engine() const { return m_engine.get(); }
    bool IsSearching() const { return m_searching; }

public slots:
    // The Query button: checks both addresses, then starts the search (or says what is wrong).
    void SearchExtranetDevice();
    void onClickTableView(const QModelIndex& index);

protected:
    void customEvent(QEvent* event) override;

private:
    // False, after a message and with the focus on the field, when the range is unusable.
    bool CheckRange();
    void SetBusy(bool busy);

    Ui_ExtranetsearchFrame* m_pUi = nullptr;
    CheckBoxTableModel* m_pModel = nullptr;
    std::unique_ptr<LanSearchEngine> m_engine;
    ToolBarFrame* m_pToolBar = nullptr;
    bool m_searching = false;
};
