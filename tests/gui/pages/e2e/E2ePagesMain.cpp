// The batch pages' end-to-end driver: `pages_e2e_driver <scenario>` runs the program's main
// routine once, working its window through the one scenario named (each in a file of its own,
// E2e<Scenario>Driver.cpp). e2e_pages.py starts it in a namespace LAN under Xvfb and checks the
// devices' side.

#include "tests/gui/pages/e2e/E2ePagesRig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct Entry
{
    const char* name;
    std::unique_ptr<pages_e2e::Scenario> (*make)();
};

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

class ScenarioTest : public testing::Test
{
public:
    explicit ScenarioTest(const Entry& entry) : m_entry(entry) {}

    void TestBody() override
    {
        const std::unique_ptr<pages_e2e::Scenario> scenario = m_entry.make();
        pages_e2e::Run(*scenario);
    }

private:
    const Entry& m_entry;
};

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const Entry* chosen = nullptr;
    for (const Entry& entry : kScenarios) {
        if (argc == 2 && std::strcmp(argv[1], entry.name) == 0) {
            chosen = &entry;
        }
    }
    if (chosen == nullptr) {
        std::fprintf(stderr, "usage: %s <scenario>; the scenarios:", argv[0]);
        for (const Entry& entry : kScenarios) {
            std::fprintf(stderr, " %s", entry.name);
        }
        std::fprintf(stderr, "\n");
        return 2;
    }
    // One scenario per run: the main routine runs once in a process.
    testing::RegisterTest("PagesEndToEnd", chosen->name, nullptr, nullptr, __FILE__, __LINE__,
                          [chosen]() -> testing::Test* { return new ScenarioTest(*chosen); });
    return RUN_ALL_TESTS();
}
