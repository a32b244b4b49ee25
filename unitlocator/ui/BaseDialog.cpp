/*
 * Wraps one content widget in a frameless dialog with a translucent background. An inner frame
 * widget holds the title bar over the content, and the dialog's own layout holds that frame with
 * no margins. The title bar's close and move requests end or move the dialog. A BaseDialogFrame
 * content ends it with its result and an optional object, a QFileDialog content with its finished
 * result.
 */
#include "ui/BaseDialog.h"

#include "base/edition/DialogEdition.h"
#include "base/settings/KQAppSetting.h"
#include "ui/BaseDialogFrame.h"
#include "ui/TitleBarFrame.h"

#include <QFileDialog>
#include <QVBoxLayout>

// Scoped to the dialog itself: as a bare declaration it would frame every label and button inside.
const char BaseDialog::kDialogBorderStyle[] = "BaseDialog{border:1px solid rgb(134, 134, 134);}";

BaseDialog::BaseDialog(QWidget* content, const QString& title, QWidget* parent)
    : QDialog(parent), m_pContent(content), m_title(title)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);

    m_pFrame = new QWidget(this);
    m_pFrame->setObjectName(QStringLiteral("DialogFrame"));
    m_pTitleBar = new TitleBarFrame(m_pFrame, false);
    m_pTitleBar->SetTitle(m_title);
    m_pTitleBar->setFixedHeight(25);

    // The title bar's style depends on the edition id read from the settings.
    const DialogEdition edition = DialogEditionFor(KQAppSetting::Instance()->EditionId());
    m_pTitleBar->setStyleSheet(edition.titleStyle);
    setStyleSheet(QLatin1String(kDialogBorderStyle));

    auto* frameLayout = new QVBoxLayout(m_pFrame);
    // One pixel on each side, the width of the border the style sheet draws.
    frameLayout->setContentsMargins(1, 1, 1, 1);
    frameLayout->setSpacing(0);
    frameLayout->addWidget(m_pTitleBar);
    if (m_pContent) {
        frameLayout->addWidget(m_pContent);
    }
    auto* dialogLayout = new QVBoxLayout(this);
    dialogLayout->setContentsMargins(0, 0, 0, 0);
    dialogLayout->setSpacing(0);
    dialogLayout->addWidget(m_pFrame);

    connect(m_pTitleBar, &TitleBarFrame::CloseRequest, this, &BaseDialog::OnCloseReponse);
    connect(m_pTitleBar, &TitleBarFrame::TitleMoveRequest, this, &BaseDialog::OnTitleMoveReponse);

    // qobject_cast yields null for any other type, so other contents end the dialog only through
    // the title bar or reject.
    if (auto* frame = qobject_cast<BaseDialogFrame*>(m_pContent)) {
        connect(frame, &BaseDialogFrame::doneRequest, this, &BaseDialog::OnDoneResponse);
    } else if (auto* fileDialog = qobject_cast<QFileDialog*>(m_pContent)) {
        connect(fileDialog, &QFileDialog::finished, this, &BaseDialog::OnCloseReponse);
        fileDialog->setMinimumSize(620, 420);
    }
}

BaseDialog::~BaseDialog() = default;

void BaseDialog::OnCloseReponse(int result)
{
    done(result);
}

void BaseDialog::OnDoneResponse(ResultType result, QObject* object)
{
    // Any other result clears the object, so a value from an earlier acceptance is never handed
    // back.
    m_pResultObject = result == ResultAcceptedWithObject ? object : nullptr;
    done(result);
}

void BaseDialog::OnTitleMoveReponse(QPoint position)
{
    move(position);
}

void BaseDialog::reject()
{
    // Escape and closing the window report ResultCancelled instead of QDialog's own rejected code.
    done(ResultCancelled);
}
