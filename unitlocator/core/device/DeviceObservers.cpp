#include "core/device/DeviceObservers.h"

#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace {

// The live observers and the hooks running on each. A hook starts only on a live observer;
// removal makes the observer not live and waits until its running hooks are done. A plain
// mutex and a condition, so that removal never starves behind a stream of hooks.
struct Registry
{
    std::mutex mutex;
    std::condition_variable idle;
    std::unordered_set<const void*> live;
    std::unordered_map<const void*, int> running;
};

Registry& Live()
{
    static Registry* registry = new Registry;  // never destroyed: pages may outlive statics
    return *registry;
}

void Add(const void* observer)
{
    Registry& registry = Live();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.live.insert(observer);
}

void Remove(const void* observer)
{
    Registry& registry = Live();
    std::unique_lock<std::mutex> lock(registry.mutex);
    registry.live.erase(observer);
    registry.idle.wait(lock, [&] { return registry.running.count(observer) == 0; });
}

template <typename Call>
bool CallIfLive(const void* observer, Call call)
{
    if (observer == nullptr) {
        return false;
    }
    Registry& registry = Live();
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        if (registry.live.count(observer) == 0) {
            return false;
        }
        ++registry.running[observer];
    }
    call();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.running.find(observer);
    if (--it->second == 0) {
        registry.running.erase(it);
        registry.idle.notify_all();
    }
    return true;
}

}  // namespace

DeviceBatchObserver::DeviceBatchObserver()
{
    Add(this);
}
DeviceBatchObserver::DeviceBatchObserver(const DeviceBatchObserver&)
{
    Add(this);
}
DeviceBatchObserver::~DeviceBatchObserver()
{
    Remove(this);
}
void DeviceBatchObserver::StopDeviceHooks()
{
    Remove(this);
}

DeviceSearchObserver::DeviceSearchObserver()
{
    Add(this);
}
DeviceSearchObserver::DeviceSearchObserver(const DeviceSearchObserver&)
{
    Add(this);
}
DeviceSearchObserver::~DeviceSearchObserver()
{
    Remove(this);
}
void DeviceSearchObserver::StopDeviceHooks()
{
    Remove(this);
}

bool NotifyDeviceFinished(DeviceBatchObserver* page, DeviceInfo* device, bool finished)
{
    return CallIfLive(page, [&] { page->OnDeviceFinished(device, finished); });
}

bool NotifyDeviceFinished(DeviceSearchObserver* page, DeviceInfo* device, bool wholeRow,
                          bool finished)
{
    return CallIfLive(page, [&] { page->OnDeviceFinished(device, wholeRow, finished); });
}
