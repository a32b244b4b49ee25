/*
 * Builds the title bar in one of two forms chosen at construction. The main form has logos, window
 * buttons and menus for language, protocol and the About box, placed according to the edition's
 * TitleBarEdition; the dialog form has a centred title and a close button. The constructor's order
 * matters: InitUi creates the widgets and menus, InitLayout places whichever exist, ConnectSignals
 * wires them, and RetranslateUi registers the bar as a settings listener and fills in the texts.
 * Afterwards customEvent retranslates on language or protocol changes and enables or disables the
 * information button and menu when work starts or ends. The mouse handlers report drag positions
 * through TitleMoveRequest while passing each event on.
 */
#include "ui/TitleBarFrame.h"

#include "base/settings/KQAppSetting.h"
#include "resources/UnitLocatorResources.h"
#include "ui/BaseDialog.h"
#include "ui/KQMessageBox.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Language texts of the bar.
constexpr int kProgramNameText = 0;
constexpr int kGreetingText = 2;
constexpr int kVersionLabelText = 3;
constexpr int kAboutText = 7;
constexpr int kMinimiseTip = 8;
constexpr int kCloseTip = 9;
constexpr int kLanguageText = 88;
constexpr int kProtocolText = 136;
constexpr int kMaximiseTip = 164;
constexpr int kRestoreTip = 165;
constexpr int kNewProtocolText = 238;  // any protocol but 0
constexpr int kOldProtocolText = 239;  // protocol 0

// Looks of the buttons the application style sheet leaves alone: the window-size pair shows
// its images, the two text buttons are light outlines on the bar.
const char kSizeButtonStyle[] =
    "QToolButton{border:none;border-image:url(:/icons/Resource/%1-normal.png);}"
    "QToolButton:hover{border-image:url(:/icons/Resource/%1-hover.png);}"
    "QToolButton:pressed{border-image:url(:/icons/Resource/%1-pressed.png);}"
    "QToolButton:disabled{border-image:url(:/icons/Resource/%1-disabled.png);}";
const char kTextButtonStyle[] =
    "QToolButton{color:white;background:transparent;border:1px solid rgba(255,255,255,140);"
    "border-radius:3px;padding:2px 8px;}"
    "QToolButton:hover{background:rgba(255,255,255,50);}"
    "QToolButton:pressed{background:rgba(0,0,0,60);}";

// The narrowest box of a dialog's title: the size of a new child widget, where it once stood.
constexpr int kTitleBoxWidth = 100;

// A dialog's title: centred in a box at least `boxWidth` wide, and never narrower than its text
// in the font it is drawn in (which the style sheet sets only when the dialog is shown), so the
// bar, and with it the dialog, grows to a title rather than cutting it at both ends.
class DialogTitle : public QLabel
{
public:
    DialogTitle(QWidget* parent, int boxWidth) : QLabel(parent), m_boxWidth(boxWidth)
    {
        setAlignment(Qt::AlignCenter);
    }

    // Example: in a 150-pixel box, a title whose own hint is 80 wide gets 150, while a 220-wide
    // title keeps 220; expandedTo with height 0 never lowers the label's own height.
    QSize sizeHint() const override { return QLabel::sizeHint().expandedTo(QSize(m_boxWidth, 0)); }
    // Returning the full hint as the minimum keeps the layout from squeezing the title below its
    // text.
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int m_boxWidth;
};

const char kLogo[] = ":/icons/Resource/logo.png";
// One image serves both the top logo and the second logo.
const char kSubLogo[] = ":/icons/Resource/logo_sub.png";

int ProtocolTextNumber(int protocol)
{
    return protocol == 0 ? kOldProtocolText : kNewProtocolText;
}

}  // namespace

// Initialisation follows declaration order: m_edition and m_mainForm are declared before
// m_showLogo, so both are set when it is computed. m_showLogo is true for the dialog form, and for
// the main form only when the edition shows a logo.
TitleBarFrame::TitleBarFrame(QWidget* parent, bool mainForm)
    : QFrame(parent), m_edition(TitleBarEditionFor(KQAppSetting::Instance()->EditionId())),
      m_mainForm(mainForm), m_showLogo(!mainForm || m_edition.showLogo)
{
    // Runs before InitUi, which loads pixmaps and style sheets from ":/icons/Resource" paths.
    InitUnitLocatorResources();
    setObjectName(QStringLiteral("TitleBarFrame"));
    // Moves reach mouseMoveEvent even with no button held; m_dragging decides whether they are
    // reported.
    setMouseTracking(true);

    InitUi();
    InitLayout();
    ConnectSignals();
    RetranslateUi();
}

TitleBarFrame::~TitleBarFrame()
{
    // Undoes the AddListener in RetranslateUi, so the settings stop addressing this bar.
    KQAppSetting::Instance()->RemoveListener(this);
}

QLabel* TitleBarFrame::MakeLogo(const QString& path)
{
    auto* logo = new QLabel(this);
    logo->setPixmap(QPixmap(path));
    // The pixmap is stretched to whatever size the layout gives the label.
    logo->setScaledContents(true);
    logo->setMouseTracking(true);
    return logo;
}

QToolButton* TitleBarFrame::MakeWindowButton(const char* objectName)
{
    auto* button = new QToolButton(this);
    button->setObjectName(QLatin1String(objectName));
    // Every window button is fixed at 17 by 16 pixels, whatever its image or style.
    button->setFixedSize(17, 16);
    return button;
}

void TitleBarFrame::InitUi()
{
    if (m_mainForm) {
        InitMainUi();
    } else {
        // A short title stays centred in the box it always had (some editions' is wider).
        m_pTitleLabel =
            new DialogTitle(this, std::max(m_edition.dialogTitleMinWidth, kTitleBoxWidth));
    }
    // The close button exists in both forms, so the code touches it without null checks.
    m_pBtnClose = MakeWindowButton("closebutton");
}

// InitMenus must run before the menus are attached below, because it creates m_pInfoMenu,
// m_pLanguageMenu and the entries.
void TitleBarFrame::InitMainUi()
{
    if (m_showLogo) {
        m_pLogo = MakeLogo(QLatin1String(kLogo));
    }
    if (m_edition.topLogo) {
        m_pTopLogo = MakeLogo(QLatin1String(kSubLogo));
    }
    if (m_edition.secondLogo) {
        m_pSecondLogo = MakeLogo(QLatin1String(kSubLogo));
    }

    // Text-button editions get separate About and language buttons with text; all others get one
    // image button for About that carries the information menu.
    if (m_edition.textButtons) {
        m_pBtnAbout = new QToolButton(this);
        m_pBtnAbout->setObjectName(QStringLiteral("aboutbtn"));
        m_pBtnAbout->setText(KQAppSetting::GetText(kAboutText));
        m_pBtnLanguage = new QToolButton(this);
        m_pBtnLanguage->setObjectName(QStringLiteral("languagebutton"));
        m_pBtnLanguage->setText(KQAppSetting::GetText(kLanguageText));
        // Held down it opens its menu; a click is a click.
        m_pBtnLanguage->setPopupMode(QToolButton::DelayedPopup);
        m_pBtnAbout->setStyleSheet(QLatin1String(kTextButtonStyle));
        m_pBtnLanguage->setStyleSheet(QLatin1String(kTextButtonStyle));
    } else {
        m_pBtnAbout = MakeWindowButton("aboutbutton");
    }
    m_pBtnMin = MakeWindowButton("minbutton");
    // Restore and maximise are created together and share a place in the row; only one is visible
    // at a time.
    if (m_edition.sizeButtons) {
        m_pBtnRestore = MakeWindowButton("restorebutton");
        m_pBtnRestore->setStyleSheet(QString::fromLatin1(kSizeButtonStyle).arg("restore"));
        m_pBtnMax = MakeWindowButton("maxbutton");
        m_pBtnMax->setStyleSheet(QString::fromLatin1(kSizeButtonStyle).arg("max"));
    }

    InitMenus();

    if (m_edition.textButtons) {
        // Here the language menu hangs on its own button, and the information menu holds at most
        // the protocol entry and has no button.
        m_pBtnLanguage->setMenu(m_pLanguageMenu);
    } else {
        // InitMenus has already appended the protocol entry, so the menu reads protocol, language,
        // About when the edition has that entry.
        m_pInfoMenu->addAction(m_pLanguageEntry);
        m_pInfoMenu->addAction(m_pAboutEntry);
        m_pBtnAbout->setMenu(m_pInfoMenu);
    }
    // Example: edition 34 has no text buttons, so the flag is true and maximise is hidden; edition
    // 20 has text buttons and starts with restore hidden.
    m_restoreShown = m_edition.textButtons ? m_edition.restoreShownAtStart : true;
    if (m_edition.sizeButtons) {
        (m_restoreShown ? static_cast<QWidget*>(m_pBtnMax) : m_pBtnRestore)->hide();
    }
}

// The actions are checkable but belong to no QActionGroup; ChangeLanguage and ChangeProtocol keep
// one checked by hand. Their texts stay empty until RetranslateUi.
void TitleBarFrame::InitMenus()
{
    KQAppSetting* settings = KQAppSetting::Instance();

    m_pInfoMenu = new QMenu(this);
    m_pLanguageEntry = new QAction(m_pInfoMenu);
    m_pAboutEntry = new QAction(m_pInfoMenu);
    m_pProtocolEntry = new QAction(m_pInfoMenu);

    m_pLanguageMenu = new QMenu(this);
    if (!m_edition.textButtons) {
        m_pLanguageEntry->setMenu(m_pLanguageMenu);
    }
    const QVector<int> offered = settings->OfferedLanguages();
    const int currentLanguage = settings->CurrentLanguage();
    for (int i = 0; i < offered.size(); ++i) {
        QAction* action = m_pLanguageMenu->addAction(QString());
        action->setCheckable(true);
        // Checked by position in the offered list, the same index that ChangeLanguage passes on.
        action->setChecked(i == currentLanguage);
        m_languageActions.append(action);
    }

    // The protocol menu is always built, so ProtocolMenu never returns null in the main form, even
    // when the edition has no protocol entry to open it.
    m_pProtocolMenu = new QMenu(this);
    if (m_edition.protocolEntry) {
        m_pProtocolEntry->setMenu(m_pProtocolMenu);
    }
    const int currentProtocol = settings->DeviceProtocol();
    for (int protocol : settings->ProtocolList()) {
        QAction* action = m_pProtocolMenu->addAction(QString());
        action->setCheckable(true);
        // Checked by comparing each protocol value from ProtocolList with the current protocol.
        action->setChecked(protocol == currentProtocol);
        m_protocolActions.append(action);
    }
    if (m_edition.protocolEntry) {
        m_pInfoMenu->addAction(m_pProtocolEntry);
    }
}

void TitleBarFrame::InitLayout()
{
    // The column holds an optional top-logo row above the main row.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    if (m_pTopLogo) {
        auto* firstRow = new QHBoxLayout;
        firstRow->setContentsMargins(20, 20, 10, 0);
        firstRow->addWidget(m_pTopLogo);
        firstRow->addStretch(1);
        column->addLayout(firstRow);
    }

    auto* row = new QHBoxLayout;
    row->setContentsMargins(20, 0, 10, 0);
    if (m_mainForm) {
        if (m_pLogo) {
            row->addWidget(m_pLogo);
        }
        // A weight of 0 adds no stretch. With edition 34's weight of 50 and a trailing weight of
        // 1, spare width splits 50 to 1.
        if (m_edition.leadingStretch > 0) {
            row->addStretch(m_edition.leadingStretch);
        }
        if (m_pSecondLogo) {
            row->addWidget(m_pSecondLogo);
        }
        // This adds a stretch and 100 pixels after the second logo, and widens the gap between
        // every item in the row to 20.
        if (m_edition.secondLogoGap) {
            row->addStretch(1);
            row->addSpacing(100);
            row->setSpacing(20);
        }
        if (m_edition.trailingStretch) {
            row->addStretch(1);
        }
        if (m_pBtnLanguage) {
            row->addWidget(m_pBtnLanguage);
        }
        // Both forms of InitMainUi create m_pBtnAbout, so it is always present here.
        row->addWidget(m_pBtnAbout);
        row->addWidget(m_pBtnMin);
        if (m_pBtnRestore) {
            row->addWidget(m_pBtnRestore);
            row->addWidget(m_pBtnMax);
        }
    } else {
        // The title's box starts at the bar's left edge.
        row->setContentsMargins(0, 0, 10, 0);
        row->addWidget(m_pTitleLabel);
        row->addStretch(1);
    }
    // The close button comes last in both forms, 10 pixels from the right edge.
    row->addWidget(m_pBtnClose);
    column->addLayout(row);
}

void TitleBarFrame::ConnectSignals()
{
    if (m_mainForm) {
        // Each size-button click runs OnRestore first, which swaps the visible button, and then
        // emits Restore for the window to act on.
        for (QToolButton* button : {m_pBtnRestore, m_pBtnMax}) {
            if (button) {
                connect(button, &QToolButton::clicked, this, &TitleBarFrame::OnRestore);
                connect(button, &QToolButton::clicked, this, &TitleBarFrame::Restore);
            }
        }
        // Emitting RestoreOrMax swaps the buttons alone, without a Restore signal.
        connect(this, &TitleBarFrame::RestoreOrMax, this, &TitleBarFrame::OnRestore);
        if (m_edition.textButtons) {
            connect(m_pBtnAbout, &QToolButton::clicked, this, &TitleBarFrame::ShowAboutWindow);
            connect(m_pBtnLanguage, &QToolButton::clicked, this, &TitleBarFrame::OnBtnInfo);
        } else {
            connect(m_pBtnAbout, &QToolButton::clicked, this, &TitleBarFrame::OnBtnInfo);
        }
        // The About entry is wired in every edition but appears in a menu only when there are no
        // text buttons.
        connect(m_pAboutEntry, &QAction::triggered, this, &TitleBarFrame::ShowAboutWindow);
        connect(m_pBtnMin, &QToolButton::clicked, this, &TitleBarFrame::MinReqest);
        connect(m_pLanguageMenu, &QMenu::triggered, this, &TitleBarFrame::ChangeLanguage);
        connect(m_pProtocolMenu, &QMenu::triggered, this, &TitleBarFrame::ChangeProtocol);
    }
    // The dialog form wires nothing else.
    connect(m_pBtnClose, &QToolButton::clicked, this, &TitleBarFrame::OnBtnClose);
}

void TitleBarFrame::RetranslateUi()
{
    KQAppSetting* settings = KQAppSetting::Instance();
    // Called first from the constructor and again from customEvent; the dialog form stops after
    // setting the close tip.
    settings->AddListener(this);

    m_pBtnClose->setToolTip(KQAppSetting::GetText(kCloseTip));
    if (!m_mainForm) {
        return;
    }
    m_pBtnMin->setToolTip(KQAppSetting::GetText(kMinimiseTip));
    if (m_edition.protocolEntry) {
        m_pProtocolEntry->setText(KQAppSetting::GetText(kProtocolText));
    }
    if (m_edition.textButtons) {
        // Editions 20 and 42 are in both the textButtons and sizeButtons lists, so the maximise
        // and restore buttons exist here.
        m_pBtnMax->setToolTip(KQAppSetting::GetText(kMaximiseTip));
        m_pBtnRestore->setToolTip(KQAppSetting::GetText(kRestoreTip));
        m_pBtnLanguage->setText(KQAppSetting::GetText(kLanguageText));
        m_pBtnAbout->setText(KQAppSetting::GetText(kAboutText));
    } else {
        m_pLanguageEntry->setText(KQAppSetting::GetText(kLanguageText));
        m_pAboutEntry->setText(KQAppSetting::GetText(kAboutText));
        m_pInfoMenu->setTitle(KQAppSetting::GetText(kLanguageText));
    }

    // Menu entries follow the language too, so no menu keeps texts of the previous language.
    const QVector<int> offered = settings->OfferedLanguages();
    const QVector<int> nameTexts = settings->LanguageTextNumbers();
    // Each offered entry is a file number indexing nameTexts, and an out-of-range entry keeps the
    // action's old text. Example: with offered {0, 3} and two name texts, the second action keeps
    // its text, which is empty on the first call.
    for (int i = 0; i < m_languageActions.size() && i < offered.size(); ++i) {
        const int file = offered.at(i);
        if (file >= 0 && file < nameTexts.size()) {
            m_languageActions.at(i)->setText(KQAppSetting::GetText(nameTexts.at(file)));
        }
    }
    const QVector<int> protocols = settings->ProtocolList();
    // The loop is bounded by both lists; the actions were built from ProtocolList in InitMenus.
    for (int i = 0; i < m_protocolActions.size() && i < protocols.size(); ++i) {
        m_protocolActions.at(i)->setText(
            KQAppSetting::GetText(ProtocolTextNumber(protocols.at(i))));
    }
}

void TitleBarFrame::SetTitle(const QString& title)
{
    // Only the dialog form has a title label, so in the main form this does nothing.
    if (!m_pTitleLabel) {
        return;
    }
    m_pTitleLabel->setText(title);
}

void TitleBarFrame::OnBtnClose()
{
    // Closing through the button ends a dialog the same way as a cancel.
    emit CloseRequest(ResultCancelled);
}

void TitleBarFrame::OnBtnInfo()
{
    if (m_edition.textButtons) {
        m_pBtnLanguage->showMenu();
        // A language chosen in the menu has been loaded by now.
        m_pBtnLanguage->setText(KQAppSetting::GetText(kLanguageText));
        m_pBtnAbout->setText(KQAppSetting::GetText(kAboutText));
    } else {
        // Without text buttons, this opens the information menu on the About button.
        m_pBtnAbout->showMenu();
    }
}

void TitleBarFrame::OnRestore()
{
    // Without both buttons only the flag flips, so it stays paired with the window's state.
    if (!m_pBtnRestore || !m_pBtnMax) {
        m_restoreShown = !m_restoreShown;
        return;
    }
    // Example: with restore shown (flag true), restore is hidden, maximise shown and the flag
    // becomes false.
    if (m_restoreShown) {
        m_pBtnRestore->hide();
        m_pBtnMax->show();
    } else {
        m_pBtnMax->hide();
        m_pBtnRestore->show();
    }
    m_restoreShown = !m_restoreShown;
}

void TitleBarFrame::ChangeLanguage(QAction* action)
{
    int index = -1;
    // Every action is rewritten, so only the chosen one stays checked.
    for (int i = 0; i < m_languageActions.size(); ++i) {
        const bool chosen = m_languageActions.at(i) == action;
        m_languageActions.at(i)->setChecked(chosen);
        if (chosen) {
            index = i;
        }
    }
    if (index < 0) {
        return;
    }
    QFont font;
    // Meiryo is used only for the language at index 2 in editions that ask for it; everything else
    // uses Arial. The font is set before the settings switch language.
    font.setFamily((m_edition.thirdLanguageMeiryo && index == 2) ? QStringLiteral("Meiryo")
                                                                 : QStringLiteral("Arial"));
    QApplication::setFont(font);
    KQAppSetting::Instance()->ChangeLanguage(index);
}

void TitleBarFrame::ChangeProtocol(QAction* action)
{
    int index = -1;
    for (int i = 0; i < m_protocolActions.size(); ++i) {
        const bool chosen = m_protocolActions.at(i) == action;
        m_protocolActions.at(i)->setChecked(chosen);
        if (chosen) {
            index = i;
        }
    }
    if (index >= 0) {
        // Passes the action's position in ProtocolList, not the protocol value.
        KQAppSetting::Instance()->ChangeProtocol(index);
    }
}

// Being static, this rebuilds the edition from the settings instead of reading a bar's m_edition.
QString TitleBarFrame::AboutText()
{
    KQAppSetting* settings = KQAppSetting::Instance();
    const TitleBarEdition edition = TitleBarEditionFor(settings->EditionId());
    const QString version =
        edition.fixedVersion.isEmpty() ? settings->Version() : edition.fixedVersion;
    switch (edition.aboutLayout) {
    case TitleBarEdition::AboutVersionOnly:
        return KQAppSetting::GetText(kVersionLabelText) + version;
    case TitleBarEdition::AboutNameAndVersion:
        return KQAppSetting::GetText(kProgramNameText) + QStringLiteral("\n\n") +
               KQAppSetting::GetText(kVersionLabelText) + version;
    // The greeting layout falls through to the formatted text below: greeting and name, a blank
    // line, then the version label and version.
    case TitleBarEdition::AboutGreetingNameVersion: break;
    }
    return QStringLiteral("%1%2\n\n%3%4")
        .arg(KQAppSetting::GetText(kGreetingText), KQAppSetting::GetText(kProgramNameText),
             KQAppSetting::GetText(kVersionLabelText), version);
}

void TitleBarFrame::ShowAboutWindow()
{
    const TitleBarEdition edition = TitleBarEditionFor(KQAppSetting::Instance()->EditionId());
    // The box has no buttons; it is closed through the dialog's title bar.
    auto* box =
        new KQMessageBox(AboutText(), this, KQMessageBox::NoButtons, KQMessageBox::AboutIcon);
    box->setStyleSheet(QStringLiteral("border:none;"));
    auto* dialog = new BaseDialog(box, KQAppSetting::GetText(edition.aboutTitleText), this);
    dialog->setStyleSheet(QLatin1String(BaseDialog::kDialogBorderStyle));
    // exec blocks until the dialog ends; both objects are deleted only after it returns.
    dialog->exec();
    delete box;
    delete dialog;
}

void TitleBarFrame::customEvent(QEvent* event)
{
    switch (static_cast<int>(event->type())) {
    case KQAppSetting::LanguageChangedEvent:
    // Both changes rebuild every text, the language and protocol menus included.
    case KQAppSetting::ProtocolChangedEvent: RetranslateUi(); break;
    case KQAppSetting::BusyEvent:
    case KQAppSetting::ControlsEnabledEvent: {
        // The button goes with its menu: a menu open while the program works would hold up
        // whatever the window does meanwhile.
        const bool enabled = static_cast<int>(event->type()) == KQAppSetting::ControlsEnabledEvent;
        if (m_pInfoMenu) {
            m_pInfoMenu->setEnabled(enabled);
        }
        if (m_pBtnAbout) {
            m_pBtnAbout->setEnabled(enabled);
        }
        break;
    }
    default: break;
    }
}

void TitleBarFrame::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // The press point is relative to the bar.
        m_pressPos = event->pos();
    }
    // The window behind handles its own moving and resizing too.
    event->ignore();
}

void TitleBarFrame::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging) {
        // Example: pressed at (30, 10) in the bar, with the cursor now at global (500, 300), this
        // reports (470, 290).
        emit TitleMoveRequest(event->globalPos() - m_pressPos);
    }
    event->ignore();
}

void TitleBarFrame::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Only the left button ends a drag, matching the press that started it.
        m_dragging = false;
    }
    event->ignore();
}
