#include "base/edition/RoadEdition.h"
#include "base/edition/TitleBarEdition.h"
#include "base/edition/ToolBarEdition.h"

#include <gtest/gtest.h>

namespace {

constexpr int kLastEdition = 60;  // beyond every edition the program knows

// The SDK's search and connection kinds live in one table; they differ for 25 and 39 only.
TEST(RoadEdition, SearchAndConnectionKindsComeFromOneTable)
{
    struct Row
    {
        int edition;
        int searchKind;
        int connectionKind;
    };
    const Row rows[] = {
        {24, 1, 1}, {8, 2, 2},  {1, 3, 3},  {9, 4, 4},  {21, 4, 4}, {25, 0, 5},
        {11, 6, 6}, {20, 7, 7}, {42, 7, 7}, {39, 7, 0}, {28, 8, 8}, {0, 0, 0},
        {43, 0, 0}, {44, 0, 0}, {34, 0, 0}, {99, 0, 0}, {-1, 0, 0},
    };
    for (const Row& row : rows) {
        const RoadEdition road = RoadEditionFor(row.edition);
        EXPECT_EQ(road.searchKind, row.searchKind) << "edition " << row.edition;
        EXPECT_EQ(int(road.connectionKind), row.connectionKind) << "edition " << row.edition;
    }
    // No edition asks the search for kind 5, which the SDK's search does not know.
    for (int edition = 0; edition <= kLastEdition; ++edition) {
        EXPECT_NE(RoadEditionFor(edition).searchKind, 5) << "edition " << edition;
    }
}

// What the tool bar, the title bar and the road decide about the device protocol must fit: an
// edition whose devices speak only the JSON interface offers no protocol anywhere, and an edition
// with the protocol chooser says what a protocol change does to the page buttons.
TEST(EditionRecords, ProtocolChoiceAgreesAcrossBars)
{
    for (int edition = 0; edition <= kLastEdition; ++edition) {
        const ToolBarEdition toolBar = ToolBarEditionFor(edition);
        const TitleBarEdition titleBar = TitleBarEditionFor(edition);
        const RoadEdition road = RoadEditionFor(edition);
        if (road.jsonRoadOnly) {
            EXPECT_FALSE(toolBar.protocolShown) << "edition " << edition;
            EXPECT_FALSE(titleBar.protocolEntry) << "edition " << edition;
            EXPECT_TRUE(road.alwaysMulticastSearch) << "edition " << edition;
        }
        const bool protocolRules = toolBar.followProtocol.any() || toolBar.hiddenOnProtocol.any();
        EXPECT_EQ(toolBar.protocolShown, protocolRules) << "edition " << edition;
    }
}

}  // namespace
