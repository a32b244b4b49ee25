/*
 * Builds the device side of a discovery reply in stages. FullDeviceInfo fills a description, and
 * SearchResultPlaintext serializes it as a search result. EncryptPayload seals that plaintext
 * under a key agreed between the device pair and the requester's key text. ReplyDatagramBytes
 * wraps the payload after a fixed prefix. Pass the same device pair to EncryptPayload and
 * ReplyDatagramBytes, so the key text in the datagram belongs to the pair the payload was sealed
 * with.
 */
#include "DeviceReplyBuilder.h"

#include "base/crypto/AesGcm.h"
#include "base/crypto/Hkdf.h"
#include "base/crypto/KeyLabels.h"
#include "base/crypto/RandomBytes.h"
#include "base/discovery/DiscoveryDatagram.h"

#include <array>
#include <stdexcept>

namespace kq_discovery_test {

multicast::DeviceInfo FullDeviceInfo(int index)
{
    const std::string n = std::to_string(index);
    multicast::DeviceInfo info;
    info.set_device_type("IPC-T" + n);
    info.set_device_version("V5.1." + n);
    info.set_device_name("Camera " + n);
    info.set_mac_addr("00:1a:2b:3c:4d:" + n);
    info.set_host_name("host-" + n);
    info.set_manufacture("Maker " + n);
    info.set_p2p_id("P2P" + n);
    info.set_channel_number(4 + index);
    info.set_value_9(9);
    info.set_device_type_id(multicast::NVR);
    info.set_flag_11(true);
    info.set_flag_12(true);
    info.set_activated(true);
    info.set_ip("198.18." + std::to_string(index / 250) + "." + std::to_string(index % 250 + 1));
    info.set_netmask("255.254.0.0");
    info.set_gateway("198.18.0.254");
    info.set_dns1("198.18.0.53");
    info.set_dns2("198.18.0.54");
    info.set_web_port(80 + index);
    info.set_data_20("d20");
    info.set_dhcp(true);
    info.set_flag_22(true);
    info.set_flag_23(true);
    info.set_flag_24(true);
    info.set_data_25("d25");
    // The web and media ports both move with the index (index 3 gives 83 and 9003), so each
    // device's ports differ from the others'.
    info.set_media_port(9000 + index);
    info.set_value_101(101);
    return info;
}

std::string SearchResultPlaintext(const multicast::DeviceInfo& info)
{
    multicast::DecReply reply;
    *reply.mutable_search_device()->mutable_device_info() = info;
    return reply.SerializeAsString();
}

std::string EncryptPayload(const std::string& requesterKeyText,
                           const kq_crypto::X25519KeyPair& device, const std::string& plaintext)
{
    // Byte 0 of the key text is skipped and the next 32 bytes are the requester's public key, so
    // at least 33 bytes are needed.
    if (requesterKeyText.size() < 33) {
        throw std::invalid_argument("requester key text too short");
    }
    kq_crypto::X25519Key secret{};
    if (device.Agree(reinterpret_cast<const uint8_t*>(requesterKeyText.data()) + 1, 32, secret) !=
        kq_crypto::AgreeError::None) {
        throw std::runtime_error("key agreement failed");
    }
    std::array<uint8_t, 32> key{};
    // Only the expand step is run, with the raw agreed secret as its key and the shared label as
    // its info, giving a 32-byte AES-256 key.
    kq_crypto::HkdfSha256Expand(secret.data(), secret.size(),
                                reinterpret_cast<const uint8_t*>(kq_crypto::kKeyLabelA),
                                kq_crypto::kKeyLabelASize, key.data(), key.size());
    std::array<uint8_t, 12> iv{};
    // A fresh random IV on each call means two payloads for the same plaintext differ in
    // ciphertext, IV and tag.
    kq_crypto::RandomBytes(iv.data(), iv.size());
    std::string cipher(plaintext.size(), '\0');
    std::array<uint8_t, 16> tag{};
    // There is no associated data, and the ciphertext is as long as the plaintext, which is why
    // cipher was sized to match.
    kq_crypto::AesGcmEncrypt(key.data(), iv.data(), nullptr, 0,
                             reinterpret_cast<const uint8_t*>(plaintext.data()), plaintext.size(),
                             reinterpret_cast<uint8_t*>(cipher.data()), tag.data());
    // Layout: a zero byte, the ciphertext, the IV and the tag. A 100-byte plaintext gives 1 + 100
    // + 12 + 16 = 129 bytes.
    std::string payload(1, '\x00');
    payload += cipher;
    payload.append(reinterpret_cast<const char*>(iv.data()), iv.size());
    payload.append(reinterpret_cast<const char*>(tag.data()), tag.size());
    return payload;
}

std::string ReplyDatagramBytes(const kq_crypto::X25519KeyPair& device, const std::string& payload,
                               bool withKey)
{
    multicast::Multicast message;
    multicast::Multicast_Reply* reply = message.mutable_reply();
    reply->set_encrypted_payload(payload);
    // With withKey false the reply carries no public key, which builds a reply missing its key.
    if (withKey) {
        reply->set_public_key(kq_discovery::KeyTextFor(device.PublicKey()));
    }
    // The prefix is built with an explicit length of 2 and put before the serialized message.
    return std::string("\x11\xAA", 2) + message.SerializeAsString();
}

kq_crypto::X25519KeyPair FixedRequesterKey()
{
    static const uint8_t kBob[32] = {0x5d, 0xab, 0x08, 0x7e, 0x62, 0x4a, 0x8a, 0x4b,
                                     0x79, 0xe1, 0x7f, 0x8b, 0x83, 0x80, 0x0e, 0xe6,
                                     0x6f, 0x3b, 0xb1, 0x29, 0x26, 0x18, 0xb6, 0xfd,
                                     0x1c, 0x2f, 0x8b, 0x27, 0xff, 0x88, 0xe0, 0xeb};
    // Moves the key pair out of the value FromPrivateKey returns.
    return std::move(*kq_crypto::X25519KeyPair::FromPrivateKey(kBob, sizeof kBob));
}

}  // namespace kq_discovery_test
