// Screenshots of the title bar with the tool bar, the About box and a warning message, with the
// program's own style sheet, images and English texts. They land in the screenshot folder
// (kq_test::ScreenshotDir) for a person to look at; the test checks that the style sheet and
// images took effect. Under a display server (xcb) it also grabs the whole screen.

#include "core/settings/KQAppSetting.h"
#include "resources/UnitLocatorResources.h"
#include "tests/support/ModalAnswer.h"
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
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using kq_test::ModalAnswer;

namespace {

// The settings of one edition with the program's real texts.
class RealTexts
{
public:
    explicit RealTexts(int edition)
        : m_folders(false)
    {
        const QString shipped = kq_test::ProgramDir() + QStringLiteral("/Language/");
        for (const char* file : {"ENU.xml", "CHS.xml"}) {
            const QByteArray xml = kq_test::ReadFileBytes(shipped + QLatin1String(file));
            m_valid = !xml.isEmpty() && m_folders.WriteLanguageFile(QLatin1String(file), xml);
            if (!m_valid) {
                return;
            }
        }
        m_valid = m_folders.WriteProgramConfig(kq_test::MakeConfigXml(edition));
        KQAppSetting* settings = KQAppSetting::Instance();
        settings->SetProgramFolder(m_folders.ProgramDir());
        settings->LoadConfig();
        settings->LoadLanguage();
        m_valid = m_valid && settings->EditionId() == edition
                  && !KQAppSetting::GetText(10).isEmpty();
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

// A colour from the style sheet's rust range, as the title bar image and the checked page tab use.
bool IsRust(QRgb c)
{
    return qRed(c) > 90 && qRed(c) > qGreen(c) + 60 && qRed(c) > qBlue(c) + 60;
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
    void warningMessage();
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

    const QImage shot = window.grab().toImage();
    QVERIFY(!kq_test::SaveWidgetShot(&window, QStringLiteral("main-top-e%1").arg(edition))
                 .isEmpty());
    // The title bar shows its image; the checked search tab shows the chosen-tab image.
    QVERIFY(IsRust(shot.pixel(600, 5)));
    QPushButton* search = tools->Button(PageButton::Search);
    const QPoint inTab = search->mapTo(&window, QPoint(search->width() / 2, 4));
    QVERIFY(IsRust(shot.pixel(inTab)));
    if (OnDisplayServer()) {
        QVERIFY(!kq_test::SaveScreenShot(QStringLiteral("screen-main-top-e%1").arg(edition))
                     .isEmpty());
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
    ModalAnswer answer([&](QWidget* dialog) {
        QTest::qWait(50);
        shotSize = dialog->size();
        QVERIFY(!kq_test::SaveWidgetShot(dialog, QStringLiteral("about-box")).isEmpty());
        if (OnDisplayServer()) {
            QVERIFY(!kq_test::SaveScreenShot(QStringLiteral("screen-about-box")).isEmpty());
        }
        kq_test::ClickChild(dialog, "closebutton");
    });
    bar.InformationMenu()->actions().last()->trigger();
    QVERIFY(answer.Answered());
    QVERIFY(shotSize.width() >= 250 && shotSize.height() >= 120);
}

void UiScreenshotsTest::warningMessage()
{
    RealTexts texts(0);
    if (!texts.IsValid()) {
        QFAIL("the program's language files are not built");
    }
    auto* box = new KQMessageBox(KQAppSetting::GetText(51), nullptr, KQMessageBox::OkButton,
                                 KQMessageBox::WarningIcon);
    BaseDialog dialog(box, KQAppSetting::GetText(6), nullptr);

    QImage shot;
    ModalAnswer answer([&](QWidget* modal) {
        QTest::qWait(50);
        shot = modal->grab().toImage();
        QVERIFY(!kq_test::SaveWidgetShot(modal, QStringLiteral("warning-box")).isEmpty());
        if (OnDisplayServer()) {
            QVERIFY(!kq_test::SaveScreenShot(QStringLiteral("screen-warning-box")).isEmpty());
        }
        kq_test::ClickChild(modal, "closebutton");
    });
    QCOMPARE(dialog.exec(), -1);
    QVERIFY(answer.Answered());
    // Title bar image at the top, white dialog body below it.
    QVERIFY(IsRust(shot.pixel(shot.width() / 2, 5)));
    QCOMPARE(QColor(shot.pixel(shot.width() / 2, 40)), QColor(Qt::white));
    delete box;
}

QTEST_MAIN(UiScreenshotsTest)
#include "tst_UiScreenshots.moc"
