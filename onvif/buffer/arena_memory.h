#pragma once

// The memory of a frame arena. Frames are written at a cursor that walks the whole arena before
// it reuses a block, so untouched pages would cost a page fault for every few kilobytes of the
// first lap of every stream. The memory is therefore reserved on transparent huge pages where
// the system offers them, and its pages are put in place a stretch at a time, ahead of the
// cursor: a process holds only as much of the arena as its streams have reached.

#include <cstddef>

namespace kq_buffer {

// A huge page: an arena at least this large starts on such a boundary, and is made resident a
// stretch of this size at a time.
constexpr std::size_t arena_huge_page = std::size_t{2} << 20;

// `size` bytes (their content unspecified), aligned and advised for huge pages where the size
// allows, with no page made resident yet beyond what the system does on its own; null when the
// system gives no memory.
unsigned char* reserve_arena_memory(std::size_t size);
// Makes the pages of `size` bytes from `memory`, a page boundary inside what
// reserve_arena_memory returned, resident, keeping their content. Safe while other threads read
// and write the memory.
void make_arena_memory_resident(unsigned char* memory, std::size_t size);
// Gives back what reserve_arena_memory returned for the same size.
void release_arena_memory(unsigned char* memory, std::size_t size);

}  // namespace kq_buffer
