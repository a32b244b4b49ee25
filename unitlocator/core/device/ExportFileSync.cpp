/*
 * Holds the installed sync under a mutex. SyncExportFile copies it under the lock, calls it
 * unlocked, and falls back to fdatasync when none is installed.
 */
#include "core/device/ExportFileSync.h"

#include <mutex>
#include <utility>

#include <unistd.h>

namespace {

std::mutex g_syncLock;
ExportFileSync g_sync;

}  // namespace

void SetExportFileSync(ExportFileSync sync)
{
    std::lock_guard<std::mutex> lock(g_syncLock);
    g_sync = std::move(sync);
}

int SyncExportFile(int descriptor)
{
    ExportFileSync sync;
    {
        std::lock_guard<std::mutex> lock(g_syncLock);
        sync = g_sync;
    }
    return sync ? sync(descriptor) : ::fdatasync(descriptor);
}
