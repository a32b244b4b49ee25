// Basic and Digest answers: known answers with an injected client nonce, the challenge
// grammar, the choice of challenge, the nonce table and the rules that keep a password safe.

#include "onvif/rtsp/digest_auth.h"
#include "onvif/rtsp/session_state.h"
#include "tests/unit/rtsp/RtspTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using rtsp::client::digest_authorization;
using rtsp::client::digest_params;
using rtsp::client::session_state;

class FixedCnonce
{
public:
    explicit FixedCnonce(std::string cnonce)
    {
        rtsp::client::set_cnonce_source([cnonce](std::string& out) {
            out = cnonce;
            return true;
        });
    }
    ~FixedCnonce() { rtsp::client::set_cnonce_source(nullptr); }
};

struct Answer
{
    bool ok = false;
    std::string value;
    std::string key;
};

Answer Digest(const std::string& challenge, const std::string& user, const std::string& password,
              const std::string& uri, const std::string& method, bool md5Mode)
{
    Answer a;
    a.ok = digest_authorization(challenge, user, password, "host-", uri, method, a.value, a.key,
                                md5Mode);
    rtsp::client::release_nonce(a.key);
    return a;
}

const char kRfc2617Challenge[] =
    "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
    "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";

TEST(DigestKnownAnswers, Rfc2617Section3_5ChoosesAuthFromTheList)
{
    FixedCnonce cnonce("0a4f113b");
    for (bool md5Mode : {true, false}) {
        const Answer a = Digest(kRfc2617Challenge, "Mufasa", "Circle Of Life", "/dir/index.html",
                                "GET", md5Mode);
        ASSERT_TRUE(a.ok);
        EXPECT_EQ(a.value, "Digest username=\"Mufasa\",realm=\"testrealm@host.com\","
                           "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\",uri=\"/dir/index.html\","
                           "qop=auth,cnonce=\"0a4f113b\",nc=00000001,"
                           "response=\"6629fae49393a05397450978507c4ef1\"")
            << "md5 mode " << md5Mode;
    }
}

TEST(DigestKnownAnswers, Rfc7616Section3_9_1)
{
    FixedCnonce cnonce("f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ");
    const std::string tail = "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
                             "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"";
    const struct
    {
        const char* algorithm;
        const char* response;
    } vectors[] = {{"MD5", "8ca523f5e9506fed4657c9700eebdbec"},
                   {"SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"}};
    for (const auto& v : vectors) {
        const std::string challenge = std::string("Digest realm=\"http-auth@example.org\", "
                                                  "qop=\"auth, auth-int\", algorithm=") +
                                      v.algorithm + ", " + tail;
        for (bool md5Mode : {true, false}) {
            const Answer a =
                Digest(challenge, "Mufasa", "Circle of Life", "/dir/index.html", "GET", md5Mode);
            ASSERT_TRUE(a.ok) << v.algorithm;
            EXPECT_EQ(a.value,
                      std::string("Digest username=\"Mufasa\",realm=\"http-auth@example.org\","
                                  "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\","
                                  "uri=\"/dir/index.html\",qop=auth,"
                                  "cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\","
                                  "nc=00000001,algorithm=") +
                          v.algorithm + ",response=\"" + v.response + "\"")
                << v.algorithm << " md5 mode " << md5Mode;
        }
    }
}

// Computed with openssl dgst -md5 (RFC 2069 form, as GStreamer's rtsp-server asks):
//   HA1 = md5("admin:GStreamer RTSP Server:s3cret-Pw") = b4638e6c15d621fce623e09f657c99e3
//   HA2 = md5("DESCRIBE:rtsp://127.0.0.1:554/digest")  = 6f72b6277ec018023954a2569288bcde
//   response = md5(HA1 ":2d8bb194d7fa84da:" HA2)       = 58c5484c8c78ee6da8b0512687ee5c55
TEST(DigestKnownAnswers, NoQopGivesTheRfc2069Form)
{
    FixedCnonce cnonce("unused");
    for (bool md5Mode : {true, false}) {
        const Answer a =
            Digest("Digest realm=\"GStreamer RTSP Server\", nonce=\"2d8bb194d7fa84da\"", "admin",
                   "s3cret-Pw", "rtsp://127.0.0.1:554/digest", "DESCRIBE", md5Mode);
        ASSERT_TRUE(a.ok);
        EXPECT_EQ(a.value, "Digest username=\"admin\",realm=\"GStreamer RTSP Server\","
                           "nonce=\"2d8bb194d7fa84da\",uri=\"rtsp://127.0.0.1:554/digest\","
                           "response=\"58c5484c8c78ee6da8b0512687ee5c55\"");
    }
}

// userhash: the name sent is SHA-256("Mufasa:http-auth@example.org") (openssl dgst -sha256);
// A1 still hashes the plain name, so the response is that of RFC 7616 section 3.9.1.
TEST(DigestKnownAnswers, UserhashSendsTheHashedName)
{
    FixedCnonce cnonce("f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ");
    const Answer a =
        Digest("Digest realm=\"http-auth@example.org\", qop=\"auth\", algorithm=SHA-256, "
               "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", userhash=true",
               "Mufasa", "Circle of Life", "/dir/index.html", "GET", false);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(
        a.value,
        "Digest username=\"a947aad205e80e429958a387394944c6b496301e79f89d35a4cc23b6ee12b5b6\","
        "userhash=\"true\",realm=\"http-auth@example.org\","
        "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\",uri=\"/dir/index.html\","
        "qop=auth,cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\",nc=00000001,"
        "algorithm=SHA-256,"
        "response=\"753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1\"");
}

TEST(DigestKnownAnswers, LaterRequestsCountOnWithTheSameClientNonce)
{
    FixedCnonce cnonce("0a4f113b");
    std::string key;
    std::string value;
    ASSERT_TRUE(digest_authorization(kRfc2617Challenge, "Mufasa", "Circle Of Life", "host-",
                                     "/dir/index.html", "GET", value, key, true));
    EXPECT_NE(value.find(",nc=00000001,"), std::string::npos);
    ASSERT_TRUE(digest_authorization("", "Mufasa", "Circle Of Life", "host-", "/dir/index.html",
                                     "GET", value, key, true));
    EXPECT_NE(value.find("cnonce=\"0a4f113b\",nc=00000002,"), std::string::npos) << value;
    ASSERT_TRUE(digest_authorization("", "Mufasa", "Circle Of Life", "host-", "/dir/index.html",
                                     "GET", value, key, true));
    EXPECT_NE(value.find("cnonce=\"0a4f113b\",nc=00000003,"), std::string::npos) << value;
    // The count enters the hash: RFC 2617's answer for nc=00000003 is another response.
    EXPECT_EQ(value.find("6629fae49393a05397450978507c4ef1"), std::string::npos);
    rtsp::client::release_nonce(key);
}

TEST(DigestKnownAnswers, DefaultClientNonceIs64HexDigitsFromTheRandomSource)
{
    std::string key;
    std::string first;
    std::string second;
    ASSERT_TRUE(
        digest_authorization(kRfc2617Challenge, "u", "p", "a-", "/", "GET", first, key, true));
    std::string other;
    ASSERT_TRUE(
        digest_authorization(kRfc2617Challenge, "u", "p", "b-", "/", "GET", second, other, true));
    const auto cnonceOf = [](const std::string& v) {
        const size_t at = v.find("cnonce=\"") + 8;
        return v.substr(at, v.find('"', at) - at);
    };
    EXPECT_EQ(cnonceOf(first).size(), 64u);
    EXPECT_EQ(cnonceOf(first).find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(cnonceOf(first), cnonceOf(second));
    rtsp::client::release_nonce(key);
    rtsp::client::release_nonce(other);
}

TEST(DigestQop, ChosenByListAndMode)
{
    struct Case
    {
        const char* qop;  // nullptr: no qop parameter
        bool md5Mode;
        const char* chosen;
    };
    const Case cases[] = {
        {"auth", true, "auth"},
        {"auth", false, "auth"},
        {"auth,auth-int", true, "auth"},
        {" auth-int , auth ", false, "auth"},
        {"auth-int", true, ""},
        {"auth-int", false, "auth-int"},
        {"", true, ""},
        {"", false, ""},
        {nullptr, true, ""},
        {nullptr, false, ""},
        {"authx", true, ""},
    };
    for (const Case& c : cases) {
        digest_params params;
        if (c.qop != nullptr) {
            params["qop"] = c.qop;
        }
        EXPECT_EQ(rtsp::client::chosen_qop(params, c.md5Mode), c.chosen)
            << (c.qop ? c.qop : "(none)") << " md5 " << c.md5Mode;
    }
    // A qop other than auth is sent quoted, as received.
    digest_params params{{"realm", "r"}, {"nonce", "n"}, {"cnonce", "c"}, {"nc", "00000001"}};
    EXPECT_EQ(rtsp::client::build_digest_header(params, "/u", "auth-int", "x"),
              "Digest username=\"\",realm=\"r\",nonce=\"n\",uri=\"/u\",qop=\"auth-int\","
              "cnonce=\"c\",nc=00000001,response=\"x\"");
}

TEST(DigestHeader, QuotedValuesAreEscapedAndOpaqueIsNotReturned)
{
    FixedCnonce cnonce("c0ffee");
    const std::string challenge = kq_rtsp_test::Fixture("kept/opaque.401");
    session_state state(kq_rtsp_test::Param(), 1, 0);
    ASSERT_EQ(state.read_response(challenge.data(), challenge.size()),
              static_cast<int>(challenge.size()));
    state.store_challenge();
    state.make_authorization("DESCRIBE");
    EXPECT_EQ(state.authorization.find("opaque"), std::string::npos) << state.authorization;
    EXPECT_NE(state.authorization.find("response=\""), std::string::npos);

    const Answer a = Digest("Digest realm=\"a\\\"b\\\\c\", nonce=\"n\\\"1\"", "us\"er", "pw",
                            "rtsp://h/a\"b", "OPTIONS", true);
    ASSERT_TRUE(a.ok);
    EXPECT_NE(a.value.find("username=\"us\\\"er\""), std::string::npos) << a.value;
    EXPECT_NE(a.value.find("realm=\"a\\\"b\\\\c\""), std::string::npos) << a.value;
    EXPECT_NE(a.value.find("nonce=\"n\\\"1\""), std::string::npos) << a.value;
    EXPECT_NE(a.value.find("uri=\"rtsp://h/a\\\"b\""), std::string::npos) << a.value;
    // The hash uses the values themselves, not their escaped form.
    const std::string ha1 = rtsp::client::md5_hex("us\"er:a\"b\\c:pw");
    const std::string ha2 = rtsp::client::md5_hex("OPTIONS:rtsp://h/a\"b");
    EXPECT_NE(a.value.find(rtsp::client::md5_hex(ha1 + ":n\"1:" + ha2)), std::string::npos);
}

TEST(DigestHeader, KeptSessionVariantsAreHashedWithoutTheirSessionStep)
{
    FixedCnonce cnonce("c0ffee");
    const struct
    {
        const char* fixture;
        const char* algorithm;
        std::string (*h)(const std::string&);
    } cases[] = {{"kept/md5-sess.401", "MD5-sess", rtsp::client::md5_hex},
                 {"kept/sha256-sess.401", "SHA-256-sess", rtsp::client::md5_hex}};
    for (const auto& c : cases) {
        session_state state(kq_rtsp_test::Param(), 1, 0);
        const std::string response = kq_rtsp_test::Fixture(c.fixture);
        ASSERT_EQ(state.read_response(response.data(), response.size()),
                  static_cast<int>(response.size()));
        state.store_challenge();
        state.make_authorization("DESCRIBE");
        const std::string ha1 = c.h("admin:cam:s3cret-Pw");
        const std::string ha2 = c.h("DESCRIBE:rtsp://192.0.2.7:554/ch1");
        const std::string expected = c.h(ha1 + ":a1b2c3:00000001:c0ffee:auth:" + ha2);
        EXPECT_NE(state.authorization.find("response=\"" + expected + "\""), std::string::npos)
            << c.fixture << ": " << state.authorization;
        EXPECT_NE(state.authorization.find(std::string(",algorithm=") + c.algorithm + ","),
                  std::string::npos);
    }
}

TEST(ChallengeGrammar, Cases)
{
    struct Case
    {
        const char* text;
        bool ok;
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"Digest realm=\"r\", nonce=\"n\"", true, "nonce", "n"},
        {"  Digest\trealm = \"r\" ,nonce=n", true, "nonce", "n"},
        {"Digest realm=\"a\\\"b\"", true, "realm", "a\"b"},
        {"Digest realm=tok  , nonce=n", true, "realm", "tok  "},
        {"Digest realm=, nonce=n", true, "realm", ""},
        {"Digest realm=r, realm=s", true, "realm", "s"},
        {"Digest stale=FALSE", true, "scheme", "Digest"},
        {"Digest", false, "", ""},
        {"Digest ", false, "", ""},
        {"Digest realm=\"r", false, "", ""},
        {"Digest realm=\"r\\", false, "", ""},
        {"Digest realm=\"r\" nonce=\"n\"", false, "", ""},
        {"Digest realm=a/b", false, "", ""},
        {"Digest realm=\"a\x01\"", false, "", ""},
        {"Digest realm=\"a\x7f\"", false, "", ""},
        {"Dig(est realm=r", false, "", ""},
        {"Digest realm", false, "", ""},
        {"Digest realm=r,", true, "realm", "r"},
        {"Digest =r", false, "", ""},
    };
    for (const Case& c : cases) {
        digest_params params;
        EXPECT_EQ(rtsp::client::parse_challenge(c.text, params), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(params[c.name], c.value) << c.text;
        }
    }
    digest_params longName;
    EXPECT_FALSE(
        rtsp::client::parse_challenge("Digest " + std::string(1025, 'a') + "=1", longName));
    digest_params longValue;
    EXPECT_FALSE(
        rtsp::client::parse_challenge("Digest a=\"" + std::string(1025, 'v') + "\"", longValue));
    EXPECT_TRUE(
        rtsp::client::parse_challenge("Digest a=\"" + std::string(1024, 'v') + "\"", longValue));
}

TEST(ChallengeGrammar, LengthLimitsOfTheSelectedChallenge)
{
    const std::string head = "Digest realm=\"r\", nonce=\"n\", x=\"";
    for (size_t total : {1024u, 1025u}) {
        const std::string challenge = head + std::string(total - head.size() - 1, 'v') + "\"";
        ASSERT_EQ(challenge.size(), total);
        const Answer a = Digest(challenge, "u", "p", "/", "GET", true);
        EXPECT_EQ(a.ok, total == 1024) << total;
    }
    EXPECT_FALSE(Digest("Dig a", "u", "p", "/", "GET", true).ok);
    EXPECT_FALSE(Digest("Digest realm=\"r\"", "u", "p", "/", "GET", true).ok);  // no nonce
}

// The whole choice as a session makes it: the Authorization value for a 401's challenges.
struct Selection
{
    const char* name;
    std::string challenge;
    bool md5Mode;
    const char* host;
    const char* password;
    const char* starts;    // beginning of the value; "" for no value
    const char* contains;  // further text the value holds
    bool needsMd5;
};

TEST(ChallengeSelection, Table)
{
    FixedCnonce cnonce("c0ffee");
    const std::string basic = "Basic realm=\"cam\"";
    const std::string md5 = "Digest realm=\"cam\", nonce=\"n1\"";
    const std::string md5Qop = "Digest realm=\"cam\", nonce=\"n1\", qop=\"auth\", algorithm=MD5";
    const std::string sha = "Digest realm=\"cam\", nonce=\"n2\", qop=\"auth\", algorithm=SHA-256";
    const std::string shaNoQop = "Digest realm=\"cam\", nonce=\"n2\", algorithm=SHA-256";
    const Selection cases[] = {
        {"Digest and Basic, MD5 mode", md5 + ";" + basic, true, "sel-1", "pw",
         "Digest username=\"admin\",realm=\"cam\",nonce=\"n1\"", "", true},
        {"Basic and Digest, MD5 mode", basic + ";" + md5, true, "sel-2", "pw",
         "Digest username=", ",response=", true},
        {"Digest and Basic, SHA-256 mode: no SHA-256 challenge", md5 + ";" + basic, false, "sel-3",
         "pw", "", "", true},
        {"MD5 and SHA-256, MD5 mode", md5Qop + ";" + sha, true, "sel-4", "pw",
         "Digest username=", "nonce=\"n1\"", false},
        {"MD5 and SHA-256, SHA-256 mode", md5Qop + ";" + sha, false, "sel-5", "pw",
         "Digest username=", "nonce=\"n2\",uri=\"rtsp://sel-5:554/ch1\",qop=auth,", false},
        {"SHA-256 without qop, SHA-256 mode: RFC 2069 form", shaNoQop, false, "sel-6", "pw",
         "Digest username=", "uri=\"rtsp://sel-6:554/ch1\",algorithm=SHA-256,response=", false},
        {"MD5 without qop, MD5 mode", md5, true, "sel-7", "pw",
         "Digest username=", "uri=\"rtsp://sel-7:554/ch1\",response=", true},
        {"Basic only", basic, true, "sel-8", "pw", "Basic YWRtaW46cHc=", "", true},
        {"Basic only, SHA-256 mode", basic, false, "sel-9", "pw", "Basic YWRtaW46cHc=", "", true},
        {"realm naming Basic inside a Digest challenge", "Digest realm=\"Basic\", nonce=\"n3\"",
         true, "sel-10", "pw", "Digest username=", "realm=\"Basic\"", true},
        {"a ; inside a quoted realm", "Digest realm=\"a;b\", nonce=\"n4\"", true, "sel-11", "pw",
         "Digest username=", "realm=\"a;b\"", true},
        {"neither Basic nor Digest", "NTLM", true, "sel-12", "pw", "", "", true},
        {"CR in the password, Basic", basic, true, "sel-13", "p\rw", "", "", true},
        {"LF in the password, Digest", md5, true, "sel-14", "p\nw", "", "", true},
        {"tab in the password, Digest", md5, true, "sel-15", "p\tw", "", "", true},
        {"DEL in the password, Basic", basic, true, "sel-16", "p\x7fw", "", "", true},
        {"high bytes are not control characters", basic, true, "sel-17", "p\xc3\xa9",
         "Basic YWRtaW46cMOp", "", true},
    };
    for (const Selection& c : cases) {
        rtsp::client::client_param param = kq_rtsp_test::Param(c.host);
        param.password = c.password;
        param.md5_swh = c.md5Mode ? 1 : 0;
        session_state state(param, 1, 0);
        const std::string response = "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n"
                                     "WWW-Authenticate: " +
                                     c.challenge + "\r\n\r\n";
        ASSERT_EQ(state.read_response(response.data(), response.size()),
                  static_cast<int>(response.size()))
            << c.name;
        EXPECT_EQ(state.challenge_needs_md5(), c.needsMd5) << c.name;
        state.store_challenge();
        state.make_authorization("DESCRIBE");
        if (std::string(c.starts).empty()) {
            EXPECT_EQ(state.authorization, "") << c.name;
        } else {
            EXPECT_EQ(state.authorization.compare(0, std::strlen(c.starts), c.starts), 0)
                << c.name << ": " << state.authorization;
            EXPECT_NE(state.authorization.find(c.contains), std::string::npos)
                << c.name << ": " << state.authorization;
        }
        if (std::string(c.starts).rfind("Digest", 0) == 0 && c.md5Mode &&
            c.challenge.find("qop") == std::string::npos) {
            EXPECT_EQ(state.authorization.find("cnonce"), std::string::npos) << c.name;
        }
    }
}

TEST(ChallengeSelection, RepeatedHeadersAsTheParserJoinsThem)
{
    // GStreamer sends Basic and Digest as two headers; the parser joins them with ";".
    session_state state(kq_rtsp_test::Param("gst-both"), 1, 0);
    const std::string response = kq_rtsp_test::Fixture("gst/basic-digest.401");
    ASSERT_EQ(state.read_response(response.data(), response.size()),
              static_cast<int>(response.size()));
    state.store_challenge();
    EXPECT_NE(state.challenge.find("\";Digest "), std::string::npos) << state.challenge;
    const auto selected = state.select_challenge();
    EXPECT_FALSE(selected.second);
    EXPECT_EQ(selected.first.find("Digest realm=\"GStreamer RTSP Server\", nonce="), 0u);
    state.make_authorization("DESCRIBE");
    EXPECT_EQ(state.authorization.rfind("Digest username=\"admin\"", 0), 0u);
}

TEST(ChallengeSelection, NeverBasicAfterDigestFromTheSameHost)
{
    const std::string digest = "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n"
                               "WWW-Authenticate: Digest realm=\"cam\", nonce=\"abc123\"\r\n\r\n";
    const std::string basic = "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n"
                              "WWW-Authenticate: Basic realm=\"cam\"\r\n\r\n";
    {
        session_state first(kq_rtsp_test::Param("198.51.100.20"), 1, 0);
        ASSERT_GT(first.read_response(digest.data(), digest.size()), 0);
        first.store_challenge();
        first.make_authorization("OPTIONS");
        ASSERT_EQ(first.authorization.rfind("Digest ", 0), 0u);
    }
    // A later session (a reconnect) meets a Basic-only challenge at that address.
    session_state later(kq_rtsp_test::Param("198.51.100.20"), 1, 0);
    ASSERT_GT(later.read_response(basic.data(), basic.size()), 0);
    later.store_challenge();
    later.make_authorization("OPTIONS");
    EXPECT_EQ(later.authorization, "");
    // Another host that never offered Digest gets Basic.
    session_state other(kq_rtsp_test::Param("198.51.100.21"), 1, 0);
    ASSERT_GT(other.read_response(basic.data(), basic.size()), 0);
    other.store_challenge();
    other.make_authorization("OPTIONS");
    EXPECT_EQ(other.authorization, "Basic YWRtaW46czNjcmV0LVB3");
    // And once computed, Basic is reused for every later request.
    other.make_authorization("DESCRIBE");
    EXPECT_EQ(other.authorization, "Basic YWRtaW46czNjcmV0LVB3");
}

TEST(NonceTable, EntriesGoWithTheLastSessionHoldingThem)
{
    FixedCnonce cnonce("c0ffee");
    const size_t before = rtsp::client::nonce_table_size();
    const std::string response = "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n"
                                 "WWW-Authenticate: Digest realm=\"cam\", nonce=\"t1\"\r\n\r\n";
    {
        // Reconnects every few seconds: each session registers and leaves nothing behind.
        for (int i = 0; i < 50; ++i) {
            session_state state(kq_rtsp_test::Param("table-host"), 1, 0);
            ASSERT_GT(state.read_response(response.data(), response.size()), 0);
            state.store_challenge();
            state.make_authorization("OPTIONS");
            ASSERT_FALSE(state.nonce_key.empty());
            EXPECT_EQ(rtsp::client::nonce_table_size(), before + 1);
        }
    }
    EXPECT_EQ(rtsp::client::nonce_table_size(), before);

    // A resumed session takes the nonce over and counts on.
    auto paused = std::make_unique<session_state>(kq_rtsp_test::Param("table-host"), 1, 0);
    ASSERT_GT(paused->read_response(response.data(), response.size()), 0);
    paused->store_challenge();
    paused->make_authorization("OPTIONS");
    paused->make_authorization("DESCRIBE");
    EXPECT_NE(paused->authorization.find("nc"), std::string::npos);
    session_state resumed(kq_rtsp_test::Param("table-host"), 1, 0);
    resumed.take_over_nonce(*paused);
    paused.reset();
    EXPECT_EQ(rtsp::client::nonce_table_size(), before + 1);
    std::string value;
    EXPECT_TRUE(digest_authorization("", "admin", "s3cret-Pw", "table-host", "/", "PLAY", value,
                                     resumed.nonce_key, true));
    // A newer nonce of the same session replaces its entry.
    rtsp::client::digest_params params{{"nonce", "t2"}};
    ASSERT_TRUE(rtsp::client::register_nonce(params, "table-host", resumed.nonce_key));
    EXPECT_EQ(resumed.nonce_key, "table-hostt2");
    EXPECT_EQ(rtsp::client::nonce_table_size(), before + 1);
}

TEST(NonceTable, CountsWithoutAnEntryFail)
{
    FixedCnonce cnonce("c0ffee");
    rtsp::client::digest_params params{{"nonce", "gone"}};
    std::string key;
    ASSERT_TRUE(rtsp::client::register_nonce(params, "g-", key));
    rtsp::client::digest_params out;
    ASSERT_TRUE(rtsp::client::next_nonce_count(key, out));
    EXPECT_EQ(out["nc"], "00000001");
    EXPECT_EQ(out["cnonce"], "c0ffee");
    rtsp::client::release_nonce(key);
    EXPECT_FALSE(rtsp::client::next_nonce_count(key, out));
    std::string value;
    EXPECT_FALSE(digest_authorization("", "u", "p", "g-", "/", "GET", value, key, true));
    EXPECT_EQ(value, "");
    rtsp::client::digest_params noNonce{{"realm", "r"}};
    std::string none;
    EXPECT_FALSE(rtsp::client::register_nonce(noNonce, "g-", none));
    EXPECT_EQ(none, "");
}

}  // namespace
