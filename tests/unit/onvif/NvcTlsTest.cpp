// TLS to the simulated device: the certificate check reports pin mismatches and certificate
// codes, and the call completes whatever it reports.

#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/onvif_client.h"
#include "tests/unit/onvif/NvcTestSupport.h"
#include "tests/unit/onvif/OnvifSim.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using kq_test::Handle;
using kq_test::Open;

namespace {

// The pin of a certificate file, computed here from the file.
std::string PinOf(const std::string& path)
{
    // Returns an empty string when the file cannot be opened; StartDevice then fails on the size
    // check.
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return {};
    }
    // The pin comes from the library's own digest function applied to the certificate the
    // simulated device serves, so a match test compares like with like.
    X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    const std::string digest = nvc_public_key_digest(cert);
    X509_free(cert);
    return digest;
}

class NvcTlsTest : public ::testing::Test
{
protected:
    // The two cert_valid_days values set the certificate's validity window in days around now:
    // (-1, 30) is currently valid, (-30, -1) has expired and (2, 30) is not yet valid.
    void StartDevice(int validFromDays, int validToDays)
    {
        Json::Value settings;
        settings["auth"] = "digest";
        settings["https_port"] = 0;
        settings["cert_valid_days"].append(validFromDays);
        settings["cert_valid_days"].append(validToDays);
        ASSERT_TRUE(sim.Start(settings)) << sim.Error();
        pin = PinOf(sim.CertPath());
        // A readable certificate gives a 32-byte pin. The wrong-pin tests use 32 bytes of 0x01,
        // which has the right length but cannot match.
        ASSERT_EQ(pin.size(), 32u);
    }

    nvc_dev_param Param(const std::string& expected)
    {
        nvc_dev_param param = sim.HttpsParam();
        param.expected_digest = expected;
        // Each report is appended in order, and the tests inspect the vectors after the open. The
        // lambdas capture this, so the parameter must not outlive the fixture.
        param.code_report = [this](int code) { codes.push_back(code); };
        param.digest_report = [this](const std::string& digest) { digests.push_back(digest); };
        return param;
    }

    // Opens over HTTPS and checks that the exchanges went over TLS.
    void OpenOverTls(const nvc_dev_param& param)
    {
        int error = 0;
        Handle dev = Open(param, &error);
        // A mismatch or a certificate error is only reported and never aborts the open, so the
        // handle must exist in every case.
        ASSERT_TRUE(dev) << "the call completes whatever the check reports; error " << error;
        const Json::Value log = sim.Log();
        ASSERT_FALSE(log.empty());
        for (const Json::Value& entry : log) {
            EXPECT_EQ(entry["scheme"].asString(), "https");
        }
        // A later operation on the handle goes over TLS as well.
        nvc_network_protocols protocols = {};
        // This second call on the same handle shows that the TLS setup persists beyond the open.
        EXPECT_EQ(NVC_Get_NetworkProtocolRequest(dev.get(), &protocols), 0);
        EXPECT_EQ(protocols.rtsp_port, 554);
    }

    kq_test::OnvifSim sim;
    std::string pin;
    std::vector<int> codes;
    std::vector<std::string> digests;
};

TEST_F(NvcTlsTest, MatchingPinReportsNothing)
{
    StartDevice(-1, 30);
    OpenOverTls(Param(pin));
    EXPECT_TRUE(codes.empty());
    EXPECT_TRUE(digests.empty());
}

TEST_F(NvcTlsTest, WrongPinReports50AndTheDigest)
{
    StartDevice(-1, 30);
    OpenOverTls(Param(std::string(32, '\x01')));
    ASSERT_FALSE(codes.empty());
    for (int code : codes) {
        EXPECT_EQ(code, X509_V_ERR_APPLICATION_VERIFICATION);
    }
    // Each pin mismatch report comes with the digest the device actually presented.
    ASSERT_EQ(digests.size(), codes.size());
    EXPECT_EQ(digests.front(), pin);
}

TEST_F(NvcTlsTest, ExpiredCertificateWithMatchingPinReportsItsCode)
{
    StartDevice(-30, -1);
    OpenOverTls(Param(pin));
    ASSERT_FALSE(codes.empty());
    for (int code : codes) {
        EXPECT_EQ(code, X509_V_ERR_CERT_HAS_EXPIRED);
    }
    // When the pin matches, only the certificate code is reported and no digest is sent.
    EXPECT_TRUE(digests.empty());
}

TEST_F(NvcTlsTest, NotYetValidCertificateWithMatchingPinReportsItsCode)
{
    StartDevice(2, 30);
    OpenOverTls(Param(pin));
    ASSERT_FALSE(codes.empty());
    for (int code : codes) {
        EXPECT_EQ(code, X509_V_ERR_CERT_NOT_YET_VALID);
    }
}

TEST_F(NvcTlsTest, WithoutPinTheChainCheckIsReportedWithTheDigest)
{
    StartDevice(-1, 30);
    // An empty expected digest means no pin is set, so the chain verification result is reported
    // together with the digest.
    OpenOverTls(Param(""));
    ASSERT_FALSE(codes.empty());
    // A self-signed certificate, and nothing to trust it with.
    EXPECT_EQ(codes.front(), X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
    ASSERT_FALSE(digests.empty());
    EXPECT_EQ(digests.front(), pin);

    // Trusted through the CA file and named by its address: the chain check passes.
    codes.clear();
    digests.clear();
    nvc_dev_param param = Param("");
    std::snprintf(param.ca_file, sizeof(param.ca_file), "%s", sim.CertPath().c_str());
    // snprintf would silently truncate a long path, so this check turns a truncated CA path into a
    // test failure.
    ASSERT_LT(sim.CertPath().size(), sizeof(param.ca_file));
    OpenOverTls(param);
    ASSERT_FALSE(codes.empty());
    for (int code : codes) {
        // Without a pin, reports are made even when the chain check succeeds, with X509_V_OK as
        // the code.
        EXPECT_EQ(code, X509_V_OK);
    }
}

TEST_F(NvcTlsTest, WithoutCallbacksNothingIsReportedAndTheCallCompletes)
{
    // The certificate has expired and the pin is wrong, but with no callbacks there is nothing to
    // report to, and the open must still complete.
    StartDevice(-30, -1);
    nvc_dev_param param = sim.HttpsParam();
    param.expected_digest = std::string(32, '\x01');
    OpenOverTls(param);
}

}  // namespace
