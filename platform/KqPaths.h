#pragma once

#include <QString>

namespace kq_platform {

// The per-user application-data folder: the folder named by the "APPDATA" environment variable
// when it is set and not empty, else the user's XDG configuration folder. Never the current
// directory: when neither can be found the result is empty and the caller must not write.
QString PerUserFolder();

// The folder holding the running program (and its "Language/" files and crash dumps).
// Needs a QCoreApplication.
QString ProgramFolder();

}  // namespace kq_platform
