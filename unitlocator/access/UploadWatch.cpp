/*
 * Tracks one upload against two bounds. Until the whole body is taken, Check compares the bytes
 * moved since the last mark with what one stallTime must move. From the first call that sees the
 * whole body, only the time since that call counts against the answer deadline.
 */
#include "access/UploadWatch.h"

// Example: 100 bytes a second over 30 s gives 3000 bytes per stall. A value of 0 or less in either
// gives 0, and the stall check is then skipped.
UploadWatch::UploadWatch(long long bodyBytes, long long minBytesPerSecond,
                         std::chrono::seconds stallTime, std::chrono::seconds answerDeadline,
                         Clock::time_point start)
    : m_bodyBytes(bodyBytes), m_bytesPerStall(minBytesPerSecond > 0 && stallTime.count() > 0
                                                  ? minBytesPerSecond * stallTime.count()
                                                  : 0),
      m_stallTime(stallTime), m_answerDeadline(answerDeadline), m_markTime(start)
{
}

UploadWatch::Verdict UploadWatch::Check(long long taken, Clock::time_point now)
{
    // Once the body is marked as taken, that stays: a later call with a smaller `taken` never
    // brings the stall check back.
    if (m_bodyTakenAt || taken >= m_bodyBytes) {
        if (!m_bodyTakenAt) {
            m_bodyTakenAt = now;
        }
        return now - *m_bodyTakenAt >= m_answerDeadline ? Verdict::AnswerOverdue : Verdict::Going;
    }
    if (m_bytesPerStall == 0) {
        return Verdict::Going;
    }
    // Each stallTime must move its share of the body; an estimate that dips is no progress.
    if (taken - m_markBytes >= m_bytesPerStall) {
        m_markBytes = taken;
        m_markTime = now;
        return Verdict::Going;
    }
    return now - m_markTime >= m_stallTime ? Verdict::Stalled : Verdict::Going;
}
