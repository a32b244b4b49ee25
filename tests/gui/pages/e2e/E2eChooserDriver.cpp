// The restore-defaults chooser on edition 34: the devices are listed, the restore-defaults page
// opened and the group chooser of each set shown over the window; each is read back from a
// screenshot (every box of the shown set drawn with readable text, the other set hidden, the
// edition's dark dialog and buttons). Nothing is reset.

#include "pages/recovery/DefaultSelection.h"
#include "pages/recovery/DefaultSelectionForm.h"
#include "tests/gui/pages/e2e/E2ePagesRig.h"
#include "tests/support/ScreenshotChecks.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>

namespace pages_e2e {
namespace {

using e2e::Step;

// How many pixels of the region stand apart from its commonest colour: a box's indicator and
// text on whatever background the edition gives the dialog.
int InkAgainstBackground(const QImage& shot, const QRect& region)
{
    const QRgb background = kq_test::CommonestColour(shot, region);
    int ink = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb pixel = shot.pixel(x, y);
            const int distance = std::abs(qRed(pixel) - qRed(background)) +
                                 std::abs(qGreen(pixel) - qGreen(background)) +
                                 std::abs(qBlue(pixel) - qBlue(background));
            ink += distance > 90 ? 1 : 0;
        }
    }
    return ink;
}

// The colour at a widget's point of the shot is near `expected`.
QStringList CheckColourAt(const QImage& shot, QPoint point, QColor expected, const QString& what)
{
    if (!shot.rect().contains(point)) {
        return {QStringLiteral("%1 lies outside the screenshot").arg(what)};
    }
    const QColor seen = shot.pixelColor(point);
    const int distance = std::abs(seen.red() - expected.red()) +
                         std::abs(seen.green() - expected.green()) +
                         std::abs(seen.blue() - expected.blue());
    if (distance > 30) {
        return {QStringLiteral("%1 is %2, not %3").arg(what, seen.name(), expected.name())};
    }
    return {};
}

// The chooser's screen: every box of the shown set drawn and its text readable on the dialog,
// none of the other set shown, the edition's dark dialog and buttons.
QStringList CheckedChooserShot(DefaultSelection* dialog, int kind, const QString& path)
{
    Ui_DefaultSelection* ui = dialog->Form();
    const QList<QCheckBox*> media{
        ui->m_cAll,    ui->m_cDisplay, ui->m_cRecord,  ui->m_cAdvanced, ui->m_cIntelligent,
        ui->m_cDevice, ui->m_cSystem,  ui->m_cPairing, ui->m_cAlarm,    ui->m_cNetwork};
    const QList<QCheckBox*> http{ui->m_cHttpAll,     ui->m_cHttpChannel, ui->m_cHttpRecord,
                                 ui->m_cHttpEvent,   ui->m_cHttpAlarm,   ui->m_cHttpAI,
                                 ui->m_cHttpNetwork, ui->m_cHttpDevice,  ui->m_cHttpSystem};
    const QList<QCheckBox*>& shown = kind == DefaultSelection::HttpGroups ? http : media;
    const QList<QCheckBox*>& hidden = kind == DefaultSelection::HttpGroups ? media : http;
    QStringList faults;
    const QImage shot = kq_test::GrabScreenToFile(path, &faults);
    if (shot.isNull()) {
        return faults;
    }
    const QPoint origin = kq_test::ScreenOrigin();
    for (QCheckBox* box : shown) {
        const QRect region(kq_test::InShot(box, QPoint(0, 0), origin), box->size());
        if (!box->isVisible()) {
            faults << box->objectName() + QStringLiteral(" is not shown");
        } else if (!shot.rect().contains(region)) {
            faults << box->objectName() + QStringLiteral(" lies outside the shot");
        } else if (InkAgainstBackground(shot, region) < 20) {
            faults << box->objectName() + QStringLiteral(" is blank");
        } else {
            const QRect text = kq_test::ButtonTextRect(box);
            faults << kq_test::CheckReadableTextIn(
                shot, QRect(kq_test::InShot(box, text.topLeft(), origin), text.size()),
                box->objectName());
        }
    }
    for (QCheckBox* box : hidden) {
        if (box->isVisible()) {
            faults << box->objectName() + QStringLiteral(" of the other set is shown");
        }
    }
    faults << kq_test::CheckReadableTextIn(
        shot, QRect(kq_test::InShot(ui->m_lTip, QPoint(0, 0), origin), ui->m_lTip->size()),
        QStringLiteral("the hint"));
    faults << CheckColourAt(shot, kq_test::InShot(dialog, QPoint(3, 3), origin),
                            QColor(0x16, 0x1A, 0x1A), QStringLiteral("the chooser's background"));
    for (QPushButton* button : {ui->m_bConfirm, ui->m_bCancel}) {
        if (button->objectName() != QLatin1String("QPushButtonDefault")) {
            faults << QStringLiteral("a button is named %1").arg(button->objectName());
        }
        faults << CheckColourAt(shot, kq_test::InShot(button, QPoint(3, 3), origin),
                                QColor(0x66, 0x14, 0x1E),
                                QStringLiteral("the button %1").arg(button->text()));
    }
    return faults;
}

class Chooser34 : public Scenario
{
public:
    std::vector<Step> Steps() override
    {
        return {WaitForRows(), OpenPage(PageButton::RecoveryDevice, MainFrame::RecoveryIndex),
                ChooserShot(DefaultSelection::MediaGroups, QStringLiteral("media")),
                ChooserShot(DefaultSelection::HttpGroups, QStringLiteral("http"))};
    }

    void Check() override {}

private:
    // Shows the chooser of one group set over the window and, once it is on the screen, shoots
    // and reads it back (chooser_<name>.png), then closes it.
    Step ChooserShot(int kind, const QString& name)
    {
        auto chooser = std::make_shared<QPointer<DefaultSelection>>();
        return {"chooser " + name, 5000, [this, chooser, kind, name](MainFrame* window) {
                    if (chooser->isNull()) {
                        *chooser = new DefaultSelection(window, kind);
                        (*chooser)->show();
                        return false;
                    }
                    DefaultSelection* dialog = chooser->data();
                    if (!e2e::Exposed(dialog)) {
                        return false;
                    }
                    e2e::PaintNow();
                    const QString path = ShotPath(QStringLiteral("chooser_%1.png").arg(name));
                    for (const QString& fault : CheckedChooserShot(dialog, kind, path)) {
                        failures << QStringLiteral("chooser_%1.png: %2").arg(name, fault);
                    }
                    delete dialog;
                    return true;
                }};
    }
};

}  // namespace

std::unique_ptr<Scenario> MakeChooser34()
{
    return std::make_unique<Chooser34>();
}

}  // namespace pages_e2e
