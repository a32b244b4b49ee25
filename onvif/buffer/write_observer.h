#pragma once

// The frame writer's observer hook: a process-wide shared callable that every frame write calls,
// with the stored record, while one is set. The library's initialisation empties it.

#include <cstddef>
#include <functional>
#include <memory>

namespace kq_buffer {

using write_observer = std::function<void(const unsigned char* record, std::size_t size)>;

void set_write_observer(std::shared_ptr<const write_observer> observer);
void reset_write_observer();
std::shared_ptr<const write_observer> current_write_observer();

}  // namespace kq_buffer
