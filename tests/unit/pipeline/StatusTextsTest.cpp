// Every device status has a real text in the program's English and Chinese language files, and
// a status shows the text of its number.

#include "base/settings/LanguageFile.h"
#include "core/device/DeviceInfo.h"
#include "core/device/DeviceStatusText.h"
#include "tests/support/TempAppFolders.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

// Text number of each status 0 to 62 (12 is followed by the progress, 62 completed with a width;
// -1: no status of that number is set).
const int kStatusTexts[] = {
    15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,
    30,  121, 122, 123, 124, 140, 141, 162, 163, 186, 201, 202, 203, 204, 205,
    206, 76,  225, 75,  226, 230, 231, 232, 233, 237, 248, 247, 140, 245, 78,
    249, 77,  246, 250, 251, 252, 253, 254, 255, 256, 257, 258, 304, 305, 306,  // 57-59
    308, 318, 319,                                                              // 60-62
};

TEST(StatusTextsTest, EveryStatusHasATextInBothLanguageFiles)
{
    ASSERT_EQ(std::size(kStatusTexts), 63u);
    const QString folder =
        QString::fromLocal8Bit(qgetenv("KQ_SOURCE_DIR")) + "/unitlocator/resources/Language/";
    for (const char* file : {"ENU.xml", "CHS.xml"}) {
        SCOPED_TRACE(file);
        const LanguageFileTexts language = ParseLanguageFile(kq_test::ReadFileBytes(folder + file));
        ASSERT_TRUE(language.IsValid()) << language.error.toStdString();
        for (int status = 0; status < int(std::size(kStatusTexts)); ++status) {
            const int number = kStatusTexts[status];
            if (number < 0) {
                EXPECT_EQ(DeviceStatusTextNumber(status), -1) << "status " << status;
                continue;
            }
            EXPECT_EQ(DeviceStatusTextNumber(status), number) << "status " << status;
            ASSERT_LT(number, language.texts.size());
            const QString text = language.texts.at(number).trimmed();
            EXPECT_FALSE(text.isEmpty() || text == "-")
                << "status " << status << " text " << number;
        }
    }
}

// The final upgrade statuses and what the code behind each means: a row that shows a failure
// for a device that took its firmware (or the reverse) sends the installer the wrong way.
TEST(StatusTextsTest, FinalUpgradeTextsSaySuccessOnlyWhereTheCodeIsSuccess)
{
    enum Outcome { Success, Failure, Unknown };
    const struct
    {
        int status;
        Outcome outcome;
    } cases[] = {
        {7, Failure},   // 390: the program's upgrade failed (request, upload, stall)
        {8, Success},   // 391: the device took the uploaded file
        {9, Unknown},   // a result code of the SDK that the program does not know
        {10, Failure},  // 392: no file name in the path
        {11, Success},  // 393: the SDK's success, the device restarts
        {13, Failure},  // 395: the file cannot be read or is empty
        {14, Failure},  // 396: the device refused the firmware
    };
    const struct
    {
        const char* file;
        const char* success;
        const char* failure;
    } languages[] = {
        {"ENU.xml", "succeeded", "failed"},
        {"CHS.xml", "成功", "失败"},
    };
    const QString folder =
        QString::fromLocal8Bit(qgetenv("KQ_SOURCE_DIR")) + "/unitlocator/resources/Language/";
    for (const auto& language : languages) {
        SCOPED_TRACE(language.file);
        const LanguageFileTexts texts =
            ParseLanguageFile(kq_test::ReadFileBytes(folder + language.file));
        ASSERT_TRUE(texts.IsValid()) << texts.error.toStdString();
        const QString success = QString::fromUtf8(language.success);
        const QString failure = QString::fromUtf8(language.failure);
        for (const auto& c : cases) {
            const QString text = texts.texts.at(kStatusTexts[c.status]);
            SCOPED_TRACE(text.toStdString());
            EXPECT_EQ(text.contains(success, Qt::CaseInsensitive), c.outcome == Success)
                << "status " << c.status;
            EXPECT_EQ(text.contains(failure, Qt::CaseInsensitive), c.outcome == Failure)
                << "status " << c.status;
        }
    }
}

}  // namespace
