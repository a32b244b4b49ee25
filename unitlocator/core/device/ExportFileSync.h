#pragma once

// How an exported file's data is made durable before it takes its name: fdatasync on its
// descriptor. A seam for tests, which cannot make a disk refuse a sync on demand; the program
// installs nothing and keeps the system's call.

#include <functional>

// Descriptor of the written file; 0 when its data reached the disk, else -1 with errno set.
using ExportFileSync = std::function<int(int descriptor)>;

// Installs the sync; an empty one restores the system's.
void SetExportFileSync(ExportFileSync sync);

// Syncs through the installed sync, or fdatasync without one.
int SyncExportFile(int descriptor);
