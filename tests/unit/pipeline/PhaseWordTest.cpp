// The pipeline's phase word: every phase with the edge operation numbers packs into the layout
// the device keeps and unpacks to the same phase and number; the next operation wraps to 0.

#include "core/device/DevicePipeline.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using Word = DevicePipeline::PhaseWord;
// The largest operation number the word holds: 0x3fffffff, because the low two bits carry the
// phase.
constexpr uint32_t kLargest = Word::kLargestOperation;

struct PackCase
{
    DevicePipeline::Phase phase;
    uint32_t operation;
    uint32_t packed;
};

// The phase sits in the low two bits (Idle 0, Login 1, Upgrade 2, Step 3) and the operation is
// shifted left by two. For example, 0x12345 << 2 gives 0x48d14.
constexpr PackCase kPackCases[] = {
    {DevicePipeline::PhaseIdle, 0, 0x00000000u},
    {DevicePipeline::PhaseLogin, 0, 0x00000001u},
    {DevicePipeline::PhaseUpgrade, 0, 0x00000002u},
    {DevicePipeline::PhaseIdle, 1, 0x00000004u},
    {DevicePipeline::PhaseLogin, 1, 0x00000005u},
    {DevicePipeline::PhaseUpgrade, 1, 0x00000006u},
    {DevicePipeline::PhaseIdle, 0x12345, 0x00048d14u},
    {DevicePipeline::PhaseIdle, kLargest, 0xfffffffcu},
    {DevicePipeline::PhaseLogin, kLargest, 0xfffffffdu},
    {DevicePipeline::PhaseUpgrade, kLargest, 0xfffffffeu},
    {DevicePipeline::PhaseStep, 1, 0x00000007u},
    {DevicePipeline::PhaseStep, kLargest, 0xffffffffu},
};

TEST(PhaseWord, PacksAndUnpacksEveryPhaseWithEdgeNumbers)
{
    static_assert(kLargest == 0x3fffffffu, "two bits of the word are the phase");
    for (const PackCase& c : kPackCases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phase << " operation " << c.operation);
        const Word word{c.phase, c.operation};
        EXPECT_EQ(word.Pack(), c.packed);
        const Word back = Word::Unpack(c.packed);
        EXPECT_EQ(back.phase, c.phase);
        EXPECT_EQ(back.operation, c.operation);
        EXPECT_TRUE(back == word);
    }
}

// Each next operation starts in PhaseLogin with the number plus one, whatever the current phase.
// After kLargest the number wraps to 0.
TEST(PhaseWord, NextOperationLogsInAndWrapsAfterTheLargest)
{
    struct Case
    {
        Word from;
        Word next;
    };
    const Case cases[] = {
        {{DevicePipeline::PhaseIdle, 0}, {DevicePipeline::PhaseLogin, 1}},
        {{DevicePipeline::PhaseLogin, 7}, {DevicePipeline::PhaseLogin, 8}},
        {{DevicePipeline::PhaseUpgrade, 7}, {DevicePipeline::PhaseLogin, 8}},
        {{DevicePipeline::PhaseIdle, kLargest - 1}, {DevicePipeline::PhaseLogin, kLargest}},
        {{DevicePipeline::PhaseIdle, kLargest}, {DevicePipeline::PhaseLogin, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from operation " << c.from.operation);
        const Word next = c.from.NextOperation();
        EXPECT_EQ(next.phase, c.next.phase);
        EXPECT_EQ(next.operation, c.next.operation);
        // The wrapped number also survives a pack and unpack round trip.
        EXPECT_EQ(Word::Unpack(next.Pack()).operation, c.next.operation);
    }
}

TEST(PhaseWord, AnotherPhaseKeepsTheOperationAndDiffersFromIt)
{
    const Word login{DevicePipeline::PhaseLogin, kLargest};
    // InPhase changes only the phase. The two words still differ and pack to different values.
    const Word upgrade = login.InPhase(DevicePipeline::PhaseUpgrade);
    EXPECT_EQ(upgrade.operation, kLargest);
    EXPECT_EQ(upgrade.phase, DevicePipeline::PhaseUpgrade);
    EXPECT_TRUE(upgrade != login);
    EXPECT_NE(upgrade.Pack(), login.Pack());
    // Same phase, another operation: an event of an earlier operation never matches.
    EXPECT_TRUE(Word({DevicePipeline::PhaseLogin, 3}) != Word({DevicePipeline::PhaseLogin, 4}));
}

TEST(PhaseWord, ANumberBeyondTheLargestKeepsItsLowBits)
{
    // kLargest + 2 is 0x40000001. Shifting left by two drops the top bits and leaves 4, and OR-ing
    // in Login's 1 gives 5, which unpacks to operation 1.
    const Word word{DevicePipeline::PhaseLogin, kLargest + 2u};
    EXPECT_EQ(word.Pack(), 0x00000005u);
    EXPECT_EQ(Word::Unpack(word.Pack()).operation, 1u);
}

}  // namespace
