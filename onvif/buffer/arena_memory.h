#pragma once

// The memory of a frame arena, made ready when it is reserved. Frames are written at a cursor
// that walks the whole arena before it reuses a block, so untouched pages would cost a page
// fault for every few kilobytes of the first lap of every stream: instead the pages are put in
// place once, on transparent huge pages where the system offers them, on plain pages otherwise.

#include <cstddef>

namespace kq_buffer {

// `size` bytes with every page resident (their content unspecified), or null when the system
// gives no memory.
unsigned char* reserve_ready_memory(std::size_t size);
// Gives back what reserve_ready_memory returned for the same size.
void release_ready_memory(unsigned char* memory, std::size_t size);

}  // namespace kq_buffer
