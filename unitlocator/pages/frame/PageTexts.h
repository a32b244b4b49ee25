#pragma once

// Language-table texts, limits and the work-done event that several pages share.

#include "core/device/DeviceCodes.h"

namespace pagetexts {

constexpr int kTitleText = 6;
constexpr int kUserNameText = 12;
constexpr int kPasswordText = 13;
constexpr int kNothingCheckedText = 51;
constexpr int kSetText = 64;
constexpr int kReady = 79;
constexpr int kQueryText = 139;
constexpr int kEmptyLoginText = 222;

// The login edits' length limit.
constexpr int kLoginEditLimit = 16;
// The period of the batch pages' idle check.
constexpr int kIdlePeriodMs = 1000;
// The plain event a batch page posts to itself once every device of a batch has finished.
constexpr int kCompletionEvent = PageWorkDoneEventType;

constexpr const char* kBorderedDialogStyle = "border:1px solid rgb(134, 134, 134);";

}  // namespace pagetexts
