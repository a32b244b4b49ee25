// The WS-Discovery answer readers: XAddrs, scopes, endpoint MAC and whole ProbeMatches messages.

#include "onvif/wsdd/probe_match_parser.h"
#include "tests/support/HostileSoapAnswers.h"
#include "tests/support/ScopedReadingBudgets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using kq_onvifs::discovery_record;
using kq_onvifs::probe_match_status;

namespace {

// One row of the parse_xaddrs table: the input list, whether it must be accepted, and, when it is,
// the host, IPv6 host, port, https flag and service path expected in the record.
struct XAddrsCase
{
    // Becomes the generated test name, so each must be unique and made only of letters, digits and
    // underscores.
    const char* name;
    const char* xaddrs;
    bool ok;
    // Read only when ok: a dropped list's case leaves them out.
    const char* host = nullptr;
    // An empty string when the list has no bracketed IPv6 address, as the accepted rows show.
    const char* ipv6Host = nullptr;
    int port = 0;
    // 1 for https and 0 for http.
    int https = 0;
    // The path as stored, without its leading slash.
    const char* path = nullptr;
};

class XAddrsTable : public ::testing::TestWithParam<XAddrsCase>
{
};

TEST_P(XAddrsTable, ReadsAddressPortSchemeAndPath)
{
    const XAddrsCase& c = GetParam();
    // Value-initialised, so any field the parser leaves unwritten compares as an empty string or
    // zero.
    discovery_record record{};
    ASSERT_EQ(kq_onvifs::parse_xaddrs(c.xaddrs, &record), c.ok);
    // For a refused list only the return value is checked; the record's contents are not looked
    // at.
    if (!c.ok) {
        return;
    }
    EXPECT_STREQ(record.host, c.host);
    EXPECT_STREQ(record.ipv6_host, c.ipv6Host);
    EXPECT_EQ(record.port, c.port);
    EXPECT_EQ(record.https, c.https);
    EXPECT_STREQ(record.service_path, c.path);
}

// The rows fix the rules: port 80 for http and 443 for https when none is given, an explicit 0
// kept, ports above 65535 or without digits refused; the IPv4 host comes from the IPv4 entry,
// while port and path come from the first entry (ipv6_then_ipv4 gives 8080 and
// onvif/device_service); a host name after an IPv4 entry is ignored, but after an IPv6-only entry
// it drops the whole list.
INSTANTIATE_TEST_SUITE_P(
    Cases, XAddrsTable,
    ::testing::Values(
        XAddrsCase{"http_default_port", "http://192.168.1.64/onvif/device_service", true,
                   "192.168.1.64", "", 80, 0, "onvif/device_service"},
        XAddrsCase{"https_with_port", "https://192.168.1.64:8443/onvif/device_service", true,
                   "192.168.1.64", "", 8443, 1, "onvif/device_service"},
        XAddrsCase{"https_default_port", "https://10.0.0.2/onvif/device_service", true, "10.0.0.2",
                   "", 443, 1, "onvif/device_service"},
        XAddrsCase{"ipv6_then_ipv4",
                   "http://[fe80::1]:8080/onvif/device_service http://192.168.1.64/onvif/x", true,
                   "192.168.1.64", "fe80::1", 8080, 0, "onvif/device_service"},
        XAddrsCase{"ipv4_then_ipv6", "http://192.168.1.64:81/a http://[fe80::2]/a", true,
                   "192.168.1.64", "fe80::2", 81, 0, "a"},
        XAddrsCase{"ipv6_only", "http://[fe80::1]/onvif/device_service", true, "", "fe80::1", 80, 0,
                   "onvif/device_service"},
        XAddrsCase{"port_zero_kept", "http://10.1.1.1:0/onvif/device_service", true, "10.1.1.1", "",
                   0, 0, "onvif/device_service"},
        XAddrsCase{"ipv4_then_non_bracket_ignored", "http://10.1.1.1/a http://camera.local/a", true,
                   "10.1.1.1", "", 80, 0, "a"},
        XAddrsCase{"ipv6_then_name_dropped", "http://[fe80::1]/a http://camera.local/a", false},
        XAddrsCase{"ipv6_then_bad_ipv4_dropped", "http://[fe80::1]/a http://300.1.1.1/a", false},
        XAddrsCase{"host_name_dropped", "http://camera.local/onvif/device_service", false},
        XAddrsCase{"name_with_digits_dropped", "http://cam1.example/onvif/device_service", false},
        XAddrsCase{"address_in_path_not_taken", "http://cam/192.168.1.1/onvif", false},
        XAddrsCase{"bad_ipv4_dropped", "http://192.168.1/onvif", false},
        XAddrsCase{"octet_overflow_dropped", "http://192.168.1.256/onvif", false},
        XAddrsCase{"port_above_65535_dropped", "http://10.1.1.1:70000/onvif", false},
        XAddrsCase{"port_of_eight_digits_dropped", "http://10.1.1.1:80000000/onvif", false},
        XAddrsCase{"port_without_digits_dropped", "http://10.1.1.1:/onvif", false},
        XAddrsCase{"ipv6_unclosed_dropped", "http://[fe80::1/onvif", false},
        XAddrsCase{"ipv6_invalid_dropped", "http://[zz::1]/onvif", false},
        XAddrsCase{
            "ipv6_host_too_long_dropped",
            "http://[fe80:0000:0000:0000:0000:0000:0000:0001fe80:0000:0000:0000:0000:0000:0000]/a",
            false},
        XAddrsCase{"no_scheme_dropped", "192.168.1.64/onvif", false},
        XAddrsCase{"scheme_only_dropped", "http://", false},
        XAddrsCase{"empty_dropped", "", false}),
    [](const ::testing::TestParamInfo<XAddrsCase>& info) { return std::string(info.param.name); });

TEST(XAddrs, OverlongListIsReadOnlyWithinItsBuffer)
{
    // A 5000-character path is accepted rather than refused, and only its first 63 characters
    // reach service_path.
    std::string xaddrs = "http://10.0.0.1/" + std::string(5000, 'p');
    discovery_record record{};
    ASSERT_TRUE(kq_onvifs::parse_xaddrs(xaddrs.c_str(), &record));
    EXPECT_EQ(std::string(record.service_path), std::string(63, 'p'));
}

TEST(Scopes, TakesNameHardwareVenderBoundedAndMakerFieldsOnlyForTheMaker)
{
    struct Case
    {
        const char* scopes;
        const char* name;
        const char* hardware;
        const char* vender;
        const char* software;
        int mediaPort;
        const char* gateway;
    } cases[] = {
        {"onvif://www.onvif.org/name/IPC onvif://www.onvif.org/hardware/N42", "IPC", "N42", "", "",
         0, ""},
        {"ONVIF://www.onvif.org/NAME/Cam onvif://x/Vender/Acme", "Cam", "", "Acme", "", 0, ""},
        {"onvif://www.onvif.org/name/ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789XYZ",
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678", "", "", "", 0, ""},
        {"onvif://a/name/Kestrova-IPC onvif://a/software/V1.2 onvif://a/mediaport/10000 "
         "onvif://a/gateway/192.168.100.254xyz onvif://a/hardware/H1",
         "Kestrova-IPC", "H1", "", "V1.2", 1000, "192.168.100.254"},
        {"onvif://a/name/Other onvif://a/software/V1.2 onvif://a/mediaport/9000", "Other", "", "",
         "", 0, ""},
        {"onvif://a/name/Kestrova onvif://a/mediaport/abc", "Kestrova", "", "", "", 0, ""},
        {"name", "", "", "", "", 0, ""},
        {"", "", "", "", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scopes);
        discovery_record record{};
        kq_onvifs::parse_scopes(c.scopes, &record);
        EXPECT_STREQ(record.name, c.name);
        EXPECT_STREQ(record.hardware, c.hardware);
        EXPECT_STREQ(record.vender, c.vender);
        EXPECT_STREQ(record.software, c.software);
        EXPECT_EQ(record.media_port, c.mediaPort);
        EXPECT_STREQ(record.gateway, c.gateway);
    }
}

// Twelve characters after the last dash become six dash-separated pairs; extra characters are
// ignored (...5e99 still gives ...4d-5e), while fewer than twelve, no dash or nothing after the
// dash leave mac empty.
TEST(EndpointMac, TwelveCharactersAfterTheLastDashOrNothing)
{
    struct Case
    {
        const char* endpoint;
        const char* mac;
    } cases[] = {
        {"urn:uuid:4e564d53-696d-4465-7669-001a2b3c4d5e", "00-1a-2b-3c-4d-5e"},
        {"urn:uuid:x-001a2b3c4d5e99", "00-1a-2b-3c-4d-5e"},
        {"urn:uuid:ab-12", ""},
        {"urn:uuid:nodashes", ""},
        {"urn:uuid:trailing-", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint);
        discovery_record record{};
        kq_onvifs::parse_endpoint_mac(c.endpoint, &record);
        EXPECT_STREQ(record.mac, c.mac);
    }
}

// Wraps a header and body in a SOAP 1.2 envelope with prefixes e, a and d; wsa chooses the
// WS-Addressing namespace, 2004/08 by default, so the 2005 form can be tried.
std::string Envelope(const std::string& body, const std::string& header = "",
                     const std::string& wsa = "http://schemas.xmlsoap.org/ws/2004/08/addressing")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:a=\"" +
           wsa +
           "\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\">"
           "<e:Header>" +
           header + "</e:Header><e:Body>" + body + "</e:Body></e:Envelope>";
}

// One ProbeMatch whose defaults give MAC 00-1a-2b-3c-4d-5e, name IPC and hardware N42; an empty
// xaddrs leaves the XAddrs element out entirely.
std::string Match(
    const std::string& xaddrs, const std::string& endpoint = "urn:uuid:1-001a2b3c4d5e",
    const std::string& scopes = "onvif://www.onvif.org/name/IPC onvif://www.onvif.org/hardware/N42")
{
    std::string out =
        "<d:ProbeMatch><a:EndpointReference><a:Address>" + endpoint +
        "</a:Address></a:EndpointReference><d:Types>dn:NetworkVideoTransmitter</d:Types>"
        "<d:Scopes>" +
        scopes + "</d:Scopes>";
    if (!xaddrs.empty()) {
        out += "<d:XAddrs>" + xaddrs + "</d:XAddrs>";
    }
    return out + "<d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch>";
}

std::string Nested(int depth)
{
    // Opens `depth` nested elements and closes none of them.
    std::string out;
    for (int i = 0; i < depth; ++i) {
        out += "<x>";
    }
    return out;
}

// `count` attributes of distinct names.
std::string Names(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        // The names n0, n1 and so on never repeat, so each counts as one more distinct attribute
        // name toward the parser's bound.
        out += " n" + std::to_string(i) + "=\"\"";
    }
    return out;
}

// Used to add empty elements after the answer: 16 are read, 17 are refused.
std::string Repeated(const std::string& text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += text;
    }
    return out;
}

probe_match_status Parse(const std::string& message, discovery_record* record)
{
    // The parser gets the raw bytes with an explicit length, as a received datagram would give
    // them.
    return kq_onvifs::parse_probe_matches(reinterpret_cast<const uint8_t*>(message.data()),
                                          message.size(), record);
}

TEST(ProbeMatches, ReadsTheFirstMatchWithXAddrsDespiteMustUnderstandHeaders)
{
    const std::string header =
        "<a:MessageID>urn:uuid:1</a:MessageID><a:RelatesTo>urn:uuid:2</a:RelatesTo>"
        "<a:To e:mustUnderstand=\"true\">http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</a:To>"
        "<a:Action e:mustUnderstand=\"true\">http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</a:Action>"
        "<x:Vendor xmlns:x=\"urn:x\" e:mustUnderstand=\"true\">1</x:Vendor>";
    // The first match has no XAddrs and is skipped, the second is taken, the third is ignored;
    // mustUnderstand headers, an unknown one among them, do not stop the parse.
    const std::string message = Envelope(
        "<d:ProbeMatches>" + Match("") + Match("http://192.168.1.64:8080/onvif/device_service") +
            Match("http://10.0.0.9/onvif/device_service") + "</d:ProbeMatches>",
        header);
    discovery_record record;
    ASSERT_EQ(Parse(message, &record), probe_match_status::parsed);
    EXPECT_STREQ(record.host, "192.168.1.64");
    EXPECT_EQ(record.port, 8080);
    EXPECT_STREQ(record.mac, "00-1a-2b-3c-4d-5e");
    EXPECT_STREQ(record.name, "IPC");
    EXPECT_STREQ(record.hardware, "N42");
    EXPECT_STREQ(record.service_path, "onvif/device_service");
    EXPECT_STREQ(record.test, "test");
}

TEST(ProbeMatches, ReadsWsAddressing2005AndSoap11)
{
    // One record is reused, so the second parse must overwrite what the first one wrote.
    discovery_record record;
    EXPECT_EQ(Parse(Envelope("<d:ProbeMatches>" + Match("http://10.0.0.1/a") + "</d:ProbeMatches>",
                             "", "http://www.w3.org/2005/08/addressing"),
                    &record),
              probe_match_status::parsed);
    std::string soap11 =
        Envelope("<d:ProbeMatches>" + Match("http://10.0.0.1/a") + "</d:ProbeMatches>");
    // 39 is the length of the SOAP 1.2 envelope URI, so its first use, in the xmlns:e declaration,
    // is swapped for the SOAP 1.1 URI.
    soap11.replace(soap11.find("http://www.w3.org/2003/05/soap-envelope"), 39,
                   "http://schemas.xmlsoap.org/soap/envelope/");
    EXPECT_EQ(Parse(soap11, &record), probe_match_status::parsed);
    EXPECT_STREQ(record.host, "10.0.0.1");
}

TEST(ProbeMatches, AnswersThatAreNotUsableAreReportedAndLeaveAnEmptyRecord)
{
    const std::string good =
        Envelope("<d:ProbeMatches>" + Match("http://10.0.0.1/a") + "</d:ProbeMatches>");
    // Statuses by stage: bytes that are not well-formed XML, too large or nested 500 deep give
    // not_xml; XML without ProbeMatches gives not_probe_matches; ProbeMatches with no XAddrs at
    // all gives no_xaddrs; an XAddrs the address rules refuse gives bad_address; going past the
    // attribute, trailing-element or namespace bounds gives refused.
    struct Case
    {
        const char* name;
        std::string message;
        probe_match_status status;
    } cases[] = {
        {"empty", "", probe_match_status::not_xml},
        {"garbage", "\x01\x02garbage\xff", probe_match_status::not_xml},
        {"truncated", good.substr(0, good.size() * 2 / 3), probe_match_status::not_xml},
        {"hello", Envelope("<d:Hello>" + Match("http://10.0.0.1/a").substr(14) + "</d:Hello>"),
         probe_match_status::not_probe_matches},
        {"no_match", Envelope("<d:ProbeMatches></d:ProbeMatches>"), probe_match_status::no_xaddrs},
        {"no_xaddrs", Envelope("<d:ProbeMatches>" + Match("") + "</d:ProbeMatches>"),
         probe_match_status::no_xaddrs},
        {"host_name",
         Envelope("<d:ProbeMatches>" + Match("http://cam.local/a") + "</d:ProbeMatches>"),
         probe_match_status::bad_address},
        {"big_port",
         Envelope("<d:ProbeMatches>" + Match("http://10.0.0.1:65536/a") + "</d:ProbeMatches>"),
         probe_match_status::bad_address},
        {"deep_nesting", Envelope(Nested(500)), probe_match_status::not_xml},
        {"oversize", std::string(70000, ' ') + good, probe_match_status::not_xml},
        // The bounds of the ONVIF client's answers: the envelope declares three names.
        {"attribute storm", kq_test::ProbeMatchesWithAttributeStorm(65000),
         probe_match_status::refused},
        {"one attribute name above the bound",
         Envelope("<d:ProbeMatches" + Names(510) + ">" + Match("http://10.0.0.1/a") +
                  "</d:ProbeMatches>"),
         probe_match_status::refused},
        {"Body elements after the answer above the bound",
         Envelope("<d:ProbeMatches>" + Match("http://10.0.0.1/a") + "</d:ProbeMatches>" +
                  Repeated("<x/>", 17)),
         probe_match_status::refused},
        {"2,004 namespace declarations in scope",
         kq_test::ProbeMatchesWithDeclaredAncestors(64000, 500, "10.0.0.1"),
         probe_match_status::refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        discovery_record record;
        // Filling with 0x5a first shows the parser clears the record itself instead of leaving
        // what was there.
        std::memset(&record, 0x5a, sizeof(record));
        EXPECT_EQ(Parse(c.message, &record), c.status);
        discovery_record zero{};
        // memcmp covers padding bytes too, so the record must be cleared as a whole, not field by
        // field.
        EXPECT_EQ(std::memcmp(&record, &zero, sizeof(record)), 0);
    }
}

TEST(ProbeMatches, AnAnswerUnderTheBoundsOfTheClientsAnswersIsRead)
{
    discovery_record record;
    // One below each bound the refused cases cross: 509 attribute names instead of 510, and 16
    // trailing elements instead of 17.
    EXPECT_EQ(Parse(Envelope("<d:ProbeMatches" + Names(509) + ">" + Match("http://10.0.0.1/a") +
                             "</d:ProbeMatches>" + Repeated("<x/>", 16)),
                    &record),
              probe_match_status::parsed);
    EXPECT_STREQ(record.host, "10.0.0.1");
}

// Each datagram is read within a CPU budget in proportion to its size: one of 64 KB under every
// count, 254 namespace declarations in scope at each of its thousands of elements, is read within
// the product's budget, and refused past a budget set low.
TEST(ProbeMatches, ADatagramPastItsCpuBudgetIsRefused)
{
    // The same datagram is read twice, first under the product's budgets and then under budgets
    // set low.
    const std::string datagram = kq_test::ProbeMatchesWithDeclaredAncestors(64000, 62, "10.0.0.1");
    discovery_record record;
    {
        // The braces end this scope before the low budgets are installed, so the two settings
        // never overlap.
        kq_test::ScopedReadingBudgets budgets(kq_test::TreeReadingBudgets());
        ASSERT_EQ(Parse(datagram, &record), probe_match_status::parsed);
        EXPECT_STREQ(record.host, "10.0.0.1");
    }
    nvc::ReadingBudgets low;
    // With no base and 1 µs per KiB, the 64000-byte datagram (62.5 KiB) gets about 62 µs, which
    // the test expects it to exceed.
    low.datagram_per_kib = std::chrono::microseconds(1);
    low.datagram_base = std::chrono::microseconds(0);
    kq_test::ScopedReadingBudgets budgets(low);
    EXPECT_EQ(Parse(datagram, &record), probe_match_status::refused);
    // The refused parse also clears the host that the earlier successful parse wrote into the same
    // record.
    EXPECT_STREQ(record.host, "");
}

TEST(ProbeMatches, HugeScopesAreBoundedToTheirFields)
{
    // A 30000-character name is cut to 35 characters without refusing the message, and reading
    // goes on to the next scope, so hardware H is still taken.
    std::string scopes =
        "onvif://www.onvif.org/name/" + std::string(30000, 'N') + " onvif://a/hardware/H";
    discovery_record record;
    ASSERT_EQ(Parse(Envelope("<d:ProbeMatches>" +
                             Match("http://10.0.0.1/a", "urn:uuid:1-001a2b3c4d5e", scopes) +
                             "</d:ProbeMatches>"),
                    &record),
              probe_match_status::parsed);
    EXPECT_EQ(std::string(record.name), std::string(35, 'N'));
    EXPECT_STREQ(record.hardware, "H");
}

}  // namespace
