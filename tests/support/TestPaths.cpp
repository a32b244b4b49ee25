/*
 * Reads the test folders from environment variables, each empty when unset, and copies the built
 * program folder into a target folder file by file, keeping subfolders.
 */
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace kq_test {

static QString FromEnv(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

QString SourceDir()
{
    return FromEnv("KQ_SOURCE_DIR");
}
QString ProgramDir()
{
    return FromEnv("KQ_PROGRAM_DIR");
}
QString TestBinDir()
{
    return FromEnv("KQ_TEST_BIN_DIR");
}

bool CopyProgramFolder(const QString& target)
{
    const QDir source(ProgramDir());
    if (!source.exists() || !QDir().mkpath(target)) {
        return false;
    }
    QDirIterator it(source.absolutePath(), QDir::Files | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        // Files ending in .dmp are left out of the copy.
        if (from.endsWith(".dmp")) {
            continue;
        }
        const QString to = QDir(target).filePath(source.relativeFilePath(from));
        QDir().mkpath(QFileInfo(to).absolutePath());
        // An existing target is removed first because QFile::copy does not overwrite; permissions
        // are copied afterwards so programs in the copy stay executable.
        QFile::remove(to);
        if (!QFile::copy(from, to)) {
            return false;
        }
        QFile(to).setPermissions(QFile(from).permissions());
    }
    return true;
}

}  // namespace kq_test
