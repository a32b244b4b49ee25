#pragma once

#include <QString>

namespace kq_test {

// Folders the test runner names in the environment (set by the ctest registration).
QString SourceDir();   // the source tree
QString ProgramDir();  // the built program folder (program, libraries, Language/, config.xml)
QString TestBinDir();  // the built test programs

// Copies the built program folder (or only the named entries of it) into `target`, so a test
// can run or change a program folder of its own.
bool CopyProgramFolder(const QString& target);

}  // namespace kq_test
