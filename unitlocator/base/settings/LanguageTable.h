#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// The texts of one language file, addressed by number: text n is the n-th "string" element of
// the file in document order, counted from 0.
//
// One process-wide table serves the program. A language change builds a new table and swaps it
// in atomically, so threads reading texts during the change see either the old or the new table.
class LanguageTable
{
public:
    LanguageTable() = default;

    // Reads a language file. An unreadable file leaves the texts as they were (false); a
    // malformed one leaves the table empty (false).
    bool Load(const QString& filePath);

    int Count() const { return m_texts.size(); }
    // Empty when n is outside the loaded texts.
    QString Text(int n) const;
    const QStringList& Texts() const { return m_texts; }

    // The process-wide table.
    static void Create(const QString& filePath);
    static void Reload(const QString& filePath);  // creates the table when there is none
    static void Destroy();
    static std::shared_ptr<const LanguageTable> Current();  // null when absent
    static QString CurrentText(int n);                      // empty when absent

private:
    QStringList m_texts;
};
