#pragma once

// The pool passes the device through untouched, so it needs no more than the name.
class DeviceInfo;

using WorkTaskFunction = void (*)(DeviceInfo* device);

// One unit of work: a plain function and the device it is to be called with. The submitter
// guarantees that the device outlives the task; the pool neither owns nor checks it.
struct WorkTask
{
    WorkTaskFunction function = nullptr;
    DeviceInfo* device = nullptr;

    explicit operator bool() const { return function != nullptr; }
    void Run() const { function(device); }
};
