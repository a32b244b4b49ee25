/*
 * Runs the OSD page for the checked devices. The constructor builds the form, sets up the page,
 * pairs each position edit with a slider and places the bottom-bar widgets. The Set and Query
 * slots check the login, copy the page's inputs into every taken device, then queue one operation
 * for all of them. resizeEvent moves the same widgets between horizontal rows and grids.
 * m_layoutState records which of the two holds them, so each arrangement runs only when the state
 * changes.
 */
#include "pages/osd/OSDConfig.h"

#include "base/edition/BatchPageEdition.h"
#include "base/settings/KQAppSetting.h"
#include "core/device/DeviceCodes.h"
#include "core/device/DeviceInfo.h"
#include "pages/frame/PageClock.h"
#include "pages/frame/PageTexts.h"
#include "pages/osd/OSDConfigForm.h"
#include "ui/LineEdit.h"
#include "ui/table/CheckBoxTableView.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegExp>
#include <QResizeEvent>
#include <QSlider>
#include <QVBoxLayout>

namespace {

using pagetexts::kCompletionEvent;
using pagetexts::kEmptyLoginText;
using pagetexts::kLoginEditLimit;
using pagetexts::kPasswordText;
using pagetexts::kQueryText;
using pagetexts::kSetText;
using pagetexts::kTitleText;
using pagetexts::kUserNameText;

// Given to the BatchPage base together with the completion event (3000 ms).
constexpr int kOsdIdlePeriodMs = 3000;
constexpr int kUserGroupText = 46;
constexpr int kChannelNameText = 182;
constexpr int kOsdGroupText = 185;
// Set on the four position edits by InitPage; the kMaxX and kMaxY values, 486 and 551, need three
// characters.
constexpr int kPositionEditLimit = 4;

// Weight of one UTF-16 unit in a channel name. A unit from 0x4E00 to 0x9FA5 weighs 3, and every
// other unit weighs 1, including each half of a surrogate pair. For example, "AB" followed by two
// ideographs weighs 1+1+3+3 = 8.
int UnitWeight(ushort unit)
{
    return unit >= 0x4E00 && unit <= 0x9FA5 ? 3 : 1;
}

}  // namespace

OSDConfig::OSDConfig(QWidget* parent)
    : BatchPage(parent, TableOsd, kCompletionEvent, kOsdIdlePeriodMs)
{
    // InitPage must run after setupUi, because it writes into the form's widgets. It also comes
    // before the pair slots are connected, so its slider ranges are in place before any edit text
    // is pushed to a slider.
    m_pUi = new Ui_OSDConfig;
    m_pUi->setupUi(this);
    InitPage();

    // Each of the two group boxes gets a row stacked over a grid. Only one of the pair holds
    // widgets at a time, and ArrangeWide or ArrangeNarrow decides which.
    m_pUserRow = new QHBoxLayout;
    m_pUserGrid = new QGridLayout;
    m_pOsdRow = new QHBoxLayout;
    m_pOsdGrid = new QGridLayout;
    auto* userBox = new QVBoxLayout(m_pUi->m_pGroupUserInfo);
    userBox->addLayout(m_pUserRow);
    userBox->addLayout(m_pUserGrid);
    auto* osdBox = new QVBoxLayout(m_pUi->m_pGroupOSDInfo);
    osdBox->addLayout(m_pOsdRow);
    osdBox->addLayout(m_pOsdGrid);

    connect(m_pUi->m_pBtnSet, &QPushButton::clicked, this, &OSDConfig::OnClickSet);
    connect(m_pUi->m_pBtnQuery, &QPushButton::clicked, this, &OSDConfig::OnClickQuery);
    // Slider-to-edit and edit-to-slider are wired both ways. The loop ends because a QSlider emits
    // valueChanged only when its value really changes.
    connect(m_pUi->m_SldX, &QSlider::valueChanged, this, &OSDConfig::OnSetXValue);
    connect(m_pUi->m_SldY, &QSlider::valueChanged, this, &OSDConfig::OnSetYValue);
    connect(m_pUi->m_SldDateX, &QSlider::valueChanged, this, &OSDConfig::OnSetDateXValue);
    connect(m_pUi->m_SldDateY, &QSlider::valueChanged, this, &OSDConfig::OnSetDateYValue);
    connect(m_pUi->m_pEditXvalue, &QLineEdit::textChanged, this, &OSDConfig::OnSetSldX);
    connect(m_pUi->m_pEditYValue, &QLineEdit::textChanged, this, &OSDConfig::OnSetSldY);
    connect(m_pUi->m_pEditDateXvalue, &QLineEdit::textChanged, this, &OSDConfig::OnSetDateSldX);
    connect(m_pUi->m_pEditdateYValue, &QLineEdit::textChanged, this, &OSDConfig::OnSetDateSldY);
    // textEdited fires on user input only, not on setText, so the setText inside CheckChannelName
    // does not call the slot again.
    connect(m_pUi->m_pEditChnName, &QLineEdit::textEdited, this, &OSDConfig::CheckChannelName);
    RetranslateUi();
    // m_layoutState starts as LayoutNone, so this first call is not skipped and the widgets start
    // out in the rows.
    ArrangeWide();
}

OSDConfig::~OSDConfig()
{
    StopDeviceHooks();
    delete m_pUi;
}

QSlider* OSDConfig::GetSliderX() const
{
    return m_pUi->m_SldX;
}
QSlider* OSDConfig::GetSliderY() const
{
    return m_pUi->m_SldY;
}
QSlider* OSDConfig::GetSliderDateX() const
{
    return m_pUi->m_SldDateX;
}
QSlider* OSDConfig::GetSliderDateY() const
{
    return m_pUi->m_SldDateY;
}

void OSDConfig::InitPage()
{
    const KQAppSetting* settings = KQAppSetting::Instance();
    m_pUi->m_pEditUserName->setText(settings->DefaultUser());
    m_pUi->m_pEditPassword->setText(settings->DefaultPassword());
    m_pUi->m_pEditUserName->SetLimit(kLoginEditLimit);
    m_pUi->m_pEditPassword->SetLimit(kLoginEditLimit);
    for (LineEdit* edit : {m_pUi->m_pEditXvalue, m_pUi->m_pEditYValue, m_pUi->m_pEditDateXvalue,
                           m_pUi->m_pEditdateYValue}) {
        edit->SetLimit(kPositionEditLimit);
    }
    // Without these ranges a QSlider tops out at 99, and EditToSlider would clamp positions to
    // that.
    m_pUi->m_SldX->setRange(0, kMaxX);
    m_pUi->m_SldY->setRange(0, kMaxY);
    m_pUi->m_SldDateX->setRange(0, kMaxX);
    m_pUi->m_SldDateY->setRange(0, kMaxY);
    const BatchPageEdition edition = BatchPageEditionFor(settings->EditionId());
    InitTable(m_pUi->m_pDeviceTableView, edition.osdWidths);
    SetActionWidgets({m_pUi->m_pBtnSet, m_pUi->m_pBtnQuery});
}

void OSDConfig::ApplyTexts()
{
    m_pUi->m_pLabUserName->setText(KQAppSetting::GetText(kUserNameText));
    m_pUi->m_pLabPassword->setText(KQAppSetting::GetText(kPasswordText));
    m_pUi->m_pBtnSet->setText(KQAppSetting::GetText(kSetText));
    m_pUi->m_pBtnQuery->setText(KQAppSetting::GetText(kQueryText));
    m_pUi->m_pLabChnName->setText(KQAppSetting::GetText(kChannelNameText));
    m_pUi->m_pGroupUserInfo->setTitle(KQAppSetting::GetText(kUserGroupText));
    m_pUi->m_pGroupOSDInfo->setTitle(KQAppSetting::GetText(kOsdGroupText));
    // The axis labels are fixed text and are not looked up through KQAppSetting.
    m_pUi->m_pLabX->setText("ChnX:");
    m_pUi->m_pLabY->setText("ChnY:");
    m_pUi->m_pLabDateX->setText("DateX:");
    m_pUi->m_pLabdateY->setText("DateY:");
    // A language or protocol change starts the positions over.
    for (LineEdit* edit : {m_pUi->m_pEditXvalue, m_pUi->m_pEditYValue, m_pUi->m_pEditDateXvalue,
                           m_pUi->m_pEditdateYValue}) {
        // Each setText raises textChanged, so the matching sliders go back to 0 as well.
        edit->setText("0");
    }
}

QString OSDConfig::DigitsOnly(const QString& text)
{
    // The fast path keeps the text untouched. \d may also match non-ASCII decimal digits; only the
    // loop below restricts to '0'-'9'. For example, "12a3" becomes "123" and "" stays "".
    if (QRegExp("^\\d+$", Qt::CaseSensitive, QRegExp::RegExp).exactMatch(text)) {
        return text;
    }
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits.append(c);
        }
    }
    return digits;
}

QString OSDConfig::LimitChannelName(const QString& name)
{
    int weight = 0;
    int keep = 0;
    // The loop adds weights greedily and stops at the first unit that would pass kMaxNameWeight.
    // For example, ten ideographs weigh 30, an "A" brings the total to 31, and an eleventh
    // ideograph would make 34, so the cut falls there.
    for (; keep < name.size(); ++keep) {
        const int next = weight + UnitWeight(name.at(keep).unicode());
        if (next > kMaxNameWeight) {
            break;
        }
        weight = next;
    }
    // Half a surrogate pair is no character: the cut goes before the pair.
    if (keep > 0 && keep < name.size() && name.at(keep - 1).isHighSurrogate()) {
        --keep;
    }
    return name.left(keep);
}

void OSDConfig::CheckChannelName()
{
    QLineEdit* edit = m_pUi->m_pEditChnName;
    const QString text = edit->text();
    const QString limited = LimitChannelName(text);
    // The text is rewritten only when it was too heavy, so ordinary typing keeps its cursor
    // position.
    if (limited != text) {
        edit->setText(limited);
        edit->setCursorPosition(limited.size());
    }
}

void OSDConfig::EditToSlider(QLineEdit* edit, QSlider* slider)
{
    const QString digits = DigitsOnly(edit->text());
    const int value = digits.toInt();
    // An edit of "600" next to the Y slider (maximum 551) shows "551". The slider also stops at
    // 551, because QSlider clamps setValue to its range. "12a" shows "12", and an empty edit moves
    // the slider to 0.
    if (value > slider->maximum()) {
        // This setText raises textChanged again. The nested call then finds the text already
        // within range and stops.
        edit->setText(QString::number(slider->maximum()));
    } else {
        edit->setText(digits);
    }
    slider->setValue(value);
}

void OSDConfig::SliderToEdit(QSlider* slider, QLineEdit* edit)
{
    // The textChanged that follows runs EditToSlider with the same value, so the slider does not
    // move.
    edit->setText(QString::number(slider->value()));
}

void OSDConfig::OnSetXValue()
{
    SliderToEdit(m_pUi->m_SldX, m_pUi->m_pEditXvalue);
}
void OSDConfig::OnSetYValue()
{
    SliderToEdit(m_pUi->m_SldY, m_pUi->m_pEditYValue);
}
void OSDConfig::OnSetDateXValue()
{
    SliderToEdit(m_pUi->m_SldDateX, m_pUi->m_pEditDateXvalue);
}
void OSDConfig::OnSetDateYValue()
{
    SliderToEdit(m_pUi->m_SldDateY, m_pUi->m_pEditdateYValue);
}
void OSDConfig::OnSetSldX()
{
    EditToSlider(m_pUi->m_pEditXvalue, m_pUi->m_SldX);
}
void OSDConfig::OnSetSldY()
{
    EditToSlider(m_pUi->m_pEditYValue, m_pUi->m_SldY);
}
void OSDConfig::OnSetDateSldX()
{
    EditToSlider(m_pUi->m_pEditDateXvalue, m_pUi->m_SldDateX);
}
void OSDConfig::OnSetDateSldY()
{
    EditToSlider(m_pUi->m_pEditdateYValue, m_pUi->m_SldDateY);
}

bool OSDConfig::ReadLogin(QString& user, QString& password)
{
    user = m_pUi->m_pEditUserName->text();
    password = m_pUi->m_pEditPassword->text();
    // Both fields must be non-empty; otherwise the page shows one warning and the caller stops.
    if (user.isEmpty() || password.isEmpty()) {
        ShowWarning(kEmptyLoginText, kTitleText);
        return false;
    }
    return true;
}

void OSDConfig::OnClickSet()
{
    // The time is taken first and stamped on every device, so all devices in one batch get the
    // same time.
    const QDateTime now = PageNow();
    ClearLists();
    if (!RequireChecked(kTitleText)) {
        return;
    }
    const QList<DeviceInfo*> devices = TakeChecked(true, OpSetOsd);
    QString user;
    QString password;
    if (!ReadLogin(user, password)) {
        return;
    }
    // The positions come from the edits only, as the user sees them; no number reads as 0.
    const int nameX = m_pUi->m_pEditXvalue->text().toInt();
    const int nameY = m_pUi->m_pEditYValue->text().toInt();
    const int dateX = m_pUi->m_pEditDateXvalue->text().toInt();
    const int dateY = m_pUi->m_pEditdateYValue->text().toInt();
    const QString name = m_pUi->m_pEditChnName->text();
    // Every device gets the same login, positions, channel name and time before one QueueAll for
    // the whole batch.
    EnterBusy();
    for (DeviceInfo* device : devices) {
        device->SetOperationInputs(LoginInputs{user, password});
        device->SetOsdInputs(OsdInputs{{nameX, nameY, dateX, dateY}, name});
        device->SetTimeParam(now);
        PrepareDevice(device);
    }
    QueueAll(OpSetOsd);
    StartIdleTimer();
}

void OSDConfig::OnClickQuery()
{
    ClearLists();
    if (!RequireChecked(kTitleText)) {
        return;
    }
    const QList<DeviceInfo*> devices = TakeChecked(true, OpQueryOsd);
    QString user;
    QString password;
    if (!ReadLogin(user, password)) {
        return;
    }
    // A query needs only the login. Positions and name are left out of the devices' inputs.
    EnterBusy();
    for (DeviceInfo* device : devices) {
        device->SetOperationInputs(LoginInputs{user, password});
        PrepareDevice(device);
    }
    QueueAll(OpQueryOsd);
    StartIdleTimer();
}

void OSDConfig::resizeEvent(QResizeEvent* event)
{
    // The threshold is inclusive on the wide side: a width of 1419 gets the grids, and 1420 gets
    // the rows.
    if (event->size().width() < kWideFromWidth) {
        ArrangeNarrow();
    } else {
        ArrangeWide();
    }
}

// Empties the two layouts the widgets leave (a widget sits in one layout at a time).
static void TakeOutOf(QLayout* user, QLayout* osd)
{
    for (QLayout* layout : {user, osd}) {
        // Deleting the layout item does not delete its widget. The widget stays under its group
        // box and is added to the other layout next.
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item;
        }
    }
}

void OSDConfig::ArrangeWide()
{
    if (m_layoutState == LayoutWide) {
        return;
    }
    m_layoutState = LayoutWide;
    Ui_OSDConfig* u = m_pUi;
    // The grids are emptied before the rows are filled, so no widget sits in two layouts. The list
    // order sets the left-to-right order in each row.
    TakeOutOf(m_pUserGrid, m_pOsdGrid);
    for (QWidget* w :
         {static_cast<QWidget*>(u->m_pLabUserName), static_cast<QWidget*>(u->m_pEditUserName),
          static_cast<QWidget*>(u->m_pLabPassword), static_cast<QWidget*>(u->m_pEditPassword)}) {
        m_pUserRow->addWidget(w);
    }
    for (QWidget* w :
         {static_cast<QWidget*>(u->m_pLabChnName), static_cast<QWidget*>(u->m_pEditChnName),
          static_cast<QWidget*>(u->m_pLabX), static_cast<QWidget*>(u->m_pEditXvalue),
          static_cast<QWidget*>(u->m_SldX), static_cast<QWidget*>(u->m_pLabY),
          static_cast<QWidget*>(u->m_pEditYValue), static_cast<QWidget*>(u->m_SldY),
          static_cast<QWidget*>(u->m_pLabDateX), static_cast<QWidget*>(u->m_pEditDateXvalue),
          static_cast<QWidget*>(u->m_SldDateX), static_cast<QWidget*>(u->m_pLabdateY),
          static_cast<QWidget*>(u->m_pEditdateYValue), static_cast<QWidget*>(u->m_SldDateY)}) {
        m_pOsdRow->addWidget(w);
    }
}

void OSDConfig::ArrangeNarrow()
{
    if (m_layoutState == LayoutNarrow) {
        return;
    }
    m_layoutState = LayoutNarrow;
    Ui_OSDConfig* u = m_pUi;
    // The user grid is 2×2. In the OSD grid, the name label and edit take columns 0-1 of row 0.
    // The X and Y triples take columns 2-7 of row 0, and the date triples take columns 2-7 of row
    // 1. For example, i = 3 puts m_pLabY at (0,5) and m_pLabdateY at (1,5).
    TakeOutOf(m_pUserRow, m_pOsdRow);
    m_pUserGrid->addWidget(u->m_pLabUserName, 0, 0);
    m_pUserGrid->addWidget(u->m_pEditUserName, 0, 1);
    m_pUserGrid->addWidget(u->m_pLabPassword, 1, 0);
    m_pUserGrid->addWidget(u->m_pEditPassword, 1, 1);
    m_pOsdGrid->addWidget(u->m_pLabChnName, 0, 0);
    m_pOsdGrid->addWidget(u->m_pEditChnName, 0, 1);
    const QList<QWidget*> first = {u->m_pLabX, u->m_pEditXvalue, u->m_SldX,
                                   u->m_pLabY, u->m_pEditYValue, u->m_SldY};
    const QList<QWidget*> second = {u->m_pLabDateX, u->m_pEditDateXvalue, u->m_SldDateX,
                                    u->m_pLabdateY, u->m_pEditdateYValue, u->m_SldDateY};
    for (int i = 0; i < first.size(); ++i) {
        m_pOsdGrid->addWidget(first.at(i), 0, 2 + i);
        m_pOsdGrid->addWidget(second.at(i), 1, 2 + i);
    }
}
