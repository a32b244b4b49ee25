#pragma once

// Where an exported parameter file goes: the file name the user chooses in a save dialog. The
// device core has no widgets; the program installs the dialog at start (the application's
// QFileDialog::getSaveFileName) and tests install their own answer. GUI thread.

#include <QString>

#include <functional>

// Caption, proposed file name, filter; the chosen path, or empty when the user cancelled.
using ExportFileChooser = std::function<QString(const QString& caption, const QString& proposedName,
                                                const QString& filter)>;

// Installs the chooser; an empty one makes every choice a cancel.
void SetExportFileChooser(ExportFileChooser chooser);

// Asks the installed chooser; empty without one.
QString ChooseExportFile(const QString& caption, const QString& proposedName,
                         const QString& filter);
