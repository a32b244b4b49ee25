// The title bar in its main-window and dialog forms: buttons and menus per edition, a dialog's
// title shown whole, the language, protocol and About choices, busy broadcasts and dragging.

#include "base/settings/KQAppSetting.h"
#include "tests/gui/ui/UiTestHelpers.h"
#include "tests/support/EditionSettings.h"
#include "tests/support/LanguageFixture.h"
#include "tests/support/MessageFit.h"
#include "tests/support/ModalAnswer.h"
#include "ui/BaseDialog.h"
#include "ui/TitleBarFrame.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <memory>

using kq_test::EditionSettings;
using kq_test::ModalAnswer;
using kq_test::NumberedText;

namespace {

// The texts in the order the actions are listed.
QStringList ActionTexts(const QList<QAction*>& actions)
{
    QStringList texts;
    for (QAction* a : actions) {
        texts << a->text();
    }
    return texts;
}

// The checked flags in that same order, so one list comparison checks which entry is on.
QList<bool> CheckedStates(const QList<QAction*>& actions)
{
    QList<bool> states;
    for (QAction* a : actions) {
        states << a->isChecked();
    }
    return states;
}

// Counts labels that show a pixmap and would be visible with the bar shown; the title label has no
// pixmap, so only logos count.
int VisibleLogoCount(QWidget* bar)
{
    int count = 0;
    for (QLabel* label : bar->findChildren<QLabel*>()) {
        if (label->isVisibleTo(bar) && !label->pixmap(Qt::ReturnByValue).isNull()) {
            ++count;
        }
    }
    return count;
}

// Takes the first label findChildren returns as the title. Returns an empty string when the bar
// has no label.
QString TitleText(TitleBarFrame* bar)
{
    const QList<QLabel*> labels = bar->findChildren<QLabel*>();
    return labels.isEmpty() ? QString() : labels.first()->text();
}

// The same synchronous mouse event helper as in the dialog frame test.
void SendMouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButton button,
               Qt::MouseButtons held)
{
    QMouseEvent event(type, local, target->mapToGlobal(local), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

}  // namespace

// The title bar tests. Each slot is one QtTest function, with a _data slot supplying its rows.
class TitleBarTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void mainFormByEdition_data();
    void mainFormByEdition();
    void menusByEdition_data();
    void menusByEdition();
    void dialogFormTitle_data();
    void dialogFormTitle();
    void dialogTitleReadsWhole_data();
    void dialogTitleReadsWhole();
    void closeButtonCancelsInBothForms();
    void busyBroadcastLocksInformationMenu();
    void choosingLanguage_data();
    void choosingLanguage();
    void languageChosenThroughTheMenus_data();
    void languageChosenThroughTheMenus();
    void choosingProtocol();
    void restoreAndMaximiseSwap_data();
    void restoreAndMaximiseSwap();
    void dragReportsNewPosition();
    void aboutText_data();
    void aboutText();
    void aboutBox_data();
    void aboutBox();

private:
    std::unique_ptr<EditionSettings> m_settings;
    // Counts broadcasts by event. Only the functions that need it register it, and cleanup removes
    // it after every function.
    ui_test::BroadcastCounter m_counter;
};

void TitleBarTest::init()
{
    m_settings = std::make_unique<EditionSettings>(0);
    QVERIFY(m_settings->IsValid());
    // choosingLanguage changes the application font, so it is reset here to keep later
    // measurements independent of test order.
    QApplication::setFont(QFont());
    m_counter.Clear();
}

void TitleBarTest::cleanup()
{
    // Removed whether or not the function registered it, so no function leaves the counter
    // listening.
    KQAppSetting::Instance()->RemoveListener(&m_counter);
    m_settings.reset();
}

// Which logos and window buttons the main-window bar shows, left to right.
void TitleBarTest::mainFormByEdition_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("logos");
    QTest::addColumn<QStringList>("buttons");

    // aboutbtn and languagebutton appear only in the rows for editions 20 and 42, and aboutbutton
    // in the rest.
    const QString about = "aboutbutton", aboutText = "aboutbtn", language = "languagebutton";
    const QString min = "minbutton", close = "closebutton", restore = "restorebutton",
                  max = "maxbutton";
    QTest::newRow("0") << 0 << 1 << QStringList{about, min, close};
    QTest::newRow("2: top logo row") << 2 << 2 << QStringList{about, min, close};
    QTest::newRow("3: second logo") << 3 << 2 << QStringList{about, min, close};
    QTest::newRow("20") << 20 << 1 << QStringList{language, aboutText, min, max, close};
    QTest::newRow("34") << 34 << 2 << QStringList{about, min, restore, close};
    QTest::newRow("42") << 42 << 1 << QStringList{language, aboutText, min, restore, close};
    QTest::newRow("43") << 43 << 1 << QStringList{about, min, close};
}

void TitleBarTest::mainFormByEdition()
{
    QFETCH(int, edition);
    QFETCH(int, logos);
    QFETCH(QStringList, buttons);

    EditionSettings settings(edition);
    QVERIFY(settings.IsValid());
    TitleBarFrame bar(nullptr, true);
    // Edition 2 gets a 150-pixel bar, the one whose row mentions a top logo row; all others are 50
    // pixels high.
    bar.setFixedSize(1000, edition == 2 ? 150 : 50);
    bar.show();

    QCOMPARE(bar.objectName(), QStringLiteral("TitleBarFrame"));
    QCOMPARE(VisibleLogoCount(&bar), logos);
    QCOMPARE(ui_test::VisibleNames<QToolButton>(&bar), buttons);
    // Every tool button except the two text buttons measures 17 by 16.
    for (QToolButton* b : bar.findChildren<QToolButton*>()) {
        if (b->objectName() != QLatin1String("aboutbtn") &&
            b->objectName() != QLatin1String("languagebutton")) {
            QCOMPARE(b->size(), QSize(17, 16));
        }
    }
    // Window button texts and tips.
    QCOMPARE(bar.findChild<QToolButton*>("minbutton")->toolTip(), NumberedText(8));
    QCOMPARE(bar.findChild<QToolButton*>("closebutton")->toolTip(), NumberedText(9));
    // Only some editions have the text buttons. When aboutbtn is found, the language, maximise and
    // restore buttons are looked up as well.
    if (auto* b = bar.findChild<QToolButton*>("aboutbtn")) {
        QCOMPARE(b->text(), NumberedText(7));
        QCOMPARE(bar.findChild<QToolButton*>("languagebutton")->text(), NumberedText(88));
        QCOMPARE(bar.findChild<QToolButton*>("maxbutton")->toolTip(), NumberedText(164));
        QCOMPARE(bar.findChild<QToolButton*>("restorebutton")->toolTip(), NumberedText(165));
    }
    // The main form has no title.
    bar.SetTitle(QStringLiteral("ignored"));
    for (QLabel* label : bar.findChildren<QLabel*>()) {
        QVERIFY(label->text().isEmpty());
    }
}

// The information menu, the language menu and the protocol menu of each edition.
void TitleBarTest::menusByEdition_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QStringList>("information");
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<QStringList>("protocols");
    QTest::addColumn<int>("checkedProtocol");

    // Each menu column lists numbered texts in menu order; checkedProtocol is the index of the
    // protocol action expected to be checked.
    QTest::newRow("0") << 0 << ui_test::Texts({136, 88, 7}) << ui_test::Texts({89, 93})
                       << ui_test::Texts({239, 238}) << 0;
    QTest::newRow("20: protocol only, never opened")
        << 20 << ui_test::Texts({136}) << ui_test::Texts({89, 90, 92}) << ui_test::Texts({238})
        << 0;
    QTest::newRow("22: one protocol, the new one")
        << 22 << ui_test::Texts({136, 88, 7}) << ui_test::Texts({89}) << ui_test::Texts({238}) << 0;
    QTest::newRow("43: no protocol entry")
        << 43 << ui_test::Texts({88, 7}) << ui_test::Texts({89}) << ui_test::Texts({239}) << 0;
}

void TitleBarTest::menusByEdition()
{
    QFETCH(int, edition);
    QFETCH(QStringList, information);
    QFETCH(QStringList, languages);
    QFETCH(QStringList, protocols);
    QFETCH(int, checkedProtocol);

    EditionSettings settings(edition);
    QVERIFY(settings.IsValid());
    TitleBarFrame bar(nullptr, true);

    QCOMPARE(ActionTexts(bar.InformationMenu()->actions()), information);
    QCOMPARE(ActionTexts(bar.LanguageActions()), languages);
    QCOMPARE(ActionTexts(bar.ProtocolActions()), protocols);
    // On a fresh bar, only the first language action is checked.
    QList<bool> firstChecked;
    for (int i = 0; i < languages.size(); ++i) {
        firstChecked << (i == 0);
    }
    QCOMPARE(CheckedStates(bar.LanguageActions()), firstChecked);
    QVERIFY(bar.ProtocolActions().at(checkedProtocol)->isChecked());

    // The submenus hang where the edition wants them.
    const bool textButtons = edition == 20 || edition == 42;
    auto* language = bar.findChild<QToolButton*>(textButtons ? "languagebutton" : "aboutbutton");
    QCOMPARE(language->menu(), textButtons ? bar.LanguageMenu() : bar.InformationMenu());
    // Inside the information menu, the entry with text 88 opens the language submenu and the entry
    // with text 136 opens the protocol submenu.
    for (QAction* entry : bar.InformationMenu()->actions()) {
        if (entry->text() == NumberedText(88)) {
            QCOMPARE(entry->menu(), bar.LanguageMenu());
        }
        if (entry->text() == NumberedText(136)) {
            QCOMPARE(entry->menu(), bar.ProtocolMenu());
        }
    }
    if (!textButtons) {
        QCOMPARE(bar.InformationMenu()->title(), NumberedText(88));
    }
}

void TitleBarTest::dialogFormTitle_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("minimumWidth");

    // The title's minimum width per edition: 150, 120 or 100 pixels.
    QTest::newRow("0") << 0 << 150;
    QTest::newRow("16") << 16 << 120;
    QTest::newRow("5") << 5 << 100;
}

void TitleBarTest::dialogFormTitle()
{
    QFETCH(int, edition);
    QFETCH(int, minimumWidth);

    EditionSettings settings(edition);
    QVERIFY(settings.IsValid());
    TitleBarFrame bar(nullptr, false);
    bar.SetTitle(QStringLiteral("Note"));
    QCOMPARE(TitleText(&bar), QStringLiteral("Note"));
    QLabel* title = bar.findChildren<QLabel*>().first();
    // The box the layout keeps for a title narrower than it, in any font.
    QCOMPARE(title->minimumSizeHint().width(), minimumWidth);
    QCOMPARE(title->alignment(), Qt::AlignCenter);
    // The dialog form has no information menu, so the call returns null.
    QVERIFY(!bar.InformationMenu());
}

void TitleBarTest::dialogTitleReadsWhole_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("title");
    QTest::newRow("short, in the narrowest box") << 5 << QStringLiteral("Dialog title");
    QTest::newRow("wider than the narrowest box") << 5 << QStringLiteral("Set Initial Password");
    // This title is wider than edition 0's 150-pixel box, and the two rows above test edition 5's
    // 100-pixel box.
    QTest::newRow("wider than an edition's box")
        << 0 << QStringLiteral("Set the Initial Password of This Device Before Its First Login");
    QTest::newRow("Chinese") << 0
                             << QString::fromUtf8("\xE8\xAE\xBE\xE7\xBD\xAE\xE5\x88\x9D"
                                                  "\xE5\xA7\x8B\xE5\xAF\x86\xE7\xA0\x81");
}

// A dialog's title is shown whole, from the bar's left edge: a dialog is never narrower than
// its title.
void TitleBarTest::dialogTitleReadsWhole()
{
    QFETCH(int, edition);
    QFETCH(QString, title);
    EditionSettings settings(edition);
    QVERIFY(settings.IsValid());
    // The content is a bare widget, deleted through Content() at the end, before the stack dialog
    // is destroyed.
    BaseDialog dialog(new QWidget, title, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLabel* label = dialog.TitleBar()->findChild<QLabel*>();
    QVERIFY(label != nullptr);
    QCOMPARE(label->text(), title);
    // LabelFitFaults describes each way the title fails to fit; an empty list means it is read
    // whole.
    const QStringList faults = kq_test::LabelFitFaults(label, &dialog);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    // The label starts at the bar's left edge and lies wholly inside the bar.
    QCOMPARE(label->x(), 0);
    QVERIFY(dialog.TitleBar()->rect().contains(label->geometry()));
    delete dialog.Content();
}

void TitleBarTest::closeButtonCancelsInBothForms()
{
    // Both forms send CloseRequest with -1, the same value the message box tests expect from exec
    // after a title bar close.
    for (bool mainForm : {true, false}) {
        TitleBarFrame bar(nullptr, mainForm);
        QSignalSpy spy(&bar, &TitleBarFrame::CloseRequest);
        QVERIFY(kq_test::ClickChild(&bar, "closebutton"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), -1);
    }
}

void TitleBarTest::busyBroadcastLocksInformationMenu()
{
    TitleBarFrame bar(nullptr, true);
    // Disabling broadcasts signals a busy state. Polled, since the bar learns of it through the
    // event loop; the menu and its button must both turn off and then back on.
    KQAppSetting::Instance()->BroadcastEnabled(false);
    QTRY_VERIFY(!bar.InformationMenu()->isEnabled());
    QVERIFY(!bar.InformationButton()->isEnabled());
    KQAppSetting::Instance()->BroadcastEnabled(true);
    QTRY_VERIFY(bar.InformationMenu()->isEnabled());
    QVERIFY(bar.InformationButton()->isEnabled());
}

// Choosing a language: checks only that entry, sets the font, loads the language (texts follow
// it) and always broadcasts 1005.
void TitleBarTest::choosingLanguage_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("font");
    QTest::addColumn<bool>("textsChange");

    // The index points into the offered languages. textsChange is false when the current language
    // is chosen again: the texts keep their T prefix even though its file now holds Z texts.
    QTest::newRow("0: second language") << 0 << 1 << "Arial" << true;
    QTest::newRow("0: the current one again") << 0 << 0 << "Arial" << false;
    QTest::newRow("20: third language") << 20 << 2 << "Meiryo" << true;
    QTest::newRow("20: second language") << 20 << 1 << "Arial" << true;
    QTest::newRow("42: third language") << 42 << 2 << "Meiryo" << true;
}

void TitleBarTest::choosingLanguage()
{
    QFETCH(int, edition);
    QFETCH(int, index);
    QFETCH(QString, font);
    QFETCH(bool, textsChange);

    EditionSettings settings(edition);
    QVERIFY(settings.IsValid());
    KQAppSetting* appSettings = KQAppSetting::Instance();
    // Maps the offered index to its file name and rewrites that file with Z texts before the bar
    // is built.
    const QString file =
        appSettings->LanguageFileNames().at(appSettings->OfferedLanguages().at(index));
    QVERIFY(settings.WriteLanguage(file, kq_test::PrefixedLanguageXml("Z")));
    // Registered before the trigger, so the one LanguageChangedEvent broadcast is counted.
    appSettings->AddListener(&m_counter);

    TitleBarFrame bar(nullptr, true);
    QAction* chosen = bar.LanguageActions().at(index);
    // trigger runs the action directly, without opening any menu.
    chosen->trigger();

    QList<bool> expected;
    for (int i = 0; i < bar.LanguageActions().size(); ++i) {
        expected << (i == index);
    }
    QCOMPARE(CheckedStates(bar.LanguageActions()), expected);
    // The application font follows the language: Meiryo for the third language in editions 20 and
    // 42, and Arial otherwise.
    QCOMPARE(QApplication::font().family(), font);
    QCOMPARE(appSettings->CurrentLanguage(), index);
    QTRY_COMPARE(m_counter.Count(KQAppSetting::LanguageChangedEvent), 1);

    // The bar re-applies its texts from the newly loaded language.
    const QString prefix = textsChange ? QStringLiteral("Z") : QStringLiteral("T");
    // Polled, since the bar re-applies its texts after the broadcast arrives.
    QTRY_COMPARE(bar.findChild<QToolButton*>("closebutton")->toolTip(), prefix + "9");
    QCOMPARE(bar.findChild<QToolButton*>("minbutton")->toolTip(), prefix + "8");
    QCOMPARE(bar.ProtocolActions().first()->text().left(1), prefix);
}

// The real path: a click opens the menu, a choice in it changes the language.
void TitleBarTest::languageChosenThroughTheMenus_data()
{
    QTest::addColumn<int>("edition");
    QTest::newRow("0: information menu") << 0;
    QTest::newRow("20: language button") << 20;
}

void TitleBarTest::languageChosenThroughTheMenus()
{
    QFETCH(int, edition);

    EditionSettings settings(edition);
    QVERIFY(settings.IsValid());
    KQAppSetting* appSettings = KQAppSetting::Instance();
    const QString file = appSettings->LanguageFileNames().at(appSettings->OfferedLanguages().at(1));
    QVERIFY(settings.WriteLanguage(file, kq_test::PrefixedLanguageXml("Z")));

    TitleBarFrame bar(nullptr, true);
    bar.resize(1000, 50);
    bar.show();
    // Edition 20 opens the language menu from languagebutton; edition 0 opens the information menu
    // from aboutbutton.
    QMenu* expectedPopup = edition == 20 ? bar.LanguageMenu() : bar.InformationMenu();
    // With Popup, the answer handles the opened menu. The callback checks which menu opened,
    // triggers the second language in it and closes it.
    ModalAnswer answer(
        [&](QWidget* popup) {
            QCOMPARE(popup, static_cast<QWidget*>(expectedPopup));
            bar.LanguageActions().at(1)->trigger();
            popup->close();
        },
        ModalAnswer::Popup);
    const char* opener = edition == 20 ? "languagebutton" : "aboutbutton";
    QVERIFY(kq_test::ClickChild(&bar, opener));
    // Polled, since the popup opens only after the click is processed.
    QTRY_VERIFY(answer.Answered());
    QCOMPARE(appSettings->CurrentLanguage(), 1);
    if (edition == 20) {
        // Right after the menu closes the two text buttons follow the new language.
        QCOMPARE(bar.findChild<QToolButton*>("languagebutton")->text(), QStringLiteral("Z88"));
        QCOMPARE(bar.findChild<QToolButton*>("aboutbtn")->text(), QStringLiteral("Z7"));
    } else {
        QTRY_COMPARE(bar.InformationMenu()->actions().last()->text(), QStringLiteral("Z7"));
    }
}

void TitleBarTest::choosingProtocol()
{
    KQAppSetting* appSettings = KQAppSetting::Instance();
    appSettings->AddListener(&m_counter);
    TitleBarFrame bar(nullptr, true);
    // A fresh settings instance starts on protocol 0.
    QCOMPARE(appSettings->DeviceProtocol(), 0);

    bar.ProtocolActions().at(1)->trigger();
    // The protocol entries are exclusive, so only the second one is checked.
    QCOMPARE(CheckedStates(bar.ProtocolActions()), (QList<bool>{false, true}));
    QCOMPARE(appSettings->DeviceProtocol(), 1);
    QTRY_COMPARE(m_counter.Count(KQAppSetting::ProtocolChangedEvent), 1);

    // The protocol that is already current is announced again too.
    bar.ProtocolActions().at(1)->trigger();
    QCOMPARE(CheckedStates(bar.ProtocolActions()), (QList<bool>{false, true}));
    // Triggering the current protocol again leaves the checks as they were but counts a second
    // broadcast.
    QTRY_COMPARE(m_counter.Count(KQAppSetting::ProtocolChangedEvent), 2);
    QCOMPARE(appSettings->DeviceProtocol(), 1);
}

void TitleBarTest::restoreAndMaximiseSwap_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    // first is the button visible at the start; a click on it must hide it and show second.
    QTest::newRow("34 starts maximised") << 34 << "restorebutton"
                                         << "maxbutton";
    QTest::newRow("20 starts restored") << 20 << "maxbutton"
                                        << "restorebutton";
}

void TitleBarTest::restoreAndMaximiseSwap()
{
    QFETCH(int, edition);
    QFETCH(QString, first);
    QFETCH(QString, second);

    EditionSettings settings(edition);
    QVERIFY(settings.IsValid());
    TitleBarFrame bar(nullptr, true);
    bar.resize(1000, 50);
    bar.show();
    // Counts Restore signals; only the button click should emit one.
    QSignalSpy restore(&bar, &TitleBarFrame::Restore);
    auto visible = [&](const QString& name) {
        return bar.findChild<QToolButton*>(name)->isVisible();
    };
    QVERIFY(visible(first) && !visible(second));

    // toLatin1 because ClickChild takes the object name as a const char*.
    QVERIFY(kq_test::ClickChild(&bar, first.toLatin1().constData()));
    QCOMPARE(restore.count(), 1);
    QVERIFY(visible(second) && !visible(first));

    // A double click in the window's title area swaps them back without a restore request.
    emit bar.RestoreOrMax();
    QVERIFY(visible(first) && !visible(second));
    QCOMPARE(restore.count(), 1);
}

void TitleBarTest::dragReportsNewPosition()
{
    TitleBarFrame bar(nullptr, true);
    bar.resize(600, 50);
    bar.show();
    QSignalSpy moves(&bar, &TitleBarFrame::TitleMoveRequest);

    // A right-button drag emits no move request.
    SendMouse(&bar, QEvent::MouseButtonPress, {100, 20}, Qt::RightButton, Qt::RightButton);
    SendMouse(&bar, QEvent::MouseMove, {150, 30}, Qt::NoButton, Qt::RightButton);
    SendMouse(&bar, QEvent::MouseButtonRelease, {150, 30}, Qt::RightButton, Qt::NoButton);
    QCOMPARE(moves.count(), 0);

    SendMouse(&bar, QEvent::MouseButtonPress, {100, 20}, Qt::LeftButton, Qt::LeftButton);
    SendMouse(&bar, QEvent::MouseMove, {130, 25}, Qt::NoButton, Qt::LeftButton);
    // A left press then a move gives one request carrying the global cursor point minus the press
    // point. With the bar at global (0,0), that is (130,25)-(100,20)=(30,5).
    QCOMPARE(moves.count(), 1);
    QCOMPARE(moves.at(0).at(0).toPoint(), bar.mapToGlobal(QPoint(130, 25)) - QPoint(100, 20));
    SendMouse(&bar, QEvent::MouseButtonRelease, {130, 25}, Qt::LeftButton, Qt::NoButton);
    // After the release, a move with no button held emits nothing.
    SendMouse(&bar, QEvent::MouseMove, {160, 25}, Qt::NoButton, Qt::NoButton);
    QCOMPARE(moves.count(), 1);
}

// The About text by edition (the fixture's version text is "1.0.0").
void TitleBarTest::aboutText_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("text");

    // Each row compares the whole string. Fixture texts are T plus their number, the version 1.0.0
    // is appended, and edition 32 adds .00.
    QTest::newRow("0") << 0 << "T31.0.0";
    QTest::newRow("43") << 43 << "T0\n\nT31.0.0";
    QTest::newRow("32: fixed version") << 32 << "T2T0\n\nT31.0.0.00";
    QTest::newRow("16: own text") << 16 << "T0\n\nT31.0.0";
    QTest::newRow("5") << 5 << "T2T0\n\nT31.0.0";
}

void TitleBarTest::aboutText()
{
    QFETCH(int, edition);
    QFETCH(QString, text);

    EditionSettings settings(edition);
    QVERIFY(settings.IsValid());
    // AboutText is static, so no bar is needed.
    QCOMPARE(TitleBarFrame::AboutText(), text);
}

// The About box: a dialog titled text 7 (126 in edition 16) with the About logo, the text and
// no buttons; only the close button ends it.
void TitleBarTest::aboutBox_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("title");

    QTest::newRow("0, from the information menu") << 0 << "T7";
    QTest::newRow("16") << 16 << "T126";
    QTest::newRow("20, from its own button") << 20 << "T7";
}

void TitleBarTest::aboutBox()
{
    QFETCH(int, edition);
    QFETCH(QString, title);

    EditionSettings settings(edition);
    QVERIFY(settings.IsValid());
    TitleBarFrame bar(nullptr, true);
    bar.resize(1000, 50);
    bar.show();

    QString shownTitle, shownText;
    // Starts at -1, so the final check fails if the callback never ran.
    int pushButtons = -1;
    ModalAnswer answer([&](QWidget* modal) {
        auto* dialog = qobject_cast<BaseDialog*>(modal);
        QVERIFY(dialog);
        QCOMPARE(dialog->parentWidget(), &bar);
        shownTitle = TitleText(dialog->TitleBar());
        // Keeps the last non-empty label text in the content, which must be the About text.
        for (QLabel* label : dialog->Content()->findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) {
                shownText = label->text();
            }
        }
        pushButtons = dialog->findChildren<QPushButton*>().size();
        // The close button is the only way out, and it ends the modal loop.
        QVERIFY(kq_test::ClickChild(dialog->TitleBar(), "closebutton"));
    });
    // Edition 20 opens the box from its own button. The others trigger the last information menu
    // action directly, without opening the menu.
    if (edition == 20) {
        QVERIFY(kq_test::ClickChild(&bar, "aboutbtn"));
    } else {
        bar.InformationMenu()->actions().last()->trigger();
    }
    QVERIFY(answer.Answered());
    QCOMPARE(shownTitle, title);
    QCOMPARE(shownText, TitleBarFrame::AboutText());
    QCOMPARE(pushButtons, 0);
    // The dialog and its content are gone again.
    QTRY_VERIFY(bar.findChildren<BaseDialog*>().isEmpty());
}

QTEST_MAIN(TitleBarTest)
#include "tst_TitleBar.moc"
