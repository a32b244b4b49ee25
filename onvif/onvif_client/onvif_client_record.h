#pragma once

// ONVIF recording search and replay operations on one device handle (see nvc_api.h for the
// result convention). They run as a chain, each working from what the previous one stored in
// the handle's recording state (nvc_capa_extension): summary, find (search token), results
// (recording tokens), replay addresses. Each takes the handle's recording lock; whoever runs the
// chain or reads the lists holds that lock for the whole of it.

#include "onvif/onvif_client/nvc_types.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// The result of a replay address rebuild that its stop flag ended: no device answered it so (the
// SOAP and HTTP codes are positive, and -1 is the missing precondition).
constexpr int nvc_recording_stopped = -2;

// Recording time span and count. Asks the device service when the device has exactly one
// channel and one relay output, otherwise the search service.
int NVC_GetRecordSummary(nvc_dev_handle* dev);
// Starts a search of every recording; stores its token.
int NVC_FindRecordings(nvc_dev_handle* dev);
// Replaces the recording token list when the search is complete, with the first 500 results of
// the answer at most; a search still running stores nothing and gives 0.
int NVC_GetRecordResults(nvc_dev_handle* dev);
// Rebuilds the replay address list, one entry per recording token, asking the addresses of the
// first `most` tokens (a playback needs only the one it plays); the other entries stay empty. A
// refused token leaves its entry empty and the rest go on; the result is the code of the last
// refused one. `required` must not be null (it is not used otherwise). When `stop` is given and
// found set before a request, nothing more is sent, the list is left empty with a count of 0 (a
// stopped rebuild never passes for a whole one) and the result is nvc_recording_stopped.
int NVC_QueryRemotePlayback(nvc_dev_handle* dev, void* required, size_t most = SIZE_MAX,
                            const std::atomic<bool>* stop = nullptr);
