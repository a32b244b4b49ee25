// The frame arena: the placement rules as one table of scenarios, and a model-based run of
// random allocate, hold and release steps on a small arena.

#include "onvif/buffer/allocator.h"
#include "onvif/buffer/arena_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using kq_buffer::allocator;
using kq_buffer::block_ref;
using kq_buffer::weak_block_ref;

// 33554432 bytes is 32 MiB; the largest request a fresh arena of this size can serve is 24 bytes
// less, 33554408, because each block starts with a 24-byte head.
constexpr std::size_t full_arena = 33554432;

// Reads the head's 16-bit state word through memcpy, in host byte order, which is the order the
// table's expected states are written in.
std::uint16_t state_at(const allocator& a, std::size_t offset)
{
    std::uint16_t word;
    std::memcpy(&word, a.begin() + offset, sizeof word);
    return word;
}

// The block size is the 32-bit word 4 bytes into the head, so the state and the size both lie in
// the head's first 8 bytes. That is why an 8-byte remainder can still carry a free head of its
// own.
std::uint32_t size_at(const allocator& a, std::size_t offset)
{
    std::uint32_t size;
    std::memcpy(&size, a.begin() + offset + 4, sizeof size);
    return size;
}

// Gives the offset of the reference's data from the arena's start, or -1 for an empty reference,
// which matches the -1 that table steps expect when an allocation fails.
long offset_of(const allocator& a, const block_ref& ref)
{
    return ref ? static_cast<const unsigned char*>(ref.data()) - a.begin() : -1;
}

// For 'd' only the slot counts: n and data_offset are ignored, so rows such as {'d', 3, 3, 0} just
// drop slot 3.
struct step
{
    char op;  // 'a': allocate n into slot; 'd': drop slot
    std::size_t n;
    int slot;
    long data_offset;  // 'a': expected data offset from begin, -1 for an empty reference
};

struct head_check
{
    std::size_t offset;
    std::uint16_t state;  // 0x0100 free, 0x0001 handed out, 0x0000 marked
    std::uint32_t size;
};

// arena is the size passed to the allocator, cursor is the cursor offset expected after the last
// step, and heads lists the heads checked then; heads need not cover the whole arena.
struct scenario
{
    const char* name;
    std::size_t arena;
    std::vector<step> steps;
    std::size_t cursor;
    std::vector<head_check> heads;
};

// Worked example "a remainder merges". After a96 the arena holds 0:120 handed out, 120:8 free,
// 128:128 and 256:768 handed out, with the cursor at 120. Dropping slots 3 and 1 leaves the head
// at 0 reading 0x0001, since a release rewrites no head. a8 needs 8+24 = 32. From the cursor, the
// free 8 and the released 128 join into 136, the block takes 120..152 with its data at 144, and
// the 104 bytes left become a free head at 152.
TEST(FrameArena, PlacementTable)
{
    // In "a run never spans", a232 needs 256. The run from 120 reaches only 136 before the held
    // block at 256, which gets marked. After the wrap, the released block at 0 adds 120 more, but
    // the run stops at 120, the lap's start, so the request fails. In "split by the wrap", the 128
    // bytes free at 896 end with the arena, and after the wrap the run starts anew at 0.
    const std::vector<scenario> table = {
        {"first 100 bytes take 128 and leave one free block",
         full_arena,
         {{'a', 100, 0, 24}},
         128,
         {{0, 0x0001, 128}, {128, 0x0100, 33554304}}},
        {"the largest request fits a fresh arena exactly",
         full_arena,
         {{'a', 33554408, 0, 24}},
         full_arena,
         {{0, 0x0001, 33554432}}},
        {"one byte more fails after one lap and moves nothing",
         full_arena,
         {{'a', 33554409, 0, -1}},
         0,
         {{0, 0x0100, 33554432}}},
        {"a free run of exactly the need is taken whole",
         1024,
         {{'a', 104, 0, 24},
          {'a', 104, 1, 152},
          {'a', 744, 2, 280},
          {'d', 0, 0, 0},
          {'a', 104, 3, 24}},
         128,
         {{0, 0x0001, 128}, {128, 0x0001, 128}}},
        {"an 8-byte remainder gets a free head",
         1024,
         {{'a', 104, 0, 24},
          {'a', 104, 1, 152},
          {'a', 744, 2, 280},
          {'d', 0, 0, 0},
          {'a', 96, 3, 24}},
         120,
         {{0, 0x0001, 120}, {120, 0x0100, 8}, {128, 0x0001, 128}}},
        {"a 16-byte remainder gets a free head",
         1024,
         {{'a', 104, 0, 24},
          {'a', 104, 1, 152},
          {'a', 744, 2, 280},
          {'d', 0, 0, 0},
          {'a', 88, 3, 24}},
         112,
         {{0, 0x0001, 112}, {112, 0x0100, 16}, {128, 0x0001, 128}}},
        {"a remainder merges with its free neighbour",
         1024,
         {{'a', 104, 0, 24},
          {'a', 104, 1, 152},
          {'a', 744, 2, 280},
          {'d', 0, 0, 0},
          {'a', 96, 3, 24},
          {'d', 3, 3, 0},
          {'d', 1, 1, 0},
          {'a', 8, 4, 144}},
         152,
         {{0, 0x0001, 120}, {120, 0x0001, 32}, {152, 0x0100, 104}, {256, 0x0001, 768}}},
        {"a run never spans the start of its lap",
         1024,
         {{'a', 104, 0, 24},
          {'a', 104, 1, 152},
          {'a', 744, 2, 280},
          {'d', 0, 0, 0},
          {'a', 96, 3, 24},
          {'d', 3, 3, 0},
          {'d', 1, 1, 0},
          {'a', 232, 4, -1}},
         120,
         {{0, 0x0100, 120}, {120, 0x0100, 136}, {256, 0x0000, 768}}},
        {"a held block is skipped and marked",
         1024,
         {{'a', 104, 0, 24}, {'a', 872, 1, 152}, {'d', 1, 1, 0}, {'a', 104, 2, 152}},
         256,
         {{0, 0x0000, 128}, {128, 0x0001, 128}, {256, 0x0100, 768}}},
        {"a marked block is reused once released",
         1024,
         {{'a', 104, 0, 24},
          {'a', 872, 1, 152},
          {'d', 1, 1, 0},
          {'a', 104, 2, 152},
          {'d', 0, 0, 0},
          {'a', 744, 3, 280},
          {'a', 104, 4, 24}},
         128,
         {{0, 0x0001, 128}, {128, 0x0001, 128}, {256, 0x0001, 768}}},
        {"free blocks split by the wrap are not merged",
         1024,
         {{'a', 104, 0, 24}, {'a', 744, 1, 152}, {'d', 0, 0, 0}, {'a', 232, 2, -1}},
         896,
         {{0, 0x0100, 128}, {128, 0x0000, 768}, {896, 0x0100, 128}}},
    };
    for (const scenario& row : table) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh allocator, so no row's blocks or cursor carry into the next; init
        // must precede alloc.
        allocator arena(row.arena);
        arena.init();
        // A reference kept in the map keeps its block held, and erasing it releases the block.
        // Each slot is allocated once per row, so no assignment silently releases an earlier
        // block.
        std::map<int, block_ref> slots;
        for (const step& s : row.steps) {
            if (s.op == 'a') {
                slots[s.slot] = arena.alloc(s.n);
                EXPECT_EQ(offset_of(arena, slots[s.slot]), s.data_offset) << "allocating " << s.n;
            } else {
                slots.erase(s.slot);
            }
        }
        // The cursor is where the next allocation starts looking. After a failed request it is
        // back at the lap's start: 0, 120 and 896 in the three failing rows.
        EXPECT_EQ(static_cast<std::size_t>(arena.cursor() - arena.begin()), row.cursor);
        for (const head_check& h : row.heads) {
            EXPECT_EQ(state_at(arena, h.offset), h.state) << "head at " << h.offset;
            EXPECT_EQ(size_at(arena, h.offset), h.size) << "head at " << h.offset;
        }
    }
}

TEST(FrameArena, NoArenaGivesEmptyReferences)
{
    allocator before_init(1024);
    EXPECT_FALSE(before_init.alloc(8));
    allocator unusable(1001);  // not a multiple of 8: never reserved
    unusable.init();
    EXPECT_EQ(unusable.begin(), nullptr);
    EXPECT_FALSE(unusable.alloc(8));
}

TEST(FrameArena, InitTwicePrintsTwiceAndKeepsTheArena)
{
    allocator arena(full_arena);
    // CaptureStdout collects what both init calls print. The regex counts lines naming init and
    // the 33554432 size, so a count of 2 means each call printed once.
    testing::internal::CaptureStdout();
    arena.init();
    const unsigned char* first = arena.begin();
    block_ref held = arena.alloc(100);
    // The second init must not reset the arena: begin stays put, and the head at 0 still reads
    // handed out for the block that `held` keeps.
    arena.init();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::regex line(R"(\[kq_buffer::allocator::init\]<\d+>,  size = 33554432\n)");
    EXPECT_EQ(
        std::distance(std::sregex_iterator(out.begin(), out.end(), line), std::sregex_iterator()),
        2)
        << out;
    EXPECT_EQ(arena.begin(), first);
    EXPECT_EQ(state_at(arena, 0), 0x0001);
}

// The resident pages of the arena's bytes [from, to).
long resident_pages(const allocator& a, std::size_t from, std::size_t to)
{
    // mincore reports residency in units of this page size. The vector needs one entry per page of
    // [from, to), rounded up; with 4096-byte pages, 4097 bytes need 2 entries.
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (from >= to) {
        return 0;
    }
    std::vector<unsigned char> pages((to - from + page - 1) / page);
    // mincore needs a page-aligned start; callers pass 0 or `ahead`, a multiple of a piece. A
    // result of -1 keeps a failed call apart from a real count.
    if (mincore(const_cast<unsigned char*>(a.begin()) + from, to - from, pages.data()) != 0) {
        return -1;
    }
    long count = 0;
    for (const unsigned char p : pages) {
        // Only the lowest bit of each entry reports residency; the other bits are not defined, so
        // they are masked off.
        count += p & 1;
    }
    return count;
}

// init reserves; each allocation of the first lap makes the arena resident up to one piece past
// the piece its block ends in, before it returns, and leaves every page beyond untouched. What
// the blocks and their heads hold is kept. Blocks of several sizes walk the cursor through the
// lap: within a piece, across a boundary, and one larger than two pieces.
TEST(FrameArena, TheArenaBecomesResidentAPieceAheadOfTheCursor)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t piece = kq_buffer::arena_huge_page;
    allocator arena(full_arena);
    arena.init();
    ASSERT_NE(arena.begin(), nullptr);
    // Only the first head was written: one page, or one huge page.
    EXPECT_LE(resident_pages(arena, 0, full_arena) * page, piece);

    // With heads, these blocks take 128 + 36 × 716824 + 5242904 = 31048696 bytes, short of the
    // arena's end, so the whole loop stays in the first lap.
    std::vector<std::size_t> sizes{100};
    sizes.insert(sizes.end(), 6, 700 * 1024);
    sizes.push_back(5 * 1024 * 1024);
    sizes.insert(sizes.end(), 30, 700 * 1024);
    std::vector<block_ref> held;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        held.push_back(arena.alloc(sizes[i]));
        ASSERT_TRUE(held.back()) << i;
        // Filling each block with its index plus one lets the memcmp below show that no later
        // allocation or head overwrote it.
        std::memset(held.back().data(), static_cast<int>(i + 1), sizes[i]);
        // reached adds the 8 bytes of state and size in the free head written at the cursor. ahead
        // is the end of the piece after the one holding byte reached-1, capped at the arena. For
        // example, a cursor at 128 gives reached 136, which lies in piece 0, so ahead is two
        // pieces.
        const std::size_t reached = static_cast<std::size_t>(arena.cursor() - arena.begin()) + 8;
        const std::size_t ahead = std::min(((reached - 1) / piece + 2) * piece, full_arena);
        EXPECT_EQ(resident_pages(arena, 0, ahead), long((ahead + page - 1) / page)) << i;
        EXPECT_EQ(resident_pages(arena, ahead, full_arena), 0) << i;
    }
    // The first head still reads handed out with size 128 after every later allocation, so no
    // later step rewrote an earlier head.
    EXPECT_EQ(state_at(arena, 0), 0x0001);
    EXPECT_EQ(size_at(arena, 0), 128u);
    for (std::size_t i = 0; i < held.size(); ++i) {
        const std::vector<unsigned char> written(sizes[i], static_cast<unsigned char>(i + 1));
        EXPECT_EQ(std::memcmp(held[i].data(), written.data(), written.size()), 0) << i;
    }
    // The lap reaches the end: the whole arena is resident, and the cursor wraps around.
    held.clear();
    // Clearing `held` released every block, so the next lap can reuse them. left is the room
    // between the cursor and the arena's end, 2505736 bytes here. Asking for left minus one head
    // fills it exactly, and the temporary reference returned is released at once.
    const std::size_t left = full_arena - static_cast<std::size_t>(arena.cursor() - arena.begin());
    ASSERT_TRUE(arena.alloc(left - allocator::head_size));
    EXPECT_EQ(resident_pages(arena, 0, full_arena), long(full_arena / page));
    block_ref again = arena.alloc(100);
    // After the wrap the cursor starts at 0, where the released first block lies, so the data
    // lands right after a head.
    EXPECT_EQ(offset_of(arena, again), long(allocator::head_size));
}

TEST(FrameArena, WeakReferenceOfAnEarlierLapNeverLocksALaterFrame)
{
    // 232 + 24 fills a 256-byte arena, so each allocation takes the whole arena, and the second
    // can only reuse the first's address in a new lap.
    allocator arena(256);
    arena.init();
    block_ref first = arena.alloc(232);
    ASSERT_TRUE(first);
    weak_block_ref old(first);
    first.reset();
    block_ref second = arena.alloc(232);  // the same address, next lap
    ASSERT_TRUE(second);
    EXPECT_EQ(second.data(), arena.begin() + 24);
    // The weak reference must tell the laps apart even though the address is the same. A failed
    // lock adds no reference, which the use count of 2 then checks.
    EXPECT_FALSE(old.lock());
    EXPECT_TRUE(old.expired());
    EXPECT_EQ(second.use_count(), 2);  // the block's own reference and ours
}

// Walks the arena by block sizes; false when the blocks do not tile it exactly.
bool tiles(const allocator& arena, std::vector<std::pair<std::size_t, std::uint32_t>>& blocks)
{
    // Walks from offset 0 by each head's size; a size under 8, not a multiple of 8 or running past
    // the end rejects the arena. On success, blocks holds each head's offset and size.
    blocks.clear();
    std::size_t at = 0;
    const std::size_t size = arena.arena_size();
    while (at < size) {
        const std::uint32_t block = size_at(arena, at);
        if (block < 8 || block % 8 != 0 || at + block > size) {
            return false;
        }
        blocks.emplace_back(at, block);
        at += block;
    }
    return at == size;
}

TEST(FrameArena, RandomStepsKeepTheArenaSound)
{
    constexpr std::size_t arena_size = 8192;
    allocator arena(arena_size);
    arena.init();
    // A fixed seed makes every run take the same steps, so a failure reported at a step number
    // repeats.
    std::mt19937 random(20240611);

    struct held_block
    {
        block_ref ref;
        std::uint64_t id;
        std::size_t n;
    };
    struct remembered
    {
        weak_block_ref weak;
        std::uint64_t id;
        std::size_t n;
    };
    std::vector<held_block> held;
    std::vector<remembered> weaks;
    std::uint64_t next_id = 1;
    std::vector<std::pair<std::size_t, std::uint32_t>> blocks;

    // Byte i of frame id is id*131+i mod 256. Because 131 is odd, frames whose ids differ by less
    // than 256 never share a byte at the same offset. A size of 0 checks no byte.
    auto fill = [](void* data, std::uint64_t id, std::size_t n) {
        auto* bytes = static_cast<unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) {
            bytes[i] = static_cast<unsigned char>(id * 131 + i);
        }
    };
    auto intact = [](const void* data, std::uint64_t id, std::size_t n) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) {
            if (bytes[i] != static_cast<unsigned char>(id * 131 + i)) {
                return false;
            }
        }
        return true;
    };

    for (int stepno = 0; stepno < 100000; ++stepno) {
        // Six choices in ten allocate a size from 0 to 699; the rest drop a random held block, if
        // there is one. A failed allocation is skipped.
        const unsigned choice = random() % 10;
        if (choice < 6) {
            const std::size_t n = random() % 700;
            block_ref ref = arena.alloc(n);
            if (ref) {
                const std::uint64_t id = next_id++;
                fill(ref.data(), id, n);
                // weaks keeps only the 64 latest frames, dropping the oldest. A random one in
                // three allocations stays held; the others are released when ref goes out of scope
                // at the end of the branch.
                weaks.push_back({weak_block_ref(ref), id, n});
                if (weaks.size() > 64) {
                    weaks.erase(weaks.begin());
                }
                if (random() % 3 == 0) {
                    held.push_back({std::move(ref), id, n});
                }
            }
        } else if (!held.empty()) {
            held.erase(held.begin() + static_cast<long>(random() % held.size()));
        }

        ASSERT_TRUE(tiles(arena, blocks)) << "step " << stepno;
        // Held blocks are handed out or marked, never free, and keep their bytes.
        for (const held_block& h : held) {
            // The data follows a 24-byte head, so the head sits 24 bytes before it.
            const std::size_t head =
                static_cast<const unsigned char*>(h.ref.data()) - arena.begin() - 24;
            bool found = false;
            for (const auto& b : blocks) {
                if (b.first == head) {
                    found = true;
                    // Masking the high byte tells free (0x0100) apart from handed out (0x0001) and
                    // marked (0x0000), either of which a held block may show.
                    ASSERT_NE(state_at(arena, head) & 0xFF00, 0x0100)
                        << "held block freed at step " << stepno;
                    // A block's size includes its 24-byte head, so it must cover at least n + 24.
                    ASSERT_GE(b.second, h.n + 24);
                }
            }
            ASSERT_TRUE(found) << "held block is not a block head at step " << stepno;
            ASSERT_TRUE(intact(h.ref.data(), h.id, h.n)) << "held bytes changed at step " << stepno;
        }
        // A weak reference that still locks reaches its own frame, never a later one.
        for (const remembered& w : weaks) {
            // locked keeps the block held only until the end of this iteration, so the check does
            // not change what later steps see.
            block_ref locked = w.weak.lock();
            if (locked) {
                ASSERT_TRUE(intact(locked.data(), w.id, w.n))
                    << "weak lock reached other data at step " << stepno;
            }
        }
    }
}

}  // namespace
