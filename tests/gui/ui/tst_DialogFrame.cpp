// The modal dialog frame, the message box and the length-limited text field.

#include "base/settings/KQAppSetting.h"
#include "tests/gui/ui/UiTestHelpers.h"
#include "tests/support/EditionSettings.h"
#include "tests/support/LanguageFixture.h"
#include "tests/support/MessageFit.h"
#include "tests/support/ModalAnswer.h"
#include "ui/BaseDialog.h"
#include "ui/BaseDialogFrame.h"
#include "ui/KQMessageBox.h"
#include "ui/LineEdit.h"
#include "ui/TitleBarFrame.h"

#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QToolButton>
#include <QtTest>

#include <memory>

using kq_test::EditionSettings;
using kq_test::ModalAnswer;

namespace {

// Walks every push button below root, at any depth, and returns the first whose text equals text
// exactly; returns nullptr when no button matches.
QPushButton* ButtonWithText(QWidget* root, const QString& text)
{
    for (QPushButton* b : root->findChildren<QPushButton*>()) {
        if (b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

// A content that ends its dialog with a result and an object of the test's choice.
class ObjectContent : public BaseDialogFrame
{
public:
    using BaseDialogFrame::BaseDialogFrame;
    // Finish only emits the base class's doneRequest with the given pair, so a test can call it
    // from inside the modal loop and choose both the value exec returns and the object the dialog
    // keeps.
    void Finish(ResultType result, QObject* object) { emit doneRequest(result, object); }
};

// The event carries the local point and its global position from mapToGlobal, and sendEvent
// delivers it synchronously, so the target has handled it when the call returns. held is the
// button state during the event; for a release it no longer holds the released button.
void SendMouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButton button,
               Qt::MouseButtons held)
{
    QMouseEvent event(type, local, target->mapToGlobal(local), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// What fontconfig's fc-match prints for `pattern` in `format`; empty when it answers nothing.
QString FcMatch(const QString& format, const QString& pattern)
{
    // With -f only the fields named in format are printed, with no extra lines around them.
    QProcess match;
    match.start(QStringLiteral("fc-match"), {QStringLiteral("-f"), format, pattern});
    // A process that fails to start, passes 30 seconds, crashes or exits nonzero all count as no
    // answer. kill ends one still running, and the empty string lets each caller fail with its own
    // message.
    if (!match.waitForFinished(30000) || match.exitStatus() != QProcess::NormalExit ||
        match.exitCode() != 0) {
        match.kill();
        return QString();
    }
    // Decoded as UTF-8 so that family names outside Latin-1 survive.
    return QString::fromUtf8(match.readAll());
}

}  // namespace

// Each private slot runs as one QtTest function; a slot ending in _data supplies the rows of the
// slot of the same name, and init and cleanup run around every function and row.
class DialogFrameTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void messageBoxEndsDialog_data();
    void messageBoxEndsDialog();
    void messageBoxLayoutByKind_data();
    void messageBoxLayoutByKind();
    void messageBoxLookByEdition_data();
    void messageBoxLookByEdition();
    void messageBoxRetextsWhenRegistered();
    void messageIsReadWhole_data();
    void messageIsReadWhole();
    void chineseWithoutItsFontFails();
    void chineseFallsBackToTheChineseFont();
    void resultObjectKeptOnlyWithObjectResult_data();
    void resultObjectKeptOnlyWithObjectResult();
    void fileDialogContent_data();
    void fileDialogContent();
    void frameAndTitleBar();
    void titleDragMovesDialog();
    void lineEditLimit_data();
    void lineEditLimit();
    void lineEditPasteIsCut();
    void lineEditLeavesProgramTextAlone();

private:
    // Edition 0 settings, renewed before every function; functions needing another edition build
    // their own local EditionSettings while this one exists.
    std::unique_ptr<EditionSettings> m_settings;
};

void DialogFrameTest::init()
{
    // A settings object that is not valid stops the function here, before any widget is built.
    m_settings = std::make_unique<EditionSettings>(0);
    QVERIFY(m_settings->IsValid());
}

void DialogFrameTest::cleanup()
{
    // Dropped after each function so the next init starts from a new one.
    m_settings.reset();
}

// How each way of ending a message box shows in exec's result.
void DialogFrameTest::messageBoxEndsDialog_data()
{
    // buttonKind goes straight to KQMessageBox; the rows use 0 for OK alone, 1 for OK/Cancel and
    // -1 for no buttons, as their names say.
    QTest::addColumn<int>("buttonKind");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("expected");

    // Only the OK button yields 0. Every other way out, including Escape when OK is the only
    // button, yields -1.
    QTest::newRow("OK") << 0 << "ok" << 0;
    QTest::newRow("OK of OK/Cancel") << 1 << "ok" << 0;
    QTest::newRow("Cancel") << 1 << "cancel" << -1;
    QTest::newRow("title bar close") << 1 << "close" << -1;
    QTest::newRow("title bar close, no buttons") << -1 << "close" << -1;
    QTest::newRow("Escape") << 1 << "escape" << -1;
    QTest::newRow("Escape, OK only") << 0 << "escape" << -1;
}

void DialogFrameTest::messageBoxEndsDialog()
{
    QFETCH(int, buttonKind);
    QFETCH(QString, how);
    QFETCH(int, expected);

    // The box is built on the heap and deleted by hand after exec. Qt unlinks a deleted child from
    // its parent, so the stack dialog's destructor later does not touch the box again.
    auto* box =
        new KQMessageBox(QStringLiteral("Delete?"), nullptr, buttonKind, KQMessageBox::WarningIcon);
    BaseDialog dialog(box, KQAppSetting::GetText(6), nullptr);

    // exec runs its own event loop and blocks, so the dialog is ended from this callback, which
    // receives the modal widget and first checks that it is this dialog.
    ModalAnswer answer([&](QWidget* modal) {
        QCOMPARE(modal, &dialog);
        if (how == QLatin1String("ok")) {
            // The captions are numbered texts 4 and 5, the same texts the layout rows expect for
            // the OK/Cancel buttons.
            ButtonWithText(modal, kq_test::NumberedText(4))->click();
        } else if (how == QLatin1String("cancel")) {
            ButtonWithText(modal, kq_test::NumberedText(5))->click();
        } else if (how == QLatin1String("close")) {
            QVERIFY(kq_test::ClickChild(modal, "closebutton"));
        } else {
            // A key press reaches the widget holding focus, so Escape goes there. When nothing
            // inside has focus, it goes to the dialog itself.
            QWidget* focus = modal->focusWidget() ? modal->focusWidget() : modal;
            QTest::keyClick(focus, Qt::Key_Escape);
        }
    });
    const int result = dialog.exec();
    // Answered proves the callback ran, so the result comes from the chosen action rather than
    // from some other end of the loop.
    QVERIFY(answer.Answered());
    QCOMPARE(result, expected);
    delete box;
}

void DialogFrameTest::messageBoxLayoutByKind_data()
{
    // Per row: the visible button texts from left to right, whether the button bar's style sheet
    // holds the grey colour, and the expected icon resource path.
    QTest::addColumn<int>("buttonKind");
    QTest::addColumn<int>("iconKind");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<bool>("styledBar");
    QTest::addColumn<QString>("icon");

    QTest::newRow("OK, information")
        << 0 << 0 << ui_test::Texts({4}) << false << ":/icons/Resource/information.png";
    QTest::newRow("OK/Cancel, warning")
        << 1 << 2 << ui_test::Texts({4, 5}) << true << ":/icons/Resource/warning.png";
    QTest::newRow("none, About logo")
        << -1 << 1 << QStringList() << false << ":/icons/Resource/about-logo.png";
    // Kinds outside those known give no buttons and an empty icon path, the same as button kind
    // -1.
    QTest::newRow("unknown kinds") << 7 << 3 << QStringList() << false << QString();
}

void DialogFrameTest::messageBoxLayoutByKind()
{
    QFETCH(int, buttonKind);
    QFETCH(int, iconKind);
    QFETCH(QStringList, buttons);
    QFETCH(bool, styledBar);
    QFETCH(QString, icon);

    KQMessageBox box(QStringLiteral("Message"), nullptr, buttonKind, iconKind);
    // A fixed size gives the layout a known width, so the right margin of the button bar can be
    // measured.
    box.resize(400, 160);
    box.show();

    // Buttons left to right; with buttons they sit at the right end of their bar.
    QCOMPARE(ui_test::VisibleButtonTexts<QPushButton>(&box), buttons);
    QCOMPARE(KQMessageBox::IconPath(iconKind), icon);
    const QList<QPushButton*> pushButtons = box.findChildren<QPushButton*>();
    if (!buttons.isEmpty()) {
        // All buttons share one bar, a child widget distinct from the box, so the first button's
        // parent stands for it.
        QWidget* bar = pushButtons.first()->parentWidget();
        QVERIFY(bar != &box);
        QCOMPARE(bar->styleSheet().contains(QLatin1String("#dfe4ea")), styledBar);
        QPushButton* last = ButtonWithText(&box, buttons.last());
        // geometry().right() is the last pixel column, so right()+1 is the button's right edge.
        // The bar keeps 9 pixels past it; a bar 380 wide puts that edge at 371.
        QCOMPARE(last->geometry().right() + 1 + 9, bar->width());
        for (QPushButton* b : pushButtons) {
            QVERIFY(b->width() >= 80 && b->height() >= 25);
        }
    } else {
        QVERIFY(pushButtons.isEmpty());
        // With no buttons, every direct child of the box is a label, so no empty button bar is
        // left over.
        QCOMPARE(box.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(),
                 box.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).size());
    }

    // The icon, when there is one, shows the image of its kind; the text is always shown.
    int pixmaps = 0;
    bool textShown = false;
    for (QLabel* label : box.findChildren<QLabel*>()) {
        // A text-only label gives a null pixmap here, so only the icon label counts.
        const QPixmap shown = label->pixmap(Qt::ReturnByValue);
        if (!shown.isNull()) {
            ++pixmaps;
            // Compared as images so that pixels are compared, not pixmap identity.
            QCOMPARE(shown.toImage(), QPixmap(icon).toImage());
        }
        textShown = textShown || label->text() == QLatin1String("Message");
    }
    // Exactly one picture when the kind has a path, and none when the path is empty.
    QCOMPARE(pixmaps, icon.isEmpty() ? 0 : 1);
    QVERIFY(textShown);
    // The box asks for at least 250 by 120 whatever its content.
    QVERIFY(box.minimumSizeHint().width() >= 250 && box.minimumSizeHint().height() >= 120);
}

void DialogFrameTest::messageBoxLookByEdition_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<bool>("textLeft");
    QTest::addColumn<int>("iconSpacing");
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("buttonStyle");
    QTest::addColumn<QString>("titleStyle");

    // The columns hold the text alignment, the spacing of the icon/text row, the buttons' object
    // name and style sheet, and the title bar's style sheet. Empty strings mean none is set.
    QTest::newRow("0") << 0 << false << 0 << QString() << QString() << "color:white;";
    QTest::newRow("27") << 27 << true << 40 << QString() << QString() << "color:white;";
    QTest::newRow("46") << 46 << false << 0 << "MessageButton" << QString() << "color:black;";
    QTest::newRow("8") << 8 << false << 0 << QString() << "color:white;"
                       << "color:white;";
    QTest::newRow("23") << 23 << false << 0 << QString() << QString() << "color:black;";
}

void DialogFrameTest::messageBoxLookByEdition()
{
    QFETCH(int, edition);
    QFETCH(bool, textLeft);
    QFETCH(int, iconSpacing);
    QFETCH(QString, buttonName);
    QFETCH(QString, buttonStyle);
    QFETCH(QString, titleStyle);

    // Made before the box, so the box is built while the row's edition is in force.
    EditionSettings settings(edition);
    QVERIFY(settings.IsValid());

    // Kinds 1 and 2 give OK/Cancel buttons and the warning icon, as in the layout rows.
    auto* box = new KQMessageBox(QStringLiteral("Text"), nullptr, 1, 2);
    BaseDialog dialog(box, QStringLiteral("Title"), nullptr);

    QLabel* text = nullptr;
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text() == QLatin1String("Text")) {
            text = label;
        }
    }
    QVERIFY(text);
    QCOMPARE(text->alignment(), textLeft ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignCenter);
    // The box's top layout must start with a nested horizontal layout. qobject_cast yields nullptr
    // for anything else, which fails the next check.
    auto* row = qobject_cast<QHBoxLayout*>(box->layout()->itemAt(0)->layout());
    QVERIFY(row);
    QCOMPARE(row->spacing(), iconSpacing);
    for (QPushButton* b : box->findChildren<QPushButton*>()) {
        QCOMPARE(b->objectName(), buttonName);
        QCOMPARE(b->styleSheet(), buttonStyle);
    }
    // The title bar's style sheet is compared as a whole string.
    QCOMPARE(dialog.TitleBar()->styleSheet(), titleStyle);
    delete box;
}

// The box does not register itself; once registered, a language change retexts it.
void DialogFrameTest::messageBoxRetextsWhenRegistered()
{
    // The language file written here prefixes every text with Z, so a retexted button reads Z4 and
    // Z5. Index 1 below is expected to load this file.
    QVERIFY(m_settings->WriteLanguage("CHS.xml", kq_test::PrefixedLanguageXml("Z")));
    KQMessageBox box(QStringLiteral("Stays"), nullptr, 1, 0);
    KQAppSetting::Instance()->AddListener(&box);

    KQAppSetting::Instance()->ChangeLanguage(1);
    // Polled, since the retexting may arrive through the event loop rather than inside
    // ChangeLanguage.
    QTRY_VERIFY(ButtonWithText(&box, "Z4") != nullptr);
    QVERIFY(ButtonWithText(&box, "Z5") != nullptr);
    QVERIFY(!box.findChildren<QLabel*>().isEmpty());
    // The message is not a numbered text, so it must survive the change unaltered.
    bool textKept = false;
    for (QLabel* label : box.findChildren<QLabel*>()) {
        textKept = textKept || label->text() == QLatin1String("Stays");
    }
    QVERIFY(textKept);
    // Unregistered before the stack box is destroyed, so the settings singleton is left without a
    // listener pointing at it.
    KQAppSetting::Instance()->RemoveListener(&box);
}

void DialogFrameTest::messageIsReadWhole_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("name");  // a run too wide for a line, shortened in the middle
    QTest::addColumn<int>("editionId");

    // Six copies of the sentence wrap into many lines. The second string is the row named Chinese,
    // without spaces, repeated twelve times.
    const QString sentence =
        QStringLiteral("The file cannot be imported into these devices: its name is longer than "
                       "the devices take, and a rule of its content is broken as well. ");
    const QString chinese =
        QString::fromUtf8("\xE6\x96\x87\xE4\xBB\xB6\xE6\x97\xA0\xE6\xB3\x95\xE5\xAF\xBC\xE5\x85\xA5"
                          "\xE8\xBF\x99\xE4\xBA\x9B\xE8\xAE\xBE\xE5\xA4\x87\xEF\xBC\x8C\xE6\x9C\xAA"
                          "\xE5\x8F\x91\xE9\x80\x81\xE4\xBB\xBB\xE4\xBD\x95\xE5\x86\x85\xE5\xAE\xB9"
                          "\xE3\x80\x82");
    // Per its row name, a one-word name of 100 characters that no line can hold.
    const QString longName = kq_test::OneWordFileName(100);
    QTest::newRow("many lines of words") << sentence.repeated(6).trimmed() << QString() << 0;
    QTest::newRow("Chinese, no spaces") << chinese.repeated(12) << QString() << 0;
    QTest::newRow("a 100-character one-word file name")
        << QStringLiteral("The file \"%1\" cannot be imported. Nothing was sent.").arg(longName)
        << longName << 0;
    // The name stands in curly quotes between two copies of the text, with no space before or
    // after it to break at.
    QTest::newRow("the name among Chinese text")
        << chinese + QStringLiteral("\u201C%1\u201D").arg(longName) + chinese << longName << 0;
    // Edition 27 aligns text left, as in the look rows. Here the whole message is one word, so the
    // shortened run has nothing before or after it.
    QTest::newRow("a word as long as the text, left aligned")
        << QStringLiteral("x").repeated(400) << QStringLiteral("x").repeated(400) << 27;
    // The markup must appear literally in the label, not be rendered.
    QTest::newRow("markup shown as it is")
        << QStringLiteral("The file \"<b>draft</b>.txt\" cannot be read.") << QString() << 0;
    QTest::newRow("short, with its own line breaks")
        << QStringLiteral("Program\n\nVersion 1.0") << QString() << 0;
}

// The box wraps its text and stays within the screen, and a run that no line can hold is
// shortened in the middle, keeping its start and its ending; the rest of the text is shown as
// it is.
void DialogFrameTest::messageIsReadWhole()
{
    QFETCH(QString, message);
    QFETCH(QString, name);
    QFETCH(int, editionId);
    EditionSettings settings(editionId);
    QVERIFY(settings.IsValid());

    auto* box =
        new KQMessageBox(message, nullptr, KQMessageBox::OkButton, KQMessageBox::WarningIcon);
    BaseDialog dialog(box, KQAppSetting::GetText(6), nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // MessageFitFaults returns one description for each fit problem; they are joined into the
    // failure message.
    const QStringList faults = kq_test::MessageFitFaults(&dialog);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    QVERIFY(box->width() <= dialog.screen()->availableGeometry().width());

    const QString shown = kq_test::MessageLabel(&dialog)->text();
    if (name.isEmpty()) {
        QCOMPARE(shown, message);
    } else {
        // at is where the name starts. The text before the name is kept whole, so the same index
        // holds in shown.
        const int at = message.indexOf(name);
        // U+2026 is the horizontal ellipsis that stands for the removed middle.
        QVERIFY(shown.contains(QChar(0x2026)));
        // The first 10 and last 10 characters of the name survive, along with everything before
        // and after it in the message.
        QVERIFY2(shown.startsWith(message.left(at) + name.left(10)), qPrintable(shown));
        QVERIFY2(shown.endsWith(name.right(10) + message.mid(at + name.size())), qPrintable(shown));
        QVERIFY(shown.size() < message.size());
        // The shortened name stands whole on one line: no line breaks inside it.
        const QString shortened = shown.mid(at, shown.size() - message.size() + name.size());
        bool oneLine = false;
        for (const QString& line : kq_test::ShownLines(kq_test::MessageLabel(&dialog))) {
            // A wrapped line counts only if it holds the whole shortened run.
            oneLine = oneLine || line.contains(shortened.trimmed());
        }
        QVERIFY2(
            oneLine,
            qPrintable(
                kq_test::ShownLines(kq_test::MessageLabel(&dialog)).join(QStringLiteral(" | "))));
    }
    dialog.close();
    delete box;
}

// Without a font that has Chinese characters, a Chinese message is drawn and measured in
// replacement boxes: its fit fails, naming the font to install, rather than passing on boxes.
// The row runs in a child of this test whose font configuration holds only the Liberation
// fonts, whatever other fonts the host has.
void DialogFrameTest::chineseWithoutItsFontFails()
{
    // The directory of the file that fc-match picks for Liberation Sans is taken as the Liberation
    // font directory.
    const QString latinFont = FcMatch(QStringLiteral("%{file}"), QStringLiteral("Liberation Sans"));
    QVERIFY2(!latinFont.isEmpty(), "fc-match (package fontconfig) finds no Liberation Sans");
    const QString latinFonts = QFileInfo(latinFont).absolutePath();
    // The directory name must mention liberation, so the child is not pointed at a shared
    // directory holding other fonts.
    QVERIFY2(latinFonts.contains(QStringLiteral("liberation")), qPrintable(latinFonts));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile config(dir.filePath(QStringLiteral("fonts.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The configuration lists only that directory and a cache directory inside the temporary one,
    // so the host's font cache is neither used nor written. toHtmlEscaped keeps XML special
    // characters in the path from breaking the file.
    config.write(QStringLiteral("<?xml version=\"1.0\"?>\n<fontconfig>\n"
                                "  <dir>%1</dir>\n  <cachedir>%2</cachedir>\n</fontconfig>\n")
                     .arg(latinFonts.toHtmlEscaped(), dir.filePath(QStringLiteral("cache")))
                     .toUtf8());
    config.close();

    // The child is this same test binary. It runs a single row through QtTest's function:tag
    // argument, and FONTCONFIG_FILE points its fontconfig at the file above.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FONTCONFIG_FILE"), config.fileName());
    child.setProcessEnvironment(environment);
    // Merged channels let one readAll return both the log and any warnings.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("messageIsReadWhole:Chinese, no spaces")});
    // After a kill, the short wait collects the ended process before the function fails.
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished(5000);
        QFAIL("the row without a Chinese font did not end within a minute");
    }
    const QString output = QString::fromUtf8(child.readAll());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // A nonzero exit code means the row failed in the child, which is the expected outcome. The
    // output must then hold both the phrase and the font package name.
    QVERIFY2(child.exitCode() != 0, qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("is drawn in no font that has")) &&
                 output.contains(QStringLiteral("fonts-noto-cjk")),
             qPrintable(output));
}

// Chinese text in the style sheet's "Arial" is drawn in the font fontconfig gives Chinese, as on
// a Chinese desktop: the CJK font the install script installs, even beside other CJK fonts
// (fonts-wqy-zenhei, say, which asks to be every text's first sans-serif font).
void DialogFrameTest::chineseFallsBackToTheChineseFont()
{
    // All the font's names: a Chinese font is also known by its Chinese ones.
    const QStringList chineseFont =
        FcMatch(QStringLiteral("%{family}"), QStringLiteral("sans-serif:lang=zh-cn"))
            .split(QLatin1Char(','), Qt::SkipEmptyParts);
    // An empty answer from fc-match leaves the split list empty and fails here with the install
    // hint.
    QVERIFY2(!chineseFont.isEmpty(), "fc-match (package fontconfig) answers no font for Chinese");

    // Arial is the family the existing comment names for the style sheet, and the pixel size is
    // fixed so the layout does not depend on the screen's DPI.
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(12);
    // A short CJK string laid out as a single line, with no width limit.
    QTextLayout layout(QString::fromUtf8("\xE7\x94\xA8\xE6\x88\xB7\xE5\x90\x8D"), arial);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // A single glyph run means one font drew every character.
    QCOMPARE(runs.size(), 1);
    // rawFont() gives the font actually used after fallback, and its family must be one of the
    // names fontconfig listed.
    const QString drawnIn = runs.first().rawFont().familyName();
    QVERIFY2(chineseFont.contains(drawnIn),
             qPrintable(QStringLiteral("drawn in \"%1\", fontconfig gives Chinese \"%2\"")
                            .arg(drawnIn, chineseFont.join(QStringLiteral("\", \"")))));
}

void DialogFrameTest::resultObjectKeptOnlyWithObjectResult_data()
{
    // The ints are cast to ResultType: 1 hands back an object, 0 accepts and -1 cancels, as the
    // row names say.
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("kept");

    QTest::newRow("with object") << 1 << true;
    QTest::newRow("accepted") << 0 << false;
    QTest::newRow("cancelled") << -1 << false;
}

void DialogFrameTest::resultObjectKeptOnlyWithObjectResult()
{
    QFETCH(int, result);
    QFETCH(bool, kept);

    QObject handedBack;
    auto* content = new ObjectContent(nullptr);
    BaseDialog dialog(content, QStringLiteral("Title"), nullptr);
    ModalAnswer answer(
        [&](QWidget*) { content->Finish(static_cast<ResultType>(result), &handedBack); });
    // exec returns whatever result Finish passed on.
    QCOMPARE(dialog.exec(), result);
    QVERIFY(answer.Answered());
    // The object is kept only for result 1; the other results leave ResultObject null.
    QCOMPARE(dialog.ResultObject(), kept ? &handedBack : nullptr);
    delete content;
}

void DialogFrameTest::fileDialogContent_data()
{
    QTest::addColumn<int>("fileResult");

    QTest::newRow("accepted") << 1;
    QTest::newRow("rejected") << 0;
}

void DialogFrameTest::fileDialogContent()
{
    QFETCH(int, fileResult);

    // DontUseNativeDialog makes the file dialog an ordinary Qt widget, which can sit inside the
    // frame; a native dialog would be a separate system window.
    auto* files = new QFileDialog(nullptr, QStringLiteral("Files"), QDir::tempPath());
    files->setOption(QFileDialog::DontUseNativeDialog);
    BaseDialog dialog(files, QStringLiteral("Files"), nullptr);
    // Checked right after wrapping, before anything is shown, so the minimum of 620 by 420 comes
    // from building the dialog.
    QVERIFY(files->minimumWidth() >= 620 && files->minimumHeight() >= 420);

    ModalAnswer answer([&](QWidget*) {
        QVERIFY(files->isVisible());
        // done is called through the QDialog base, and the outer exec must return that same value,
        // so the content's result passes through unchanged.
        static_cast<QDialog*>(files)->done(fileResult);
    });
    QCOMPARE(dialog.exec(), fileResult);
    QVERIFY(answer.Answered());
    delete files;
}

void DialogFrameTest::frameAndTitleBar()
{
    auto* box = new KQMessageBox(QStringLiteral("Text"), nullptr, 0, 2);
    BaseDialog dialog(box, QStringLiteral("My title"), nullptr);

    // The window flags must equal this exact combination, compared as an integer; any flag added
    // or missing changes the number.
    QCOMPARE(int(dialog.windowFlags()), 0x803);
    QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
    auto* frame = dialog.findChild<QWidget*>(QStringLiteral("DialogFrame"));
    QVERIFY(frame);
    QCOMPARE(box->parentWidget(), frame);
    TitleBarFrame* bar = dialog.TitleBar();
    QCOMPARE(bar->objectName(), QStringLiteral("TitleBarFrame"));
    QCOMPARE(bar->parentWidget(), frame);
    QVERIFY(!bar->IsMainForm());
    QCOMPARE(bar->height(), 25);
    QCOMPARE(bar->maximumHeight(), 25);
    // One pixel of margin on every side, with the title bar first in the layout and the content
    // second.
    QCOMPARE(frame->layout()->contentsMargins(), QMargins(1, 1, 1, 1));
    QCOMPARE(frame->layout()->itemAt(0)->widget(), bar);
    QCOMPARE(frame->layout()->itemAt(1)->widget(), box);

    // The grey border belongs to the dialog alone: the widgets inside are not framed.
    dialog.resize(300, 160);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage shot = dialog.grab().toImage();
    // A label edge sampled in this grey would mean the label draws its own frame.
    const QColor borderGrey(134, 134, 134);
    for (QLabel* label : box->findChildren<QLabel*>()) {
        // The middle of each label's left and top edge, mapped into dialog coordinates so that it
        // indexes the grabbed image.
        const QPoint leftEdge = label->mapTo(&dialog, QPoint(0, label->height() / 2));
        const QPoint topEdge = label->mapTo(&dialog, QPoint(label->width() / 2, 0));
        QVERIFY(QColor(shot.pixel(leftEdge)) != borderGrey);
        QVERIFY(QColor(shot.pixel(topEdge)) != borderGrey);
    }

    // The dialog form: the title and a close button, nothing else to press.
    bool titleShown = false;
    for (QLabel* label : bar->findChildren<QLabel*>()) {
        titleShown = titleShown || label->text() == QLatin1String("My title");
    }
    QVERIFY(titleShown);
    // The only visible tool button is the one named closebutton.
    QCOMPARE(ui_test::VisibleNames<QToolButton>(bar), QStringList{"closebutton"});
    dialog.close();
    delete box;
}

void DialogFrameTest::titleDragMovesDialog()
{
    auto* box = new KQMessageBox(QStringLiteral("Text"), nullptr, 0, 2);
    BaseDialog dialog(box, QStringLiteral("Drag"), nullptr);
    dialog.move(100, 100);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    TitleBarFrame* bar = dialog.TitleBar();

    // The press point is in bar coordinates. expected is the global release point minus that
    // offset: if the bar's top-left maps to global (100,100), then to = (70,30) maps to (170,130),
    // and expected is (130,120).
    const QPoint press(40, 10);
    SendMouse(bar, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    const QPoint to = press + QPoint(30, 20);
    // Computed before any move, while the bar is still at its starting position.
    const QPoint expected = bar->mapToGlobal(to) - press;
    SendMouse(bar, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    SendMouse(bar, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    // Polled, since the window system may apply a move after the call returns.
    QTRY_COMPARE(dialog.pos(), expected);

    // A right-button drag does not move it.
    const QPoint before = dialog.pos();
    SendMouse(bar, QEvent::MouseButtonPress, press, Qt::RightButton, Qt::RightButton);
    SendMouse(bar, QEvent::MouseMove, press + QPoint(50, 50), Qt::NoButton, Qt::RightButton);
    SendMouse(bar, QEvent::MouseButtonRelease, press, Qt::RightButton, Qt::NoButton);
    // Lets any queued move land before the position is compared.
    QCoreApplication::processEvents();
    QCOMPARE(dialog.pos(), before);
    dialog.close();
    delete box;
}

void DialogFrameTest::lineEditLimit_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("expectedCursor");

    // Every row uses a limit of 6. At the limit, the typed character is dropped and the cursor
    // stays where it was, whether at the end or in the middle.
    QTest::newRow("below the limit") << "abc" << 3 << "d"
                                     << "abcd" << 4;
    QTest::newRow("at the limit, end") << "abcdef" << 6 << "g"
                                       << "abcdef" << 6;
    QTest::newRow("at the limit, middle") << "abcdef" << 2 << "x"
                                          << "abcdef" << 2;
    // Each character counts one toward the limit whatever its code, so these six characters
    // already fill it.
    QTest::newRow("non-Latin-1 counts one") << "ab\u00e9\u4e2dde" << 6 << "z"
                                            << "ab\u00e9\u4e2dde" << 6;
}

void DialogFrameTest::lineEditLimit()
{
    QFETCH(QString, start);
    QFETCH(int, cursor);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QFETCH(int, expectedCursor);

    // The second argument is the limit, 6 characters for every row.
    LineEdit edit(nullptr, 6);
    edit.setText(start);
    edit.setCursorPosition(cursor);
    // keyClicks types through key events, the way a user would, unlike setText.
    QTest::keyClicks(&edit, typed);
    QCOMPARE(edit.text(), expected);
    QCOMPARE(edit.cursorPosition(), expectedCursor);
}

// Pasted text is cut to what fits, at the end of what was pasted.
void DialogFrameTest::lineEditPasteIsCut()
{
    // With a limit of 8 and three characters present, 5 are free. Only 01234 of the clipboard goes
    // in after the a, giving a01234bc with the cursor at 1+5=6.
    LineEdit edit(nullptr, 8);
    edit.setText(QStringLiteral("abc"));
    edit.setCursorPosition(1);
    QGuiApplication::clipboard()->setText(QStringLiteral("0123456789"));
    edit.paste();
    QCOMPARE(edit.text(), QStringLiteral("a01234bc"));
    QCOMPARE(edit.cursorPosition(), 6);

    // A smaller limit set later refuses new input but removes nothing that was there.
    edit.SetLimit(4);
    edit.setCursorPosition(edit.text().size());
    // The Z is refused, and none of the 8 existing characters is removed.
    QTest::keyClick(&edit, Qt::Key_Z);
    QCOMPARE(edit.text(), QStringLiteral("a01234bc"));
}

void DialogFrameTest::lineEditLeavesProgramTextAlone()
{
    // setText with 11 characters under a limit of 3 keeps them all: the limit applies to typed and
    // pasted input only.
    LineEdit edit(nullptr, 3);
    edit.setText(QStringLiteral("longer text"));
    QCOMPARE(edit.text(), QStringLiteral("longer text"));
}

QTEST_MAIN(DialogFrameTest)
#include "tst_DialogFrame.moc"
