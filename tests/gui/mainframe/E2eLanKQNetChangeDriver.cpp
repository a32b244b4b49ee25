// The batch change of the first two rows on the network SDK road: both rows end done, and the
// stand-in's devices took the stepped addresses in the order of the rows; screenshot of the
// changed rows (KQ_E2E_EXPECTED_CHANGED, top row first).

#include "core/device/DeviceCodes.h"
#include "sdk/kqnet/KQNetTesting.h"
#include "tests/gui/mainframe/E2eLanRig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace lan_e2e {
namespace {

class KQNetChange : public Listing
{
public:
    std::vector<e2e::Step> Steps() override
    {
        std::vector<e2e::Step> steps = BatchChangeSteps();
        steps.push_back(Screenshot(
            QStringLiteral("kqnet_change"),
            qEnvironmentVariable("KQ_E2E_EXPECTED_CHANGED").split(',', Qt::SkipEmptyParts)));
        return steps;
    }

    void Check() override
    {
        Listing::Check();
        EXPECT_EQ(statuses, QList<int>({StatusDone, StatusDone}));
        const auto first = kqnet_testing::FindDevice("198.18.2.50");
        const auto second = kqnet_testing::FindDevice("198.18.2.51");
        ASSERT_TRUE(first && second);
        EXPECT_EQ(std::string(first->search.szMacAddr), "00:1A:2B:00:20:01");
        EXPECT_EQ(std::string(second->search.szMacAddr), "00:1A:2B:00:20:00");
        EXPECT_EQ(first->search.nMediaPort, 9000);
        EXPECT_EQ(first->search.nWebPort, 80);
        EXPECT_FALSE(statusTexts.contains(QString()));
        std::printf("status texts: %s\n", qPrintable(statusTexts.join(" | ")));
    }
};

}  // namespace

std::unique_ptr<Scenario> MakeKQNetChange()
{
    return std::make_unique<KQNetChange>();
}

}  // namespace lan_e2e
