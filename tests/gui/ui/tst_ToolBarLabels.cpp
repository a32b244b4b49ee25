// The tool bar's page button labels fit their buttons, with the program's own style sheet, font
// and texts: in every edition, in both language files, on every button the edition shows. A
// label too wide at the style sheet's size is drawn smaller (down to 8 pt, same family), the
// button keeps its size and the tool tip its whole text.

#include "base/edition/ToolBarEdition.h"
#include "base/settings/KQAppSetting.h"
#include "resources/UnitLocatorResources.h"
#include "tests/support/EditionSettings.h"
#include "tests/support/TempAppFolders.h"
#include "tests/support/TestPaths.h"
#include "ui/ToolBarFrame.h"

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLayout>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// Every edition the tool bar treats apart, and one it does not (2).
const int kEditions[] = {0,  2,  5,  8,  10, 13, 16, 20, 22, 23, 26, 29,
                         34, 36, 37, 38, 39, 40, 42, 43, 44, 45, 46};

// Label and tool tip text numbers, in PageButton order.
const int kLabelTexts[kPageButtonCount] = {10,  11,  83,  95,  112, 169, 168, 159,
                                           171, 180, 196, 199, 224, 229, 244};
const int kTipTexts[kPageButtonCount] = {10,  11,  83,  83,  112, 169, 168, 159,
                                         171, 180, 196, 199, 224, 229, 244};

// The font the style sheet names, and the one font with its metrics that the install script
// provides in its place.
bool HasArialMetrics(const QFont& font)
{
    const QString family = QFontInfo(font).family();
    return family == QLatin1String("Arial") || family == QLatin1String("Liberation Sans");
}

// The program's settings for one edition whose offered English file holds the texts of the
// given shipped language file, so that every edition shows that file's labels.
class ShippedTexts
{
public:
    ShippedTexts(int edition, const QString& shippedFile) : m_folders(false)
    {
        const QByteArray xml = kq_test::ReadFileBytes(kq_test::ProgramDir() +
                                                      QStringLiteral("/Language/") + shippedFile);
        m_valid = !xml.isEmpty() && m_folders.WriteLanguageFile(QStringLiteral("ENU.xml"), xml) &&
                  m_folders.WriteLanguageFile(QStringLiteral("CHS.xml"), xml) &&
                  kq_test::LoadSettingsFrom(m_folders, kq_test::MakeConfigXml(edition)) &&
                  KQAppSetting::Instance()->EditionId() == edition;
    }
    bool IsValid() const { return m_valid; }

private:
    kq_test::TempAppFolders m_folders;
    bool m_valid = false;
};

// The tool bar in a full-HD main window's place: 10-pixel margins either side.
struct Window
{
    Window()
    {
        auto* column = new QVBoxLayout(&host);
        column->setContentsMargins(10, 0, 10, 10);
        bar = new ToolBarFrame(&host);
        column->addWidget(bar);
        column->addStretch(1);
        host.resize(1920, 120);
        host.show();
    }

    void Settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        host.layout()->activate();
        bar->layout()->activate();
    }

    QWidget host;
    ToolBarFrame* bar = nullptr;
};

// The width the style leaves the label of a button as wide as it is now, in the state with the
// most padding.
int LabelRoom(const QPushButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    int room = button->width();
    const QStyle::State states[] = {QStyle::State_None, QStyle::State_On, QStyle::State_Sunken,
                                    QStyle::State_On | QStyle::State_Sunken};
    for (QStyle::State state : states) {
        option.state = (option.state & ~(QStyle::State_On | QStyle::State_Sunken)) | state;
        room = qMin(room, button->style()
                              ->subElementRect(QStyle::SE_PushButtonContents, &option, button)
                              .width());
    }
    return room;
}

// Every fault of the shown buttons; empty when all fit.
QStringList LabelFaults(ToolBarFrame* bar, const QString& where, int* shrunk)
{
    QStringList faults;
    for (int i = 0; i < kPageButtonCount; ++i) {
        QPushButton* button = bar->Button(static_cast<PageButton>(i));
        if (!button->isVisibleTo(bar)) {
            continue;
        }
        const QString label = KQAppSetting::GetText(kLabelTexts[i]);
        const QFont font = button->font();
        const qreal points = font.pointSizeF();
        const qreal textWidth = QFontMetricsF(font).horizontalAdvance(button->text());
        const int padding = button->width() - LabelRoom(button);
        const QString name = QStringLiteral("%1 \"%2\"").arg(where, label);
        if (button->text() != label) {
            faults << name + QStringLiteral(": label reads \"%1\"").arg(button->text());
        }
        if (button->toolTip() != KQAppSetting::GetText(kTipTexts[i])) {
            faults << name + QStringLiteral(": tool tip reads \"%1\"").arg(button->toolTip());
        }
        if (!HasArialMetrics(font)) {
            faults << name + QStringLiteral(": drawn in \"%1\"").arg(QFontInfo(font).family());
        }
        if (points < 8.0 || points > 10.0) {
            faults << name + QStringLiteral(": drawn at %1 pt").arg(points);
        }
        if (textWidth + padding > button->width()) {
            faults << name +
                          QStringLiteral(": %1 px of text and %2 px of padding in %3 px at %4 pt")
                              .arg(textWidth)
                              .arg(padding)
                              .arg(button->width())
                              .arg(points);
        }
        if (points < 10.0) {
            ++*shrunk;
        }
    }
    return faults;
}

}  // namespace

class ToolBarLabelsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void labelsFitTheirButtons_data();
    void labelsFitTheirButtons();
    void labelsFitAgainAfterALanguageChange();
};

void ToolBarLabelsTest::initTestCase()
{
    InitUnitLocatorResources();
    QFile qss(QStringLiteral(":/qss/Resource/UnitLocator.qss"));
    QVERIFY(qss.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
    QApplication::setFont(QFont(QStringLiteral("Arial")));
    // Widths measured in another font would prove nothing about the program's.
    QFont probe(QStringLiteral("Arial"));
    probe.setPointSize(10);
    QVERIFY2(HasArialMetrics(probe),
             qPrintable(QStringLiteral("\"Arial\" resolves to \"%1\", not to a font with Arial's "
                                       "metrics; scripts/install-deps.sh installs "
                                       "fonts-liberation2")
                            .arg(QFontInfo(probe).family())));
}

void ToolBarLabelsTest::labelsFitTheirButtons_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("file");
    for (const char* file : {"ENU.xml", "CHS.xml"}) {
        for (int edition : kEditions) {
            QTest::addRow("%d %s", edition, file) << edition << QString::fromLatin1(file);
        }
    }
}

void ToolBarLabelsTest::labelsFitTheirButtons()
{
    QFETCH(int, edition);
    QFETCH(QString, file);
    ShippedTexts texts(edition, file);
    QVERIFY2(texts.IsValid(), "the program's language files are not built");

    Window window;
    window.Settle();
    int shrunk = 0;
    const QStringList faults = LabelFaults(window.bar, QString(), &shrunk);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));

    // The sizes stay the edition's.
    const ToolBarEdition looks = ToolBarEditionFor(edition);
    for (int i = 0; i < kPageButtonCount; ++i) {
        const QPushButton* button = window.bar->Button(static_cast<PageButton>(i));
        if (looks.sized.test(i)) {
            QCOMPARE(button->minimumSize(), looks.minimumSize);
            QCOMPARE(button->maximumSize(), looks.maximumSize);
        }
    }
    // "Change Password" needs more than the 100 pixels editions 43 and 44 give it at 10 pt.
    if ((edition == 43 || edition == 44) && file == QLatin1String("ENU.xml")) {
        QVERIFY(shrunk > 0);
        QVERIFY(window.bar->Button(PageButton::ChangePassword)->font().pointSizeF() < 10.0);
    }
    // A label that fits keeps the style sheet's size.
    QCOMPARE(window.bar->Button(PageButton::Search)->font().pointSizeF(), 10.0);
}

// A label drawn smaller in one language grows back in the next, and the other way round.
void ToolBarLabelsTest::labelsFitAgainAfterALanguageChange()
{
    kq_test::TempAppFolders folders(false);
    const QString shipped = kq_test::ProgramDir() + QStringLiteral("/Language/");
    for (const char* file : {"ENU.xml", "CHS.xml"}) {
        QVERIFY(folders.WriteLanguageFile(QLatin1String(file),
                                          kq_test::ReadFileBytes(shipped + QLatin1String(file))));
    }
    QVERIFY(kq_test::LoadSettingsFrom(folders, kq_test::MakeConfigXml(0)));
    QCOMPARE(KQAppSetting::Instance()->OfferedLanguages().size(), 2);

    Window window;
    window.Settle();
    QPushButton* password = window.bar->Button(PageButton::ChangePassword);
    QVERIFY(password->font().pointSizeF() < 10.0);

    for (int language : {1, 0, 1}) {
        KQAppSetting::Instance()->ChangeLanguage(language);
        QTRY_COMPARE(password->text(), KQAppSetting::GetText(169));
        window.Settle();
        int shrunk = 0;
        const QStringList faults =
            LabelFaults(window.bar, QStringLiteral("language %1").arg(language), &shrunk);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
        QCOMPARE(password->font().pointSizeF() < 10.0, language == 0);
    }
}

QTEST_MAIN(ToolBarLabelsTest)
#include "tst_ToolBarLabels.moc"
