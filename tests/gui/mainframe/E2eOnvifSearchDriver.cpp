// The ONVIF search road for one edition: the ONVIF table listed, inspected and shot, then the
// normal table again; the script's end closes the window.

#include "tests/gui/mainframe/E2eOnvifRig.h"

namespace onvif_e2e {
namespace {

class Search : public OnvifTable
{
public:
    std::vector<e2e::Step> Steps() override
    {
        std::vector<e2e::Step> steps = SwitchToOnvifSteps();
        e2e::Append(steps, TableSteps());
        e2e::Append(steps, BackToNormalSteps());
        return steps;
    }
};

}  // namespace

std::unique_ptr<Scenario> MakeSearch()
{
    return std::make_unique<Search>();
}

}  // namespace onvif_e2e
