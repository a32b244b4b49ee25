#pragma once

// ONVIF recording search and replay operations on one device handle (see nvc_api.h for the
// result convention). They run as a chain, each working from what the previous one stored in
// the handle's recording state (nvc_capa_extension): summary, find (search token), results
// (recording tokens), replay addresses. Each takes the handle's recording lock; whoever runs the
// chain or reads the lists holds that lock for the whole of it.

#include "onvif/onvif_client/nvc_types.h"

#include <cstddef>
#include <cstdint>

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
// refused one. `required` must not be null (it is not used otherwise).
int NVC_QueryRemotePlayback(nvc_dev_handle* dev, void* required, size_t most = SIZE_MAX);
