/*
 * Captures the main window's own painting to a PNG, reads the file back and checks the OSD page in
 * it. The page's tab and table rows go to shared checks, and the text of five edits and four
 * position labels must match exactly. Each of the fourteen OSD widgets must lie inside the shot
 * and show something. The widgets must also sit on the lines of the page's wide or narrow
 * arrangement. Every check appends to one fault list instead of stopping, so a single run reports
 * every fault; the list and the path are then handed to InShotFile.
 */
#include "tests/gui/pages/e2e/OsdShots.h"

#include "pages/osd/OSDConfig.h"
#include "pages/osd/OSDConfigForm.h"
#include "tests/gui/pages/e2e/E2ePagesRig.h"
#include "tests/support/ScreenshotChecks.h"
#include "ui/LineEdit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

#include <cstdlib>

namespace pages_e2e {
namespace {

// The region of the shot is not all one colour: something is drawn there.
bool Drawn(const QImage& shot, const QRect& region)
{
    // Compares every pixel, row by row, with the top-left one and returns at the first that
    // differs; a region of one colour, including a one-pixel region, yields false. The caller has
    // already made sure the region lies wholly inside the shot.
    const QRgb first = shot.pixel(region.topLeft());
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            if (shot.pixel(x, y) != first) {
                return true;
            }
        }
    }
    return false;
}

// The widgets of one line of an arrangement stand side by side: their vertical centres agree.
QStringList CheckOneLine(const QList<QWidget*>& widgets, QPoint origin, const QString& what)
{
    QStringList faults;
    // The first widget's vertical centre in shot coordinates is the reference, and every widget,
    // the first included, is measured against it with a 3-pixel tolerance: centres 40 and 43 pass,
    // 40 and 44 fail. Both callers pass non-empty lists, which first() needs.
    const int centre =
        QRect(kq_test::InShot(widgets.first(), QPoint(0, 0), origin), widgets.first()->size())
            .center()
            .y();
    for (QWidget* widget : widgets) {
        const QRect area(kq_test::InShot(widget, QPoint(0, 0), origin), widget->size());
        if (std::abs(area.center().y() - centre) > 3) {
            faults << QStringLiteral("%1 stands at %2, off the %3 at %4")
                          .arg(widget->objectName())
                          .arg(area.center().y())
                          .arg(what)
                          .arg(centre);
        }
    }
    return faults;
}

}  // namespace

int HandleCentre(const QSlider* slider)
{
    // The option is filled from the slider's own orientation, range and position so the style
    // computes the handle rectangle exactly as it would paint it.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    return slider->style()
        ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider)
        .center()
        .x();
}

QStringList CheckedOsdArrangementShot(MainFrame* window, const QString& path)
{
    QStringList faults;
    // The folder is made and any earlier file removed first, so a failed save cannot leave an old
    // shot to be read back as if it were new.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    if (!window->grab().save(path, "PNG")) {
        return {QStringLiteral("the screenshot could not be written to %1").arg(path)};
    }
    // The checks run on the file as read back, not on the grab in memory; if reading fails, only
    // its faults are returned, since nothing further can be checked on a null image.
    const QImage shot = kq_test::ReadBackShot(path, &faults);
    if (shot.isNull()) {
        return faults;
    }
    // The window's global origin lets InShot turn each widget's position into shot coordinates.
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    OSDConfig* page = window->OsdPage();
    Ui_OSDConfig* ui = page->Form();
    faults << CheckedTabs(shot, window, PageButton::OSDConfig, origin,
                          QStringLiteral("the page's tab"), path);
    faults << CheckedPageRows(shot, page, origin);

    // What each edit and label holds: the values of the set, the fixed position labels.
    const QList<QPair<QWidget*, QString>> texts{{ui->m_pEditChnName, QStringLiteral("gate")},
                                                {ui->m_pEditXvalue, QStringLiteral("100")},
                                                {ui->m_pEditYValue, QStringLiteral("551")},
                                                {ui->m_pEditDateXvalue, QStringLiteral("486")},
                                                {ui->m_pEditdateYValue, QStringLiteral("20")},
                                                {ui->m_pLabX, QStringLiteral("ChnX:")},
                                                {ui->m_pLabY, QStringLiteral("ChnY:")},
                                                {ui->m_pLabDateX, QStringLiteral("DateX:")},
                                                {ui->m_pLabdateY, QStringLiteral("DateY:")}};
    // The text is read through the generic property so labels and line edits share one loop; a
    // mismatch names the widget and both strings.
    for (const auto& text : texts) {
        const QString shownText = text.first->property("text").toString();
        if (shownText != text.second) {
            faults << QStringLiteral("%1 holds \"%2\", not \"%3\"")
                          .arg(text.first->objectName(), shownText, text.second);
        }
    }
    const QList<QWidget*> firstLine{ui->m_pLabChnName, ui->m_pEditChnName, ui->m_pLabX,
                                    ui->m_pEditXvalue, ui->m_SldX,         ui->m_pLabY,
                                    ui->m_pEditYValue, ui->m_SldY};
    const QList<QWidget*> dateLine{ui->m_pLabDateX, ui->m_pEditDateXvalue, ui->m_SldDateX,
                                   ui->m_pLabdateY, ui->m_pEditdateYValue, ui->m_SldDateY};
    // A hidden widget, or one whose rectangle is not wholly inside the shot, is reported once and
    // skips the other checks. Sliders carry no text, so for them a region that is not one colour
    // suffices; every other widget goes to CheckTextIn.
    for (QWidget* widget : firstLine + dateLine) {
        const QRect area(kq_test::InShot(widget, QPoint(0, 0), origin), widget->size());
        if (!widget->isVisible() || !shot.rect().contains(area)) {
            faults << QStringLiteral("%1 lies outside the screenshot").arg(widget->objectName());
        } else if (qobject_cast<QSlider*>(widget) != nullptr) {
            if (!Drawn(shot, area)) {
                faults << QStringLiteral("%1 is blank in the screenshot").arg(widget->objectName());
            }
        } else {
            faults << kq_test::CheckTextIn(shot, area, widget->objectName());
        }
    }
    // In the wide arrangement all fourteen widgets share one row and must also run strictly left
    // to right in list order; an equal x counts as a fault.
    if (page->Layout() == OSDConfig::LayoutWide) {
        faults << CheckOneLine(firstLine + dateLine, origin, QStringLiteral("row"));
        // Left to right in the row's order.
        const QList<QWidget*> all = firstLine + dateLine;
        for (int i = 1; i < all.size(); ++i) {
            if (all.at(i)->mapTo(window, QPoint(0, 0)).x() <=
                all.at(i - 1)->mapTo(window, QPoint(0, 0)).x()) {
                faults << QStringLiteral("%1 stands left of %2")
                              .arg(all.at(i)->objectName(), all.at(i - 1)->objectName());
            }
        }
    } else if (page->Layout() == OSDConfig::LayoutNarrow) {
        faults << CheckOneLine(firstLine, origin, QStringLiteral("first grid line"));
        faults << CheckOneLine(dateLine, origin, QStringLiteral("second grid line"));
        // The date line lies below the first, its widgets in the columns of X and Y.
        if (ui->m_pLabDateX->mapTo(window, QPoint(0, 0)).y() <
            ui->m_pLabX->mapTo(window, QPoint(0, ui->m_pLabX->height())).y()) {
            faults << QStringLiteral("the date line does not lie below the first grid line");
        }
        // The date widgets stand under the first line's widgets from index 2 on: DateX label under
        // ChnX label, and so on through the date Y slider under the Y slider. Their left edges may
        // differ by at most 3 pixels.
        for (int i = 0; i < dateLine.size(); ++i) {
            const int above = firstLine.at(i + 2)->mapTo(window, QPoint(0, 0)).x();
            const int below = dateLine.at(i)->mapTo(window, QPoint(0, 0)).x();
            if (std::abs(above - below) > 3) {
                faults << QStringLiteral("%1 is not in the column of %2")
                              .arg(dateLine.at(i)->objectName(), firstLine.at(i + 2)->objectName());
            }
        }
    } else {
        // Any other layout value gets this fault, and no line check runs.
        faults << QStringLiteral("the OSD page was never arranged");
    }
    return InShotFile(faults, path);
}

}  // namespace pages_e2e
