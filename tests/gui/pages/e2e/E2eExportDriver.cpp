// The spreadsheet export page: every listed device checked and exported through the program's
// save dialog, which answers KQ_E2E_EXPORT_FILE. The rows must end with the exported status, the
// page and the tool bar usable again; e2e_pages.py reads the file.

#include "base/settings/KQAppSetting.h"
#include "core/device/ExportFileChooser.h"
#include "pages/export/ExportExcel.h"
#include "tests/gui/pages/e2e/E2ePagesRig.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace pages_e2e {
namespace {

using e2e::Do;
using e2e::Step;

QPushButton* ExportButton(MainFrame* window)
{
    return window->Page(MainFrame::ExportExcelIndex)
        ->findChild<QPushButton*>(QStringLiteral("m_pBtnExcel"));
}

class Export : public Scenario
{
public:
    // The page waits for its writer and leaves busy mode.
    std::vector<Step> Steps() override
    {
        const int index = MainFrame::ExportExcelIndex;
        return {WaitForRows(),
                OpenPage(PageButton::ExportExcel, index),
                CheckAllRows(index),
                Do("export the checked rows",
                   [this](MainFrame* window) {
                       SetExportFileChooser([this](const QString& caption, const QString& proposed,
                                                   const QString& filter) {
                           m_asked << caption << proposed << filter;
                           return Env("KQ_E2E_EXPORT_FILE");
                       });
                       QTest::mouseClick(ExportButton(window), Qt::LeftButton);
                   }),
                {"export end", kBatchLimitMs,
                 [](MainFrame* window) {
                     auto* page = PageAt<ExportExcel>(window, MainFrame::ExportExcelIndex);
                     return !page->IsBusy() && page->ExportFuture().isFinished();
                 }},
                WaitForBatchEnd("export", index),
                Do("check the page is usable",
                   [this](MainFrame* window) {
                       m_exportedText = KQAppSetting::GetText(121);
                       m_idleAgain =
                           ExportButton(window)->isEnabled() && window->ToolBar()->isEnabled() &&
                           window->ToolBar()->Button(PageButton::Search)->isEnabled() &&
                           window->ToolBar()->Button(PageButton::ExportExcel)->isEnabled();
                   }),
                Screenshot("export", PageButton::ExportExcel, index),
                Do("close the window", [](MainFrame* window) { window->close(); })};
    }

    // One save dialog, for a workbook; the page and the tool bar usable afterwards.
    void Check() override
    {
        ASSERT_EQ(m_asked.size(), 3);
        EXPECT_TRUE(m_asked.at(2).contains(QStringLiteral("*.xlsx")))
            << m_asked.at(2).toStdString();
        EXPECT_TRUE(m_idleAgain);
        ASSERT_EQ(BatchNames(), QStringList{QStringLiteral("export")});
        QStringList texts;
        for (int i = 0; i < expected.size(); ++i) {
            texts << m_exportedText;
        }
        EXPECT_EQ(batches.at(0).statuses, Every(StatusExported));
        EXPECT_FALSE(m_exportedText.isEmpty());
        EXPECT_EQ(batches.at(0).texts, texts);
        std::printf("export status texts: %s\n",
                    qPrintable(batches.at(0).texts.join(QStringLiteral(" / "))));
    }

private:
    // What the save dialog was asked: caption, proposed name, filter.
    QStringList m_asked;
    bool m_idleAgain = false;
    QString m_exportedText;  // the program's text for an exported row, read while it runs
};

}  // namespace

std::unique_ptr<Scenario> MakeExport()
{
    return std::make_unique<Export>();
}

}  // namespace pages_e2e
