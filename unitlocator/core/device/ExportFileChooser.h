#pragma once

// The file dialogs of the program, in two forms: where an exported parameter file goes (the
// file name the user chooses in a save dialog), and which existing file the user opens (a
// firmware file, an import file). The device core has no widgets; the program installs the
// dialogs at start (the application's QFileDialog::getSaveFileName and getOpenFileName) and
// tests install their own answers. GUI thread.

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

// Caption, start folder, filter; the chosen path, or empty when the user cancelled.
using OpenFileChooser =
    std::function<QString(const QString& caption, const QString& folder, const QString& filter)>;

// Installs the open form; an empty one makes every choice a cancel.
void SetOpenFileChooser(OpenFileChooser chooser);

// Asks the installed open form; empty without one.
QString ChooseOpenFile(const QString& caption, const QString& folder, const QString& filter);
