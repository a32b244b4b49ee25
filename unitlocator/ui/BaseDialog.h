#pragma once

#include "ui/ResultType.h"

#include <QDialog>
#include <QPoint>
#include <QString>

class TitleBarFrame;

// The program's modal window: no system frame, a dialog title bar that drags it, a thin grey
// border, and one content below. A BaseDialogFrame content ends it through doneRequest, a
// QFileDialog content through its own result; the title bar's close button and Escape cancel.
class BaseDialog : public QDialog
{
    Q_OBJECT

public:
    BaseDialog(QWidget* content, const QString& title, QWidget* parent);
    ~BaseDialog() override;

    // The thin grey border of the dialog.
    static const char kDialogBorderStyle[];

    // The object handed back with the last ResultAcceptedWithObject; null after other results.
    QObject* ResultObject() const { return m_pResultObject; }
    TitleBarFrame* TitleBar() const { return m_pTitleBar; }
    QWidget* Content() const { return m_pContent; }
    QString Title() const { return m_title; }

public slots:
    void OnCloseReponse(int result);
    void OnDoneResponse(ResultType result, QObject* object);
    void OnTitleMoveReponse(QPoint position);
    // Escape and closing the window cancel, like the title bar's close button.
    void reject() override;

private:
    QWidget* m_pFrame = nullptr;
    TitleBarFrame* m_pTitleBar = nullptr;
    QWidget* m_pContent = nullptr;
    QObject* m_pResultObject = nullptr;
    QString m_title;
};
