// The LAN's devices are listed, sorted by address; screenshot; the script's end closes the window.

#include "tests/gui/mainframe/E2eLanRig.h"

namespace lan_e2e {
namespace {

class List : public Listing
{
public:
    std::vector<e2e::Step> Steps() override
    {
        std::vector<e2e::Step> steps = ListSteps();
        steps.push_back(Screenshot(QStringLiteral("list"), expected));
        return steps;
    }
};

}  // namespace

std::unique_ptr<Scenario> MakeList()
{
    return std::make_unique<List>();
}

}  // namespace lan_e2e
