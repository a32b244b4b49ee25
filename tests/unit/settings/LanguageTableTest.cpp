// Language texts by number, and texts read while the language changes.
#include "SettingsTestFixture.h"
#include "base/settings/LanguageFile.h"
#include "tests/support/LanguageFixture.h"

#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The parser takes every "string" element at any depth, in document order: `<string/>` gives "" at
// position 2. Entities and CDATA are decoded, and "other" adds nothing.
TEST(LanguageFileTest, NestedStringsCountInDocumentOrder)
{
    const LanguageFileTexts parsed = ParseLanguageFile(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<language><group a=\"1\"><string>zero</string><sub><string>one</string></sub></group>"
        "<string/><string>three &amp; &#x4e2d;</string><other>x</other>"
        "<string><![CDATA[<b>four</b>]]></string></language>");
    ASSERT_TRUE(parsed.IsValid()) << parsed.error.toStdString();
    EXPECT_EQ(parsed.texts,
              (QStringList{"zero", "one", "", QString("three & ") + QChar(0x4e2d), "<b>four</b>"}));
}

TEST(LanguageFileTest, ErrorKeepsWhatWasReadAndSaysWhere)
{
    const LanguageFileTexts parsed = ParseLanguageFile(
        "<l>\n<string>a</string>\n<string>b<i>x</i></string><string>c</string></l>");
    EXPECT_FALSE(parsed.IsValid());
    EXPECT_EQ(parsed.texts, QStringList{"a"});
    EXPECT_TRUE(parsed.error.contains("line 3")) << parsed.error.toStdString();
}

// Create reads T0..T2; Reload of a missing file leaves them in place; number 3 is past the end and
// reads empty, as does any number once Destroy has run.
TEST(LanguageTableTest, FailedReloadKeepsTheTextsOfAnUnreadableFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(kq_test::WriteNumberedLanguageFile(dir.filePath("ENU.xml"), 3));
    LanguageTable::Create(dir.filePath("ENU.xml"));
    ASSERT_EQ(LanguageTable::Current()->Count(), 3);

    LanguageTable::Reload(dir.filePath("missing.xml"));
    EXPECT_EQ(LanguageTable::CurrentText(2), "T2");
    EXPECT_EQ(LanguageTable::CurrentText(3), QString());

    LanguageTable::Destroy();
    EXPECT_EQ(LanguageTable::Current(), nullptr);
    EXPECT_EQ(LanguageTable::CurrentText(0), QString());
}

// Worker threads read texts while the GUI thread switches languages back and forth. Every text
// read is a whole text of one of the two files; meaningful under the thread sanitizer.
TEST_F(SettingsTest, TextsReadDuringLanguageChangesAreWhole)
{
    QByteArray chinese("<l>");
    for (int n = 0; n < 50; ++n) {
        chinese += "<string>C" + QByteArray::number(n) + "</string>";
    }
    chinese += "</l>";
    ASSERT_TRUE(folders->WriteLanguageFile("CHS.xml", chinese));
    Load();

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                // -1 and 50..59 may read empty, but 0..49 must read a whole text whichever file is
                // current.
                for (int n = -1; n < 60; ++n) {
                    const QString text = KQAppSetting::GetText(n);
                    const bool whole = text.isEmpty() || text == QString("T%1").arg(n) ||
                                       text == QString("C%1").arg(n);
                    if (!whole || (n >= 0 && n < 50 && text.isEmpty())) {
                        ++bad;
                    }
                }
            }
        });
    }
    for (int i = 0; i < 100; ++i) {
        settings->ChangeLanguage(i % 2 == 0 ? 1 : 0);
    }
    // Stop is set only after all switches, so readers overlap every one of them; joining before
    // the checks makes `bad` final.
    stop = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(KQAppSetting::GetText(3), "T3");
}

// Eight threads race on the first call to Instance; each must get the same pointer the main thread
// gets afterwards.
TEST(KQAppSettingInstanceTest, OneObjectForEveryThread)
{
    std::vector<std::thread> threads;
    std::vector<KQAppSetting*> seen(8, nullptr);
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = KQAppSetting::Instance(); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (KQAppSetting* instance : seen) {
        EXPECT_EQ(instance, KQAppSetting::Instance());
    }
    EXPECT_NE(KQAppSetting::Instance(), nullptr);
}

}  // namespace
