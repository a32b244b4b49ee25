/*
 * Turns one encrypted reply into a device record in four steps. X25519 agreement between the
 * search's key pair and the sender's key gives a shared secret, HKDF-SHA256 expands it into an
 * AES-256 key, and AES-GCM decrypts the payload. The plaintext is then parsed as protobuf, with a
 * retry for devices that insert junk. A failing step writes a debug line where it has a text and
 * yields no value, so one bad reply never stops the others.
 */
#include "base/discovery/ReplyDecryptor.h"

#include "base/crypto/AesGcm.h"
#include "base/crypto/Hkdf.h"
#include "base/crypto/KeyLabels.h"
#include "base/discovery/DiscoveryDatagram.h"
#include "base/discovery/DiscoveryProtocol.h"
#include "base/discovery/multicast.pb.h"

#include <QDebug>

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <new>

namespace kq_discovery {

namespace {

void Log(const char* text)
{
    qDebug().noquote() << text;
}

// Maps each agreement failure to its debug line; None has no text and gives null, which is never
// logged because Decrypt calls this only on failure.
const char* AgreeText(kq_crypto::AgreeError error)
{
    using E = kq_crypto::AgreeError;
    switch (error) {
    case E::PeerKey: return "Failed to convert";
    case E::Init: return "Wrong key";
    case E::SetPeer: return "Wrong peer";
    case E::Length: return "Wrong derive";
    case E::Derive: return "Derive output failed ";
    case E::ShortSecret: return "Key length unmatchable ";
    case E::None: break;
    }
    return nullptr;
}

const char* HkdfText(kq_crypto::HkdfError error)
{
    using E = kq_crypto::HkdfError;
    switch (error) {
    case E::NewContext: return "Failed to new hkdf";
    case E::Init: return "Failed to init derive ";
    case E::Mode: return "Failed to set mode";
    case E::Digest: return "Failed to set md ";
    case E::Key: return "Failed to set hkdf key ";
    case E::Info: return "Failed to add hkdf info ";
    case E::Derive: return "Failed to derive ";
    case E::None: break;
    }
    return nullptr;
}

// A tag that does not verify is the ordinary case of a wrong or damaged reply: no line.
const char* GcmText(kq_crypto::GcmError error)
{
    using E = kq_crypto::GcmError;
    switch (error) {
    case E::Init: return "Failed to init decrypt";
    case E::IvLength: return "Failed to set iv len";
    case E::KeyIv: return "Failed to init iv";
    case E::Aad: return "Failed to update! ";
    case E::Update: return "Failed to update enc msg!";
    case E::SetTag: return "Failed to set tag! ";
    case E::GetTag:
    case E::TagMismatch:
    case E::None: break;
    }
    return nullptr;
}

// Copies every field of the parsed device description; protobuf getters return defaults for absent
// fields, so a sparse reply gives empty texts and zeros.
MulticastDeviceRecord RecordFrom(const multicast::DeviceInfo& info)
{
    MulticastDeviceRecord record;
    record.deviceType = info.device_type();
    record.deviceVersion = info.device_version();
    record.deviceName = info.device_name();
    record.macAddr = info.mac_addr();
    record.hostName = info.host_name();
    record.manufacture = info.manufacture();
    record.p2pId = info.p2p_id();
    record.ip = info.ip();
    record.netmask = info.netmask();
    record.gateway = info.gateway();
    record.dns1 = info.dns1();
    record.dns2 = info.dns2();
    record.data20 = info.data_20();
    record.data25 = info.data_25();
    record.channelNumber = info.channel_number();
    record.value9 = info.value_9();
    record.deviceTypeId = info.device_type_id();
    record.webPort = info.web_port();
    record.mediaPort = info.media_port();
    record.dhcp = info.dhcp();
    record.flag22 = info.flag_22();
    record.flag23 = info.flag_23();
    record.flag24 = info.flag_24();
    record.activated = info.activated();
    record.flag11 = info.flag_11();
    record.flag12 = info.flag_12();
    return record;
}

// Wipes key material when it goes out of scope.
template <std::size_t N>
struct SecretBytes
{
    // OPENSSL_cleanse zeroes the array in a way the compiler may not optimize away, on every exit
    // path of Decrypt.
    std::array<uint8_t, N> bytes{};
    ~SecretBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

}  // namespace

bool ReplyDecryptor::NewKey(const KeyPairFactory& factory)
{
    // Cleared first so that a failed factory or generation leaves KeyText empty, which Decrypt
    // then refuses.
    m_keyText.clear();
    m_keyPair = factory ? factory() : kq_crypto::X25519KeyPair::Generate();
    if (!m_keyPair) {
        return false;
    }
    m_keyText = KeyTextFor(m_keyPair->PublicKey());
    return true;
}

std::optional<MulticastDeviceRecord>
ReplyDecryptor::Decrypt(const std::string& peerKeyText, const std::string& encryptedPayload) const
{
    // A missing key or an empty payload is logged; the size checks below drop short or oversized
    // replies without a line.
    if (encryptedPayload.empty() || m_keyText.empty() || !m_keyPair) {
        Log("Decrypt error");
        return std::nullopt;
    }
    if (peerKeyText.size() < kKeyTextSize || encryptedPayload.size() < kPayloadOverhead) {
        return std::nullopt;
    }
    const std::size_t cipherSize = encryptedPayload.size() - kPayloadOverhead;
    if (cipherSize > kMaxCiphertextSize) {
        return std::nullopt;  // would not fit the plaintext buffer
    }

    // One leading byte of the peer's key text is skipped; the raw key follows it.
    const auto* peer = reinterpret_cast<const uint8_t*>(peerKeyText.data()) + 1;
    SecretBytes<kq_crypto::kX25519KeySize> secret;
    if (const auto error = m_keyPair->Agree(peer, kq_crypto::kX25519KeySize, secret.bytes);
        error != kq_crypto::AgreeError::None) {
        Log(AgreeText(error));
        return std::nullopt;
    }

    SecretBytes<kq_crypto::kAes256KeySize> aesKey;
    if (const auto error = kq_crypto::HkdfSha256Expand(
            secret.bytes.data(), secret.bytes.size(),
            reinterpret_cast<const uint8_t*>(kq_crypto::kKeyLabelA), kq_crypto::kKeyLabelASize,
            aesKey.bytes.data(), aesKey.bytes.size());
        error != kq_crypto::HkdfError::None) {
        Log(HkdfText(error));
        return std::nullopt;
    }

    const auto* payload = reinterpret_cast<const uint8_t*>(encryptedPayload.data());
    const std::size_t n = encryptedPayload.size();
    const uint8_t* cipher = payload + 1;
    // Payload layout: one leading byte, the ciphertext, a 12-byte IV, then a 16-byte tag at the
    // end; for 100 bytes the IV is bytes 72 to 83 and the tag bytes 84 to 99.
    const uint8_t* iv = payload + n - 28;
    const uint8_t* tag = payload + n - 16;
    std::array<uint8_t, kPlaintextBufferSize> plain{};
    const auto error = kq_crypto::AesGcmDecrypt(aesKey.bytes.data(), iv, nullptr, 0, cipher,
                                                cipherSize, tag, plain.data());
    if (error != kq_crypto::GcmError::None) {
        if (const char* text = GcmText(error)) {
            Log(text);
        }
        return std::nullopt;
    }
    // Only the first cipherSize bytes are decoded, since GCM output is as long as its input.
    return DecodeReplyPlaintext(plain.data(), cipherSize);
}

std::optional<MulticastDeviceRecord> DecodeReplyPlaintext(const uint8_t* plain, std::size_t size)
{
    // A null pointer is accepted only with size zero, which parses as an empty reply and so yields
    // no record.
    if (plain == nullptr && size > 0) {
        return std::nullopt;
    }
    if (size > kPlaintextBufferSize) {
        return std::nullopt;
    }
    // A nested length that claims more than the plaintext holds lets the parser reserve far
    // more memory than the reply is worth; should that fail, the reply alone is lost.
    try {
        multicast::DecReply reply;
        if (!reply.ParseFromArray(plain, static_cast<int>(size))) {
            reply.Clear();
            // Too short to reach the junk offset: there is nothing to skip, so the parse failure
            // stands.
            if (size < kJunkOffset) {
                return std::nullopt;
            }
            // The retry keeps the first kJunkOffset bytes and whatever follows the junk; with 50
            // bytes and kJunkMaxSize of at least 8, junkEnd is 50 and only the first 42 bytes are
            // parsed again.
            const std::size_t junkEnd = std::min(size, kJunkOffset + kJunkMaxSize);
            std::string rest(reinterpret_cast<const char*>(plain), kJunkOffset);
            rest.append(reinterpret_cast<const char*>(plain) + junkEnd, size - junkEnd);
            // Whatever this second parse reads before a fault is used, as devices expect.
            reply.ParseFromString(rest);
        }
        // Parsed replies of any other kind carry no device, so they give no record.
        if (reply.body_case() != multicast::DecReply::kSearchDevice) {
            return std::nullopt;
        }
        return RecordFrom(reply.search_device().device_info());
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace kq_discovery
