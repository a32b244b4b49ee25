// Reading config.xml and splicing the "cursel" value, on byte buffers.
#include "base/settings/ConfigDocument.h"

#include <gtest/gtest.h>

namespace {

// Element names do not matter. Any element with a name attribute is a language file unless it also
// carries cursel. Whitespace is trimmed from the cursel and Company values, so " 1 " reads as 1
// and "\n  42\n" as 42.
TEST(ConfigDocumentTest, ReadsElementsAtAnyDepthAndInAnyOrder)
{
    const ConfigDocument doc = ParseConfigDocument(
        "<a><b><f name=\"ENU.xml\"/></b><Version>2.1</Version><x cursel=\" 1 \" name=\"no\"/>"
        "<f name=\"CHS.xml\"/><c><Company>\n  42\n</Company></c></a>");
    ASSERT_TRUE(doc.IsValid()) << doc.error.toStdString();
    EXPECT_EQ(doc.version, "2.1");
    EXPECT_EQ(doc.editionId, 42);
    EXPECT_EQ(doc.languagePosition, 1);
    EXPECT_EQ(doc.languageFileNames, (QStringList{"ENU.xml", "CHS.xml"}))
        << "an element with cursel is not a language file";
}

// languagePosition is optional, and it stays empty when no element has a cursel attribute.
TEST(ConfigDocumentTest, NoCurselMeansNoStoredPosition)
{
    const ConfigDocument doc = ParseConfigDocument("<c><Company>3</Company></c>");
    EXPECT_TRUE(doc.IsValid());
    EXPECT_FALSE(doc.languagePosition.has_value());
}

TEST(ConfigDocumentTest, MalformedDocumentReportsAnError)
{
    // In order: empty input, an unclosed element, a mismatched end tag, an unquoted attribute
    // value, and two root elements.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("<c>"), QByteArray("<c></d>"),
                                    QByteArray("<c a=1/>"), QByteArray("<c/><d/>")}) {
        EXPECT_FALSE(ParseConfigDocument(bytes).IsValid()) << bytes.constData();
    }
}

TEST(ConfigDocumentTest, ReplacesOnlyTheCurselAttributeValue)
{
    struct Row
    {
        QByteArray before;
        int position;
        QByteArray after;  // empty: unchanged and false
    };
    // Only the double-quoted value of the first real cursel attribute is rewritten. Matches inside
    // comments, CDATA, processing instructions, other attribute values or longer attribute names
    // are skipped. Spaces around '=' are allowed, and an empty value is filled. Single quotes, an
    // unterminated value or an unclosed comment make it return false.
    const Row rows[] = {
        {"<l cursel=\"0\" x=\"9\"/>", 1, "<l cursel=\"1\" x=\"9\"/>"},
        {"<l cursel=\"12\"/>", 3, "<l cursel=\"3\"/>"},
        {"<l cursel=\"\"/>", 25, "<l cursel=\"25\"/>"},
        {"<l\ncursel = \"4\"/>", 0, "<l\ncursel = \"0\"/>"},
        // A mention of the word before the attribute is not the attribute.
        {"<!-- cursel: menu --><l cursel=\"0\"/>", 1, "<!-- cursel: menu --><l cursel=\"1\"/>"},
        {"<l xcursel=\"5\" cursel=\"0\"/>", 2, "<l xcursel=\"5\" cursel=\"2\"/>"},
        // A commented example is not the attribute the reader takes.
        {"<!-- e.g. <Languages cursel=\"1\"> --><l cursel=\"0\"/>", 2,
         "<!-- e.g. <Languages cursel=\"1\"> --><l cursel=\"2\"/>"},
        {"<?xml version=\"1.0\"?><![CDATA[ cursel=\"7\" ]]><l a='cursel=\"3\"' cursel=\"0\"/>", 4,
         "<?xml version=\"1.0\"?><![CDATA[ cursel=\"7\" ]]><l a='cursel=\"3\"' cursel=\"4\"/>"},
        {"<!-- cursel=\"1\"", 1, ""},
        // Only the first attribute is written.
        {"<l cursel=\"0\"/><m cursel=\"0\"/>", 1, "<l cursel=\"1\"/><m cursel=\"0\"/>"},
        {"<l cursel='0' name=\"ENU.xml\"/>", 1, ""},
        {"<l cursel=\"0", 1, ""},
        {"<l/>", 1, ""},
        {"", 1, ""},
    };
    for (const Row& row : rows) {
        QByteArray bytes = row.before;
        const bool replaced = ReplaceLanguagePosition(bytes, row.position);
        EXPECT_EQ(replaced, !row.after.isEmpty()) << row.before.constData();
        // When nothing is replaced, the buffer must come back byte-for-byte unchanged.
        EXPECT_EQ(bytes, row.after.isEmpty() ? row.before : row.after) << row.before.constData();
    }
}

}  // namespace

namespace {

// What a language switch writes is what the next start reads, wherever examples or a second
// attribute stand in the file.
TEST(ConfigDocumentTest, WrittenPositionIsTheOneReadBack)
{
    // The first document has a commented example ahead of the real attribute. The second has a
    // later element that also carries cursel. The third has a declaration, a comment and newlines
    // with spaces around '='.
    const QByteArray documents[] = {
        "<c><!-- <Languages cursel=\"1\"> is the form --><Languages cursel=\"0\"><l name=\"ENU.xml\"/>"
        "</Languages></c>",
        "<c><Languages cursel=\"0\"/><Other cursel=\"3\"/></c>",
        "<?xml version=\"1.0\"?>\n<!-- cursel=\"9\" --><c>\n<Languages\n  cursel = \"2\"/></c>",
    };
    for (const QByteArray& original : documents) {
        SCOPED_TRACE(original.constData());
        QByteArray bytes = original;
        ASSERT_TRUE(ReplaceLanguagePosition(bytes, 5));
        // Re-parsing must read 5, which shows the writer picks the same attribute the reader
        // takes, in every document.
        const ConfigDocument doc = ParseConfigDocument(bytes);
        ASSERT_TRUE(doc.IsValid()) << doc.error.toStdString();
        EXPECT_EQ(doc.languagePosition, 5);
    }
}

}  // namespace
