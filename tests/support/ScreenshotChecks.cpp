/*
 * Judges a screenshot of the test screen pixel by pixel. GrabScreenToFile saves the primary screen
 * as a PNG and reads it back as RGB32; InShot, ScreenOrigin and ButtonTextRect turn widget
 * positions into points of that image. Each check returns its faults as texts, empty when it
 * passes, so a test can gather them all before it fails. The checks rest on three pixel tests:
 * gray below 160 counts as ink, a rust test on the red channel, and a contrast ratio against the
 * region's commonest colour.
 */
#include "tests/support/ScreenshotChecks.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kq_test {

namespace {

// Pixels of a region dark enough to be text (the tables draw text dark on light backgrounds,
// grid lines and selections are light).
int DarkPixels(const QImage& shot, const QRect& region)
{
    int dark = 0;
    // Both bounds are inclusive because QRect's right() and bottom() name the last pixel; the
    // caller keeps the region inside the image.
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            if (qGray(shot.pixel(x, y)) < 160) {
                ++dark;
            }
        }
    }
    return dark;
}

// Pixels that differ between two regions of the same size.
int PixelsDiffering(const QImage& shot, const QRect& a, const QRect& b)
{
    int differing = 0;
    for (int dy = 0; dy < a.height(); ++dy) {
        for (int dx = 0; dx < a.width(); ++dx) {
            // Setting the alpha byte makes pixels that differ only in alpha count as equal. Only
            // a's size is read, so b must be at least as large and lie inside the image.
            if ((shot.pixel(a.left() + dx, a.top() + dy) | 0xff000000u) !=
                (shot.pixel(b.left() + dx, b.top() + dy) | 0xff000000u)) {
                ++differing;
            }
        }
    }
    return differing;
}

QString ColourText(QRgb colour)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(qRed(colour)).arg(qGreen(colour)).arg(qBlue(colour));
}

// Relative luminance of an sRGB colour (0 black to 1 white).
double Luminance(QRgb colour)
{
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        // Each channel is linearised before it is weighted: 255 gives 1.0, 0 gives 0, and values
        // up to 0.03928 of full scale take the straight-line part.
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) +
           0.0722 * linear(qBlue(colour));
}

double ContrastRatio(QRgb a, QRgb b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // Adding 0.05 to both terms keeps the ratio finite: black on white gives 1.05 / 0.05 = 21, and
    // equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What readable text needs against its background (the usual figure for body text).
constexpr double kReadableContrast = 4.5;

// A row's texts draw at least this many dark pixels, one cell's text at least kCellInkPixels.
constexpr int kMinimumInkPixels = 20;
constexpr int kCellInkPixels = 5;

}  // namespace

bool IsRust(QRgb colour)
{
    // Red must exceed 90 and lead green and blue by more than 60 each: rgb(180,80,60) passes, but
    // rgb(180,130,60) fails on green, since 180 is not above 190.
    return qRed(colour) > 90 && qRed(colour) > qGreen(colour) + 60 &&
           qRed(colour) > qBlue(colour) + 60;
}

QImage GrabScreenToFile(const QString& path, QStringList* faults)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // Making the folder and removing any earlier file first means a shot left by an earlier run
    // cannot pass for this one in ReadBackShot.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    // grabWindow(0) takes the whole screen. A missing screen and a failed save both add one fault
    // and return a null image.
    if (screen == nullptr || !screen->grabWindow(0).save(path, "PNG")) {
        *faults << QStringLiteral("the screenshot could not be written to %1").arg(path);
        return QImage();
    }
    return ReadBackShot(path, faults);
}

QPoint ScreenOrigin()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry().topLeft() : QPoint();
}

QImage ReadBackShot(const QString& path, QStringList* faults)
{
    // faults is dereferenced without a check, so callers must pass a list.
    if (path.isEmpty()) {
        *faults << QStringLiteral("the screenshot was not written");
        return QImage();
    }
    if (!QFileInfo(path).isFile()) {
        *faults << QStringLiteral("no screenshot file at %1").arg(path);
        return QImage();
    }
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull()) {
        *faults << QStringLiteral("the screenshot %1 does not read back: %2")
                       .arg(path, reader.errorString());
        return QImage();
    }
    // RGB32 gives every later pixel() call one format, with the alpha byte always 0xff.
    return image.convertToFormat(QImage::Format_RGB32);
}

QStringList CheckRustAt(const QImage& shot, QPoint point, const QString& what)
{
    // The point is bounds-checked first so that no pixel outside the image is read and judged.
    if (!shot.rect().contains(point)) {
        return {QStringLiteral("%1: (%2,%3) is outside the screenshot")
                    .arg(what)
                    .arg(point.x())
                    .arg(point.y())};
    }
    const QRgb colour = shot.pixel(point);
    if (!IsRust(colour)) {
        return {QStringLiteral("%1 is %2, not the program's rust colour")
                    .arg(what, ColourText(colour))};
    }
    return {};
}

QStringList CheckNotRustAt(const QImage& shot, QPoint point, const QString& what)
{
    if (!shot.rect().contains(point)) {
        return {QStringLiteral("%1: (%2,%3) is outside the screenshot")
                    .arg(what)
                    .arg(point.x())
                    .arg(point.y())};
    }
    const QRgb colour = shot.pixel(point);
    if (IsRust(colour)) {
        return {
            QStringLiteral("%1 is %2, the colour of a chosen tab").arg(what, ColourText(colour))};
    }
    return {};
}

QStringList CheckTextIn(const QImage& shot, const QRect& region, const QString& what)
{
    // contains(QRect) needs the whole region inside, so a region one pixel past the edge fails
    // rather than being clipped.
    if (region.isEmpty() || !shot.rect().contains(region)) {
        return {QStringLiteral("%1 lies outside the screenshot").arg(what)};
    }
    if (DarkPixels(shot, region) < kCellInkPixels) {
        return {QStringLiteral("%1 shows no text in the screenshot").arg(what)};
    }
    return {};
}

QRgb CommonestColour(const QImage& shot, const QRect& region)
{
    QHash<QRgb, int> counts;
    // Unlike the checks, this clips the region to the image. An empty intersection counts nothing
    // and returns opaque black.
    const QRect inside = region.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ++counts[shot.pixel(x, y) | 0xff000000u];
        }
    }
    QRgb commonest = 0xff000000u;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // Strict greater-than keeps the first colour met among ties, and QHash order is
        // unspecified, so a tie can pick either colour.
        if (it.value() > most) {
            most = it.value();
            commonest = it.key();
        }
    }
    return commonest;
}

QStringList CheckReadableTextIn(const QImage& shot, const QRect& region, const QString& what)
{
    if (region.isEmpty() || !shot.rect().contains(region)) {
        return {QStringLiteral("%1 lies outside the screenshot").arg(what)};
    }
    // The background is the region's commonest colour, so light and dark backgrounds are judged
    // alike. best starts at 1, the ratio of a colour with itself.
    const QRgb background = CommonestColour(shot, region);
    int readable = 0;
    double best = 1.0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const double ratio = ContrastRatio(shot.pixel(x, y), background);
            best = std::max(best, ratio);
            readable += ratio >= kReadableContrast ? 1 : 0;
        }
    }
    // Fewer than five pixels at 4.5:1 or above fail. The message gives the best ratio met, e.g.
    // "best contrast 2.10:1".
    if (readable < kCellInkPixels) {
        return {QStringLiteral("%1 shows no readable text on %2 (best contrast %3:1)")
                    .arg(what, ColourText(background))
                    .arg(best, 0, 'f', 2)};
    }
    return {};
}

QRect ButtonTextRect(const QAbstractButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    // Radio buttons lay out their label differently from check boxes, so the style is asked for
    // the contents rectangle of the matching kind; any other button is measured as a check box.
    const bool radio = qobject_cast<const QRadioButton*>(button) != nullptr;
    return button->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &option, button);
}

QPoint InShot(const QWidget* widget, QPoint point, QPoint shotOrigin)
{
    // Example: a widget point that maps to (1930,40) on a screen whose shot starts at (1920,0)
    // lands at (10,40) in the shot.
    return widget->mapToGlobal(point) - shotOrigin;
}

QStringList CheckTableRows(const QImage& shot, QPoint viewportOrigin, const QAbstractItemView* view,
                           const QList<int>& columns, const QList<QStringList>& expected)
{
    QStringList faults;
    const QAbstractItemModel* model = view->model();
    // Fewer model rows than expected rows fails at once; extra model rows are allowed and go
    // unchecked.
    if (model == nullptr || model->rowCount() < expected.size()) {
        return {QStringLiteral("the view shows %1 rows, %2 expected")
                    .arg(model ? model->rowCount() : 0)
                    .arg(expected.size())};
    }
    // The columns a row spans on screen.
    const auto* table = qobject_cast<const QTableView*>(view);
    int firstColumn = -1;
    int lastColumn = -1;
    for (int column = 0; column < model->columnCount(); ++column) {
        // Hidden columns are skipped only for a QTableView; for any other view every column
        // counts.
        if (table != nullptr && table->isColumnHidden(column)) {
            continue;
        }
        if (firstColumn < 0) {
            firstColumn = column;
        }
        lastColumn = column;
    }
    if (firstColumn < 0) {
        return {QStringLiteral("the view shows no column")};
    }
    const QRect viewport = view->viewport()->rect();
    auto rowRect = [&](int row) {
        QRect rect;
        for (int column = firstColumn; column <= lastColumn; ++column) {
            rect = rect.united(view->visualRect(model->index(row, column)));
        }
        // Clipping to the viewport makes a row that is scrolled out of sight empty, which the loop
        // reports as out of sight.
        return rect.intersected(viewport);
    };
    const QRect lastRow = rowRect(model->rowCount() - 1);
    for (int row = 0; row < expected.size(); ++row) {
        const QRect rect = rowRect(row);
        if (rect.isEmpty()) {
            faults << QStringLiteral("row %1 is out of sight").arg(row);
            continue;
        }
        // Row rectangles are in viewport coordinates; viewportOrigin moves them into the shot.
        const QRect inShot = rect.translated(viewportOrigin);
        // The comparison row lies just below the last model row, with the checked row's left edge
        // and size. It should be blank, so a real row must differ from it in at least 20 pixels.
        const QRect empty = QRect(rect.left(), lastRow.bottom() + 1, rect.width(), rect.height());
        // Without room for that blank row no row can be compared, so the whole check stops here.
        if (!viewport.contains(empty)) {
            faults << QStringLiteral("no room below the last row for an empty row to compare with");
            return faults;
        }
        const QRect emptyInShot = empty.translated(viewportOrigin);
        if (!shot.rect().contains(inShot) || !shot.rect().contains(emptyInShot)) {
            faults << QStringLiteral("row %1 lies outside the screenshot").arg(row);
            continue;
        }
        const int ink = DarkPixels(shot, inShot);
        // Ink and difference are separate tests: a row can have dark pixels yet still match the
        // blank row, e.g. when a dark selection fills both.
        if (ink < kMinimumInkPixels) {
            faults << QStringLiteral("row %1 is blank in the screenshot (%2 dark pixels)")
                          .arg(row)
                          .arg(ink);
        }
        const int differing = PixelsDiffering(shot, inShot, emptyInShot);
        if (differing < kMinimumInkPixels) {
            faults << QStringLiteral("row %1 looks like an empty row (%2 pixels differ)")
                          .arg(row)
                          .arg(differing);
        }
        const QStringList& texts = expected.at(row);
        // The loop stops at the shorter of columns and texts, so any surplus in either list is
        // ignored.
        for (int i = 0; i < columns.size() && i < texts.size(); ++i) {
            const QString shown = model->index(row, columns.at(i)).data(Qt::DisplayRole).toString();
            // The cell's text is painted where the cell is in sight (inside the grid lines).
            const QRect cell =
                view->visualRect(model->index(row, columns.at(i))).adjusted(1, 1, -1, -1);
            // An empty expected text skips the ink test, and a cell partly outside the viewport is
            // not judged by its pixels; the model's text is still compared below.
            if (!texts.at(i).isEmpty() && viewport.contains(cell) &&
                DarkPixels(shot, cell.translated(viewportOrigin)) < kCellInkPixels) {
                faults << QStringLiteral("row %1 column %2 shows no text in the screenshot")
                              .arg(row)
                              .arg(columns.at(i));
            }
            if (shown != texts.at(i)) {
                faults << QStringLiteral("row %1 column %2 shows \"%3\", expected \"%4\"")
                              .arg(row)
                              .arg(columns.at(i))
                              .arg(shown, texts.at(i));
            }
        }
    }
    return faults;
}

}  // namespace kq_test
