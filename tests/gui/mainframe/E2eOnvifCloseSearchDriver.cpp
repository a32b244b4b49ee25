// The window is closed while the ONVIF search still runs: the page stops the library's search,
// whose probe threads still wait for answers, before it goes.

#include "tests/gui/mainframe/E2eOnvifRig.h"

#include <gtest/gtest.h>

namespace onvif_e2e {
namespace {

class CloseSearch : public Scenario
{
public:
    std::vector<e2e::Step> Steps() override
    {
        std::vector<e2e::Step> steps = SwitchToOnvifSteps();
        // The script's end closes the window on its next tick.
        steps.push_back(e2e::Do("close during the search", [this](MainFrame* window) {
            m_searchBusyAtClose = !SearchIdle(window);
        }));
        return steps;
    }

    void Check() override
    {
        EXPECT_TRUE(m_searchBusyAtClose) << "the search ended before the window could be closed";
    }

private:
    bool m_searchBusyAtClose = false;
};

}  // namespace

std::unique_ptr<Scenario> MakeCloseSearch()
{
    return std::make_unique<CloseSearch>();
}

}  // namespace onvif_e2e
