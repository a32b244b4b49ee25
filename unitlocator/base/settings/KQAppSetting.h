#pragma once

#include <QObject>
#include <QPointer>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>

// The program's one settings object: reads the per-user "config.xml", derives the edition's
// device protocols, languages and default credentials from its OEM edition id, keeps the current
// language and device protocol, and broadcasts language, protocol and busy/idle changes to the
// registered listeners. Texts are reached by number through GetText.
//
// Fields that change after start-up (current language, current device protocol, ONVIF-ready flag,
// listeners) may be read from any thread; changes come from the GUI thread.
class KQAppSetting : public QObject
{
    Q_OBJECT

public:
    // Event types posted to every listener (plain QEvents carrying only their type).
    enum BroadcastType {
        LanguageChangedEvent = 1005,
        ControlsEnabledEvent = 1015,
        BusyEvent = 1016,
        ProtocolChangedEvent = 1017,
    };

    // The process-wide object, created on first use and destroyed at process exit.
    static KQAppSetting* Instance();

    // A separate settings object; the program uses Instance(), tests make their own.
    explicit KQAppSetting(QObject* parent = nullptr);
    ~KQAppSetting() override;

    // Folder holding the shipped "config.xml" and the "Language/" files. Defaults to the running
    // program's folder.
    void SetProgramFolder(const QString& folder);
    QString ProgramFolder() const;

    // Full path of the per-user "config.xml" ("<per-user folder>/TEAL GLIMPSE/config.xml"), or
    // an empty text when no per-user folder is known (then nothing is ever written).
    static QString UserConfigPath();

    // Reads "config.xml", first copying the shipped one into the per-user folder when missing.
    // A missing or malformed file leaves edition 0 with English.
    void LoadConfig();
    // Loads the texts of the current language into the process-wide language table.
    void LoadLanguage();
    // Frees the process-wide language table.
    void UnloadLanguage();

    // Text number n of the current language; empty when n is outside the loaded texts.
    static QString GetText(int n);

    void AddListener(QObject* listener);
    void RemoveListener(QObject* listener);

    // index: position in OfferedLanguages(). Switches, reloads the texts and saves "cursel" when
    // the index is valid and new; broadcasts LanguageChangedEvent in every case.
    void ChangeLanguage(int index);
    // index: position in ProtocolList(). Switches when valid and new; broadcasts
    // ProtocolChangedEvent in every case.
    void ChangeProtocol(int index);
    // ControlsEnabledEvent when enabled, BusyEvent when not.
    void BroadcastEnabled(bool enabled);
    // Writes the current language position into the "cursel" value of "config.xml"; nothing
    // else in the file changes.
    void SaveConfig();

    // Field readers.
    QString Version() const;
    int EditionId() const;
    QVector<int> OfferedLanguages() const;     // positions in LanguageFileNames(), menu order
    QVector<int> LanguageTextNumbers() const;  // per entry of LanguageFileNames()
    QVector<int> ProtocolList() const;         // menu order
    int CurrentLanguage() const;               // index into OfferedLanguages()
    int DeviceProtocol() const;                // 0: HTTP JSON road, 1: KQNet road
    bool IsOnvifReady() const;
    void SetOnvifReady(bool ready);
    QString QtTranslationFile() const;  // e.g. "/qt_zh_CN.qm"; empty without a config
    QString DefaultUser() const;
    QString DefaultPassword() const;
    QStringList LanguageFileNames() const;
    // File name of the current language ("ENU.xml" when nothing is offered).
    QString CurrentLanguageFile() const;

private:
    QString LocateConfigForReading() const;
    QString LanguageFilePath(const QString& fileName) const;
    QString CurrentLanguageFileLocked() const;
    void Broadcast(int type);

    mutable QReadWriteLock m_lock;  // guards the plain fields below
    QString m_programFolder;
    QString m_version;
    int m_editionId = 0;
    QVector<int> m_offeredLanguages;
    QVector<int> m_languageTextNumbers;
    QVector<int> m_protocolList;
    QString m_qtTranslationFile;
    QString m_defaultUser;
    QString m_defaultPassword;
    QStringList m_languageFileNames;
    bool m_configRead = false;  // false: defaults in use, nothing to write back

    std::atomic<int> m_currentLanguage{0};
    std::atomic<int> m_deviceProtocol{0};
    std::atomic<bool> m_onvifReady{false};

    mutable QReadWriteLock m_listenerLock;
    QVector<QPointer<QObject>> m_listeners;
};
