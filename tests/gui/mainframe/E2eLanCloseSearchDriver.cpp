// The window is closed while the first search still runs; the shared checks (exit code, pool
// drained, no handle left open) are the point.

#include "tests/gui/mainframe/E2eLanRig.h"
#include "ui/ToolBarFrame.h"

#include <QPushButton>

namespace lan_e2e {
namespace {

class CloseSearch : public Scenario
{
public:
    std::vector<e2e::Step> Steps() override
    {
        return {{"window shown", kStepLimitMs, [this](MainFrame* window) {
                     windowShown = true;
                     // The search has not ended: the search button is still disabled.
                     if (window->ToolBar()->Button(PageButton::Search)->isEnabled()) {
                         failures << "the search ended before the window could be closed";
                     }
                     return true;
                 }}};
    }

    void Check() override {}
};

}  // namespace

std::unique_ptr<Scenario> MakeCloseSearch()
{
    return std::make_unique<CloseSearch>();
}

}  // namespace lan_e2e
