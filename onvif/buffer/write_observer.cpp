/*
 * Keeps the process-wide write observer in one mutex-guarded slot; readers copy the shared pointer
 * out, so each keeps the observer it got even after a later set.
 */
#include "onvif/buffer/write_observer.h"

#include <mutex>

namespace kq_buffer {
namespace {

struct observer_slot
{
    std::mutex mutex;
    std::shared_ptr<const write_observer> observer;
};

// Never destroyed: writers may still run while the process exits.
observer_slot& slot()
{
    static observer_slot* made = new observer_slot;
    return *made;
}

}  // namespace

void set_write_observer(std::shared_ptr<const write_observer> observer)
{
    // Declared before the guard, so the old observer is released only after the lock is dropped.
    std::shared_ptr<const write_observer> previous;
    std::lock_guard<std::mutex> guard(slot().mutex);
    previous.swap(slot().observer);
    slot().observer = std::move(observer);
}

void reset_write_observer()
{
    set_write_observer(nullptr);
}

std::shared_ptr<const write_observer> current_write_observer()
{
    std::lock_guard<std::mutex> guard(slot().mutex);
    return slot().observer;
}

}  // namespace kq_buffer
