/*
 * Looks up an OEM edition id in fixed tables to get its protocols, language files and factory
 * password, and looks up a language file name to get its menu text number and Qt translation file.
 * Each lookup starts from the common default and replaces it with the first matching row. An id
 * missing from a table therefore keeps that table's default.
 */
#include "base/settings/EditionProfiles.h"

#include <initializer_list>

namespace {

const char* const kEnglishFile = "ENU.xml";
const char* const kFactoryPassword = "qutel";

struct ProtocolRow
{
    std::initializer_list<int> editions;
    std::initializer_list<int> protocols;
    int defaultProtocol;
};

// Editions that ship only one road; every other edition offers 0 then 1 and starts on 0.
const ProtocolRow kProtocolRows[] = {
    {{20, 22, 42}, {1}, 1},
    {{43, 44}, {0}, 0},
};

struct LanguageRow
{
    int edition;
    std::initializer_list<const char*> files;
};

// Editions not listed here offer English alone.
const LanguageRow kLanguageRows[] = {
    {0, {"ENU.xml", "CHS.xml"}},  {1, {"ENU.xml", "CHT.xml"}},
    {2, {"ENU.xml", "GER.xml"}},  {4, {"ENU.xml", "RUS.xml"}},
    {8, {"ENU.xml", "KOR.xml"}},  {20, {"ENU.xml", "GER.xml", "CHT.xml"}},
    {40, {"ENU.xml", "JPN.xml"}}, {42, {"ENU.xml", "TUR.xml", "POR.xml"}},
};

struct PasswordRow
{
    int edition;
    const char* password;
};

// Factory passwords of the devices sold under these editions; the rest use kFactoryPassword.
const PasswordRow kPasswordRows[] = {
    {4, "60391547"},
    {8, "240915"},
    {40, "5092816k"},
};

struct LanguageFileRow
{
    const char* fileName;
    int nameTextNumber;
    const char* qtTranslationFile;
};

const LanguageFileRow kLanguageFileRows[] = {
    {"ENU.xml", 89, "/qt_en.qm"},  {"ENG.xml", 89, "/qt_en.qm"},    {"GER.xml", 90, "/qt_de.qm"},
    {"RUS.xml", 91, "/qt_ru.qm"},  {"CHT.xml", 92, "/qt_zh_TW.qm"}, {"CHS.xml", 93, "/qt_zh_CN.qm"},
    {"KOR.xml", 94, "/qt_ko.qm"},  {"TUR.xml", 135, "/qt_en.qm"},   {"JPN.xml", 157, "/qt_ja.qm"},
    {"POR.xml", 170, "/qt_en.qm"},
};

// A linear scan; each list holds only a few ids.
bool Contains(std::initializer_list<int> list, int value)
{
    for (int v : list) {
        if (v == value) {
            return true;
        }
    }
    return false;
}

}  // namespace

EditionProfile ProfileForEdition(int editionId)
{
    EditionProfile profile;
    profile.protocols = {0, 1};
    profile.defaultProtocol = 0;
    for (const ProtocolRow& row : kProtocolRows) {
        if (Contains(row.editions, editionId)) {
            // Example: edition 43 gets protocols {0} with default 0; edition 20 gets {1} with
            // default 1; edition 5 keeps {0, 1} with default 0.
            profile.protocols = QVector<int>(row.protocols);
            profile.defaultProtocol = row.defaultProtocol;
            break;
        }
    }

    profile.languageFiles = QStringList{QString::fromLatin1(kEnglishFile)};
    for (const LanguageRow& row : kLanguageRows) {
        if (row.edition == editionId) {
            // A matching row replaces the English-only default whole: edition 42 gets ENU.xml,
            // TUR.xml, POR.xml, and edition 5 gets ENU.xml alone.
            profile.languageFiles.clear();
            for (const char* file : row.files) {
                profile.languageFiles << QString::fromLatin1(file);
            }
            break;
        }
    }

    profile.defaultPassword = QString::fromLatin1(kFactoryPassword);
    for (const PasswordRow& row : kPasswordRows) {
        if (row.edition == editionId) {
            profile.defaultPassword = QString::fromLatin1(row.password);
            // Tells LoadConfig that a general password from config.xml must not replace this
            // edition's own value.
            profile.hasOwnPassword = true;
            break;
        }
    }
    return profile;
}

LanguageFileInfo InfoForLanguageFile(const QString& fileName)
{
    for (const LanguageFileRow& row : kLanguageFileRows) {
        // An exact, case-sensitive match, so "enu.xml" falls through to the default.
        if (fileName == QLatin1String(row.fileName)) {
            return {row.nameTextNumber, QString::fromLatin1(row.qtTranslationFile)};
        }
    }
    // Unknown names get the same values as the ENU.xml row.
    return {89, QStringLiteral("/qt_en.qm")};
}
