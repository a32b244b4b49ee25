// The start tag scan of answer bodies over arbitrary bytes: the first byte sets a small tag limit
// and the bound of Body elements after the answer, the second how the rest is cut into pieces
// and the bound of a Detail's elements, the third and fourth the other answer-wide bounds (the
// namespace declarations in scope among them), all small (so that inputs reach refusals). The
// verdict, its reason, the counts, and the point in the input where a refusal falls, must not
// depend on the cut; a count that grows one at a time stops one past its bound.

#include "onvif/onvif_client/start_tag_scan.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr size_t kHead = 4;

// Where the piece in which the scan refused starts, or `size` when it did not refuse.
size_t PieceRefusedIn(nvc::StartTagScan& scan, const char* data, size_t size, size_t piece)
{
    for (size_t taken = 0; taken < size; taken += piece) {
        const size_t next = piece < size - taken ? piece : size - taken;
        if (!scan.Feed(data + taken, next)) {
            return taken;
        }
    }
    return size;
}

bool SameCounts(const nvc::AnswerCounts& a, const nvc::AnswerCounts& b)
{
    return a.attributes == b.attributes && a.attributeNames == b.attributeNames &&
           a.idElements == b.idElements && a.nameWalks == b.nameWalks &&
           a.detailElements == b.detailElements && a.laterBodyElements == b.laterBodyElements &&
           a.declarations == b.declarations;
}

// Whether `count` stands where the scan leaves it: one past its bound when the scan refused for
// it; at most that when it refused for another count that grew on the same byte; else within.
bool WithinBound(size_t count, size_t bound, bool refusedForIt, bool refused)
{
    return refusedForIt ? count == bound + 1 : count <= bound + (refused ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHead) {
        return 0;
    }
    const size_t limit = 1 + data[0] % 200;
    const size_t piece = 1 + data[1] % 17;
    const nvc::AnswerCounts bounds{1 + data[2] % 32u, 1 + data[3] % 8u,  1 + data[3] / 8u % 8u,
                                   1 + data[2] * 4u,  1 + data[1] / 32u, 1 + data[0] / 32u,
                                   1 + data[3] / 64u};
    const char* body = reinterpret_cast<const char*>(data) + kHead;
    const size_t length = size - kHead;

    nvc::StartTagScan whole(limit, bounds);
    const bool accepted = whole.Feed(body, length);

    nvc::StartTagScan bytewise(limit, bounds);
    size_t refusedAt = length;
    for (size_t i = 0; i < length; ++i) {
        if (!bytewise.Feed(body + i, 1)) {
            refusedAt = i;
            break;
        }
    }
    nvc::StartTagScan pieces(limit, bounds);
    const size_t pieceStart = PieceRefusedIn(pieces, body, length, piece);

    if (accepted != !bytewise.Refused() || accepted != !pieces.Refused()) {
        std::abort();
    }
    if (whole.Why() != bytewise.Why() || whole.Why() != pieces.Why()) {
        std::abort();
    }
    // The scan stops where it refuses, so the counts agree however the body came.
    if (!SameCounts(whole.Counts(), bytewise.Counts()) ||
        !SameCounts(whole.Counts(), pieces.Counts())) {
        std::abort();
    }
    const nvc::AnswerCounts& counts = whole.Counts();
    if (counts.attributeNames > counts.attributes || counts.idElements > counts.attributes ||
        counts.declarations > counts.attributes) {
        std::abort();
    }
    using Refusal = nvc::StartTagScan::Refusal;
    const Refusal why = whole.Why();
    if (!WithinBound(counts.attributes, bounds.attributes, why == Refusal::Attributes, !accepted) ||
        !WithinBound(counts.attributeNames, bounds.attributeNames, why == Refusal::AttributeNames,
                     !accepted) ||
        !WithinBound(counts.idElements, bounds.idElements, why == Refusal::IdElements, !accepted) ||
        !WithinBound(counts.detailElements, bounds.detailElements, why == Refusal::DetailElements,
                     !accepted) ||
        !WithinBound(counts.laterBodyElements, bounds.laterBodyElements,
                     why == Refusal::LaterBodyElements, !accepted) ||
        !WithinBound(counts.declarations, bounds.declarations, why == Refusal::Declarations,
                     !accepted)) {
        std::abort();
    }
    // The refusal falls on the same byte however the body was cut.
    if (!accepted && (refusedAt < pieceStart || refusedAt >= pieceStart + piece)) {
        std::abort();
    }
    // Once refused, it stays so.
    if (!accepted && bytewise.Feed("x", 1)) {
        std::abort();
    }
    // A refusal for a long tag needs a tag longer than the limit: at least that many bytes.
    if (whole.Why() == nvc::StartTagScan::Refusal::LongTag && refusedAt < limit) {
        std::abort();
    }
    return 0;
}
