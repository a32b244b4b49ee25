// Arbitrary bytes as a received datagram (sorting, reply decryption) and as a decrypted
// plaintext (parse with the junk retry), each result turned into a found-device record.

#include "base/discovery/DiscoveryDatagram.h"
#include "base/discovery/ReplyDecryptor.h"
#include "base/discovery/SearchDevRspConversion.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>

namespace {

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

const kq_discovery::ReplyDecryptor& Decryptor()
{
    static const kq_discovery::ReplyDecryptor decryptor = [] {
        qInstallMessageHandler(Quiet);
        kq_discovery::ReplyDecryptor d;
        d.NewKey();
        return d;
    }();
    return decryptor;
}

void Convert(const std::optional<kq_discovery::MulticastDeviceRecord>& record)
{
    if (record) {
        const SearchDevRsp rsp = kq_discovery::SearchDevRspFromMulticast(*record);
        volatile char sink = rsp.szIp[0];
        (void)sink;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto datagram = kq_discovery::ParseReplyDatagram(data, size);
    if (datagram.kind == kq_discovery::ReplyDatagram::Kind::Reply) {
        Convert(Decryptor().Decrypt(datagram.publicKey, datagram.encryptedPayload));
    }
    Convert(kq_discovery::DecodeReplyPlaintext(data, size));
    return 0;
}
