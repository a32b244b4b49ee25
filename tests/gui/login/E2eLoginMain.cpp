// The login page's end-to-end driver: `login_e2e_driver <scenario>` runs the program's main
// routine once, working the login page as a user would through the one scenario named (each in
// a file of its own: E2eHttpLoginDriver.cpp, E2eFirstPasswordDriver.cpp, E2ePanelDriver.cpp).
// e2e_login.py and e2e_panel.py start it in a namespace LAN under Xvfb and check the devices'
// side.

#include "tests/gui/login/E2eLoginRig.h"
#include "tests/gui/mainframe/E2eScenarioMain.h"

namespace {

using Entry = e2e::ScenarioEntry<login_e2e::Scenario>;

constexpr Entry kScenarios[] = {
    {"http_login", &login_e2e::MakeHttpLogin},
    {"first_password", &login_e2e::MakeFirstPassword},
    {"panel_pages", &login_e2e::MakePanelPages},
};

}  // namespace

int main(int argc, char** argv)
{
    return e2e::RunNamedScenario<login_e2e::Scenario>(argc, argv, "LoginPageEndToEnd", kScenarios,
                                                      &login_e2e::Run);
}
