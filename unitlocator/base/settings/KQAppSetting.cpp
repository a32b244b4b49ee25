/*
 * Holds the application's settings from config.xml: edition, version, language files, offered and
 * current language, device protocols and default login. LoadConfig finds the per-user copy
 * (copying the shipped file when it is missing), parses it, merges it with the edition's built-in
 * profile and stores the results under m_lock. The getters return copies under a read lock, and
 * until LoadConfig runs they return the constructor defaults. ChangeLanguage reloads the language
 * table and writes the new position back through SaveConfig; it and the other change calls post an
 * event to every registered listener.
 */
#include "base/settings/KQAppSetting.h"

#include "base/settings/ConfigDocument.h"
#include "base/settings/EditionProfiles.h"
#include "base/settings/LanguageTable.h"
#include "platform/KqPaths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const char* const kVendorFolder = "TEAL GLIMPSE";
const char* const kConfigFileName = "config.xml";
const char* const kLanguageFolder = "Language";
const char* const kFallbackLanguageFile = "ENU.xml";
const char* const kDefaultUser = "admin";

QByteArray ReadWholeFile(const QString& path, bool* ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

// A per-user copy of an installed (read-only) file must still take the "cursel" write-back.
bool CopyAsUserFile(const QString& from, const QString& to)
{
    if (!QFile::copy(from, to)) {
        return false;
    }
    // Owner read and write bits are added so SaveConfig can later rewrite the copy even when the
    // installed file was read-only.
    QFile::setPermissions(to, QFile::permissions(to) | QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

}  // namespace

KQAppSetting* KQAppSetting::Instance()
{
    // A function-local static: created on the first call and destroyed at exit.
    static KQAppSetting instance;
    return &instance;
}

KQAppSetting::KQAppSetting(QObject* parent) : QObject(parent)
{
    m_defaultUser = QString::fromLatin1(kDefaultUser);
    // Until LoadConfig runs, the default password is edition 0's factory value.
    m_defaultPassword = ProfileForEdition(0).defaultPassword;
}

KQAppSetting::~KQAppSetting() = default;

void KQAppSetting::SetProgramFolder(const QString& folder)
{
    QWriteLocker locker(&m_lock);
    m_programFolder = folder;
}

QString KQAppSetting::ProgramFolder() const
{
    QReadLocker locker(&m_lock);
    // An empty folder from SetProgramFolder means the platform's program folder.
    return m_programFolder.isEmpty() ? kq_platform::ProgramFolder() : m_programFolder;
}

QString KQAppSetting::UserConfigPath()
{
    const QString base = kq_platform::PerUserFolder();
    // A relative folder would resolve against the current directory; never write there.
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        return QString();
    }
    // Example: per-user folder F gives F, then the vendor folder, then config.xml.
    return QDir(base).filePath(QLatin1String(kVendorFolder) + QLatin1Char('/') +
                               QLatin1String(kConfigFileName));
}

// The per-user config.xml, copied from the program folder when missing; the shipped file
// itself (read only) when there is no usable per-user folder or the copy cannot be made.
QString KQAppSetting::LocateConfigForReading() const
{
    const QString shippedPath = QDir(ProgramFolder()).filePath(QLatin1String(kConfigFileName));
    const QString path = UserConfigPath();
    if (path.isEmpty()) {
        qDebug() << "No usable per-user folder (APPDATA, XDG config folder); reading the shipped"
                    " config.xml, language changes will not be saved";
        return shippedPath;
    }
    if (!QFileInfo::exists(path)) {
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !CopyAsUserFile(shippedPath, path)) {
            // As without a per-user folder: the shipped file is read, and with no per-user
            // copy nothing is written back.
            qDebug() << "Cannot copy" << shippedPath << "to" << path
                     << "; reading the shipped config.xml, language changes will not be saved";
            return shippedPath;
        }
    }
    // An existing per-user copy is used as it is; the shipped file is not read again.
    return path;
}

void KQAppSetting::LoadConfig()
{
    const QString path = LocateConfigForReading();
    bool readable = false;
    const QByteArray bytes = ReadWholeFile(path, &readable);
    // A malformed document is dropped whole: doc stays as constructed.
    ConfigDocument doc;
    bool configRead = false;
    if (!readable) {
        qDebug() << "config.xml cannot be read, using edition 0 with English:" << path;
    } else if (ConfigDocument parsed = ParseConfigDocument(bytes); !parsed.IsValid()) {
        qDebug() << "config.xml is malformed, using edition 0 with English:" << path
                 << parsed.error;
    } else {
        doc = std::move(parsed);
        configRead = true;
    }
    if (!configRead) {
        // Without a usable config, the language list is ENU.xml alone and there is no stored
        // position, so the current index stays 0.
        doc.languageFileNames = QStringList{QString::fromLatin1(kFallbackLanguageFile)};
    }

    const EditionProfile profile = ProfileForEdition(doc.editionId);

    QVector<int> textNumbers;
    for (const QString& name : doc.languageFileNames) {
        // One text number per file listed in config.xml, in config order, offered or not.
        textNumbers << InfoForLanguageFile(name).nameTextNumber;
    }

    QVector<int> offered;
    for (const QString& file : profile.languageFiles) {
        // offered maps a menu index to the file's position in the config list. Example: if the
        // config lists GER, ENU, CHT and edition 20 offers ENU, GER, CHT, offered is {1, 0, 2}. A
        // file the edition offers but the config does not list gets no menu entry.
        const int position = doc.languageFileNames.indexOf(file);
        if (position >= 0) {
            offered << position;
        } else {
            qDebug() << "Language file" << file << "is not listed in config.xml";
        }
    }

    int current = 0;
    // With offered {1, 0, 2} and cursel 2, menu index 2 becomes current; a position that is not
    // offered, or no stored position at all, leaves index 0.
    if (doc.languagePosition) {
        for (int i = 0; i < offered.size(); ++i) {
            if (offered.at(i) == *doc.languagePosition) {
                current = i;
            }
        }
    }

    // The most specific entry wins: this edition in config.xml, this edition's factory value,
    // the config.xml entry for all editions, the common factory value.
    QString password = profile.defaultPassword;
    if (doc.editionPasswords.contains(doc.editionId)) {
        password = doc.editionPasswords.value(doc.editionId);
    } else if (!profile.hasOwnPassword && doc.generalPassword) {
        password = *doc.generalPassword;
    }

    QWriteLocker locker(&m_lock);
    m_configRead = configRead;
    m_version = doc.version;
    m_editionId = doc.editionId;
    m_languageFileNames = doc.languageFileNames;
    m_languageTextNumbers = textNumbers;
    m_offeredLanguages = offered;
    m_protocolList = profile.protocols;
    m_deviceProtocol = profile.defaultProtocol;
    m_currentLanguage = current;
    m_defaultUser = QString::fromLatin1(kDefaultUser);
    m_defaultPassword = password;
    // Qt's own texts follow the language chosen at start-up; an unread config names none.
    m_qtTranslationFile =
        configRead ? InfoForLanguageFile(CurrentLanguageFileLocked()).qtTranslationFile : QString();
}

void KQAppSetting::LoadLanguage()
{
    // The path is the current language file inside the program folder's Language folder.
    LanguageTable::Create(LanguageFilePath(CurrentLanguageFile()));
}

void KQAppSetting::UnloadLanguage()
{
    LanguageTable::Destroy();
}

QString KQAppSetting::GetText(int n)
{
    return LanguageTable::CurrentText(n);
}

void KQAppSetting::AddListener(QObject* listener)
{
    if (!listener) {
        return;
    }
    QWriteLocker locker(&m_listenerLock);
    // Listeners destroyed since they were added have null QPointers; those entries are removed
    // first.
    m_listeners.removeAll(QPointer<QObject>());
    for (const QPointer<QObject>& known : m_listeners) {
        // A listener that is already registered is not added twice.
        if (known == listener) {
            return;
        }
    }
    m_listeners.append(listener);
}

void KQAppSetting::RemoveListener(QObject* listener)
{
    QWriteLocker locker(&m_listenerLock);
    m_listeners.removeAll(QPointer<QObject>());
    // AddListener keeps out duplicates, so removing the first match is enough.
    for (int i = 0; i < m_listeners.size(); ++i) {
        if (m_listeners.at(i) == listener) {
            m_listeners.removeAt(i);
            return;
        }
    }
}

void KQAppSetting::ChangeLanguage(int index)
{
    bool changed = false;
    QString file;
    {
        QWriteLocker locker(&m_lock);
        // An index out of range, or equal to the current one, changes nothing: no reload and no
        // save, but the event is still broadcast.
        if (index >= 0 && index < m_offeredLanguages.size() && index != m_currentLanguage) {
            m_currentLanguage = index;
            file = CurrentLanguageFileLocked();
            changed = true;
        }
    }
    if (changed) {
        // Runs after m_lock is released, because both LanguageFilePath and SaveConfig take it
        // again.
        LanguageTable::Reload(LanguageFilePath(file));
        SaveConfig();
    }
    Broadcast(LanguageChangedEvent);
}

void KQAppSetting::ChangeProtocol(int index)
{
    {
        QReadLocker locker(&m_lock);
        // An index outside the protocol list is ignored; listeners are notified either way.
        if (index >= 0 && index < m_protocolList.size()) {
            m_deviceProtocol = m_protocolList.at(index);
        }
    }
    Broadcast(ProtocolChangedEvent);
}

void KQAppSetting::BroadcastEnabled(bool enabled)
{
    // Disabled controls are announced as BusyEvent.
    Broadcast(enabled ? ControlsEnabledEvent : BusyEvent);
}

void KQAppSetting::SaveConfig()
{
    int position = -1;
    {
        QReadLocker locker(&m_lock);
        const int current = m_currentLanguage;
        // Nothing is saved when the config was not read, because the positions then refer to the
        // fallback list and not to any file.
        if (m_configRead && current >= 0 && current < m_offeredLanguages.size()) {
            position = m_offeredLanguages.at(current);
        }
    }
    const QString path = UserConfigPath();
    // With no per-user path the shipped file is never written.
    if (position < 0 || path.isEmpty()) {
        return;
    }

    bool readable = false;
    // The per-user file is read again instead of reusing the bytes from start-up, so only the
    // cursel value changes and later edits to the file stay.
    QByteArray bytes = ReadWholeFile(path, &readable);
    if (!readable || !ReplaceLanguagePosition(bytes, position)) {
        qDebug() << "config.xml has no cursel value to update:" << path;
        return;
    }
    // Written through a temporary file so a failure never leaves a truncated config behind.
    QSaveFile out(path);
    // A short write counts as a failure; a QSaveFile that is not committed discards its temporary
    // file and leaves the old config in place.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        qDebug() << "Cannot write" << path << out.errorString();
    }
}

QString KQAppSetting::Version() const
{
    QReadLocker locker(&m_lock);
    return m_version;
}

int KQAppSetting::EditionId() const
{
    QReadLocker locker(&m_lock);
    return m_editionId;
}

QVector<int> KQAppSetting::OfferedLanguages() const
{
    QReadLocker locker(&m_lock);
    return m_offeredLanguages;
}

QVector<int> KQAppSetting::LanguageTextNumbers() const
{
    QReadLocker locker(&m_lock);
    return m_languageTextNumbers;
}

QVector<int> KQAppSetting::ProtocolList() const
{
    QReadLocker locker(&m_lock);
    return m_protocolList;
}

int KQAppSetting::CurrentLanguage() const
{
    return m_currentLanguage;
}

int KQAppSetting::DeviceProtocol() const
{
    return m_deviceProtocol;
}

bool KQAppSetting::IsOnvifReady() const
{
    return m_onvifReady;
}

void KQAppSetting::SetOnvifReady(bool ready)
{
    m_onvifReady = ready;
}

QString KQAppSetting::QtTranslationFile() const
{
    QReadLocker locker(&m_lock);
    return m_qtTranslationFile;
}

QString KQAppSetting::DefaultUser() const
{
    QReadLocker locker(&m_lock);
    return m_defaultUser;
}

QString KQAppSetting::DefaultPassword() const
{
    QReadLocker locker(&m_lock);
    return m_defaultPassword;
}

QStringList KQAppSetting::LanguageFileNames() const
{
    QReadLocker locker(&m_lock);
    return m_languageFileNames;
}

QString KQAppSetting::CurrentLanguageFile() const
{
    QReadLocker locker(&m_lock);
    return CurrentLanguageFileLocked();
}

QString KQAppSetting::CurrentLanguageFileLocked() const
{
    const int current = m_currentLanguage;
    // Any out-of-range index, in either list, falls back to ENU.xml.
    if (current >= 0 && current < m_offeredLanguages.size()) {
        const int position = m_offeredLanguages.at(current);
        if (position >= 0 && position < m_languageFileNames.size()) {
            return m_languageFileNames.at(position);
        }
    }
    return QString::fromLatin1(kFallbackLanguageFile);
}

QString KQAppSetting::LanguageFilePath(const QString& fileName) const
{
    // Example: program folder P and "GER.xml" give P/Language/GER.xml.
    return ProgramFolder() + QLatin1Char('/') + QLatin1String(kLanguageFolder) + QLatin1Char('/') +
           fileName;
}

void KQAppSetting::Broadcast(int type)
{
    QVector<QPointer<QObject>> listeners;
    {
        // The list is copied under the lock and the events are posted after it is released, so no
        // lock is held while events are queued.
        QReadLocker locker(&m_listenerLock);
        listeners = m_listeners;
    }
    for (const QPointer<QObject>& listener : listeners) {
        // Listeners deleted since they registered are skipped; postEvent takes ownership of each
        // new event, and the event is handled later in the listener's thread.
        if (listener) {
            QCoreApplication::postEvent(listener.data(),
                                        new QEvent(static_cast<QEvent::Type>(type)));
        }
    }
}
