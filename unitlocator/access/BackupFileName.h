#pragma once

// The file names an export proposes for a device's backup. The device's name is the device's own
// text (its search answer, or what anyone typed on its web page), so what comes of it is one
// plain file name, never a path: every character Windows refuses in a name (\ / : * ? " < > |),
// and every other character a rule does not keep, becomes one "_" however many code units it
// takes. Nor does it start with a dot: such a file is hidden, and the program's own dialogs would
// not list it.

#include <QString>

// `name` with each leading dot as "_".
QString WithoutLeadingDots(QString name);

// The characters of `text` as a file name: those `keeps` refuses and the refused ones above
// become "_", at most `longest` characters, each leading dot "_" too. `onlyFiller` tells whether
// nothing is left but "_" and the characters of `filler`.
QString FileNameCharacters(const QString& text, bool (*keeps)(uint), int longest,
                           const QString& filler, bool& onlyFiller);

// The name the HTTP road proposes: every printable character of the device name kept, Chinese
// included, then ".txt". A name that leaves nothing but "_" and dots (".", "..", or nothing at
// all) gives way to the device's address, read by the same rule.
QString PlainBackupFileName(const QString& deviceName, const QString& address);
