#pragma once

#include "ui/BaseDialogFrame.h"

#include <QString>

class QEvent;
class MessageText;
class QLabel;
class QPushButton;

// The program's message: an icon, a text and OK, optionally Cancel. Shown inside a BaseDialog,
// it ends the dialog with ResultAccepted (OK) or ResultCancelled (Cancel). The box is never wider
// than the screen's available width; its text is wrapped within it (MessageText).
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

    // The box's smallest size: its text whole, and never less than 250 x 120.
    QSize minimumSizeHint() const override;

public slots:
    void OnClickOk();
    void OnClickCancel();

protected:
    void customEvent(QEvent* event) override;

private:
    void InitUi();
    void InitLayout();
    // Bounds the box by its screen and the text by what the icon and the margins leave.
    void BoundWidth(int besideText);
    void RetranslateUi();

    QLabel* m_pIconLabel = nullptr;
    MessageText* m_pTextLabel = nullptr;
    QPushButton* m_pBtnOk = nullptr;
    QPushButton* m_pBtnCancel = nullptr;
    QWidget* m_pButtonBar = nullptr;
    QString m_text;
    int m_buttonKind;
    int m_iconKind;
};
