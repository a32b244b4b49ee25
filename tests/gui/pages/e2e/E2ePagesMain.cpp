// The batch pages' end-to-end driver: `pages_e2e_driver <scenario>` runs the program's main
// routine once, working its window through the one scenario named (each in a file of its own,
// E2e<Scenario>Driver.cpp). e2e_pages.py starts it in a namespace LAN under Xvfb and checks the
// devices' side.

#include "tests/gui/mainframe/E2eScenarioMain.h"
#include "tests/gui/pages/e2e/E2ePagesRig.h"

namespace {

using Entry = e2e::ScenarioEntry<pages_e2e::Scenario>;

constexpr Entry kScenarios[] = {
    {"batch_pages", &pages_e2e::MakeBatchPages},
    {"close_upgrade", &pages_e2e::MakeCloseUpgrade},
    {"range_search", &pages_e2e::MakeRangeSearch},
    {"maintenance", &pages_e2e::MakeMaintenance},
    {"export", &pages_e2e::MakeExport},
    {"chooser_34", &pages_e2e::MakeChooser34},
    {"initialise_activation", &pages_e2e::MakeInitialiseActivation},
    {"device_info_22", &pages_e2e::MakeDeviceInfo22},
};

}  // namespace

int main(int argc, char** argv)
{
    return e2e::RunNamedScenario<pages_e2e::Scenario>(argc, argv, "PagesEndToEnd", kScenarios,
                                                      &pages_e2e::Run);
}
