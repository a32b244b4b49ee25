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
    case ParamFileVerdict::Empty: return "empty";
    case ParamFileVerdict::TooLarge: return "too large";
    case ParamFileVerdict::Stopped: return "stopped";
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
        {"empty", QByteArray(), ParamFileVerdict::Empty, 0},
        {"a byte-order mark only", QByteArray("\xEF\xBB\xBF"), ParamFileVerdict::Empty, 0},
        {"a byte-order mark and one character", QByteArray("\xEF\xBB\xBF\n"),
         ParamFileVerdict::Text, 0},
        {"two byte-order marks: the second is text", QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"),
         ParamFileVerdict::Text, 1},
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
            path,
            [&] {
                ++between;
                return true;
            },
            4);
        EXPECT_STREQ(Name(verdict), Name(c.verdict));
        EXPECT_EQ(between, c.between);
        // The default pieces take each of these whole.
        EXPECT_STREQ(Name(CheckParamFile(path)), Name(c.verdict));
    }
}

// The text's size is told from the file's size, before its text is read: none, or more than the
// bound, is refused at once; a byte-order mark does not count.
TEST(ParamFileCheck, SizeRule)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr std::size_t kBound = 10;
    const QByteArray mark("\xEF\xBB\xBF");
    const struct
    {
        const char* name;
        QByteArray bytes;
        ParamFileVerdict verdict;
    } cases[] = {
        {"the bound", QByteArray(int(kBound), 'a'), ParamFileVerdict::Text},
        {"one byte over the bound", QByteArray(int(kBound) + 1, 'a'), ParamFileVerdict::TooLarge},
        {"the bound after a mark", mark + QByteArray(int(kBound), 'a'), ParamFileVerdict::Text},
        {"one over after a mark", mark + QByteArray(int(kBound) + 1, 'a'),
         ParamFileVerdict::TooLarge},
        // Not UTF-8 either: the size is told first, with no read.
        {"far over, not text", QByteArray(100, '\xFF'), ParamFileVerdict::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("sized.txt"));
        ASSERT_TRUE(WriteFile(path, c.bytes));
        int between = 0;
        const auto count = [&] {
            ++between;
            return true;
        };
        EXPECT_STREQ(Name(CheckParamFile(path, count, 4, kBound)), Name(c.verdict));
        if (c.verdict == ParamFileVerdict::TooLarge) {
            EXPECT_EQ(between, 0);
        }
    }
    // The program's own bound: a text one byte over is refused by its size alone (a sparse
    // file, never read).
    const QString sparse = dir.filePath(QStringLiteral("sparse.txt"));
    QFile file(sparse);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(qint64(kMaxParamTextBytes) + 1));
    file.close();
    EXPECT_STREQ(Name(CheckParamFile(sparse)), "too large");
}

// The caller stops the check between pieces: nothing more is read.
TEST(ParamFileCheck, StopsBetweenPieces)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("long.txt"));
    // Not UTF-8 in its last piece: a check that went on would say so.
    ASSERT_TRUE(WriteFile(path, QByteArray(40, 'a').append('\xFF')));
    int between = 0;
    const ParamFileVerdict verdict = CheckParamFile(
        path, [&] { return ++between < 2; }, 4);
    EXPECT_STREQ(Name(verdict), "stopped");
    EXPECT_EQ(between, 2);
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
        EXPECT_STREQ(Name(CheckParamFile(path,
                                         [&] {
                                             ++between;
                                             return true;
                                         })),
                     "unreadable");
        EXPECT_EQ(between, 0);
    }
}

}  // namespace
