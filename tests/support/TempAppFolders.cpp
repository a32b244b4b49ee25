/*
 * Builds a temporary tree with an appdata folder and a program folder, points APPDATA at the
 * former for the object's lifetime, and writes the files the settings read there. Every path is
 * derived from the one QTemporaryDir. The free helpers make config XML and read or write whole
 * files, making parent folders first.
 */
#include "tests/support/TempAppFolders.h"

#include "tests/support/LanguageFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kq_test {

TempAppFolders::TempAppFolders(bool withDefaults)
{
    // APPDATA is saved before the root check, so the destructor can restore it even when the
    // temporary root could not be made.
    m_hadAppData = qEnvironmentVariableIsSet("APPDATA");
    m_savedAppData = qgetenv("APPDATA");
    if (!m_root.isValid()) {
        return;
    }
    QDir().mkpath(AppDataDir());
    QDir().mkpath(ProgramDir() + "/Language");
    qputenv("APPDATA", QFile::encodeName(AppDataDir()));
    if (withDefaults) {
        WriteProgramConfig(MakeConfigXml(0));
        WriteNumberedLanguageFile(LanguagePath("ENU.xml"));
        WriteNumberedLanguageFile(LanguagePath("CHS.xml"));
    }
}

TempAppFolders::~TempAppFolders()
{
    // A variable that was unset before is unset again, not left set to an empty value.
    if (m_hadAppData) {
        qputenv("APPDATA", m_savedAppData);
    } else {
        qunsetenv("APPDATA");
    }
}

QString TempAppFolders::AppDataDir() const
{
    return m_root.filePath("appdata");
}
QString TempAppFolders::ProgramDir() const
{
    return m_root.filePath("program");
}
QString TempAppFolders::UserConfigPath() const
{
    return AppDataDir() + "/TEAL GLIMPSE/config.xml";
}
QString TempAppFolders::ProgramConfigPath() const
{
    return ProgramDir() + "/config.xml";
}
QString TempAppFolders::LanguagePath(const QString& fileName) const
{
    return ProgramDir() + "/Language/" + fileName;
}

bool TempAppFolders::WriteProgramConfig(const QByteArray& bytes) const
{
    return WriteFileBytes(ProgramConfigPath(), bytes);
}

bool TempAppFolders::WriteUserConfig(const QByteArray& bytes) const
{
    return WriteFileBytes(UserConfigPath(), bytes);
}

bool TempAppFolders::WriteLanguageFile(const QString& fileName, const QByteArray& bytes) const
{
    return WriteFileBytes(LanguagePath(fileName), bytes);
}

// With the default arguments, edition 2 gives a Company element holding 2 and a Languages element
// with cursel 0 that lists ENU.xml, then CHS.xml.
QByteArray MakeConfigXml(int edition, const QStringList& languageFiles, int cursel)
{
    QByteArray xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n");
    xml += "    <Version>1.0.0</Version>\n";
    xml += "    <Company>" + QByteArray::number(edition) + "</Company>\n";
    xml += "    <Languages cursel=\"" + QByteArray::number(cursel) + "\">\n";
    for (const QString& file : languageFiles) {
        xml += "        <Language name=\"" + file.toUtf8() + "\"/>\n";
    }
    xml += "    </Languages>\n</config>\n";
    return xml;
}

QByteArray ReadFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFileBytes(const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    QFile file(path);
    // A file that cannot be opened or a short write counts as failure; an existing file is
    // truncated first.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

}  // namespace kq_test
