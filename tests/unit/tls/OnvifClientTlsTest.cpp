// The ONVIF client's TLS connections take the TLS policy: a SOAP call (gSOAP) and a snapshot
// download (libcurl) to a device that offers only finite-field DH end with a failed handshake,
// OpenSSL's reason in their log line, and the device never completes a handshake. Every
// elliptic curve connects. A device that sends handshake messages instead of its answer ends
// the exchange by the exchange's time limit, and sent fast, at a small cost; so does a TLS 1.2
// device that asks for renegotiation, which the client refuses.

#include "onvif/onvif_client/nvc_api.h"
#include "soapH.h"
#include "tests/support/TlsKeyExchangePeer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using kq_test::TlsAfterRequest;
using kq_test::TlsKeyExchange;
using kq_test::TlsKeyExchangePeer;

constexpr char kDeviceInformation[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"><s:Body>"
    "<tds:GetDeviceInformationResponse><tds:Manufacturer>Kq</tds:Manufacturer>"
    "<tds:Model>M1</tds:Model><tds:FirmwareVersion>1.0</tds:FirmwareVersion>"
    "<tds:SerialNumber>S1</tds:SerialNumber><tds:HardwareId>H1</tds:HardwareId>"
    "</tds:GetDeviceInformationResponse></s:Body></s:Envelope>";

// A handle on the peer's HTTPS port whose exchanges may take `exchange_ms` each.
std::unique_ptr<nvc_dev_handle> HttpsHandle(const TlsKeyExchangePeer& peer, int exchange_ms)
{
    auto dev = std::make_unique<nvc_dev_handle>();
    std::snprintf(dev->host, sizeof dev->host, "127.0.0.1");
    dev->port = 80;
    dev->https = 1;
    dev->https_port = peer.Port();
    dev->timeout = 5;
    dev->transfer_timeout_ms = exchange_ms;
    dev->verify = std::make_shared<hl::app_verify_arg>();
    return dev;
}

struct Outcome
{
    bool answered = false;
    double wall = 0;
    double cpu = 0;
    std::string log;  // the client's stdout and stderr
};

// One GetDeviceInformation exchange through the library's SOAP context.
Outcome SoapCall(const TlsKeyExchangePeer& peer, int exchange_ms)
{
    auto dev = HttpsHandle(peer, exchange_ms);
    Outcome outcome;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const kq_test::ClientCost cost(peer);
    if (struct soap* soap = creat_soap(dev.get(), nvc_namespaces_full)) {
        const std::string endpoint =
            "https://127.0.0.1:" + std::to_string(peer.Port()) + "/onvif/device_service";
        _tds__GetDeviceInformation request;
        _tds__GetDeviceInformationResponse response;
        outcome.answered = soap_call___tds__GetDeviceInformation(soap, endpoint.c_str(), nullptr,
                                                                 &request, response) == SOAP_OK &&
                           response.Manufacturer == "Kq";
        nvc_release_soap(soap);
    }
    outcome.wall = cost.WallSeconds();
    outcome.cpu = cost.CpuSeconds();
    outcome.log = ::testing::internal::GetCapturedStderr();
    outcome.log += ::testing::internal::GetCapturedStdout();
    return outcome;
}

// One snapshot download (libcurl) with a time limit of `seconds`.
Outcome SnapshotCall(const TlsKeyExchangePeer& peer, int seconds)
{
    auto dev = HttpsHandle(peer, 0);
    nvc_snapshot_ctx ctx;
    std::snprintf(ctx.address, sizeof ctx.address, "https://127.0.0.1:%u/snapshot.jpg",
                  unsigned(peer.Port()));
    ctx.timeout = seconds;
    Outcome outcome;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const kq_test::ClientCost cost(peer);
    outcome.answered = nvc_curl_get(&ctx, dev.get()) == 0;
    outcome.wall = cost.WallSeconds();
    outcome.cpu = cost.CpuSeconds();
    outcome.log = ::testing::internal::GetCapturedStderr();
    outcome.log += ::testing::internal::GetCapturedStdout();
    return outcome;
}

nvc_dev_param HttpsParam(const TlsKeyExchangePeer& peer)
{
    nvc_dev_param param;
    std::snprintf(param.host, sizeof param.host, "127.0.0.1");
    param.http_port = 80;
    param.https = 1;
    param.https_port = peer.Port();
    std::snprintf(param.user, sizeof param.user, "admin");
    std::snprintf(param.password, sizeof param.password, "Pass-42");
    param.timeout = 5;
    return param;
}

TEST(OnvifClientTls, ADeviceOfferingOnlyFiniteFieldKeyExchangeFailsItsHandshake)
{
    for (TlsKeyExchange kind :
         {TlsKeyExchange::tls12FiniteFieldOnly, TlsKeyExchange::tls13FiniteFieldOnly}) {
        SCOPED_TRACE(kq_test::NameOf(kind));
        {
            TlsKeyExchangePeer peer(kind);
            ASSERT_TRUE(peer.Listening()) << peer.Error();
            const nvc_dev_param param = HttpsParam(peer);
            int error = 0;
            ::testing::internal::CaptureStdout();
            nvc_dev_handle* dev = nvc_dev_open(&param, &error);
            const std::string output = ::testing::internal::GetCapturedStdout();
            EXPECT_EQ(dev, nullptr);
            nvc_dev_close(dev);
            ASSERT_TRUE(peer.WaitForHandshakes(1));
            EXPECT_EQ(peer.Completed(), 0) << "suite " << peer.LastSuite();
            EXPECT_NE(output.find("handshake failure"), std::string::npos) << output;
        }
        {
            TlsKeyExchangePeer peer(kind);
            ASSERT_TRUE(peer.Listening()) << peer.Error();
            nvc_dev_handle dev;
            std::snprintf(dev.host, sizeof dev.host, "127.0.0.1");
            dev.port = 80;
            dev.https = 1;
            dev.https_port = peer.Port();
            dev.timeout = 5;
            dev.verify = std::make_shared<hl::app_verify_arg>();
            nvc_snapshot_ctx ctx;
            std::snprintf(ctx.address, sizeof ctx.address, "https://127.0.0.1:%u/snapshot.jpg",
                          unsigned(peer.Port()));
            ctx.timeout = 5;
            ::testing::internal::CaptureStdout();
            const int result = nvc_curl_get(&ctx, &dev);
            const std::string output = ::testing::internal::GetCapturedStdout();
            EXPECT_NE(result, 0);
            ASSERT_TRUE(peer.WaitForHandshakes(1));
            EXPECT_EQ(peer.Completed(), 0) << "suite " << peer.LastSuite();
            EXPECT_NE(output.find("curl execute fail,35,"), std::string::npos) << output;
            EXPECT_NE(output.find("handshake failure"), std::string::npos) << output;
        }
    }
}

TEST(OnvifClientTls, EveryEllipticCurveAndAKeyUpdateBeforeTheAnswerConnect)
{
    for (const kq_test::TlsDevice& c : kq_test::kAnswering) {
        SCOPED_TRACE(kq_test::NameOf(c));
        TlsKeyExchangePeer peer(c.kind, c.after, kDeviceInformation);
        ASSERT_TRUE(peer.Listening()) << peer.Error();
        const Outcome soap = SoapCall(peer, 0);
        EXPECT_TRUE(soap.answered) << soap.log;
        const Outcome snapshot = SnapshotCall(peer, 5);
        EXPECT_TRUE(snapshot.answered) << snapshot.log;
        EXPECT_EQ(peer.Completed(), 2);
    }
}

// The SOAP exchange may take 2 s: KeyUpdates or tickets a tenth of a second apart end it then
// (the engine alone would wait on for a hundred of them); sent fast, the bound on their number
// ends it. libcurl ends its transfer at its own time limit.
TEST(OnvifClientTls, HandshakeMessagesInsteadOfTheAnswerEndTheExchangeInTime)
{
    constexpr int kExchangeMs = 2000;
    constexpr int kSnapshotSeconds = 3;
    for (TlsAfterRequest after : kq_test::kNoAnswer) {
        SCOPED_TRACE(kq_test::NameOf(after));
        TlsKeyExchangePeer peer(TlsKeyExchange::tls13EllipticCurve, after, kDeviceInformation);
        ASSERT_TRUE(peer.Listening()) << peer.Error();

        const Outcome soap = SoapCall(peer, kExchangeMs);
        std::printf("SOAP call: %.2f s, %.3f s of CPU\n", soap.wall, soap.cpu);
        EXPECT_FALSE(soap.answered);
        EXPECT_LT(soap.wall, kExchangeMs / 1000.0 + kq_test::kWallMarginSeconds);
        EXPECT_NE(soap.log.find("TLS connection ended"), std::string::npos) << soap.log;

        const Outcome snapshot = SnapshotCall(peer, kSnapshotSeconds);
        std::printf("snapshot: %.2f s, %.3f s of CPU\n", snapshot.wall, snapshot.cpu);
        EXPECT_FALSE(snapshot.answered);
        EXPECT_LT(snapshot.wall, kSnapshotSeconds + kq_test::kWallMarginSeconds);
        if (kq_test::IsFast(after)) {
            EXPECT_LT(soap.cpu, kq_test::kCpuBoundSeconds);
            EXPECT_LT(snapshot.cpu, kq_test::kCpuBoundSeconds);
            EXPECT_NE(snapshot.log.find("TLS connection ended"), std::string::npos) << snapshot.log;
        }
    }
}

// A 2 s exchange ends by about 3 s. A TLS 1.2 device that asks for renegotiation is refused, so
// neither the count nor the deadline stored on the connection starts afresh and the deadline
// ends the exchange (one that insists fails the connection itself); KeyUpdates half a second
// apart only the deadline can end (the count would need 16 s, and the engine waits anew after
// each). libcurl ends its transfer at its own time limit.
TEST(OnvifClientTls, RenegotiationsAndSlowHandshakeMessagesEndTheExchangeByItsDeadline)
{
    constexpr int kExchangeMs = 2000;
    constexpr int kSnapshotSeconds = 3;
    std::vector<kq_test::TlsDevice> devices(std::begin(kq_test::kRenegotiating),
                                            std::end(kq_test::kRenegotiating));
    devices.push_back(
        {TlsKeyExchange::tls13EllipticCurve, TlsAfterRequest::keyUpdatesEveryHalfSecond});
    for (const kq_test::TlsDevice& device : devices) {
        SCOPED_TRACE(kq_test::NameOf(device));
        TlsKeyExchangePeer peer(device.kind, device.after, kDeviceInformation);
        ASSERT_TRUE(peer.Listening()) << peer.Error();

        const Outcome soap = SoapCall(peer, kExchangeMs);
        std::printf("SOAP call: %.2f s, %.3f s of CPU\n", soap.wall, soap.cpu);
        EXPECT_FALSE(soap.answered);
        EXPECT_LT(soap.wall, kExchangeMs / 1000.0 + kq_test::kDeadlineMarginSeconds);
        if (device.after != TlsAfterRequest::renegotiationsSlowly) {
            EXPECT_NE(soap.log.find("TLS connection ended: the exchange's time ran out"),
                      std::string::npos)
                << soap.log;
        }

        const Outcome snapshot = SnapshotCall(peer, kSnapshotSeconds);
        std::printf("snapshot: %.2f s, %.3f s of CPU\n", snapshot.wall, snapshot.cpu);
        EXPECT_FALSE(snapshot.answered);
        EXPECT_LT(snapshot.wall, kSnapshotSeconds + kq_test::kWallMarginSeconds);
    }
}

}  // namespace
