#pragma once

#include "base/edition/TitleBarEdition.h"

#include <QFrame>
#include <QList>
#include <QPoint>

class QAction;
class QEvent;
class QLabel;
class QMenu;
class QMouseEvent;
class QToolButton;

// The title bar of the frameless windows. The main-window form shows the logos, the window
// buttons and the menus for language, device protocol and the About box; the dialog form shows
// a title and a close button. Dragging the bar reports where its window should move.
class TitleBarFrame : public QFrame
{
    Q_OBJECT

public:
    TitleBarFrame(QWidget* parent, bool mainForm);
    ~TitleBarFrame() override;

    // Shows the title of a dialog; the main-window form has none.
    void SetTitle(const QString& title);

    bool IsMainForm() const { return m_mainForm; }
    QMenu* InformationMenu() const { return m_pInfoMenu; }
    // The button that opens the information menu (in editions 20 and 42 the About box).
    QToolButton* InformationButton() const { return m_pBtnAbout; }
    QMenu* LanguageMenu() const { return m_pLanguageMenu; }
    QMenu* ProtocolMenu() const { return m_pProtocolMenu; }
    const QList<QAction*>& LanguageActions() const { return m_languageActions; }
    const QList<QAction*>& ProtocolActions() const { return m_protocolActions; }

    // The About box's text for the current edition and language.
    static QString AboutText();

signals:
    void CloseRequest(int result);
    void MinReqest();
    void Restore();
    void RestoreOrMax();
    void TitleMoveRequest(QPoint position);

public slots:
    void OnBtnInfo();
    void OnBtnClose();
    void OnRestore();
    void ChangeLanguage(QAction* action);
    void ShowAboutWindow();
    void ChangeProtocol(QAction* action);

protected:
    void customEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void InitUi();
    void InitMainUi();
    void InitMenus();
    void InitLayout();
    void ConnectSignals();
    void RetranslateUi();
    QLabel* MakeLogo(const QString& path);
    QToolButton* MakeWindowButton(const char* objectName);

    TitleBarEdition m_edition;
    QLabel* m_pTopLogo = nullptr;
    QLabel* m_pLogo = nullptr;
    QLabel* m_pSecondLogo = nullptr;
    QLabel* m_pTitleLabel = nullptr;
    QToolButton* m_pBtnAbout = nullptr;
    QToolButton* m_pBtnLanguage = nullptr;
    QToolButton* m_pBtnMin = nullptr;
    QToolButton* m_pBtnRestore = nullptr;
    QToolButton* m_pBtnClose = nullptr;
    QToolButton* m_pBtnMax = nullptr;
    bool m_mainForm;
    bool m_dragging = false;
    bool m_showLogo = true;
    bool m_restoreShown = false;
    QPoint m_pressPos;
    QMenu* m_pInfoMenu = nullptr;
    QMenu* m_pLanguageMenu = nullptr;
    QMenu* m_pProtocolMenu = nullptr;
    QAction* m_pLanguageEntry = nullptr;
    QAction* m_pAboutEntry = nullptr;
    QAction* m_pProtocolEntry = nullptr;
    QList<QAction*> m_languageActions;
    QList<QAction*> m_protocolActions;
};
