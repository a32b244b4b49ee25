/*
 * Keeps the process-wide language table behind a shared pointer that is replaced with atomic
 * stores. Create and Reload fill a complete new table first and only then publish it. Readers
 * going through Current or CurrentText hold their own reference, so a swap never frees a table
 * while it is still being read.
 */
#include "base/settings/LanguageTable.h"

#include "base/settings/LanguageFile.h"

#include <QDebug>
#include <QFile>

#include <atomic>

namespace {

// The process-wide table. Readers take a reference with atomic_load and keep the table alive
// while they copy a text; a language change swaps in a new table.
std::shared_ptr<const LanguageTable> g_table;

}  // namespace

bool LanguageTable::Load(const QString& filePath)
{
    qDebug() << "Language file:" << filePath;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "Language file cannot be read, texts unchanged:" << file.errorString();
        return false;
    }
    LanguageFileTexts parsed = ParseLanguageFile(file.readAll());
    if (!parsed.IsValid()) {
        qDebug() << "Language file is malformed, no texts loaded:" << parsed.error;
        m_texts.clear();
        return false;
    }
    m_texts = std::move(parsed.texts);
    return true;
}

QString LanguageTable::Text(int n) const
{
    return n >= 0 && n < m_texts.size() ? m_texts.at(n) : QString();
}

void LanguageTable::Create(const QString& filePath)
{
    auto table = std::make_shared<LanguageTable>();
    table->Load(filePath);
    // Only a fully loaded table is published, so readers never see one half filled.
    std::atomic_store(&g_table, std::shared_ptr<const LanguageTable>(std::move(table)));
}

void LanguageTable::Reload(const QString& filePath)
{
    const std::shared_ptr<const LanguageTable> current = Current();
    // Starting from a copy of the live table means an unreadable file keeps the old language's
    // texts, where Create would leave the table empty.
    auto table =
        current ? std::make_shared<LanguageTable>(*current) : std::make_shared<LanguageTable>();
    table->Load(filePath);
    std::atomic_store(&g_table, std::shared_ptr<const LanguageTable>(std::move(table)));
}

void LanguageTable::Destroy()
{
    std::atomic_store(&g_table, std::shared_ptr<const LanguageTable>());
}

std::shared_ptr<const LanguageTable> LanguageTable::Current()
{
    return std::atomic_load(&g_table);
}

QString LanguageTable::CurrentText(int n)
{
    const std::shared_ptr<const LanguageTable> table = Current();
    return table ? table->Text(n) : QString();
}
