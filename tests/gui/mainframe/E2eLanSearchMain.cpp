// The LAN search's end-to-end driver: `mainframe_e2e_driver <scenario>` runs the program's main
// routine once, working its main window as a user would through the one scenario named (each in
// a file of its own, E2eLan<Scenario>Driver.cpp). The simulator side (device models, request
// log, network SDK call log) is checked by the script that started the run, e2e_lan_search.py,
// inside a namespace LAN under Xvfb.

#include "tests/gui/mainframe/E2eLanRig.h"
#include "tests/gui/mainframe/E2eScenarioMain.h"

namespace {

using Entry = e2e::ScenarioEntry<lan_e2e::Scenario>;

constexpr Entry kScenarios[] = {
    {"list", &lan_e2e::MakeList},
    {"network", &lan_e2e::MakeNetwork},
    {"kqnet_change", &lan_e2e::MakeKQNetChange},
    {"close_search", &lan_e2e::MakeCloseSearch},
    {"close_batch", &lan_e2e::MakeCloseBatch},
};

}  // namespace

int main(int argc, char** argv)
{
    return e2e::RunNamedScenario<lan_e2e::Scenario>(argc, argv, "LanSearchEndToEnd", kScenarios,
                                                    &lan_e2e::Run);
}
