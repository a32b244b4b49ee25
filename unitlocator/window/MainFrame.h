#pragma once

// The program's only top-level window: frameless, with its own border, moved by dragging the
// title area, resized from an invisible border band and maximised into its screen's available
// area. It holds the title bar, the tool bar and the stack of fifteen pages, wires them
// together and starts the first search before it is shown.

#include "base/edition/ToolBarEdition.h"

#include <QFrame>
#include <QPen>
#include <QPoint>
#include <QRect>
#include <QVector>

class DeviceListPage;
class LoginFrame;
class OSDConfig;
class QSlider;
class QStackedWidget;
class SearchFrame;
class TitleBarFrame;
class ToolBarFrame;

class MainFrame : public QFrame
{
    Q_OBJECT

public:
    // Stack indices of the pages.
    enum PageIndex {
        SearchIndex = 0,
        UpgradeIndex = 1,
        LoginIndex = 2,
        DeviceInfoIndex = 3,
        ImportExportIndex = 4,
        ExportExcelIndex = 5,
        ExtranetSearchIndex = 6,
        ChangePasswordIndex = 7,
        StreamConfigIndex = 8,
        OsdConfigIndex = 9,
        RecoveryIndex = 10,
        InitialIndex = 11,
        RebootIndex = 12,
        ChangeDeviceIndex = 13,
        DeveloperIndex = 14,
    };

    // One row of the page registry: a page of the stack and the tool-bar button that shows it.
    struct PageEntry
    {
        PageButton button;
        int stackIndex;
        QWidget* widget;
        DeviceListPage* list;   // null for the login page, which lists no devices
        bool shortFilterList;   // the tool bar's filter items while the page is shown
        bool followsSearch;     // cleared and reloaded by every LAN search
        bool takesFilterEdits;  // filter edits reach it while it is shown
    };

    explicit MainFrame(QWidget* parent = nullptr);
    ~MainFrame() override;

    void ToggleMaximized();

    bool IsMaximized() const { return m_maximized; }
    TitleBarFrame* TitleBar() const { return m_pTitleBar; }
    ToolBarFrame* ToolBar() const { return m_pToolBar; }
    QStackedWidget* PageStack() const { return m_pPageStack; }
    SearchFrame* SearchPage() const { return m_pSearchFrame; }
    LoginFrame* LoginPage() const { return m_pLoginFrame; }
    int ResizeDirection() const { return m_resizeDirection; }
    bool HasBorderCursor() const { return m_borderCursor; }
    OSDConfig* OsdPage() const { return m_pOSDConfig; }
    QWidget* Page(int index) const;
    // The registry, in the order the pages are built.
    const QVector<PageEntry>& Pages() const { return m_pages; }
    const PageEntry& Entry(PageButton button) const;

signals:
    void Doubleclicked();

public slots:
    void OnCloseReponse(int result);
    void OnMinResponse();
    void OnRestoreResponse();
    void OnSearchponse();
    void OnUpgradeResponse();
    void OnConfigRequest();
    void OnDeviceInfoRequest();
    void OnImportExportRequest();
    void OnExportExcelRequest();
    void OnExtranetsearchRequest();
    void OnChangePasswordRequest();
    void OnStreamConfigRequest();
    void OnOSDConfigRequest();
    void OnRecoveryDeviceRequest();
    void OnInitialDeviceRequest();
    void OnRebootDeviceRequest();
    void OnChangeDeviceRequest();
    void OnDeveloperPageRequest();
    void OnFilterIndexChangedResponse();
    void OnFilterTextChangedResponse();
    void OnProtocolIndexChangedResponse();
    void OnSearchFrameDoubleClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void InitUi();
    void InitLayout();
    void ConnectSignals();
    // The page whose tool-bar button is checked and that follows filter edits, or null.
    DeviceListPage* FilteredPage() const;
    // Shows a page of the stack with the tool bar's filter (every page but search and login).
    void ShowPage(PageButton button);
    QRect InnerRect() const;
    bool InTitleArea(const QPoint& position) const;
    void ResizeTo(const QPoint& globalPosition);
    void UpdateBorderCursor(const QPoint& position);
    void SetArrowCursor();

    TitleBarFrame* m_pTitleBar = nullptr;
    ToolBarFrame* m_pToolBar = nullptr;
    QStackedWidget* m_pPageStack = nullptr;
    QVector<PageEntry> m_pages;
    // Shortcuts into the registry for the pages the window talks to by name.
    SearchFrame* m_pSearchFrame = nullptr;
    LoginFrame* m_pLoginFrame = nullptr;
    OSDConfig* m_pOSDConfig = nullptr;
    QSlider* m_pSliderX = nullptr;
    QSlider* m_pSliderY = nullptr;
    QSlider* m_pSliderDateX = nullptr;
    QSlider* m_pSliderDateY = nullptr;
    QPen m_borderPen;
    bool m_maximized = false;
    QRect m_savedGeometry;
    bool m_firstShow = true;
    bool m_pressed = false;
    bool m_resizing = false;
    bool m_dragging = false;
    QPoint m_pressPos;
    QPoint m_pressGlobalPos;
    int m_resizeDirection = 0;
    bool m_borderCursor = false;
};
