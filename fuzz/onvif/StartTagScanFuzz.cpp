// The start tag scan of answer bodies over arbitrary bytes: the first byte sets a small limit (so
// that inputs reach refusals), the second how the rest is cut into pieces. The verdict, and the
// point in the input where a refusal falls, must not depend on the cut.

#include "onvif/onvif_client/start_tag_scan.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const size_t limit = 1 + data[0] % 200;
    const size_t piece = 1 + data[1] % 17;
    const char* body = reinterpret_cast<const char*>(data) + 2;
    const size_t length = size - 2;

    nvc::StartTagScan whole(limit);
    const bool accepted = whole.Feed(body, length);

    nvc::StartTagScan bytewise(limit);
    size_t refusedAt = length;
    for (size_t i = 0; i < length; ++i) {
        if (!bytewise.Feed(body + i, 1)) {
            refusedAt = i;
            break;
        }
    }
    nvc::StartTagScan pieces(limit);
    const size_t pieceStart = PieceRefusedIn(pieces, body, length, piece);

    if (accepted != !bytewise.Refused() || accepted != !pieces.Refused()) {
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
    // A refusal needs a tag longer than the limit: at least that many bytes.
    if (!accepted && refusedAt < limit) {
        std::abort();
    }
    return 0;
}
