#pragma once

// Checks of screenshots read back from their files: what a person would look for first (the
// title bar and the chosen page tab in the program's colour, device rows that show something).
// Each check returns the faults it found as sentences, empty when all holds.

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QAbstractItemView;
class QWidget;

namespace kq_test {

// A colour from the style sheet's rust range, as the title bar image and the chosen page tab
// use.
bool IsRust(QRgb colour);

// Grabs the whole primary screen into `path` (its folder made, an older file there removed)
// and reads the file back. A shot that cannot be taken, written or read gives a null image and
// a fault in `faults`.
QImage GrabScreenToFile(const QString& path, QStringList* faults);

// Where the primary screen's top left corner lies, for InShot.
QPoint ScreenOrigin();

// Reads a screenshot file back. A path that is empty (the shot was not written) or a file that
// does not read as an image gives a null image and a fault in `faults`.
QImage ReadBackShot(const QString& path, QStringList* faults);

// The pixel at `point` of the shot is in the rust range.
QStringList CheckRustAt(const QImage& shot, QPoint point, const QString& what);
// The pixel at `point` is not in the rust range (a page tab that is not chosen).
QStringList CheckNotRustAt(const QImage& shot, QPoint point, const QString& what);

// The region of the shot holds dark pixels, as text drawn on a light background does.
QStringList CheckTextIn(const QImage& shot, const QRect& region, const QString& what);

// The colour most pixels of the region have: the background of what is drawn on it.
QRgb CommonestColour(const QImage& shot, const QRect& region);

// The region holds text a person can read: enough pixels stand apart from the region's
// commonest colour by a contrast ratio of at least 4.5:1 (relative luminance as for sRGB
// screens). Dark text on a dark background, or light on light, fails however much is drawn.
QStringList CheckReadableTextIn(const QImage& shot, const QRect& region, const QString& what);

// Where a check box or radio button draws its text (beside its indicator), in the button's
// own coordinates, as its style lays it out.
QRect ButtonTextRect(const QAbstractButton* button);

// Where a widget's point lies in a shot whose top-left is `shotOrigin` in global coordinates
// (a screen grab starts at the screen's origin; a widget grab at the widget's own origin).
QPoint InShot(const QWidget* widget, QPoint point, QPoint shotOrigin);

// The rows of a table view as the shot shows them. `viewportOrigin` is where the view's
// viewport's top-left lies in the shot. For each row of `expected` (rows of the view's model,
// in view order), the region at the row's visualRect (every visible column, cut to the
// viewport) must not be blank and must differ from the region an empty row takes below the
// last row; the texts of `expected[row]` are compared with the same row's indexes of the view's
// model at `columns`. The view must leave room for one empty row below its last row.
QStringList CheckTableRows(const QImage& shot, QPoint viewportOrigin, const QAbstractItemView* view,
                           const QList<int>& columns, const QList<QStringList>& expected);

}  // namespace kq_test
