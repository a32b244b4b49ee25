#pragma once

// Records of the procedural ONVIF client: the open parameters, the device handle with its
// capability table and profile entries, and the records the operations fill. No gSOAP types
// appear here, so users of the client do not compile the generated headers.

#include "onvif/onvif_client/nvc_recording_lock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace hl {

// What the TLS certificate check of a handle needs: the expected public-key digest and where to
// report. Shared by the handle and every TLS context made for it.
struct app_verify_arg
{
    bool enabled = true;
    std::string expected_digest;                            // 32 raw bytes, or empty
    std::function<void(const std::string&)> digest_report;  // may be empty
    std::function<void(int)> code_report;                   // may be empty
};

}  // namespace hl

namespace nvc {
class SoapTransport;
class CallSet;
}  // namespace nvc

// Parameters of nvc_dev_open.
struct nvc_dev_param
{
    uint16_t http_port = 0;
    int timeout = 0;     // seconds for every exchange; 0 or less means 5
    char host[40] = {};  // IPv4 text, or IPv6 text (recognised by "::")
    char user[32] = {};
    char password[32] = {};
    char service_path[64] = {};  // without the leading "/"; empty: "onvif/device_service"
    uint8_t https = 0;
    int https_port = 0;
    std::string expected_digest;  // SHA-256 (raw) of the peer's public key text; empty: no pin
    std::function<void(const std::string&)> digest_report;
    std::function<void(int)> code_report;
    char ca_file[64] = {};
    uint8_t suppress_downgrade_report = 0;
    // Milliseconds one exchange may take whole (connecting, the request, the entire answer);
    // 0 or less: twice the time-out.
    int transfer_timeout_ms = 0;
    // The call set the handle's calls join (nvc_call_guard.h), so that their owner can end them
    // all at once; null: none.
    std::shared_ptr<nvc::CallSet> calls;
    // Null: the handle's SOAP contexts use the network (nvc_transport.h).
    std::shared_ptr<nvc::SoapTransport> transport;
};

constexpr int nvc_address_size = 256;

// ONVIF tokens (ReferenceToken) and names (Name) hold up to 64 characters: the fields that keep
// them have room for all of them and the terminator.
constexpr size_t nvc_token_size = 65;
constexpr size_t nvc_name_size = 65;

// One profile of a channel: the slot a profile query adds; the stream address is filled later.
struct nvc_channel_slot
{
    char profile_token[nvc_token_size] = {};
    char stream_address[256] = {};
};

struct nvc_channel
{
    int used = 0;
    std::vector<nvc_channel_slot> slots;
};

struct nvc_capa_analytics
{
    char address[nvc_address_size] = {};
    uint8_t rule_support = 0;
    uint8_t analytics_module_support = 0;
};

struct nvc_capa_device
{
    char address[nvc_address_size] = {};
    // Network
    uint8_t ip_filter = 0;
    uint8_t zero_configuration = 0;
    uint8_t ip_version6 = 0;
    uint8_t dyn_dns = 0;
    // System
    uint8_t discovery_resolve = 0;
    uint8_t discovery_bye = 0;
    uint8_t remote_discovery = 0;
    uint8_t system_backup = 0;
    uint8_t system_logging = 0;
    uint8_t firmware_upgrade = 0;
    // Security
    uint8_t tls1_0 = 0;
    uint8_t tls1_1 = 0;
    uint8_t tls1_2 = 0;
    uint8_t http_firmware_upgrade = 0;
    int channel_count = 0;
    int relay_output_count = 0;
    // One entry per channel when the channel count is not zero. Table A takes the profiles of
    // the first profile query on the handle, table B those of every later one.
    std::vector<nvc_channel> channels_a;
    std::vector<nvc_channel> channels_b;
    uint8_t channels_a_filled = 0;
};

struct nvc_capa_events
{
    char address[nvc_address_size] = {};
    uint8_t ws_subscription_policy_support = 0;
    uint8_t ws_pull_point_support = 0;
    uint8_t ws_pausable_subscription_manager_support = 0;
};

struct nvc_capa_imaging
{
    char address[nvc_address_size] = {};
};

struct nvc_capa_media
{
    char address[nvc_address_size] = {};
    uint8_t rtp_multicast = 0;
    uint8_t rtp_tcp = 0;
    uint8_t rtp_rtsp_tcp = 0;
};

struct nvc_capa_ptz
{
    char address[nvc_address_size] = {};
    uint8_t present = 0;
};

struct nvc_capa_media2
{
    char address[nvc_address_size] = {};
};

// One recording token of a search result, zero-padded (a whole token of 64 characters fits).
struct nvc_recording_token
{
    char token[68];
};
static_assert(sizeof(nvc_recording_token) == 68, "a recording token entry is 68 bytes");
static_assert(sizeof(nvc_recording_token) >= nvc_token_size, "a whole token fits an entry");

// The replay address of one recording token (at most 255 characters); empty when none came.
struct nvc_replay_address
{
    char address[260];
};
static_assert(sizeof(nvc_replay_address) == 260, "a replay address entry is 260 bytes");

struct nvc_capa_extension
{
    char search_address[nvc_address_size] = {};
    // The recording state of the handle: written by the recording operations in their chain
    // (summary, find, results, replay addresses), guarded by the handle's recording lock.
    char search_token[nvc_token_size] = {};
    int64_t data_from = 0;  // seconds since 1970, UTC
    int64_t data_until = 0;
    int recording_number = 0;  // NumberRecordings of the summary
    std::vector<nvc_recording_token> recording_tokens;
    int recording_count = 0;
    std::vector<nvc_replay_address> replay_addresses;  // one entry per recording token
    int replay_count = 0;                              // tokens whose address query succeeded
};

// The capability table of a handle: every service address the device named (empty when none).
struct nvc_capa
{
    int requested_category = 0;  // ONVIF CapabilityCategory 0..6; other values send none
    nvc_capa_analytics analytics;
    nvc_capa_device device;
    nvc_capa_events events;
    nvc_capa_imaging imaging;
    nvc_capa_media media;
    nvc_capa_ptz ptz;
    nvc_capa_media2 media2;
    nvc_capa_extension extension;
};

// Video encodings of the media service as the profile entry stores them.
enum nvc_video_encoding : uint8_t {
    nvc_video_jpeg = 0,
    nvc_video_mpeg4 = 1,
    nvc_video_h264 = 2,
    nvc_video_other = 255,
};

// One media profile.
struct nvc_profile
{
    char media_token[nvc_token_size];
    char media2_name[nvc_name_size];
    char media2_token[nvc_token_size];
    char unused[64];

    char video_source_token[nvc_token_size];
    char video_source_name[nvc_name_size];
    char video_source_source_token[nvc_token_size];

    char audio_source_token[nvc_token_size];
    char audio_source_name[nvc_name_size];
    char audio_source_source_token[nvc_token_size];

    char video_encoder_token[nvc_token_size];
    char video_encoder_name[nvc_name_size];
    char video_encoder_encoding[64];  // media2 only

    uint16_t width;
    uint16_t height;
    uint8_t audio_encoding;  // media: 0 G711, 1 G726, 2 AAC, 255 any other value
    uint8_t video_encoding;  // nvc_video_encoding
    float frame_rate_limit;
    int bitrate_limit;  // media2 only

    char audio_encoder_token[nvc_token_size];
    char audio_encoder_name[nvc_name_size];
    char audio_encoder_encoding[64];  // media2 only

    char video_analytics_token[nvc_token_size];
    char video_analytics_name[nvc_name_size];

    char ptz_token[nvc_token_size];
    char ptz_node_token[nvc_token_size];

    char metadata_token[nvc_token_size];
    char metadata_name[nvc_name_size];

    char audio_output_token[nvc_token_size];
    char audio_output_name[nvc_name_size];
    char audio_output_output_token[nvc_token_size];

    char audio_decoder_token[nvc_token_size];
    char audio_decoder_name[nvc_name_size];
};

// The reader-writer lock of a handle. A handle that is moved gets a fresh one: the lock guards
// operations on one handle object, not its contents.
struct nvc_handle_lock
{
    std::shared_mutex mutex;

    nvc_handle_lock() = default;
    nvc_handle_lock(const nvc_handle_lock&) {}
    nvc_handle_lock& operator=(const nvc_handle_lock&) { return *this; }
};

// How a device let the last call in, so that the next call starts there rather than with a
// request the device is known to refuse (nvc_soap.cpp). Guarded by its own mutex: operations run
// on several threads at once. A copied handle starts afresh.
struct nvc_auth_memory
{
    enum step_kind : uint8_t { none, plain, digest, wsse };

    // The Digest challenge a call last answered with success, and the next nonce count for it.
    struct challenge
    {
        std::string realm;
        std::string nonce;
        std::string opaque;
        std::string qop;
        std::string algorithm;
        bool has_opaque = false;
        bool has_qop = false;
        bool has_algorithm = false;
    };

    nvc_auth_memory() = default;
    nvc_auth_memory(const nvc_auth_memory&) {}
    nvc_auth_memory& operator=(const nvc_auth_memory&) { return *this; }

    std::mutex mutex;
    step_kind step = none;
    challenge last_challenge;
    unsigned long nonce_count = 0;
    // The device clock less the local one, in seconds, for the creation time of a token.
    long long clock_offset = 0;
};

// One ONVIF device. Opened by nvc_dev_open, released by nvc_dev_close; every NVC_ operation
// takes it first. The recording operations also serialise themselves on `recording_lock`.
// Operations that rewrite its tables (capabilities, services, profiles, stream
// addresses) hold `lock` exclusively, every other operation holds it shared; nvc_dev_close must
// still not overlap any operation.
struct nvc_dev_handle
{
    char host[64] = {};
    uint16_t port = 0;
    uint16_t video_source_use_count = 0;
    char user[64] = {};
    char password[32] = {};
    uint8_t https = 0;
    int https_port = 0;
    int profile_count = 0;
    std::unique_ptr<nvc_profile[]> profile_tn;  // null until a profile query succeeds
    int profile_count2 = 0;                     // the PTZ operations pick their profile by this
    std::unique_ptr<nvc_capa> capa;
    int timeout = 0;
    char subscription_address[256] = {};
    // The subscription's own term (seconds), 0 when none is known (a renewal then asks for a
    // default term).
    int subscription_seconds = 0;
    // The term (seconds) the device granted at the last subscription or renewal, from its
    // answer's termination and current times; 0 when the answer did not tell.
    int subscription_granted = 0;
    char service_path[64] = {};
    int media2 = 0;
    std::shared_ptr<hl::app_verify_arg> verify;
    const std::string* expected_digest = nullptr;  // inside `verify`
    uint8_t suppress_downgrade_report = 0;
    char ca_file[64] = {};
    // Held by each recording operation, and by whoever runs their chain or reads the lists.
    nvc_recording_lock recording_lock;
    nvc_handle_lock lock;
    // Null: the SOAP contexts of the handle use the network (nvc_transport.h).
    std::shared_ptr<nvc::SoapTransport> transport;
    int transfer_timeout_ms = 0;  // see nvc_dev_param
    // Read and cleared with the atomic shared_ptr functions (nvc::LeaveCallSet).
    std::shared_ptr<nvc::CallSet> calls;
    nvc_auth_memory auth;
};

// What NVC_Event_SubscribeProcess asks the device for.
struct nvc_subscribe_param
{
    int initial_termination = 0;  // seconds; 0 or less: the device's own term
    char consumer_host[16] = {};  // the notification listener's address, zero-terminated
    int consumer_port = 0;
};

// Filled by NVC_Get_DeviceInfo.
struct nvc_device_info
{
    char manufacturer[64];
    char model[64];
    char firmware_version[64];
    char serial_number[64];
    char hardware_id[64];
    int channel_count;
    int relay_output_count;
};

// Filled by NVC_Get_NetworkInterfacesInfo, read by NVC_Set_NetworkInterfacesInfo.
struct nvc_net_interface_info
{
    uint8_t address_source;  // 0 manual, 1 DHCP
    char address[64];
    uint8_t netmask[4];  // most significant byte first
    char gateway[64];
    char dns[64];
    char mac[64];
    char host_name[64];
};

// Filled by NVC_Get_NetworkProtocolRequest.
struct nvc_network_protocols
{
    int http_port;
    int https_port;
    int rtsp_port;
    uint8_t http_present;
    uint8_t https_present;
    uint8_t rtsp_present;
    uint8_t http_enabled;
    uint8_t https_enabled;
    uint8_t rtsp_enabled;
};

namespace kq_onvifs {
// The device clock record (onvif/KQOnvifs.h): it crosses the library boundary whole.
struct date_time_info;
}  // namespace kq_onvifs

// The context of one snapshot download (nvc_curl_get).
struct nvc_snapshot_ctx
{
    char host[256] = {};
    char address[256] = {};
    char path[256] = {};
    int timeout = 0;
    int port = 0;
    std::shared_ptr<std::vector<uint8_t>> buffer;
    std::string ca_file;
};

// A file upload (nvc_curl_upload_file).
struct nvc_upgrade_request
{
    std::string file_path;
    int timeout = 0;
    std::string answer;
};
