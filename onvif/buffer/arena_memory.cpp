#include "onvif/buffer/arena_memory.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kq_buffer {

namespace {

std::size_t page_size()
{
#if defined(__linux__)
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
#else
    return 4096;
#endif
}

// Writes one byte per page without changing it: an atomic read-modify-write, so a frame written
// meanwhile into the same page keeps its bytes.
void touch_pages(unsigned char* memory, std::size_t size)
{
    const std::size_t step = page_size();
    for (std::size_t at = 0; at < size; at += step) {
        __atomic_fetch_or(memory + at, static_cast<unsigned char>(0), __ATOMIC_RELAXED);
    }
}

}  // namespace

#if defined(__linux__)

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it and pages are touched
#endif

unsigned char* reserve_arena_memory(std::size_t size)
{
    if (size == 0) {
        return nullptr;
    }
    // An arena of huge-page size starts on a huge-page boundary, so that it can be covered by
    // huge pages whole: map a huge page more and give back the ends.
    const bool huge = size >= arena_huge_page;
    const std::size_t mapped = huge ? size + arena_huge_page : size;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return nullptr;
    }
    auto* memory = static_cast<unsigned char*>(raw);
    if (huge) {
        const auto address = reinterpret_cast<std::uintptr_t>(memory);
        const std::size_t lead = (arena_huge_page - address % arena_huge_page) % arena_huge_page;
        if (lead != 0) {
            munmap(memory, lead);
        }
        const std::size_t trail = arena_huge_page - lead;
        if (trail != 0) {
            munmap(memory + lead + size, trail);
        }
        memory += lead;
        // Refused where the kernel has no transparent huge pages: plain pages then.
        madvise(memory, size, MADV_HUGEPAGE);
    }
    return memory;
}

void make_arena_memory_resident(unsigned char* memory, std::size_t size)
{
    // Populating faults the pages in as a write would, but writes nothing.
    if (memory != nullptr && madvise(memory, size, MADV_POPULATE_WRITE) != 0) {
        touch_pages(memory, size);
    }
}

void release_arena_memory(unsigned char* memory, std::size_t size)
{
    if (memory != nullptr) {
        munmap(memory, size);
    }
}

#else

unsigned char* reserve_arena_memory(std::size_t size)
{
    return static_cast<unsigned char*>(std::malloc(size));
}

void make_arena_memory_resident(unsigned char* memory, std::size_t size)
{
    if (memory != nullptr) {
        touch_pages(memory, size);
    }
}

void release_arena_memory(unsigned char* memory, std::size_t)
{
    std::free(memory);
}

#endif

}  // namespace kq_buffer
