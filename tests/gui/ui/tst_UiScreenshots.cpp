// Screenshots of the title bar with the tool bar, the About box and a warning message, with the
// program's own style sheet, images and English texts. They land in the screenshot folder
// (kq_test::ScreenshotDir) for a person to look at; each is read back from its file and checked:
// the title bar and the chosen page tab in the program's colour, the texts drawn. Under a display
// server (xcb) it also grabs the whole screen and checks that grab the same way.

#include "base/settings/KQAppSetting.h"
#include "resources/UnitLocatorResources.h"
#include "tests/support/EditionSettings.h"
#include "tests/support/MessageFit.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/ScreenshotChecks.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TempAppFolders.h"
#include "tests/support/TestPaths.h"
#include "ui/BaseDialog.h"
#include "ui/KQMessageBox.h"
#include "ui/TitleBarFrame.h"
#include "ui/ToolBarFrame.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using kq_test::ModalAnswer;

namespace {

// The settings of one edition with the program's real texts.
class RealTexts
{
public:
    // `language`: the position of the shipped file (0 English, 1 Chinese).
    explicit RealTexts(int edition, int language = 0) : m_folders(false)
    {
        const QString shipped = kq_test::ProgramDir() + QStringLiteral("/Language/");
        for (const char* file : {"ENU.xml", "CHS.xml"}) {
            const QByteArray xml = kq_test::ReadFileBytes(shipped + QLatin1String(file));
            m_valid = !xml.isEmpty() && m_folders.WriteLanguageFile(QLatin1String(file), xml);
            if (!m_valid) {
                return;
            }
        }
        m_valid = kq_test::LoadSettingsFrom(
            m_folders, kq_test::MakeConfigXml(edition, {"ENU.xml", "CHS.xml"}, language));
        m_valid = m_valid && KQAppSetting::Instance()->EditionId() == edition &&
                  !KQAppSetting::GetText(10).isEmpty();
    }
    bool IsValid() const { return m_valid; }

private:
    kq_test::TempAppFolders m_folders;
    bool m_valid = false;
};

bool OnDisplayServer()
{
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

// Writes a shot and reads it back; a shot that cannot be written or read fails.
QImage SavedWidgetShot(QWidget* widget, const QString& name, QStringList* faults)
{
    return kq_test::ReadBackShot(kq_test::SaveWidgetShot(widget, name), faults);
}

QImage SavedScreenShot(const QString& name, QStringList* faults)
{
    return kq_test::ReadBackShot(kq_test::SaveScreenShot(name), faults);
}

// The title bar and the search tab (chosen) in the rust colour, the upgrade tab (not chosen)
// not; `origin` is the shot's top-left in global coordinates.
QStringList CheckWindowTop(const QImage& shot, const TitleBarFrame* title,
                           const ToolBarFrame* tools, QPoint origin)
{
    QStringList faults;
    faults << kq_test::CheckRustAt(shot,
                                   kq_test::InShot(title, QPoint(title->width() / 2, 5), origin),
                                   QStringLiteral("the title bar"));
    const QPushButton* search = tools->Button(PageButton::Search);
    faults << kq_test::CheckRustAt(shot,
                                   kq_test::InShot(search, QPoint(search->width() / 2, 4), origin),
                                   QStringLiteral("the chosen search tab"));
    const QPushButton* upgrade = tools->Button(PageButton::Upgrade);
    faults << kq_test::CheckNotRustAt(
        shot, kq_test::InShot(upgrade, QPoint(upgrade->width() / 2, 4), origin),
        QStringLiteral("the upgrade tab"));
    return faults;
}

// A dialog's title bar on top, its message text drawn.
QStringList CheckDialog(const QImage& shot, QWidget* dialog, const QString& text, QPoint origin)
{
    QStringList faults;
    faults << kq_test::CheckRustAt(shot,
                                   kq_test::InShot(dialog, QPoint(dialog->width() / 2, 5), origin),
                                   QStringLiteral("the dialog's title bar"));
    const QLabel* shown = nullptr;
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text().contains(text)) {
            shown = label;
        }
    }
    if (shown == nullptr) {
        QStringList labels;
        for (const QLabel* label : dialog->findChildren<QLabel*>()) {
            labels << QStringLiteral("\"%1\"%2")
                          .arg(label->text(), label->isVisible() ? "" : " (hidden)");
        }
        return faults
               << QStringLiteral("no label shows \"%1\"; labels: %2").arg(text, labels.join(", "));
    }
    const QRect region(kq_test::InShot(shown, QPoint(0, 0), origin), shown->size());
    faults << kq_test::CheckTextIn(shot, region, QStringLiteral("the message"));
    return faults;
}

}  // namespace

class UiScreenshotsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void mainWindowTop_data();
    void mainWindowTop();
    void aboutBox();
    void warningMessage_data();
    void warningMessage();
    void shotThatCannotBeWrittenFails();
};

void UiScreenshotsTest::initTestCase()
{
    InitUnitLocatorResources();
    QFile qss(QStringLiteral(":/qss/Resource/UnitLocator.qss"));
    QVERIFY(qss.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
    QApplication::setFont(QFont(QStringLiteral("Arial")));
}

void UiScreenshotsTest::mainWindowTop_data()
{
    QTest::addColumn<int>("edition");
    QTest::newRow("0") << 0;
    QTest::newRow("20") << 20;
}

// The title bar above the tool bar, laid out as the main window does.
void UiScreenshotsTest::mainWindowTop()
{
    QFETCH(int, edition);
    RealTexts texts(edition);
    if (!texts.IsValid()) {
        QFAIL("the program's language files are not built");
    }

    QWidget window;
    window.setObjectName(QStringLiteral("ScreenshotHost"));
    window.setAttribute(Qt::WA_StyledBackground);
    window.setStyleSheet(QStringLiteral("#ScreenshotHost{background-color: rgb(244,237,233);}"));
    window.setWindowFlags(Qt::FramelessWindowHint);
    auto* title = new TitleBarFrame(&window, true);
    title->setFixedHeight(50);
    auto* tools = new ToolBarFrame(&window);
    auto* page = new QWidget(&window);
    page->setMinimumHeight(30);
    auto* below = new QVBoxLayout;
    below->setContentsMargins(10, 0, 10, 10);
    below->setSpacing(0);
    below->addWidget(tools);
    below->addWidget(page);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(title);
    column->addLayout(below);
    window.resize(1280, 150);
    window.move(0, 0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QVERIFY(tools->Button(PageButton::Search)->isChecked());
    QStringList faults;
    const QImage shot =
        SavedWidgetShot(&window, QStringLiteral("main-top-e%1").arg(edition), &faults);
    QVERIFY2(!shot.isNull(), qPrintable(faults.join("; ")));
    QCOMPARE(shot.size(), window.size());
    // The title bar shows its image; the checked search tab shows the chosen-tab image.
    faults = CheckWindowTop(shot, title, tools, window.mapToGlobal(QPoint(0, 0)));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
    if (OnDisplayServer()) {
        const QImage screen =
            SavedScreenShot(QStringLiteral("screen-main-top-e%1").arg(edition), &faults);
        QVERIFY2(!screen.isNull(), qPrintable(faults.join("; ")));
        faults = CheckWindowTop(screen, title, tools,
                                QGuiApplication::primaryScreen()->geometry().topLeft());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
    }
}

void UiScreenshotsTest::aboutBox()
{
    RealTexts texts(0);
    if (!texts.IsValid()) {
        QFAIL("the program's language files are not built");
    }
    TitleBarFrame bar(nullptr, true);
    bar.resize(1000, 50);

    QSize shotSize;
    QStringList faults;
    bool read = false;
    ModalAnswer answer([&](QWidget* dialog) {
        if (!kq_test::WaitUntilShown(dialog)) {
            faults << QStringLiteral("the about box never showed on the screen");
        }
        shotSize = dialog->size();
        // The edition's about text (here the version line).
        const QString name = TitleBarFrame::AboutText();
        const QImage shot = SavedWidgetShot(dialog, QStringLiteral("about-box"), &faults);
        read = !shot.isNull();
        if (read) {
            faults << CheckDialog(shot, dialog, name, dialog->mapToGlobal(QPoint(0, 0)));
        }
        if (OnDisplayServer()) {
            const QImage screen = SavedScreenShot(QStringLiteral("screen-about-box"), &faults);
            read = read && !screen.isNull();
            if (!screen.isNull()) {
                faults << CheckDialog(screen, dialog, name,
                                      QGuiApplication::primaryScreen()->geometry().topLeft());
            }
        }
        kq_test::ClickChild(dialog, "closebutton");
    });
    bar.InformationMenu()->actions().last()->trigger();
    QVERIFY(answer.Answered());
    QVERIFY2(read && faults.isEmpty(), qPrintable(faults.join("; ")));
    QVERIFY(shotSize.width() >= 250 && shotSize.height() >= 120);
}

void UiScreenshotsTest::warningMessage_data()
{
    QTest::addColumn<int>("language");  // 0 English, 1 Chinese
    QTest::addColumn<int>("text");
    QTest::addColumn<QString>("name");  // the text's "%1", if it has one
    QTest::newRow("short") << 0 << 51 << QString();
    // A new password longer than the login edits hold, as the batch pages refuse it.
    QTest::newRow("login edits refusal, English") << 0 << 270 << QString();
    QTest::newRow("login edits refusal, Chinese") << 1 << 270 << QString();
    // The longest notice, naming a file too wide for a line of the box.
    const QString longName = kq_test::OneWordFileName(100);
    QTest::newRow("import refusal, English") << 0 << 310 << longName;
    QTest::newRow("import refusal, Chinese") << 1 << 310 << longName;
}

// A warning as the user sees it: the dialog's title bar on top, a white body, its whole text
// drawn inside the box, the box inside the screen.
void UiScreenshotsTest::warningMessage()
{
    QFETCH(int, language);
    QFETCH(int, text);
    QFETCH(QString, name);
    RealTexts texts(0, language);
    if (!texts.IsValid()) {
        QFAIL("the program's language files are not built");
    }
    const QString message =
        name.isEmpty() ? KQAppSetting::GetText(text) : KQAppSetting::GetText(text).arg(name);
    auto* box =
        new KQMessageBox(message, nullptr, KQMessageBox::OkButton, KQMessageBox::WarningIcon);
    BaseDialog dialog(box, KQAppSetting::GetText(6), nullptr);
    const QString shotName = QStringLiteral("warning-box-%1-%2").arg(text).arg(language);

    QImage shot;
    QStringList faults;
    ModalAnswer answer([&](QWidget* modal) {
        if (!kq_test::WaitUntilShown(modal)) {
            faults << QStringLiteral("the warning box never showed on the screen");
        }
        faults << kq_test::MessageFitFaults(modal);
        // What the label shows: a name too wide for a line is shortened in its middle.
        const QLabel* label = kq_test::MessageLabel(modal);
        const QString shown = label != nullptr ? label->text() : message;
        shot = SavedWidgetShot(modal, shotName, &faults);
        if (!shot.isNull()) {
            faults << CheckDialog(shot, modal, shown, modal->mapToGlobal(QPoint(0, 0)));
        }
        if (OnDisplayServer()) {
            const QImage screen = SavedScreenShot(QStringLiteral("screen-") + shotName, &faults);
            if (screen.isNull()) {
                shot = QImage();
            } else {
                faults << CheckDialog(screen, modal, shown,
                                      QGuiApplication::primaryScreen()->geometry().topLeft());
            }
        }
        kq_test::ClickChild(modal, "closebutton");
    });
    QCOMPARE(dialog.exec(), -1);
    QVERIFY(answer.Answered());
    QVERIFY2(!shot.isNull() && faults.isEmpty(), qPrintable(faults.join("; ")));
    // Title bar image at the top, white dialog body below it (left of the icon and the text).
    QCOMPARE(QColor(shot.pixel(4, 40)), QColor(Qt::white));
    delete box;
}

// A folder that cannot be made (a file is in the way): nothing is written, and reading the shot
// back reports it, so the tests above fail instead of passing without a screenshot.
void UiScreenshotsTest::shotThatCannotBeWrittenFails()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    QFile blocker(scratch.filePath(QStringLiteral("not-a-folder")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray saved = qgetenv("KQ_SCREENSHOT_DIR");
    qputenv("KQ_SCREENSHOT_DIR", (blocker.fileName() + QStringLiteral("/shots")).toLocal8Bit());
    QWidget widget;
    widget.resize(100, 40);
    QStringList faults;
    const QImage shot = SavedWidgetShot(&widget, QStringLiteral("blocked"), &faults);
    if (saved.isNull()) {
        qunsetenv("KQ_SCREENSHOT_DIR");
    } else {
        qputenv("KQ_SCREENSHOT_DIR", saved);
    }
    QVERIFY(shot.isNull());
    QCOMPARE(faults, QStringList{QStringLiteral("the screenshot was not written")});
}

QTEST_MAIN(UiScreenshotsTest)
#include "tst_UiScreenshots.moc"
