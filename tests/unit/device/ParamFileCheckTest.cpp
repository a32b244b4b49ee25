// The page's check of a parameter file before an HTTP-road import: the file read in pieces and
// its text checked as it comes, on real files of a temporary folder.

#include "core/device/ParamFileCheck.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

const char* Name(ParamFileVerdict verdict)
{
    switch (verdict) {
    case ParamFileVerdict::Text: return "text";
    case ParamFileVerdict::NotText: return "not text";
    case ParamFileVerdict::Unreadable: return "unreadable";
    }
    return "?";
}

TEST(ParamFileCheck, VerdictsAndPieces)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        const char* name;
        QByteArray bytes;
        ParamFileVerdict verdict;
        int between;  // pieces of 4 bytes read before the last, or before the fault's
    } cases[] = {
        {"empty", QByteArray(), ParamFileVerdict::Text, 0},
        {"a byte-order mark only", QByteArray("\xEF\xBB\xBF"), ParamFileVerdict::Text, 0},
        {"one whole piece", QByteArray("abcd"), ParamFileVerdict::Text, 0},
        {"a character across two pieces",
         QByteArray("ab\xE7\x9B\xB8"
                    "cd"),
         ParamFileVerdict::Text, 1},
        {"a four-byte character across three pieces",
         QByteArray("abc\xF0\x9F\x93\xB7"
                    "efgh"),
         ParamFileVerdict::Text, 2},
        {"Latin-1",
         QByteArray("Entr\xE9"
                    "e caf\xE9"),
         ParamFileVerdict::NotText, 1},
        {"a fault in the first piece stops the reading", QByteArray("\xFF").append(40, 'a'),
         ParamFileVerdict::NotText, 0},
        {"a character cut at the end", QByteArray("abcdef\xE7\x9B"), ParamFileVerdict::NotText, 1},
        {"a character cut at a piece's end, never completed",
         QByteArray("abc\xE7"
                    "defg"),
         ParamFileVerdict::NotText, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("param.txt"));
        ASSERT_TRUE(WriteFile(path, c.bytes));
        int between = 0;
        const ParamFileVerdict verdict = CheckParamFile(
            path, [&] { ++between; }, 4);
        EXPECT_STREQ(Name(verdict), Name(c.verdict));
        EXPECT_EQ(between, c.between);
        // The default pieces take each of these whole.
        EXPECT_STREQ(Name(CheckParamFile(path)), Name(c.verdict));
    }
}

// Only a plain file is read: a folder does not read, and a pipe would hold the window until a
// writer came (and read for as long as it wrote).
TEST(ParamFileCheck, WhatIsNoPlainFileIsUnreadable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("pipe.txt"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString cases[] = {dir.filePath(QStringLiteral("gone.txt")), dir.path(), fifo};
    for (const QString& path : cases) {
        SCOPED_TRACE(path.toStdString());
        int between = 0;
        EXPECT_STREQ(Name(CheckParamFile(path, [&] { ++between; })), "unreadable");
        EXPECT_EQ(between, 0);
    }
}

}  // namespace
