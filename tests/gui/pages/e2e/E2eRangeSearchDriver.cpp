// The address-range search: the devices are listed, the range search page opened, the range
// KQ_E2E_RANGE_START to KQ_E2E_RANGE_STOP typed and queried; once the search has ended the listed
// addresses are read through the view's model (they must be KQ_E2E_RANGE_EXPECTED, in that
// order) and a screenshot of the page is checked (its tab, one drawn row per device found).

#include "base/settings/KQAppSetting.h"
#include "tests/gui/mainframe/MainFrameTestSupport.h"
#include "tests/gui/pages/e2e/E2ePagesRig.h"
#include "tests/support/ScreenshotChecks.h"
#include "ui/LineEdit.h"
#include "ui/table/CheckBoxTableView.h"
#include "window/ExtranetsearchFrame.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace pages_e2e {
namespace {

using e2e::Do;
using e2e::Step;

ExtranetsearchFrame* RangePage(MainFrame* window)
{
    return PageAt<ExtranetsearchFrame>(window, MainFrame::ExtranetSearchIndex);
}

class RangeSearch : public Scenario
{
public:
    std::vector<Step> Steps() override
    {
        return {WaitForRows(),
                OpenPage(PageButton::ExtranetSearch, MainFrame::ExtranetSearchIndex),
                Do("query the range",
                   [this](MainFrame* window) {
                       Ui_ExtranetsearchFrame* ui = RangePage(window)->Form();
                       ui->m_pEditStaIP->setText(Env("KQ_E2E_RANGE_START"));
                       ui->m_pEditEndIP->setText(Env("KQ_E2E_RANGE_STOP"));
                       QTest::mouseClick(ui->m_pBtnQuery, Qt::LeftButton);
                       if (!RangePage(window)->IsSearching()) {
                           failures << QStringLiteral("the query started no search");
                       }
                   }),
                {"range search end", kBatchLimitMs,
                 [this](MainFrame* window) { return ReadWhenEnded(window); }},
                e2e::AfterPaint("screenshot range", [this](MainFrame* window) {
                    failures << CheckedShot(
                        window, ShotPath(QStringLiteral("pages_range_%1.png")
                                             .arg(KQAppSetting::Instance()->EditionId())));
                })};
    }

    void Check() override
    {
        // Only the devices inside the typed range, sorted by address.
        EXPECT_EQ(m_shown, Env("KQ_E2E_RANGE_EXPECTED").split(',', Qt::SkipEmptyParts));
        std::printf("range search found: %s\n", qPrintable(m_shown.join(',')));
    }

private:
    bool ReadWhenEnded(MainFrame* window)
    {
        ExtranetsearchFrame* page = RangePage(window);
        if (page->IsSearching() || !page->Form()->m_pBtnQuery->isEnabled() ||
            !window->ToolBar()->Button(PageButton::Search)->isEnabled()) {
            return false;
        }
        QAbstractItemModel* shown = page->Form()->m_pDeviceTableView->model();
        for (int row = 0; row < shown->rowCount(); ++row) {
            m_shown << shown->index(row, 1).data().toString();
        }
        // The view shows what the model holds: nothing hidden, nothing more.
        if (mainframe_test::Addresses(page->Model()) != m_shown) {
            failures << QStringLiteral("the view shows %1, the model holds %2")
                            .arg(m_shown.join(','),
                                 mainframe_test::Addresses(page->Model()).join(','));
        }
        return true;
    }

    // The page's screen: its tab chosen and in the program's colour, the search tab not, and
    // each found device drawn in its row with its address.
    QStringList CheckedShot(MainFrame* window, const QString& path) const
    {
        QStringList faults;
        const QImage shot = kq_test::GrabScreenToFile(path, &faults);
        if (shot.isNull()) {
            return InShotFile(faults, path);
        }
        const QPoint origin = kq_test::ScreenOrigin();
        faults << CheckedTabs(shot, window, PageButton::ExtranetSearch, origin,
                              QStringLiteral("the range search tab"), path);
        const CheckBoxTableView* view = RangePage(window)->Form()->m_pDeviceTableView;
        QList<QStringList> rows;
        for (const QString& address : m_shown) {
            rows << QStringList{address};
        }
        faults << kq_test::CheckTableRows(
            shot, kq_test::InShot(view->viewport(), QPoint(0, 0), origin), view, {1}, rows);
        return InShotFile(faults, path);
    }

    // What the page's table showed once the search had ended, in view order.
    QStringList m_shown;
};

}  // namespace

std::unique_ptr<Scenario> MakeRangeSearch()
{
    return std::make_unique<RangeSearch>();
}

}  // namespace pages_e2e
