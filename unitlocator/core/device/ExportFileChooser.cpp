/*
 * Keeps the save and open choosers behind one mutex. Each Choose call copies its chooser under the
 * lock and runs it after the lock is released, so a dialog that stays open does not hold the lock,
 * and another thread can install a new chooser meanwhile.
 */
#include "core/device/ExportFileChooser.h"

#include <mutex>

namespace {

std::mutex g_chooserLock;
ExportFileChooser g_chooser;
OpenFileChooser g_openChooser;

}  // namespace

void SetExportFileChooser(ExportFileChooser chooser)
{
    std::lock_guard<std::mutex> lock(g_chooserLock);
    g_chooser = std::move(chooser);
}

QString ChooseExportFile(const QString& caption, const QString& proposedName, const QString& filter)
{
    ExportFileChooser chooser;
    {
        std::lock_guard<std::mutex> lock(g_chooserLock);
        chooser = g_chooser;
    }
    // An empty function gives an empty path, which callers read as a cancel.
    return chooser ? chooser(caption, proposedName, filter) : QString();
}

void SetOpenFileChooser(OpenFileChooser chooser)
{
    std::lock_guard<std::mutex> lock(g_chooserLock);
    g_openChooser = std::move(chooser);
}

QString ChooseOpenFile(const QString& caption, const QString& folder, const QString& filter)
{
    OpenFileChooser chooser;
    {
        std::lock_guard<std::mutex> lock(g_chooserLock);
        chooser = g_openChooser;
    }
    return chooser ? chooser(caption, folder, filter) : QString();
}
