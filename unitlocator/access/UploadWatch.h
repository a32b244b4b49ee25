#pragma once

// Decides when a firmware upload has waited too long.
//
// While bytes of the body are still unsent (not yet handed to the connection, or handed over but
// not yet acknowledged by the device) the body must keep moving: fewer than minBytesPerSecond a
// second over a whole stallTime is a stall (a device that stopped reading). Once the device has
// taken the last byte it checks the file and writes its flash before it answers, and for minutes
// no byte moves: from then on only the answer deadline counts, from the moment the last byte was
// taken.

#include <chrono>
#include <optional>

class UploadWatch
{
public:
    using Clock = std::chrono::steady_clock;
    enum class Verdict {
        Going,
        Stalled,        // the body stopped moving before its last byte was taken
        AnswerOverdue,  // the device took the whole body and did not answer in time
    };

    // A minBytesPerSecond or stallTime of 0 or less turns the stall bound off.
    UploadWatch(long long bodyBytes, long long minBytesPerSecond, std::chrono::seconds stallTime,
                std::chrono::seconds answerDeadline, Clock::time_point start);

    // `taken`: how many bytes of the body the device has taken by `now`.
    Verdict Check(long long taken, Clock::time_point now);

    bool BodyTaken() const { return m_bodyTakenAt.has_value(); }

private:
    long long m_bodyBytes;
    long long m_bytesPerStall;  // what must move within one stallTime; 0: no stall bound
    std::chrono::seconds m_stallTime;
    std::chrono::seconds m_answerDeadline;
    long long m_markBytes = 0;
    Clock::time_point m_markTime;
    std::optional<Clock::time_point> m_bodyTakenAt;
};
