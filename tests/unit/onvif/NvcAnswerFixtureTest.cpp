// Device answers with the quirks of real devices, read from testdata/ through the scripted
// transport: each fixture is a plain input (no network, no simulator). The round trips against
// the simulated device are in the other client tests.

#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/nvc_scripted_transport.h"
#include "onvif/onvif_client/onvif_client.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Exchanges = std::vector<nvc::ScriptedTransport::Exchange>;

// A handle as the connection thread has it after opening: the device service address, the
// capability record and one profile entry, talking to the scripted transport.
struct ScriptedDevice
{
    nvc_dev_handle dev;
    std::shared_ptr<nvc::ScriptedTransport> transport;
    nvc_device_info info = {};  // what NVC_Get_DeviceInfo read

    explicit ScriptedDevice(std::vector<std::string> answers)
    {
        std::snprintf(dev.host, sizeof(dev.host), "192.0.2.10");
        dev.port = 80;
        std::snprintf(dev.user, sizeof(dev.user), "admin");
        std::snprintf(dev.password, sizeof(dev.password), "Secret-42");
        dev.capa = std::make_unique<nvc_capa>();
        dev.verify = std::make_shared<hl::app_verify_arg>();
        std::snprintf(dev.capa->device.address, nvc_address_size,
                      "http://192.0.2.10/onvif/device_service");
        dev.profile_tn = std::make_unique<nvc_profile[]>(1);
        dev.profile_count = 1;
        transport = nvc::UseScript(dev, std::move(answers));
    }
};

std::string SourcePath(const std::string& relative)
{
    const char* source = std::getenv("KQ_SOURCE_DIR");
    return std::string(source != nullptr ? source : "") + "/" + relative;
}

std::string FixturePath(const std::string& name)
{
    const char* source = std::getenv("KQ_SOURCE_DIR");
    return std::string(source != nullptr ? source : "") + "/tests/unit/onvif/testdata/" + name;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

struct Case
{
    const char* fixture;
    // Runs the operation on the device; returns its result.
    std::function<int(ScriptedDevice&)> run;
    int result;
    size_t exchanges;  // connections the client opened (each read one answer)
    std::function<void(ScriptedDevice&, const Exchanges&)> check;
};

// A field of the request's digest header ("name=value" or "name=\"value\"").
std::string DigestField(const std::string& header, const std::string& name)
{
    const size_t at = header.find(" " + name + "=");
    if (at == std::string::npos) {
        return {};
    }
    size_t from = at + name.size() + 2;
    const bool quoted = header[from] == '"';
    from += quoted ? 1 : 0;
    const size_t end = header.find_first_of(quoted ? "\"" : ",\r\n", from);
    return header.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

std::string Md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        char two[3];
        std::snprintf(two, sizeof(two), "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// The request's Authorization header answers the challenge for admin's password (RFC 2617,
// qop "auth").
bool DigestAnswersTheChallenge(const std::string& request, const std::string& realm,
                               const std::string& nonce)
{
    const size_t start = request.find("\nAuthorization: Digest ");
    if (start == std::string::npos) {
        return false;
    }
    const std::string header = request.substr(start, request.find('\n', start + 1) - start);
    const std::string uri = DigestField(header, "uri");
    const std::string ha1 = Md5Hex("admin:" + realm + ":Secret-42");
    const std::string ha2 = Md5Hex("POST:" + uri);
    const std::string expected = Md5Hex(ha1 + ":" + nonce + ":" + DigestField(header, "nc") + ":" +
                                        DigestField(header, "cnonce") + ":auth:" + ha2);
    return DigestField(header, "username") == "admin" && DigestField(header, "realm") == realm &&
           DigestField(header, "nonce") == nonce && uri == "/onvif/device_service" &&
           DigestField(header, "qop") == "auth" && DigestField(header, "response") == expected;
}

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.fixture;
}

int DeviceInfo(ScriptedDevice& device)
{
    return NVC_Get_DeviceInfo(&device.dev, &device.info);
}

void ExpectDeviceInfo(const nvc_device_info& info)
{
    EXPECT_STREQ(info.manufacturer, "Vellum");
    EXPECT_STREQ(info.model, "IPC-4");
    EXPECT_STREQ(info.firmware_version, "V5.2.1");
    EXPECT_STREQ(info.serial_number, "SN0042");
    EXPECT_STREQ(info.hardware_id, "HW-7");
}

// The engine's error for a connection that could not be made.
constexpr int kTcpError = 28;

const Case kCases[] = {
    {"digest_challenge_then_answer.answers",
     [](ScriptedDevice& d) { return NVC_Get_Capabilities(&d.dev); }, 0, 2,
     [](ScriptedDevice& d, const Exchanges& x) {
         EXPECT_FALSE(Contains(x[0].request, "Authorization:"));
         EXPECT_TRUE(DigestAnswersTheChallenge(x[1].request, "IP Camera(C3141)",
                                               "4e6a4d7a5a54557a4d6a6f325a6a4e6b"))
             << x[1].request;
         EXPECT_FALSE(Contains(x[1].request, "Secret-42"));
         EXPECT_FALSE(Contains(x[1].request, "UsernameToken"));
         EXPECT_STREQ(d.dev.capa->media.address, "http://192.0.2.10/onvif/media_service");
         EXPECT_EQ(d.dev.capa->device.channel_count, 1);
     }},
    {"not_authorized_fault_then_token.answers", DeviceInfo, 0, 2,
     [](ScriptedDevice& d, const Exchanges& x) {
         EXPECT_FALSE(Contains(x[0].request, "UsernameToken"));
         EXPECT_TRUE(Contains(x[1].request, "<wsse:Username>admin</wsse:Username>"));
         EXPECT_TRUE(Contains(x[1].request, "2026-12-12T20:08:10Z</wsu:Created>"));
         EXPECT_FALSE(Contains(x[1].request, "Secret-42"));
         ExpectDeviceInfo(d.info);
     }},
    {"not_authorized_without_date.answers", DeviceInfo, 0, 3,
     [](ScriptedDevice& d, const Exchanges& x) {
         EXPECT_TRUE(Contains(x[1].request, "GetSystemDateAndTime"));
         EXPECT_FALSE(Contains(x[1].request, "UsernameToken"));
         EXPECT_TRUE(Contains(x[2].request, "2021-02-09T03:04:05Z</wsu:Created>"));
         ExpectDeviceInfo(d.info);
     }},
    {"addresses_behind_nat.answers",
     [](ScriptedDevice& d) {
         const int capabilities = NVC_Get_Capabilities(&d.dev);
         return capabilities != 0 ? capabilities : NVC_Get_profiles(&d.dev);
     },
     0, 2,
     [](ScriptedDevice& d, const Exchanges& x) {
         EXPECT_STREQ(d.dev.capa->media.address, "http://10.1.2.3:8899/onvif/media_service");
         for (const auto& exchange : x) {
             EXPECT_EQ(exchange.host, "192.0.2.10");
             EXPECT_EQ(exchange.port, 80);
         }
         EXPECT_TRUE(Contains(x[1].request, "POST /onvif/media_service HTTP/1.1"));
         EXPECT_TRUE(Contains(x[1].request, "GetProfiles"));
         ASSERT_EQ(d.dev.profile_count, 1);
         EXPECT_STREQ(d.dev.profile_tn[0].media_token, "Profile_1");
     }},
    {"bom_soap11_content_type.answers", DeviceInfo, 0, 1,
     [](ScriptedDevice& d, const Exchanges&) { ExpectDeviceInfo(d.info); }},
    {"vendor_elements.answers", DeviceInfo, 0, 1,
     [](ScriptedDevice& d, const Exchanges&) { ExpectDeviceInfo(d.info); }},
    {"chunked_answer.answers", DeviceInfo, 0, 1,
     [](ScriptedDevice& d, const Exchanges&) { ExpectDeviceInfo(d.info); }},
    {"namespace_on_every_element.answers",
     [](ScriptedDevice& d) {
         int result = DeviceInfo(d);
         result = result != 0 ? result : NVC_Get_Capabilities(&d.dev);
         return result != 0 ? result : NVC_Get_profiles(&d.dev);
     },
     0, 3,
     [](ScriptedDevice& d, const Exchanges&) {
         ExpectDeviceInfo(d.info);
         EXPECT_STREQ(d.dev.capa->media.address, "http://192.0.2.10/onvif/media_service");
         ASSERT_EQ(d.dev.profile_count, 1);
         EXPECT_STREQ(d.dev.profile_tn[0].media_token, "Profile_1");
         EXPECT_STREQ(d.dev.profile_tn[0].video_encoder_token, "VideoEncoderToken_1");
         EXPECT_EQ(d.dev.profile_tn[0].width, 1920);
         EXPECT_EQ(d.dev.profile_tn[0].height, 1080);
         EXPECT_EQ(d.dev.profile_tn[0].video_encoding, nvc_video_h264);
     }},
    {"reboot_needed.answers",
     [](ScriptedDevice& d) {
         nvc_net_interface_info change = {};
         change.address_source = 0;
         std::snprintf(change.address, sizeof(change.address), "192.0.2.77");
         return NVC_Set_NetworkInterfacesInfo(&d.dev, &change);
     },
     0, 2,
     [](ScriptedDevice&, const Exchanges& x) {
         EXPECT_TRUE(Contains(x[1].request, "SetNetworkInterfaces"));
         EXPECT_TRUE(Contains(x[1].request, "192.0.2.77"));
     }},
};

class NvcAnswerFixtureTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(NvcAnswerFixtureTest, FixtureGivesTheResultAndTheExchanges)
{
    const Case& c = GetParam();
    std::vector<std::string> answers;
    ASSERT_TRUE(nvc::ReadAnswerScript(FixturePath(c.fixture), &answers))
        << "cannot read " << FixturePath(c.fixture) << " (KQ_SOURCE_DIR set?)";
    ScriptedDevice device(answers);

    EXPECT_EQ(c.run(device), c.result);
    const Exchanges exchanges = device.transport->Exchanges();
    ASSERT_EQ(exchanges.size(), c.exchanges);
    EXPECT_EQ(device.transport->AnswersLeft(), answers.size() - c.exchanges);
    c.check(device, exchanges);
}

INSTANTIATE_TEST_SUITE_P(Quirks, NvcAnswerFixtureTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.fixture;
                             name = name.substr(0, name.find('.'));
                             return name;
                         });

// The script itself: answers split at their marker lines, a leading comment dropped, and a
// client that asks for more than the script holds gets a refused connection, not a hang.
TEST(ScriptedTransportTest, SplitsAnswersAndRefusesConnectionsBeyondTheScript)
{
    const std::string script = "# comment\n# more\nfirst\n~~~ next answer ~~~\r\nsecond\n"
                               "~~~ next answer ~~~ not a marker\n~~~ next answer ~~~\nthird";
    const auto answers = nvc::SplitAnswerScript(script.data(), script.size());
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], "first\n");
    EXPECT_EQ(answers[1], "second\n~~~ next answer ~~~ not a marker\n");
    EXPECT_EQ(answers[2], "third");

    ScriptedDevice device({"HTTP/1.1 200 OK\n\n<not xml"});
    EXPECT_NE(NVC_Get_Capabilities(&device.dev), 0);
    EXPECT_EQ(NVC_Get_Capabilities(&device.dev), kTcpError);
}

// One transport for several handles, one after the other, started over with each script: every
// run plays its own script from the first answer, and the contexts made in the storage of the
// earlier runs' contexts start clean (no digest, no token, no header of an earlier run).
TEST(ScriptedTransportTest, StartedOverPlaysEachScriptInCleanContexts)
{
    const char* const scripts[] = {
        "digest_challenge_then_answer.answers", "not_authorized_fault_then_token.answers",
        "digest_challenge_then_answer.answers", "not_authorized_fault_then_token.answers"};
    std::shared_ptr<nvc::ScriptedTransport> shared;
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        std::vector<std::string> answers;
        ASSERT_TRUE(nvc::ReadAnswerScript(FixturePath(script), &answers));
        ScriptedDevice device(answers);
        if (shared == nullptr) {
            shared = device.transport;
        } else {
            shared->Restart(answers);
            device.dev.transport = shared;
            device.transport = shared;
        }
        const bool digest = std::string(script).find("digest") == 0;
        EXPECT_EQ(digest ? NVC_Get_Capabilities(&device.dev) : DeviceInfo(device), 0);
        const Exchanges x = shared->Exchanges();
        ASSERT_EQ(x.size(), 2u);
        EXPECT_EQ(shared->AnswersLeft(), 0u);
        EXPECT_FALSE(Contains(x[0].request, "Authorization:"));
        EXPECT_FALSE(Contains(x[0].request, "UsernameToken"));
        if (digest) {
            EXPECT_TRUE(DigestAnswersTheChallenge(x[1].request, "IP Camera(C3141)",
                                                  "4e6a4d7a5a54557a4d6a6f325a6a4e6b"));
            EXPECT_STREQ(device.dev.capa->media.address, "http://192.0.2.10/onvif/media_service");
        } else {
            EXPECT_FALSE(Contains(x[1].request, "Authorization:"));
            EXPECT_TRUE(Contains(x[1].request, "<wsse:Username>admin</wsse:Username>"));
            ExpectDeviceInfo(device.info);
        }
    }
}

// The engine's error for an answer longer than the client takes.
constexpr int kLengthError = 45;

// An answer that announces a body larger than the answer cap ends its exchange at the header,
// before anything is allocated for the body; whatever its status. The first case is the input
// of the answer corpus that once made the client allocate the announced size for a refusal.
TEST(AnnouncedLengthTest, LengthsAboveTheCapEndTheExchangeBeforeTheBody)
{
    std::string corpus;
    {
        const std::string path =
            SourcePath("fuzz/onvif/corpus/DeviceAnswer/0-refusal_announcing_huge_body");
        FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr) << "cannot read " << path << " (KQ_SOURCE_DIR set?)";
        char block[256];
        for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
            corpus.append(block, got);
        }
        std::fclose(file);
    }
    ASSERT_EQ(corpus.size(), 50u);
    ASSERT_EQ(corpus[0], '\0');  // the target's first byte: the capability query
    const std::string played = corpus.substr(1);

    const char* const huge = "9999999999999";
    struct LengthCase
    {
        std::string answer;
        int result;
    };
    auto head = [](const char* status, const std::string& length) {
        return std::string("HTTP/1.1 ") + status + "\r\nContent-Length:" + length + "\r\n\r\n";
    };
    const std::vector<LengthCase> cases = {
        {played, kLengthError},
        {head("401 Unauthorized", std::string(" ") + huge), kLengthError},
        {head("200 OK", std::string(" ") + huge), kLengthError},
        {head("500 Internal Server Error", std::string(" ") + huge), kLengthError},
        {head("401 Unauthorized", " 8388609"), kLengthError},
        {head("401 Unauthorized", " 18446744073709551617"), kLengthError},  // wraps 64 bits
        {head("401 Unauthorized", " -1"), kLengthError},
        {head("401 Unauthorized", "\t+" + std::string(huge)), kLengthError},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.answer);
        ScriptedDevice device({c.answer});
        EXPECT_EQ(NVC_Get_Capabilities(&device.dev), c.result);
        EXPECT_EQ(device.transport->Exchanges().size(), 1u);
    }

    // Up to the cap the length is the engine's to judge: a body that does not come is an end of
    // file, not a refusal of its length.
    ScriptedDevice device({head("401 Unauthorized", " 8388608")});
    const int result = NVC_Get_Capabilities(&device.dev);
    EXPECT_NE(result, kLengthError);
    EXPECT_NE(result, 0);
}

// The snapshot download of a handle with a scripted transport reads its answers from the script
// through libcurl, the way the fuzz target of the transfers does: the challenge is answered by
// digest, the picture arrives whole, and a Basic challenge after a Digest one gets no password.
TEST(ScriptedTransferTest, SnapshotAnswersComeFromTheScript)
{
    const std::string digest =
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", qop=\"auth\", "
        "nonce=\"00112233\"\r\nContent-Length: 0\r\n\r\n";
    const std::string basic =
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n"
        "Content-Length: 0\r\n\r\n";
    const std::string picture = "\xff\xd8picture\xff\xd9";
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                           std::to_string(picture.size()) + "\r\n\r\n" + picture;
    {
        ScriptedDevice device({digest, ok});
        nvc_snapshot_ctx ctx;
        std::snprintf(ctx.address, sizeof ctx.address, "http://192.0.2.10/snapshot.jpg");
        EXPECT_EQ(nvc_curl_get(&ctx, &device.dev), 0);
        ASSERT_NE(ctx.buffer, nullptr);
        EXPECT_EQ(std::string(ctx.buffer->begin(), ctx.buffer->end()), picture);
        const Exchanges x = device.transport->Exchanges();
        ASSERT_EQ(x.size(), 2u);
        EXPECT_TRUE(Contains(x[0].request, "GET /snapshot.jpg HTTP/1.1\r\nHost: 192.0.2.10\r\n"));
        EXPECT_TRUE(Contains(x[1].request, "Authorization: Digest username=\"admin\""));
        EXPECT_FALSE(Contains(x[1].request, "Secret-42"));
    }
    {
        ScriptedDevice device({digest, basic, ok});
        nvc_snapshot_ctx ctx;
        std::snprintf(ctx.address, sizeof ctx.address, "http://192.0.2.10/snapshot.jpg");
        nvc_curl_get(&ctx, &device.dev);
        EXPECT_TRUE(ctx.buffer->empty());
        for (const auto& exchange : device.transport->Exchanges()) {
            EXPECT_FALSE(Contains(exchange.request, "Authorization: Basic"));
        }
    }
}

}  // namespace
