// The ONVIF search road's end-to-end driver: `mainframe_e2e_onvif_driver <scenario>` runs the
// program's main routine once, taking the ONVIF road as a user would through the one scenario
// named (each in a file of its own, E2eOnvif<Scenario>Driver.cpp). What reached the simulated
// devices is checked by e2e_onvif_search.py, which starts it inside a namespace LAN under Xvfb.

#include "tests/gui/mainframe/E2eOnvifRig.h"
#include "tests/gui/mainframe/E2eScenarioMain.h"

namespace {

using Entry = e2e::ScenarioEntry<onvif_e2e::Scenario>;

constexpr Entry kScenarios[] = {
    {"search", &onvif_e2e::MakeSearch},
    {"close_search", &onvif_e2e::MakeCloseSearch},
    {"change", &onvif_e2e::MakeChange},
};

}  // namespace

int main(int argc, char** argv)
{
    return e2e::RunNamedScenario<onvif_e2e::Scenario>(argc, argv, "OnvifSearchEndToEnd", kScenarios,
                                                      &onvif_e2e::Run);
}
