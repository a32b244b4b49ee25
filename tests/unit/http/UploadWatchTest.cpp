// The upload's two bounds over made-up timelines: a stall counts only while bytes of the body
// are unsent, the answer deadline only from the moment the device took the last byte.

#include "access/UploadWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Verdict = UploadWatch::Verdict;

struct Moment
{
    int second;
    long long taken;
    Verdict expected;
};

struct Timeline
{
    const char* name;
    long long body;
    long long minBytesPerSecond;
    std::vector<Moment> moments;
};

constexpr Verdict kGoing = Verdict::Going;

TEST(UploadWatch, StallBoundHoldsForTheBodyAndTheAnswerDeadlineAfterIt)
{
    // 1 byte a second over 60 s, 600 s for the answer, as the program has them.
    const Timeline timelines[] = {
        {"quiet answer counted from the last byte",
         1000,
         1,
         {{0, 0, kGoing},
          {30, 500, kGoing},
          {59, 1000, kGoing},
          {200, 1000, kGoing},
          {658, 1000, kGoing},
          {659, 1000, Verdict::AnswerOverdue}}},
        {"body that stops moving",
         1000,
         1,
         {{0, 0, kGoing}, {10, 400, kGoing}, {69, 400, kGoing}, {70, 400, Verdict::Stalled}}},
        {"trickle under the bound",
         1000,
         1,
         {{0, 0, kGoing}, {30, 50, kGoing}, {60, 59, Verdict::Stalled}}},
        // An estimate of what the device has taken may dip; once it had everything, only the
        // answer counts.
        {"whole body taken stays taken",
         1000,
         1,
         {{0, 0, kGoing},
          {5, 1000, kGoing},
          {300, 990, kGoing},
          {605, 990, Verdict::AnswerOverdue}}},
        {"empty body waits only for the answer",
         0,
         1,
         {{0, 0, kGoing}, {599, 0, kGoing}, {600, 0, Verdict::AnswerOverdue}}},
        {"stall bound off", 1000, 0, {{0, 0, kGoing}, {3000, 10, kGoing}}},
    };
    const auto start = UploadWatch::Clock::time_point() + 1h;
    for (const Timeline& timeline : timelines) {
        SCOPED_TRACE(timeline.name);
        UploadWatch watch(timeline.body, timeline.minBytesPerSecond, 60s, 600s, start);
        for (const Moment& moment : timeline.moments) {
            EXPECT_EQ(watch.Check(moment.taken, start + std::chrono::seconds(moment.second)),
                      moment.expected)
                << "at " << moment.second << " s";
        }
    }
}

}  // namespace
