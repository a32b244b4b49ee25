#include "base/discovery/DiscoveryDatagram.h"

#include "base/discovery/DiscoveryProtocol.h"
#include "base/discovery/multicast.pb.h"

#include <climits>
#include <new>

namespace kq_discovery {

std::string KeyTextFor(const kq_crypto::X25519Key& publicKey)
{
    std::string text(1, static_cast<char>(kKeyTextLead));
    text.append(reinterpret_cast<const char*>(publicKey.data()), publicKey.size());
    return text;
}

std::string BuildSearchRequest(const std::string& keyText)
{
    multicast::Multicast message;
    message.set_public_key(keyText);
    multicast::Multicast_SearchDeviceRequest* request = message.mutable_search_device_request();
    request->set_flag_1(false);
    request->set_value_2(200);
    request->add_manufactures("default");
    request->add_device_types(multicast::IPC);

    std::string datagram;
    datagram.push_back(static_cast<char>(kPrefix0));
    datagram.push_back(static_cast<char>(kPrefix1));
    message.AppendToString(&datagram);
    return datagram;
}

ReplyDatagram ParseReplyDatagram(const uint8_t* data, std::size_t size)
{
    ReplyDatagram result;
    if (data == nullptr || size < 2 || data[0] != kPrefix0 || data[1] != kPrefix1) {
        result.kind = ReplyDatagram::Kind::UnknownPrefix;
        return result;
    }
    result.kind = ReplyDatagram::Kind::WrongFormat;
    // A nested length that claims more than the datagram holds lets the parser reserve far more
    // memory than the datagram is worth; should that fail, the datagram alone is lost.
    try {
        multicast::Multicast message;
        if (size - 2 <= static_cast<std::size_t>(INT_MAX)) {
            // A malformed body still keeps the fields read before the fault.
            message.ParseFromArray(data + 2, static_cast<int>(size - 2));
        }
        if (message.body_case() != multicast::Multicast::kReply ||
            message.reply().key_case() != multicast::Multicast_Reply::kPublicKey) {
            return result;
        }
        result.publicKey = message.reply().public_key();
        result.encryptedPayload = message.reply().encrypted_payload();
        result.kind = ReplyDatagram::Kind::Reply;
    } catch (const std::bad_alloc&) {
        result = ReplyDatagram{ReplyDatagram::Kind::WrongFormat, {}, {}};
    }
    return result;
}

}  // namespace kq_discovery
