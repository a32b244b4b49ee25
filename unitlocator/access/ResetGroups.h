#pragma once

// The parameter groups a reset names: the groups a batch page chose (in the device record's two
// orders), the groups a device offers, and the one-device panel's ticks. Plain values shared by
// the pages, the device record and the reset commands.

#include <array>
#include <cstddef>

// The reset groups a page chose, in the order the device record keeps them.
enum MediaResetGroup : std::size_t {
    MediaDisplay,
    MediaRecord,
    MediaAdvanced,
    MediaIntelligent,
    MediaNetwork,
    MediaDevice,
    MediaSystem,
    MediaExceptNetwork,
    MediaPairing,
    MediaAlarm,
    MediaAllNetwork,
    MediaResetGroupCount
};
enum HttpResetGroup : std::size_t {
    HttpAi,
    HttpAlarm,
    HttpChannel,
    HttpDevice,
    HttpNetwork,
    HttpRecord,
    HttpSystem,
    HttpEvent,
    HttpExceptNetwork,
    HttpResetGroupCount
};
// The groups a device offers, in the order of the reset-range reply's members.
enum OfferedResetGroup : std::size_t {
    OfferedChannel,
    OfferedRecord,
    OfferedEvent,
    OfferedAi,
    OfferedNetwork,
    OfferedExceptNetwork,
    OfferedDevice,
    OfferedSystem,
    OfferedAlarm,
    OfferedSecondaryAuthentication,
    OfferedStorage,
    OfferedResetGroupCount
};

// The number of reset groups a reset-range reply reports (the device record offers as many).
constexpr std::size_t kResetRangeGroupCount = OfferedResetGroupCount;

using MediaResetGroups = std::array<bool, MediaResetGroupCount>;
using HttpResetGroups = std::array<bool, HttpResetGroupCount>;
using OfferedResetGroups = std::array<bool, OfferedResetGroupCount>;

// The panel's ticks, one per member of its reset document.
struct PanelResetGroups
{
    bool channel = false;
    bool record = false;
    bool event = false;
    bool alarm = false;
    bool ai = false;
    bool network = false;
    bool exceptNetwork = false;
    bool device = false;
    bool system = false;
};
