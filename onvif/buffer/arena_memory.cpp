#include "onvif/buffer/arena_memory.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kq_buffer {

#if defined(__linux__)

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it and pages are touched
#endif

std::size_t page_size()
{
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

// Writes one byte per page, for kernels that cannot populate a range in one call.
void touch_pages(unsigned char* memory, std::size_t size)
{
    const std::size_t step = page_size();
    for (std::size_t at = 0; at < size; at += step) {
        static_cast<volatile unsigned char*>(memory)[at] = 0;
    }
}

}  // namespace

unsigned char* reserve_ready_memory(std::size_t size)
{
    if (size == 0) {
        return nullptr;
    }
    // An arena of huge-page size starts on a huge-page boundary, so that it can be covered by
    // huge pages whole: map a huge page more and give back the ends.
    const bool huge = size >= huge_page;
    const std::size_t mapped = huge ? size + huge_page : size;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return nullptr;
    }
    auto* memory = static_cast<unsigned char*>(raw);
    if (huge) {
        const auto address = reinterpret_cast<std::uintptr_t>(memory);
        const std::size_t lead = (huge_page - address % huge_page) % huge_page;
        if (lead != 0) {
            munmap(memory, lead);
        }
        const std::size_t trail = huge_page - lead;
        if (trail != 0) {
            munmap(memory + lead + size, trail);
        }
        memory += lead;
        // Refused where the kernel has no transparent huge pages: plain pages then.
        madvise(memory, size, MADV_HUGEPAGE);
    }
    if (madvise(memory, size, MADV_POPULATE_WRITE) != 0) {
        touch_pages(memory, size);
    }
    return memory;
}

void release_ready_memory(unsigned char* memory, std::size_t size)
{
    if (memory != nullptr) {
        munmap(memory, size);
    }
}

#else

unsigned char* reserve_ready_memory(std::size_t size)
{
    auto* memory = static_cast<unsigned char*>(std::malloc(size));
    if (memory != nullptr) {
        for (std::size_t at = 0; at < size; at += 4096) {
            static_cast<volatile unsigned char*>(memory)[at] = 0;
        }
    }
    return memory;
}

void release_ready_memory(unsigned char* memory, std::size_t)
{
    std::free(memory);
}

#endif

}  // namespace kq_buffer
