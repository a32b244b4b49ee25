// The first-password dialog inside its modal frame: what OK accepts, what it refuses and says
// why, what the caller reads afterwards, and that its title, labels and refusal are read whole
// in the program's own texts, look and fonts.

#include "base/settings/KQAppSetting.h"
#include "pages/login/InitPwdBox.h"
#include "tests/support/EditionSettings.h"
#include "tests/support/LanguageFixture.h"
#include "tests/support/MessageFit.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/ShippedTexts.h"
#include "ui/BaseDialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <memory>

using kq_test::ModalAnswer;
using kq_test::NumberedText;

namespace {

// A password of `bytes` bytes of UTF-8 made of two-byte characters (and one ASCII letter for an
// odd count).
QString Utf8Password(int bytes)
{
    QString password(bytes / 2, QChar(0x00E9));
    if (bytes % 2 != 0) {
        password += QLatin1Char('a');
    }
    return password;
}

// Where the fields of `box` lost the room between them.
QStringList FieldSpacingFaults(const InitPwdBox* box)
{
    QStringList faults;
    const QLineEdit* fields[] = {box->UserEdit(), box->PasswordEdit(), box->ConfirmEdit()};
    for (int i = 1; i < 3; ++i) {
        const QRect above = fields[i - 1]->geometry();
        const QRect below = fields[i]->geometry();
        if (below.top() <= above.bottom() + 1) {
            faults << QStringLiteral("the fields %1 and %2 touch (%3 px apart)")
                          .arg(fields[i - 1]->objectName(), fields[i]->objectName())
                          .arg(below.top() - above.bottom() - 1);
        }
    }
    return faults;
}

struct Outcome
{
    int result = 99;
    QString password;
    bool stayedOpen = false;
    QString message;         // shown while the dialog stayed open
    QStringList faults;      // where the dialog showing it could not be read whole
    QStringList openFaults;  // where the dialog as it opened could not be read whole
    QString userShown;
};

enum Action { ClickOk, CloseByTitleBar };

// Runs the dialog as the login page does: types the password and its confirmation, then clicks
// OK or closes it by its title bar. A dialog that OK leaves open is closed by its title bar.
Outcome RunDialog(const QString& password, const QString& confirmation, Action action,
                  const QString& user = QString())
{
    Outcome outcome;
    auto* box = new InitPwdBox(nullptr);
    // The login page's title.
    auto dialog = std::make_unique<BaseDialog>(box, KQAppSetting::GetText(154), nullptr);
    ModalAnswer answer([&](QWidget* modal) {
        outcome.openFaults = kq_test::MessageFitFaults(modal);
        outcome.userShown = box->UserEdit()->text();
        if (!user.isNull()) {
            box->UserEdit()->setText(user);
        }
        box->PasswordEdit()->setText(password);
        box->ConfirmEdit()->setText(confirmation);
        if (action == ClickOk) {
            QTest::mouseClick(box->OkButton(), Qt::LeftButton);
            if (!modal->isVisible()) {
                return;
            }
            outcome.stayedOpen = true;
            if (box->MessageLabel()->isVisible()) {
                outcome.message = box->MessageLabel()->text();
                outcome.faults = kq_test::MessageFitFaults(modal) + FieldSpacingFaults(box);
            }
        }
        kq_test::ClickChild(modal, "closebutton");
    });
    outcome.result = dialog->exec();
    outcome.password = box->GetPassword();
    if (!answer.Answered()) {
        outcome.result = 98;
    }
    delete box;
    return outcome;
}

// The program's shipped texts and style sheet in one edition for as long as it lives, then the
// numbered texts of edition 0 again.
class ShippedLook
{
public:
    ShippedLook(std::unique_ptr<kq_test::EditionSettings>& settings, int edition, int language)
        : m_settings(settings)
    {
        // One at a time: a folder set restores the per-user folder it found when it goes.
        m_settings.reset();
        m_settings = std::make_unique<kq_test::EditionSettings>(edition);
        m_valid = m_settings->IsValid() && kq_test::UseShippedTexts(*m_settings, language);
    }
    ~ShippedLook()
    {
        qApp->setStyleSheet(QString());
        m_settings.reset();
        m_settings = std::make_unique<kq_test::EditionSettings>(0);
    }
    ShippedLook(const ShippedLook&) = delete;
    ShippedLook& operator=(const ShippedLook&) = delete;

    bool IsValid() const { return m_valid; }

private:
    std::unique_ptr<kq_test::EditionSettings>& m_settings;
    bool m_valid = false;
};

}  // namespace

class InitPwdBoxTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void checksInput_data();
    void checksInput();
    void refusalReadsWhole_data();
    void refusalReadsWhole();
    void dialogReadsWhole_data();
    void dialogReadsWhole();
    void formAndPresetUser();
    void userFieldIsNotPartOfTheResult();

private:
    std::unique_ptr<kq_test::EditionSettings> m_settings;
};

void InitPwdBoxTest::initTestCase()
{
    m_settings = std::make_unique<kq_test::EditionSettings>(0);
    QVERIFY(m_settings->IsValid());
}

void InitPwdBoxTest::checksInput_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("returned");
    QTest::addColumn<int>("message");  // 0: accepted without a message

    const QString typed = QStringLiteral("Fr3sh-p\u00e4ss");
    QTest::newRow("matching") << typed << typed << int(ClickOk) << 0 << typed << 0;
    QTest::newRow("mismatch stays open")
        << typed << QStringLiteral("Fr3sh-pass") << int(ClickOk) << -1 << QString() << 263;
    QTest::newRow("confirmation missing")
        << typed << QString() << int(ClickOk) << -1 << QString() << 263;
    // What the login edits hold, counted in characters as they count them.
    QTest::newRow("16 characters, 32 bytes of UTF-8")
        << Utf8Password(32) << Utf8Password(32) << int(ClickOk) << 0 << Utf8Password(32) << 0;
    QTest::newRow("17 characters stays open")
        << Utf8Password(34) << Utf8Password(34) << int(ClickOk) << -1 << QString() << 270;
    QTest::newRow("20 characters stays open")
        << Utf8Password(40) << Utf8Password(40) << int(ClickOk) << -1 << QString() << 270;
    QTest::newRow("255 bytes of UTF-8, more than the login edits hold")
        << Utf8Password(255) << Utf8Password(255) << int(ClickOk) << -1 << QString() << 270;
    // The device's own limit is told first. 128 characters: a count of characters would let it
    // through.
    QTest::newRow("256 bytes of UTF-8 stays open")
        << Utf8Password(256) << Utf8Password(256) << int(ClickOk) << -1 << QString() << 264;
    // Pasted into the field unseen, and no key types it into a login edit.
    QTest::newRow("line end stays open")
        << QStringLiteral("Abcdefgh765432\n") << QStringLiteral("Abcdefgh765432\n") << int(ClickOk)
        << -1 << QString() << 257;
    QTest::newRow("tab stays open")
        << QStringLiteral("Abc\tdefgh765432") << QStringLiteral("Abc\tdefgh765432") << int(ClickOk)
        << -1 << QString() << 257;
    QTest::newRow("empty ends with OK")
        << QString() << QString() << int(ClickOk) << 0 << QString() << 0;
    QTest::newRow("empty with a confirmation")
        << QString() << typed << int(ClickOk) << 0 << QString() << 0;
    QTest::newRow("closed by the title bar")
        << typed << typed << int(CloseByTitleBar) << -1 << QString() << 0;
}

void InitPwdBoxTest::checksInput()
{
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(int, action);
    QFETCH(int, result);
    QFETCH(QString, returned);
    QFETCH(int, message);

    const Outcome outcome = RunDialog(password, confirmation, Action(action));
    QCOMPARE(outcome.result, result);
    QCOMPARE(outcome.password, returned);
    QCOMPARE(outcome.stayedOpen, message != 0);
    QCOMPARE(outcome.message, message != 0 ? NumberedText(message) : QString());
}

void InitPwdBoxTest::refusalReadsWhole_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("message");
    QTest::newRow("English, longer than the login edits") << 0 << 20 << 270;
    QTest::newRow("Chinese, longer than the login edits") << 1 << 20 << 270;
    QTest::newRow("English, longer than the device takes") << 0 << 256 << 264;
}

// The dialog that refuses a password shows why whole, on a screen no larger than 1024x600: it
// grows to the refusal's lines and its labels' font, and its fields keep apart.
void InitPwdBoxTest::refusalReadsWhole()
{
    QFETCH(int, language);
    QFETCH(int, length);
    QFETCH(int, message);
    const ShippedLook look(m_settings, 0, language);
    QVERIFY(look.IsValid());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(
        screen.width() <= 1024 && screen.height() <= 600,
        qPrintable(QStringLiteral("a screen of %1x%2").arg(screen.width()).arg(screen.height())));
    const QString password = Utf8Password(2 * length);
    const Outcome outcome = RunDialog(password, password, ClickOk);
    QVERIFY(outcome.stayedOpen);
    QCOMPARE(outcome.message, KQAppSetting::GetText(message));
    QVERIFY2(outcome.faults.isEmpty(), qPrintable(outcome.faults.join("; ")));
}

void InitPwdBoxTest::dialogReadsWhole_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("language");
    // Editions with the widest title box (0) and the narrowest (22, 43, 46); only edition 0
    // offers Chinese.
    for (int edition : {0, 22, 43, 46}) {
        QTest::addRow("%d, English", edition) << edition << 0;
    }
    QTest::newRow("0, Chinese") << 0 << 1;
}

// As it opens, the dialog shows its title and labels whole, each at its font's height.
void InitPwdBoxTest::dialogReadsWhole()
{
    QFETCH(int, edition);
    QFETCH(int, language);
    const ShippedLook look(m_settings, edition, language);
    QVERIFY(look.IsValid());
    const Outcome outcome = RunDialog(QString(), QString(), CloseByTitleBar);
    QCOMPARE(outcome.result, -1);
    QVERIFY2(outcome.openFaults.isEmpty(), qPrintable(outcome.openFaults.join("; ")));
}

void InitPwdBoxTest::formAndPresetUser()
{
    InitPwdBox box(nullptr);
    QCOMPARE(box.UserEdit()->text(), QStringLiteral("admin"));
    QCOMPARE(box.PasswordEdit()->echoMode(), QLineEdit::Password);
    QCOMPARE(box.ConfirmEdit()->echoMode(), QLineEdit::Password);
    QCOMPARE(box.OkButton()->text(), NumberedText(4));
    QCOMPARE(box.findChild<QLabel*>("m_pLabUser")->text(), NumberedText(12));
    QCOMPARE(box.findChild<QLabel*>("m_pLabPwd")->text(), NumberedText(13));
    QCOMPARE(box.findChild<QLabel*>("m_pLabConfirm")->text(), NumberedText(74));
    // At least its classic size; more when its texts need it.
    QVERIFY(box.minimumSizeHint().width() >= 280 && box.minimumSizeHint().height() >= 180);
    QVERIFY(box.OkButton()->minimumWidth() >= 80);
    QVERIFY(box.GetPassword().isEmpty());
    // The fields take a password of any length; OK decides.
    QCOMPARE(box.PasswordEdit()->maxLength(), 32767);
}

void InitPwdBoxTest::userFieldIsNotPartOfTheResult()
{
    const QString typed = QStringLiteral("n3w-Secret");
    const Outcome kept = RunDialog(typed, typed, ClickOk);
    QCOMPARE(kept.userShown, QStringLiteral("admin"));
    QCOMPARE(kept.result, 0);
    QCOMPARE(kept.password, typed);
    const Outcome changed = RunDialog(typed, typed, ClickOk, QStringLiteral("operator"));
    QCOMPARE(changed.result, 0);
    QCOMPARE(changed.password, typed);
}

QTEST_MAIN(InitPwdBoxTest)
#include "tst_InitPwdBox.moc"
