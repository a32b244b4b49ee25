#pragma once

#include "ui/BaseDialogFrame.h"

#include <QString>

class QEvent;
class QLabel;
class QPushButton;

// The program's message: an icon, a text and OK, optionally Cancel. Shown inside a BaseDialog,
// it ends the dialog with ResultAccepted (OK) or ResultCancelled (Cancel).
class KQMessageBox : public BaseDialogFrame
{
    Q_OBJECT

public:
    enum ButtonKind {
        OkButton = 0,
        OkCancelButtons = 1,
        NoButtons = -1,  // any other value too
    };
    enum IconKind {
        InformationIcon = 0,
        AboutIcon = 1,
        WarningIcon = 2,
        NoIcon = -1,  // any other value too
    };

    KQMessageBox(const QString& text, QWidget* parent, int buttonKind, int iconKind);
    ~KQMessageBox() override;

    // Resource path of an icon kind; empty for kinds without an icon.
    static QString IconPath(int iconKind);

public slots:
    void OnClickOk();
    void OnClickCancel();

protected:
    void customEvent(QEvent* event) override;

private:
    void InitUi();
    void InitLayout();
    void RetranslateUi();

    QLabel* m_pIconLabel = nullptr;
    QLabel* m_pTextLabel = nullptr;
    QPushButton* m_pBtnOk = nullptr;
    QPushButton* m_pBtnCancel = nullptr;
    QWidget* m_pButtonBar = nullptr;
    QString m_text;
    int m_buttonKind;
    int m_iconKind;
};
