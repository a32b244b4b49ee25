#pragma once

// The main function of an end-to-end driver that runs one scenario per process: the program's
// argument names the scenario, which runs as one GoogleTest test (the program's main routine
// runs once in a process). An unknown or missing name lists the scenarios and exits 2.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace e2e {

template <class Scenario>
struct ScenarioEntry
{
    const char* name;
    std::unique_ptr<Scenario> (*make)();
};

// `run` starts the main routine over the scenario and makes every check.
template <class Scenario, std::size_t N>
int RunNamedScenario(int argc, char** argv, const char* suite,
                     const ScenarioEntry<Scenario> (&scenarios)[N],
                     std::function<void(Scenario&)> run)
{
    testing::InitGoogleTest(&argc, argv);
    const ScenarioEntry<Scenario>* chosen = nullptr;
    for (const ScenarioEntry<Scenario>& entry : scenarios) {
        if (argc == 2 && std::strcmp(argv[1], entry.name) == 0) {
            chosen = &entry;
        }
    }
    if (chosen == nullptr) {
        std::fprintf(stderr, "usage: %s <scenario>; the scenarios:", argv[0]);
        for (const ScenarioEntry<Scenario>& entry : scenarios) {
            std::fprintf(stderr, " %s", entry.name);
        }
        std::fprintf(stderr, "\n");
        return 2;
    }

    class ScenarioTest : public testing::Test
    {
    public:
        ScenarioTest(const ScenarioEntry<Scenario>& entry, std::function<void(Scenario&)> run)
            : m_entry(entry), m_run(std::move(run))
        {
        }

        void TestBody() override
        {
            const std::unique_ptr<Scenario> scenario = m_entry.make();
            m_run(*scenario);
        }

    private:
        const ScenarioEntry<Scenario>& m_entry;
        std::function<void(Scenario&)> m_run;
    };

    testing::RegisterTest(
        suite, chosen->name, nullptr, nullptr, __FILE__, __LINE__,
        [chosen, run]() -> testing::Test* { return new ScenarioTest(*chosen, run); });
    return RUN_ALL_TESTS();
}

}  // namespace e2e
