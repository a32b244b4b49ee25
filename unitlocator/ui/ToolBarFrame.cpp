#include "ui/ToolBarFrame.h"

#include "base/settings/KQAppSetting.h"
#include "resources/UnitLocatorResources.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

// Label text, tool tip text and click signal of each page button, in PageButton order.
struct ButtonFacts
{
    int labelText;
    int tipText;
    void (ToolBarFrame::*signal)();
};
const ButtonFacts kButtonFacts[kPageButtonCount] = {
    {10, 10, &ToolBarFrame::SearchRequest},
    {11, 11, &ToolBarFrame::UpgradeRequest},
    {83, 83, &ToolBarFrame::ConfigRequest},
    {95, 83, &ToolBarFrame::DeviceInfoRequest},
    {112, 112, &ToolBarFrame::ImportExportRequest},
    {169, 169, &ToolBarFrame::ChangePasswordRequest},
    {168, 168, &ToolBarFrame::ExportExcelRequest},
    {159, 159, &ToolBarFrame::ExtranetSearchRequest},
    {171, 171, &ToolBarFrame::StreamConfigRequest},
    {180, 180, &ToolBarFrame::OSDConfigRequest},
    {196, 196, &ToolBarFrame::RecoveryDeviceRequest},
    {199, 199, &ToolBarFrame::InitialDeviceRequest},
    {224, 224, &ToolBarFrame::RebootDeviceRequest},
    {229, 229, &ToolBarFrame::ChangeDeviceRequest},
    {244, 244, &ToolBarFrame::DeveloperPageRequest},
};

constexpr int kFilterLabelText = 14;
constexpr int kProtocolLabelText = 136;
constexpr int kNormalProtocolText = 137;
constexpr int kOnvifProtocolText = 138;

// Filter items: all columns, then the columns a table can be filtered by.
constexpr int kFilterAllText = 32;
constexpr int kFilterText33 = 33;
constexpr int kFilterText34 = 34;
constexpr int kFilterText260 = 260;
constexpr int kFilterText259 = 259;

constexpr int kNormalProtocolIndex = 0;
constexpr int kOnvifProtocolIndex = 1;

const char kBoldButtonStyle[] = "QPushButton{ font: bold;}";

// A label too wide for its button is drawn smaller, in half-point steps, but never below this.
constexpr qreal kSmallestLabelPoints = 8.0;
constexpr qreal kLabelPointStep = 0.5;

// The width the style leaves a button's label at the given button width: in its present state,
// or in the narrowest of its states (a chosen or pressed tab has more padding).
int LabelRoom(const QPushButton* button, int width, bool narrowest)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.rect = QRect(0, 0, width, qMax(button->height(), button->minimumHeight()));
    const QStyle::State pressed = QStyle::State_On | QStyle::State_Sunken;
    if (!narrowest) {
        option.state &= ~pressed;
        if (button->isChecked()) {
            option.state |= QStyle::State_On;
        }
        if (button->isDown()) {
            option.state |= QStyle::State_Sunken;
        }
        return button->style()
            ->subElementRect(QStyle::SE_PushButtonContents, &option, button)
            .width();
    }
    int room = width;
    for (QStyle::State state : {QStyle::State(QStyle::State_None), QStyle::State(QStyle::State_On),
                                QStyle::State(QStyle::State_Sunken), pressed}) {
        option.state = (option.state & ~pressed) | state;
        room = qMin(room, button->style()
                              ->subElementRect(QStyle::SE_PushButtonContents, &option, button)
                              .width());
    }
    return room;
}

// A page button whose size hint leaves its label room in every state: the style sheet pads a
// chosen or pressed tab, and the layout does not follow a change of state.
class PageTabButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

    QSize sizeHint() const override
    {
        QSize hint = QPushButton::sizeHint();
        hint.rwidth() += LabelRoom(this, hint.width(), false) - LabelRoom(this, hint.width(), true);
        return hint;
    }
};

bool LabelFits(QPushButton* button, int width)
{
    button->ensurePolished();
    return QFontMetricsF(button->font()).horizontalAdvance(button->text()) <=
           LabelRoom(button, width, true);
}

// Gives a button of bounded width the largest label size, from the style's own down to 8 pt,
// at which its label fits; the font family stays. `baseSheet` is the button's own style sheet.
void FitLabel(QPushButton* button, const QString& baseSheet)
{
    if (button->styleSheet() != baseSheet) {
        button->setStyleSheet(baseSheet);
    }
    const int width = button->maximumWidth();
    if (width >= QWIDGETSIZE_MAX || LabelFits(button, width)) {
        return;
    }
    const qreal natural = button->font().pointSizeF();
    for (qreal points = natural - kLabelPointStep; points >= kSmallestLabelPoints - 0.01;
         points -= kLabelPointStep) {
        button->setStyleSheet(
            baseSheet + QStringLiteral("QPushButton#PageTabButton{font-size: %1pt;}").arg(points));
        if (LabelFits(button, width)) {
            return;
        }
    }
}

}  // namespace

ToolBarFrame::ToolBarFrame(QWidget* parent)
    : QFrame(parent), m_edition(ToolBarEditionFor(KQAppSetting::Instance()->EditionId()))
{
    InitUnitLocatorResources();
    InitUi();
    InitLayout();
    ConnectSignals();
    RetranslateUi();
}

ToolBarFrame::~ToolBarFrame()
{
    // The settings must not post to a destroyed tool bar.
    KQAppSetting::Instance()->RemoveListener(this);
}

void ToolBarFrame::InitUi()
{
    m_pButtonGroup = new QButtonGroup(this);
    m_pButtonGroup->setExclusive(true);
    for (int i = 0; i < kPageButtonCount; ++i) {
        auto* button = new PageTabButton(this);
        button->setObjectName(QStringLiteral("PageTabButton"));
        button->setCheckable(true);
        m_pButtonGroup->addButton(button, i);
        m_buttons.append(button);
    }
    Button(PageButton::Search)->setChecked(true);

    m_pFilterLabel = new QLabel(this);
    m_pFilterLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pFilterEdit = new QLineEdit(this);
    m_pFilterEdit->setFixedSize(100, 25);
    m_pFilterBox = new QComboBox(this);
    m_pFilterBox->setFixedHeight(25);
    m_pProtocolLabel = new QLabel(this);
    m_pProtocolLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pProtocolBox = new QComboBox(this);
    m_pProtocolBox->setFixedHeight(25);
    if (m_edition.namedFilter) {
        m_pFilterEdit->setObjectName(QStringLiteral("ToolBarEdit"));
        m_pFilterBox->setObjectName(QStringLiteral("ToolBarCombox"));
    }

    for (int i = 0; i < kPageButtonCount; ++i) {
        if (m_edition.sized.test(i)) {
            m_buttons.at(i)->setMinimumSize(m_edition.minimumSize);
            m_buttons.at(i)->setMaximumSize(m_edition.maximumSize);
        }
    }

    // A button outside the edition's row is never shown.
    PageButtonSet inRow;
    for (PageButton b : m_edition.row) {
        inRow.set(static_cast<size_t>(b));
    }
    const PageButtonSet shown = m_edition.shown & inRow;
    for (int i = 0; i < kPageButtonCount; ++i) {
        m_buttons.at(i)->setVisible(shown.test(i));
    }
    m_pProtocolLabel->setVisible(m_edition.protocolShown);
    m_pProtocolBox->setVisible(m_edition.protocolShown);
}

void ToolBarFrame::InitLayout()
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 10, 0, 0);
    bool first = true;
    for (PageButton b : m_edition.row) {
        if (!first && !m_edition.noSpacingBefore.test(static_cast<size_t>(b))) {
            row->addSpacing(10);
        }
        row->addWidget(Button(b));
        first = false;
    }
    if (m_edition.trailingSpacing) {
        row->addSpacing(10);
    }
    row->addStretch(1);
    row->addWidget(m_pProtocolLabel);
    row->addWidget(m_pProtocolBox);
    row->addSpacing(10);
    row->addWidget(m_pFilterLabel);
    row->addWidget(m_pFilterEdit);
    row->addWidget(m_pFilterBox);
}

void ToolBarFrame::ConnectSignals()
{
    for (int i = 0; i < kPageButtonCount; ++i) {
        connect(m_buttons.at(i), &QPushButton::clicked, this, kButtonFacts[i].signal);
    }
    connect(m_pFilterBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ToolBarFrame::FilterIndexChangedRequest);
    connect(m_pFilterEdit, &QLineEdit::textChanged, this, &ToolBarFrame::FilterTextChangedRequest);
    // The main window reacts to a protocol change before the filter items follow it.
    connect(m_pProtocolBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ToolBarFrame::ProtocolIndexChangedRequest);
    connect(m_pProtocolBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ToolBarFrame::FilterItemChangedRequest);
}

void ToolBarFrame::RetranslateUi()
{
    KQAppSetting* settings = KQAppSetting::Instance();
    settings->AddListener(this);

    PageButtonSet bold;
    if (m_edition.boldMainButtons) {
        bold = MakePageButtonSet({PageButton::Search, PageButton::Upgrade, PageButton::Config,
                                  PageButton::RecoveryDevice, PageButton::ChangeDevice});
    }
    for (int i = 0; i < kPageButtonCount; ++i) {
        QPushButton* button = m_buttons.at(i);
        button->setText(KQAppSetting::GetText(kButtonFacts[i].labelText));
        // The tool tip keeps the whole text when the label is drawn smaller.
        button->setToolTip(KQAppSetting::GetText(kButtonFacts[i].tipText));
        FitLabel(button, bold.test(i) ? QLatin1String(kBoldButtonStyle) : QString());
    }
    m_pFilterLabel->setText(KQAppSetting::GetText(kFilterLabelText));

    // The filter items become the search list again, keeping the chosen index, without telling
    // the pages: their filters stay as they were.
    if (m_pFilterBox->currentIndex() < 0) {
        FilterItemChangedRequest();
        m_pFilterBox->setCurrentIndex(0);
    } else {
        const int index = m_pFilterBox->currentIndex();
        const QSignalBlocker blocker(m_pFilterBox);
        FilterItemChangedRequest();
        m_pFilterBox->setCurrentIndex(index);
    }

    if (m_edition.protocolWidthByLanguage) {
        m_pProtocolBox->setFixedWidth(settings->CurrentLanguage() == 2 ? 120 : 105);
    }
    m_pProtocolLabel->setText(KQAppSetting::GetText(kProtocolLabelText));

    // Only the very first fill announces the protocol index.
    const int protocol = m_pProtocolBox->currentIndex();
    const bool block = protocol >= 0;
    const bool wasBlocked = block ? m_pProtocolBox->blockSignals(true) : false;
    m_pProtocolBox->clear();
    m_pProtocolBox->addItem(KQAppSetting::GetText(kNormalProtocolText));
    m_pProtocolBox->addItem(KQAppSetting::GetText(kOnvifProtocolText));
    m_pProtocolBox->setCurrentIndex(protocol < 0 ? 0 : protocol);
    if (block) {
        m_pProtocolBox->blockSignals(wasBlocked);
    }
}

void ToolBarFrame::FilterItemChangedRequest()
{
    m_pFilterBox->clear();
    m_pFilterBox->addItem(KQAppSetting::GetText(kFilterAllText), kFilterAllText);
    if (m_pProtocolBox->currentIndex() == kNormalProtocolIndex) {
        if (m_edition.filterOffersMediaPort) {
            m_pFilterBox->addItem(KQAppSetting::GetText(kFilterText33), kFilterText33);
        }
        if (m_edition.filterOffersChannelCount) {
            m_pFilterBox->addItem(KQAppSetting::GetText(kFilterText34), kFilterText34);
        }
        m_pFilterBox->addItem(KQAppSetting::GetText(kFilterText260), kFilterText260);
        m_pFilterBox->addItem(KQAppSetting::GetText(kFilterText259), kFilterText259);
    }
}

void ToolBarFrame::FillFilterItems(bool shortList)
{
    if (!shortList) {
        FilterItemChangedRequest();
        return;
    }
    m_pFilterBox->clear();
    m_pFilterBox->addItem(KQAppSetting::GetText(kFilterAllText), kFilterAllText);
    if (m_pProtocolBox->currentIndex() == kNormalProtocolIndex) {
        m_pFilterBox->addItem(KQAppSetting::GetText(kFilterText34), kFilterText34);
    }
    m_pFilterBox->addItem(KQAppSetting::GetText(kFilterText260), kFilterText260);
}

int ToolBarFrame::FilterItemText() const
{
    const QVariant number = m_pFilterBox->currentData();
    return number.isValid() ? number.toInt() : -1;
}

int ToolBarFrame::FilterKeyColumn() const
{
    int column = m_pFilterBox->currentIndex() + 1;
    if (IsPageButtonChecked(PageButton::Search)) {
        // The search table orders its columns differently.
        switch (column) {
        case 3: column = 4; break;
        case 4: column = 5; break;
        case 5: column = 7; break;
        default: break;
        }
    }
    if (m_edition.filterColumn2Is3 && column == 2) {
        column = 3;
    }
    return column;
}

bool ToolBarFrame::IsShownInBar(const QWidget* widget) const
{
    // Shown in the bar, whether or not the window itself is on screen yet.
    return widget->isVisibleTo(this);
}

bool ToolBarFrame::IsOnvifSelected() const
{
    return IsShownInBar(m_pProtocolBox) && m_pProtocolBox->currentIndex() == kOnvifProtocolIndex;
}

void ToolBarFrame::SetButtonsEnabled(bool enabled)
{
    for (QPushButton* button : m_buttons) {
        button->setEnabled(enabled);
    }
    m_pFilterEdit->setEnabled(enabled);
    m_pFilterBox->setEnabled(enabled);
    m_pProtocolBox->setEnabled(enabled);
}

void ToolBarFrame::SetBusy(const void* holder, bool busy)
{
    const bool wasFree = m_busyHolders.isEmpty();
    if (busy) {
        m_busyHolders.insert(holder);
    } else {
        m_busyHolders.remove(holder);
    }
    const bool free = m_busyHolders.isEmpty();
    SetButtonsEnabled(free);
    // The busy and idle broadcasts (the title bar's menu among their listeners) follow the same
    // holders: one page ending its part must not announce idle while another's work runs.
    if (free != wasFree) {
        KQAppSetting::Instance()->BroadcastEnabled(free);
    }
}

void ToolBarFrame::HoldOrBroadcast(ToolBarFrame* toolBar, const void* holder, bool busy)
{
    if (toolBar) {
        toolBar->SetBusy(holder, busy);
    } else {
        KQAppSetting::Instance()->BroadcastEnabled(!busy);
    }
}

void ToolBarFrame::ShowOperationButtons(bool show)
{
    Button(PageButton::Upgrade)->setVisible(show);
    Button(PageButton::Config)->setVisible(show);
    for (int i = 0; i < kPageButtonCount; ++i) {
        if (m_edition.followProtocol.test(i)) {
            m_buttons.at(i)->setVisible(show);
        } else if (m_edition.hiddenOnProtocol.test(i)) {
            m_buttons.at(i)->setVisible(false);
        }
    }
}

void ToolBarFrame::CheckConfigButton()
{
    Button(PageButton::Config)->setChecked(true);
}

bool ToolBarFrame::IsPageButtonChecked(PageButton button) const
{
    const QPushButton* b = Button(button);
    return IsShownInBar(b) && b->isChecked();
}

void ToolBarFrame::customEvent(QEvent* event)
{
    const int type = event->type();
    if (type == KQAppSetting::LanguageChangedEvent || type == KQAppSetting::ProtocolChangedEvent) {
        RetranslateUi();
    }
}
