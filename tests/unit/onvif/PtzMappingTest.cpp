// The mapping of exported PTZ commands to the dispatcher's requests.

#include "onvif/device/ptz_mapping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each row calls ptz_first_request with one command and record value and checks every field of the
// resulting request, not just the dispatched command.
TEST(PtzMapping, CommandTable)
{
    struct Case
    {
        int command;
        int value;
        int dispatched;
        const char* name;  // expected name text
        bool token;        // the record's token is passed
        int mode;
    };
    // Rows are command, value, expected dispatched command, name, token flag and mode; for command
    // 51, values 0 and 1 both dispatch 25 and differ only in mode, while value 7 dispatches 27
    // with name "7" and the token.
    const std::vector<Case> cases = {
        {93, 5, 10, "5", true, 0},  {92, 6, 11, "6", true, 0},  {90, 1, 30, "1", true, 0},
        {51, 0, 25, "", false, 0},  {51, 1, 25, "", false, 1},  {51, 7, 27, "7", true, 0},
        {13, 0, 14, "", false, 0},  {13, 1, 15, "", false, 0},  {14, 0, 14, "", false, 0},
        {14, 3, 15, "", false, 0},  {3, 0, 3, "", false, 0},    {3, 1, 18, "", false, 0},
        {105, 0, 19, "", false, 0}, {105, 2, 18, "", false, 0}, {107, 0, 21, "", false, 0},
        {100, 0, 20, "", false, 0}, {21, 0, 22, "", false, 0},  {21, 1, 18, "", false, 0},
        {44, 0, 44, "", false, 0},  {44, -1, 18, "", false, 0},
    };
    kq_onvifs::ptz_param record{};
    record.speed = 40;
    // Fourteen bytes copy the thirteen characters and their terminator.
    std::memcpy(record.token, "PresetToken_1", 14);
    for (const Case& c : cases) {
        record.value = c.value;
        nvc_ptz_request request;
        // Filling with 0x5a means any field the mapping leaves unwritten fails its check, so empty
        // names and tokens and a zero stay time must be written.
        std::memset(&request, 0x5a, sizeof request);
        kq_onvifs::ptz_first_request(c.command, record, &request);
        const std::string where = std::to_string(c.command) + "/" + std::to_string(c.value);
        EXPECT_EQ(request.command, c.dispatched) << where;
        EXPECT_EQ(request.speed, 40) << where;
        EXPECT_STREQ(request.name, c.name) << where;
        EXPECT_STREQ(request.token, c.token ? "PresetToken_1" : "") << where;
        EXPECT_EQ(request.mode, c.mode) << where;
        EXPECT_EQ(request.stay_time, 0) << where;
    }
}

TEST(PtzMapping, PresetSetTakesItsOwnSpeedAndStayTime)
{
    kq_onvifs::ptz_param record{};
    record.value = 12;
    record.speed = 40;
    record.stay_time = 9;
    record.preset_speed = 70;
    // A token is set only to show that command 91 does not pass it on.
    std::memcpy(record.token, "ignored", 8);
    nvc_ptz_request request;
    kq_onvifs::ptz_first_request(91, record, &request);
    EXPECT_EQ(request.command, 9);
    EXPECT_STREQ(request.name, "12");
    EXPECT_STREQ(request.token, "");
    // Speed comes from preset_speed, 70, not from speed, 40.
    EXPECT_EQ(request.speed, 70);
    EXPECT_EQ(request.stay_time, 9);
}

TEST(PtzMapping, ATokenFillingAllItsBytesIsReadNoFurther)
{
    // The token is the record's last field: a read past it would leave the record.
    auto owned = std::make_unique<kq_onvifs::ptz_param>();
    kq_onvifs::ptz_param& record = *owned;
    // No terminator: every byte of the array is 'T'.
    std::memset(record.token, 'T', sizeof record.token);
    nvc_ptz_request request;
    kq_onvifs::ptz_first_request(93, record, &request);
    EXPECT_EQ(std::string(request.token), std::string(32, 'T'));
}

}  // namespace
