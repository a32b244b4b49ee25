/*
 * Builds the restore-defaults chooser's widgets in code, at fixed pixel positions on the dialog.
 * It places a hint label, a column of HTTP group boxes and a column of media group boxes beside
 * it. The two network radios sit under the media column, with a confirm and cancel row below.
 * Every widget gets, through Named, the object name of its field, and every text here is a literal
 * English string. Both columns are always built, whatever set the dialog offers. Every field stays
 * null until setupUi has run.
 */
#include "pages/recovery/DefaultSelectionForm.h"

#include "pages/frame/FormKit.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QVBoxLayout>

using formkit::Named;

namespace {

// Creates one check box owned by the column widget, names it, sets its text and appends it to the
// column's layout, so boxes stack in call order. The text goes through fromLatin1, so it must be
// plain Latin-1.
QCheckBox* Box(QWidget* parent, QVBoxLayout* layout, const char* name, const char* text)
{
    auto* box = Named(new QCheckBox(parent), name);
    box->setText(QString::fromLatin1(text));
    layout->addWidget(box);
    return box;
}

}  // namespace

void Ui_DefaultSelection::setupUi(QDialog* dialog)
{
    dialog->setObjectName(QStringLiteral("DefaultSelection"));
    dialog->resize(457, 415);
    dialog->setWindowTitle(QStringLiteral("Form"));

    m_lTip = Named(new QLabel(dialog), "m_lTip");
    m_lTip->setGeometry(110, 30, 241, 21);
    m_lTip->setText(QStringLiteral("Please select device default selection"));

    verticalLayoutWidget_3 = Named(new QWidget(dialog), "verticalLayoutWidget_3");
    verticalLayoutWidget_3->setGeometry(80, 80, 93, 241);
    verticalLayout_3 = Named(new QVBoxLayout(verticalLayoutWidget_3), "verticalLayout_3");
    verticalLayout_3->setContentsMargins(0, 0, 0, 0);
    QWidget* http = verticalLayoutWidget_3;
    // The rows follow this call order, which is not the order of DefaultSelection::HttpFlag, so
    // boxes must be matched to flags by field, never by position.
    m_cHttpAll = Box(http, verticalLayout_3, "m_cHttpAll", "All");
    m_cHttpChannel = Box(http, verticalLayout_3, "m_cHttpChannel", "Channel");
    m_cHttpRecord = Box(http, verticalLayout_3, "m_cHttpRecord", "Record");
    m_cHttpEvent = Box(http, verticalLayout_3, "m_cHttpEvent", "Event");
    m_cHttpAlarm = Box(http, verticalLayout_3, "m_cHttpAlarm", "Alarm");
    m_cHttpAI = Box(http, verticalLayout_3, "m_cHttpAI", "AI");
    m_cHttpNetwork = Box(http, verticalLayout_3, "m_cHttpNetwork", "Network");
    m_cHttpDevice = Box(http, verticalLayout_3, "m_cHttpDevice", "Device");
    m_cHttpSystem = Box(http, verticalLayout_3, "m_cHttpSystem", "System");

    verticalLayoutWidget = Named(new QWidget(dialog), "verticalLayoutWidget");
    verticalLayoutWidget->setGeometry(180, 60, 91, 216);
    verticalLayout = Named(new QVBoxLayout(verticalLayoutWidget), "verticalLayout");
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    QWidget* media = verticalLayoutWidget;
    // The rows run alphabetically after All, again unlike MediaFlag's order. Neither column has a
    // box for the except-network or all-network flags; the two radios below are the only widgets
    // left for them.
    m_cAll = Box(media, verticalLayout, "m_cAll", "All");
    m_cAdvanced = Box(media, verticalLayout, "m_cAdvanced", "Advanced");
    m_cAlarm = Box(media, verticalLayout, "m_cAlarm", "Alarm");
    m_cDevice = Box(media, verticalLayout, "m_cDevice", "Device");
    m_cDisplay = Box(media, verticalLayout, "m_cDisplay", "Display");
    m_cIntelligent = Box(media, verticalLayout, "m_cIntelligent", "Intelligent");
    m_cNetwork = Box(media, verticalLayout, "m_cNetwork", "Network");
    m_cPairing = Box(media, verticalLayout, "m_cPairing", "Pairing");
    m_cRecord = Box(media, verticalLayout, "m_cRecord", "Record");
    m_cSystem = Box(media, verticalLayout, "m_cSystem", "System");

    verticalLayoutWidget_2 = Named(new QWidget(dialog), "verticalLayoutWidget_2");
    // The radios sit at y 280, just under the media column, which ends at 60 + 216 = 276. Sharing
    // one parent, they exclude each other under Qt's default auto-exclusive behaviour.
    verticalLayoutWidget_2->setGeometry(180, 280, 231, 41);
    verticalLayout_2 = Named(new QVBoxLayout(verticalLayoutWidget_2), "verticalLayout_2");
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    m_rExceptNetwork = Named(new QRadioButton(verticalLayoutWidget_2), "m_rExceptNetwork");
    m_rExceptNetwork->setText(QStringLiteral("Except Network Setting Parameters"));
    verticalLayout_2->addWidget(m_rExceptNetwork);
    m_rAll = Named(new QRadioButton(verticalLayoutWidget_2), "m_rAll");
    m_rAll->setText(QStringLiteral("All"));
    verticalLayout_2->addWidget(m_rAll);

    horizontalLayoutWidget = Named(new QWidget(dialog), "horizontalLayoutWidget");
    horizontalLayoutWidget->setGeometry(90, 320, 251, 41);
    horizontalLayout = Named(new QHBoxLayout(horizontalLayoutWidget), "horizontalLayout");
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    m_bConfirm = Named(new QPushButton(horizontalLayoutWidget), "m_bConfirm");
    m_bConfirm->setFixedSize(80, 25);
    m_bConfirm->setText(QStringLiteral("Confirm"));
    horizontalLayout->addWidget(m_bConfirm);
    // The expanding spacer pushes Confirm to the left edge and Cancel to the right. Of the row's
    // 251 pixels, the two fixed 80-pixel buttons and the spacer's minimum of 40 take 200, and the
    // spacer absorbs the rest.
    horizontalLayout->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_bCancel = Named(new QPushButton(horizontalLayoutWidget), "m_bCancel");
    m_bCancel->setFixedSize(80, 25);
    m_bCancel->setText(QStringLiteral("Cancel"));
    horizontalLayout->addWidget(m_bCancel);
}
