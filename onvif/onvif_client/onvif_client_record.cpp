// Recording search and replay operations: the chain summary, find, results and replay addresses,
// each working from what the previous one stored in the handle's recording state.

#include "onvif/onvif_client/onvif_client_record.h"

#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/nvc_operation.h"
#include "soapH.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

using RecordingGuard = std::lock_guard<nvc_recording_lock>;

// The results a search asks for, and the most it keeps of an answer that lists more: each kept
// recording may cost the chain a replay address request.
constexpr int kMaxResults = 500;

// Find, results and summary share their preconditions: the profiles have been read and the
// device named a search service.
bool HasSearchService(const nvc_dev_handle* dev)
{
    // The profiles are required even though the search requests here do not send a profile token.
    return dev->profile_tn && dev->capa && dev->capa->extension.search_address[0] != '\0';
}

}  // namespace

int NVC_GetRecordSummary(nvc_dev_handle* dev)
{
    if (dev == nullptr) {
        nvc::PrintNoDevice(__func__, __LINE__, dev, false);
        return -1;
    }
    // The recording lock is held for the whole call, so summary, find, results and replay queries
    // on one handle run one at a time.
    RecordingGuard guard(dev->recording_lock);
    if (!HasSearchService(dev)) {
        return -1;
    }
    nvc_capa& capa = *dev->capa;
    // A single camera answers at its device service.
    const bool single = capa.device.channel_count == 1 && capa.device.relay_output_count == 1;
    nvc::Operation op(dev, {__func__, __LINE__});
    _tse__GetRecordingSummary request;
    _tse__GetRecordingSummaryResponse response;
    if (!op.Open(nvc_namespaces_full) ||
        !op.Target(single ? capa.device.address : capa.extension.search_address) ||
        !op.Call(__LINE__, soap_call___tse__GetRecordingSummary, request, response)) {
        return op.FailureCode();
    }
    // A response without a summary leaves the stored range and count as they were.
    if (const tt__RecordingSummary* summary = response.Summary) {
        capa.extension.data_from = int64_t(summary->DataFrom);
        capa.extension.data_until = int64_t(summary->DataUntil);
        capa.extension.recording_number = summary->NumberRecordings;
    }
    return 0;
}

int NVC_FindRecordings(nvc_dev_handle* dev)
{
    if (dev == nullptr) {
        nvc::PrintNoDevice(__func__, __LINE__, dev, false);
        return -1;
    }
    RecordingGuard guard(dev->recording_lock);
    if (!HasSearchService(dev)) {
        return -1;
    }
    nvc_capa_extension& state = dev->capa->extension;
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!op.Open(nvc_namespaces_full) || !op.Target(state.search_address)) {
        return -1;
    }

    // Every recording of the device: no search scope.
    int maxMatches = 1;
    _tse__FindRecordings request;
    request.MaxMatches = &maxMatches;
    // The device keeps the search alive for 60 seconds without further requests, so the results
    // query must follow within that time.
    request.KeepAliveTime = "PT60S";
    _tse__FindRecordingsResponse response;
    if (!op.Call(__LINE__, soap_call___tse__FindRecordings, request, response)) {
        return op.FailureCode();
    }
    // The buffer is zeroed before the copy so a shorter new token leaves no tail of the previous
    // one.
    std::memset(state.search_token, 0, sizeof(state.search_token));
    nvc::CopyText(state.search_token, response.SearchToken);
    return 0;
}

int NVC_GetRecordResults(nvc_dev_handle* dev)
{
    if (dev == nullptr) {
        nvc::PrintNoDevice(__func__, __LINE__, dev, false);
        return -1;
    }
    RecordingGuard guard(dev->recording_lock);
    // Without a search token from `NVC_FindRecordings`, there is nothing to ask results for.
    if (!HasSearchService(dev) || dev->capa->extension.search_token[0] == '\0') {
        return -1;
    }
    nvc_capa_extension& state = dev->capa->extension;
    nvc::Operation op(dev, {__func__, __LINE__});
    if (!op.Open(nvc_namespaces_full) || !op.Target(state.search_address)) {
        return -1;
    }

    int minResults = 1;
    int maxResults = kMaxResults;
    std::string waitTime = "PT20S";
    _tse__GetRecordingSearchResults request;
    request.SearchToken = state.search_token;
    request.MinResults = &minResults;
    request.MaxResults = &maxResults;
    request.WaitTime = &waitTime;
    _tse__GetRecordingSearchResultsResponse response;
    if (!op.Call(__LINE__, soap_call___tse__GetRecordingSearchResults, request, response)) {
        return op.FailureCode();
    }
    const tt__FindRecordingResultList* list = response.ResultList;
    if (list == nullptr || list->SearchState != tt__SearchState__Completed) {
        // The caller is expected to ask again until the search reports completed.
        return 0;  // still searching: the previous lists stay
    }
    std::vector<nvc_recording_token> tokens;
    try {
        // At most `kMaxResults` tokens are kept. For example, 620 listed recordings keep the first
        // 500. A failed allocation returns -1 with the previous list left intact.
        tokens.resize(std::min(list->RecordingInformation.size(), size_t(kMaxResults)));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (size_t i = 0; i < tokens.size(); ++i) {
        // Each token is zeroed first, so a null entry in the answer stores an empty token.
        std::memset(&tokens[i], 0, sizeof(tokens[i]));
        if (const tt__RecordingInformation* info = list->RecordingInformation[i]) {
            nvc::CopyText(tokens[i].token, nvc_token_size, info->RecordingToken.data(),
                          info->RecordingToken.size());
        }
    }
    // The swap replaces the stored list only after every token has been copied. The count is then
    // set from the new size.
    state.recording_tokens.swap(tokens);
    state.recording_count = int(state.recording_tokens.size());
    return 0;
}

// Rebuilds the replay address list, sized to every stored token, but requests only the first
// `most` of them. Entries beyond that, and tokens whose request failed, stay zeroed.
// `replay_count` counts successful requests, including ones that returned an empty address. The
// result is 0, or the code of the last failed token. A failed `Open` or an empty device address
// ends the loop at once with -1.
int NVC_QueryRemotePlayback(nvc_dev_handle* dev, void* required, size_t most,
                            const std::atomic<bool>* stop)
{
    if (dev == nullptr || required == nullptr) {
        nvc::PrintNoDevice(__func__, __LINE__, dev, true);
        return -1;
    }
    RecordingGuard guard(dev->recording_lock);
    if (!dev->capa) {
        std::printf("[%s][%d]--->>>Error: Invaild parameter! dev_handle->capa: %p, "
                    "soap_endpoint: %p\n",
                    __func__, __LINE__, static_cast<void*>(nullptr), static_cast<void*>(nullptr));
        return -1;
    }
    nvc_capa& capa = *dev->capa;
    nvc_capa_extension& state = capa.extension;
    state.replay_addresses.clear();
    state.replay_addresses.shrink_to_fit();
    state.replay_count = 0;
    try {
        state.replay_addresses.resize(state.recording_tokens.size());
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (nvc_replay_address& entry : state.replay_addresses) {
        std::memset(&entry, 0, sizeof(entry));
    }

    int result = 0;
    // For example, 40 stored tokens with `most` 10 send 10 requests and leave 30 zeroed entries.
    const size_t asked = std::min(state.recording_tokens.size(), most);
    for (size_t i = 0; i < asked; ++i) {
        // A stop request discards every address gathered so far, not only the remaining ones.
        if (stop != nullptr && stop->load()) {
            state.replay_addresses.clear();
            state.replay_addresses.shrink_to_fit();
            state.replay_count = 0;
            std::printf("[%s][%d]--->>>Stopped before replay address %zu of %zu\n", __func__,
                        __LINE__, i + 1, asked);
            return nvc_recording_stopped;
        }
        nvc::Operation op(dev, {__func__, __LINE__});
        if (!op.Open(nvc_namespaces_full)) {
            return -1;
        }
        if (capa.device.address[0] == '\0') {
            std::printf("[%s][%d]--->>>Error: Invaild parameter! dev_handle->capa: %p, "
                        "soap_endpoint: %p\n",
                        __func__, __LINE__, static_cast<void*>(&capa),
                        static_cast<void*>(capa.device.address));
            return -1;
        }
        if (!op.Target(capa.device.address)) {
            result = -1;  // nothing sent for this token; the others go on
            continue;
        }

        tt__Transport transport;
        transport.Protocol = tt__TransportProtocol__RTSP;
        tt__StreamSetup setup;
        setup.Stream = tt__StreamType__RTP_Unicast;
        setup.Transport = &transport;
        _trp__GetReplayUri request;
        request.StreamSetup = &setup;
        const char* token = state.recording_tokens[i].token;
        request.RecordingToken.assign(token,
                                      strnlen(token, sizeof state.recording_tokens[i].token));
        _trp__GetReplayUriResponse response;
        if (!op.Call(__LINE__, soap_call___trp__GetReplayUri, request, response)) {
            result = op.FailureCode();  // this token stays empty; the others go on
            continue;
        }
        ++state.replay_count;
        if (!response.Uri.empty()) {
            // The address is copied into a 256-byte field. An empty address leaves the entry
            // zeroed even though it counts in `replay_count`.
            nvc::CopyText(state.replay_addresses[i].address, 256, response.Uri.data(),
                          response.Uri.size());
        }
    }
    return result;
}
