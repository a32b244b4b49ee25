// The panel's reads of the device-information block: each fact at its offset, and blocks too
// short to hold it read as zero there instead of reading past their end.

#include "access/PanelDeviceInfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Facts
{
    bool longFields;
    int resetKind;
    bool analysis;
    int networkKind;
    int32_t httpType;
};

Facts Read(const std::vector<uint8_t>& block)
{
    const uint8_t* data = block.empty() ? nullptr : block.data();
    return {panel_info::LongUserFields(data, block.size()),
            panel_info::ResetKind(data, block.size()), panel_info::HasAnalysis(data, block.size()),
            panel_info::NetworkKind(data, block.size()),
            panel_info::HttpDeviceType(data, block.size())};
}

std::vector<uint8_t> FullBlock()
{
    std::vector<uint8_t> block(1232, 0);
    const uint64_t type = (uint64_t(0x74) << 40) | 4;  // network kind 4 (low nibble), type 4
    std::memcpy(block.data(), &type, sizeof type);
    block[228] = 0x08 | 0x01;
    block[234] = '4';
    const uint32_t ability = 0x08 | 0x100;
    std::memcpy(block.data() + 416, &ability, sizeof ability);
    return block;
}

TEST(PanelDeviceInfo, ReadsEachFactAtItsOffset)
{
    const Facts facts = Read(FullBlock());
    EXPECT_TRUE(facts.longFields);
    EXPECT_EQ(facts.resetKind, 50);
    EXPECT_TRUE(facts.analysis);
    EXPECT_EQ(facts.networkKind, 4);
    EXPECT_EQ(facts.httpType, 4);
}

TEST(PanelDeviceInfo, ResetKindByCharacter)
{
    const struct
    {
        uint8_t byte;
        int kind;
    } cases[] = {{'2', 50}, {'4', 50}, {'3', 3}, {0, 3}, {2, 3}, {'5', 3}};
    for (const auto& c : cases) {
        std::vector<uint8_t> block(1232, 0);
        block[234] = c.byte;
        EXPECT_EQ(panel_info::ResetKind(block.data(), block.size()), c.kind) << int(c.byte);
    }
}

TEST(PanelDeviceInfo, ShortBlocksReadAsZeroWhereTheyEnd)
{
    const std::vector<uint8_t> full = FullBlock();
    const struct
    {
        std::size_t size;
        Facts facts;
    } cases[] = {
        {0, {false, 3, false, 0, 0}},
        {3, {false, 3, false, 0, 0}},    // not even the 32-bit type
        {4, {false, 3, false, 0, 4}},    // the type, but not the 64-bit word
        {228, {false, 3, false, 4, 4}},  // ends just before the user flags
        {229, {true, 3, false, 4, 4}},
        {234, {true, 3, false, 4, 4}},  // ends just before the reset kind
        {235, {true, 50, false, 4, 4}},
        {419, {true, 50, false, 4, 4}},  // the feature word is cut
        {420, {true, 50, true, 4, 4}},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> block(full.begin(), full.begin() + long(c.size));
        const Facts facts = Read(block);
        EXPECT_EQ(facts.longFields, c.facts.longFields) << c.size;
        EXPECT_EQ(facts.resetKind, c.facts.resetKind) << c.size;
        EXPECT_EQ(facts.analysis, c.facts.analysis) << c.size;
        EXPECT_EQ(facts.networkKind, c.facts.networkKind) << c.size;
        EXPECT_EQ(facts.httpType, c.facts.httpType) << c.size;
    }
}

}  // namespace
