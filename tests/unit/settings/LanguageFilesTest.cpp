// The language files that ship beside the program. Texts are addressed by position, so a
// missing, extra or misplaced "string" element silently shifts every later text; these tests
// read the files with the program's own reader and catch that, and catch numbers the program
// shows that have no real text in some language.

#include "base/settings/LanguageFile.h"
#include "base/settings/LanguageTable.h"
#include "tests/support/TestPaths.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <set>

namespace {

// Every text number the program asks for. Every other number up to the last holds "-".
const std::set<int> kUsedNumbers = {
    0,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,
    19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,
    37,  38,  39,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,
    57,  58,  59,  60,  61,  62,  63,  64,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,
    76,  77,  78,  79,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,
    96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113,
    114, 115, 117, 120, 121, 122, 123, 124, 125, 126, 127, 134, 135, 136, 137, 138, 139, 140,
    141, 142, 143, 144, 145, 146, 147, 148, 154, 156, 157, 158, 159, 160, 162, 163, 164, 165,
    168, 169, 170, 171, 172, 173, 174, 175, 176, 177, 179, 180, 181, 182, 183, 184, 185, 186,
    187, 188, 189, 190, 191, 192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204,
    205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222,
    223, 224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239, 240,
    241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255, 256, 257, 258,
    259, 260, 261, 262, 263, 264, 270, 271, 280, 281, 282, 287, 290, 294, 295, 296, 300, 301,
    302, 303, 304, 305, 306, 308, 309, 310, 311, 312, 313, 314, 315, 316, 317, 318, 319,
};
const int kTextCount = 320;

// Names of languages in the language menu. Each is written in its own language, the same in
// every file, so a user can find their language whichever one is current.
const std::set<int> kLanguageNames = {89, 90, 91, 92, 93, 94, 135, 157, 170};

// Texts that the program follows directly with other text (a name, a version, a percentage,
// a file pattern), so they must end in a separator.
const std::set<int> kPrefixTexts = {2, 3, 27, 52};

const char* const kPlaceholder = "-";

// Texts that the program completes with QString::arg: a name or a number goes where "%1" stands,
// once; a translation that lost it would show the message without what it is about.
const std::set<int> kArgTexts = {290, 294, 309, 310, 311, 312, 313, 314, 315, 317, 319};

QString LanguageFilePath(const QString& fileName)
{
    return kq_test::SourceDir() + QStringLiteral("/unitlocator/resources/Language/") + fileName;
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList TextsOf(const QString& fileName)
{
    return ParseLanguageFile(ReadFile(LanguageFilePath(fileName))).texts;
}

bool EndsWithSeparator(const QString& text)
{
    return text.endsWith(QLatin1Char(' ')) || text.endsWith(QChar(0xFF1A));  // full-width colon
}

class LanguageFileTest : public ::testing::TestWithParam<const char*>
{
protected:
    QString FileName() const { return QString::fromLatin1(GetParam()); }
};

TEST_P(LanguageFileTest, ProgramReaderLoadsEveryText)
{
    const QByteArray bytes = ReadFile(LanguageFilePath(FileName()));
    ASSERT_FALSE(bytes.isEmpty()) << "cannot read " << LanguageFilePath(FileName()).toStdString();

    const LanguageFileTexts parsed = ParseLanguageFile(bytes);
    EXPECT_TRUE(parsed.IsValid()) << parsed.error.toStdString();
    EXPECT_EQ(parsed.texts.size(), kTextCount);

    LanguageTable table;
    ASSERT_TRUE(table.Load(LanguageFilePath(FileName())));
    EXPECT_EQ(table.Count(), kTextCount);
}

// A used number never holds the placeholder or an empty text, an unused one always holds the
// placeholder, and no text carries stray blanks apart from the separators prefix texts need.
TEST_P(LanguageFileTest, UsedNumbersHaveRealTexts)
{
    const QStringList texts = TextsOf(FileName());
    ASSERT_EQ(texts.size(), kTextCount);
    for (int n = 0; n < kTextCount; ++n) {
        SCOPED_TRACE("text " + std::to_string(n));
        const QString& text = texts.at(n);
        const bool used = kUsedNumbers.count(n) != 0;
        if (!used) {
            EXPECT_EQ(text, QLatin1String(kPlaceholder));
            continue;
        }
        EXPECT_FALSE(text.trimmed().isEmpty());
        EXPECT_NE(text, QLatin1String(kPlaceholder));
        EXPECT_FALSE(text.contains(QLatin1Char('\n')));
        EXPECT_FALSE(text.startsWith(QLatin1Char(' ')));
        if (kPrefixTexts.count(n) != 0) {
            EXPECT_TRUE(EndsWithSeparator(text)) << text.toStdString();
        } else {
            EXPECT_EQ(text, text.trimmed()) << text.toStdString();
        }
    }
}

TEST_P(LanguageFileTest, CompletedTextsHoldOnePlaceForWhatTheyName)
{
    const QStringList texts = TextsOf(FileName());
    ASSERT_EQ(texts.size(), kTextCount);
    for (int n = 0; n < kTextCount; ++n) {
        const QString& text = texts.at(n);
        const int places = text.count(QStringLiteral("%1"));
        EXPECT_EQ(places, kArgTexts.count(n) != 0 ? 1 : 0) << "text " << n;
        EXPECT_FALSE(text.contains(QStringLiteral("%2"))) << "text " << n;
    }
}

// The "<!-- n -->" comment before each element is what people edit by; it must agree with the
// position the program reads.
TEST_P(LanguageFileTest, NumberCommentsMatchPositions)
{
    QXmlStreamReader reader(ReadFile(LanguageFilePath(FileName())));
    const QRegularExpression number(QStringLiteral("^\\s*(\\d+)\\s*$"));
    int position = 0;
    int commentedNumber = -1;
    int commentsSeen = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isComment()) {
            const QRegularExpressionMatch match = number.match(reader.text());
            if (match.hasMatch()) {
                commentedNumber = match.captured(1).toInt();
                ++commentsSeen;
            }
        } else if (reader.isStartElement() && reader.name() == QLatin1String("string")) {
            EXPECT_EQ(commentedNumber, position) << "element at position " << position;
            commentedNumber = -1;
            ++position;
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(commentsSeen, position);
}

INSTANTIATE_TEST_SUITE_P(ShippedLanguages, LanguageFileTest,
                         ::testing::Values("ENU.xml", "CHS.xml"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(0, 3);
                         });

TEST(LanguageFilesTogether, LanguageNamesAreTheSameInEveryFile)
{
    const QStringList english = TextsOf(QStringLiteral("ENU.xml"));
    const QStringList chinese = TextsOf(QStringLiteral("CHS.xml"));
    ASSERT_EQ(english.size(), kTextCount);
    ASSERT_EQ(chinese.size(), kTextCount);
    for (int n : kLanguageNames) {
        EXPECT_EQ(english.at(n), chinese.at(n)) << "text " << n;
    }
}

// Chinese pasted into the English file, or a message left untranslated in the Chinese file.
TEST(LanguageFilesTogether, EachFileIsInItsOwnLanguage)
{
    const QStringList english = TextsOf(QStringLiteral("ENU.xml"));
    const QStringList chinese = TextsOf(QStringLiteral("CHS.xml"));
    ASSERT_EQ(english.size(), kTextCount);
    ASSERT_EQ(chinese.size(), kTextCount);

    const QRegularExpression han(QStringLiteral("[\\x{4E00}-\\x{9FFF}]"));
    for (int n : kUsedNumbers) {
        if (kLanguageNames.count(n) != 0) {
            continue;
        }
        EXPECT_FALSE(english.at(n).contains(han)) << "English text " << n;
        // Every sentence (a message) must be translated; short names such as "DHCP" may not be.
        if (english.at(n).contains(QLatin1String(". ")) ||
            english.at(n).endsWith(QLatin1Char('.'))) {
            EXPECT_TRUE(chinese.at(n).contains(han)) << "untranslated message " << n;
        }
    }
}

}  // namespace
