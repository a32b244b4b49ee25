// Every device status has a real text in the program's English and Chinese language files, and
// a status shows the text of its number.

#include "core/device/DeviceInfo.h"
#include "core/settings/LanguageFile.h"
#include "tests/support/TempAppFolders.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

// Text number of each status 0 to 56 (12 is followed by the progress).
const int kStatusTexts[] = {
    15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  121, 122, 123,
    124, 140, 141, 162, 163, 186, 201, 202, 203, 204, 205, 206, 76,  225, 75,  226, 230, 231, 232,
    233, 237, 248, 247, 140, 245, 78,  249, 77,  246, 250, 251, 252, 253, 254, 255, 256, 257, 258,
};

TEST(StatusTextsTest, EveryStatusHasATextInBothLanguageFiles)
{
    ASSERT_EQ(std::size(kStatusTexts), 57u);
    const QString folder =
        QString::fromLocal8Bit(qgetenv("KQ_SOURCE_DIR")) + "/unitlocator/resources/Language/";
    for (const char* file : {"ENU.xml", "CHS.xml"}) {
        SCOPED_TRACE(file);
        const LanguageFileTexts language = ParseLanguageFile(kq_test::ReadFileBytes(folder + file));
        ASSERT_TRUE(language.IsValid()) << language.error.toStdString();
        for (int status = 0; status < int(std::size(kStatusTexts)); ++status) {
            const int number = kStatusTexts[status];
            ASSERT_LT(number, language.texts.size());
            const QString text = language.texts.at(number).trimmed();
            EXPECT_FALSE(text.isEmpty() || text == "-")
                << "status " << status << " text " << number;
        }
    }
}

}  // namespace
