#include "core/device/ExportFileChooser.h"

#include <mutex>

namespace {

std::mutex g_chooserLock;
ExportFileChooser g_chooser;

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
    return chooser ? chooser(caption, proposedName, filter) : QString();
}
