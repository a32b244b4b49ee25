// The client's text helpers: tables of inputs a device or a caller may send.

#include "onvif/onvif_client/nvc_api.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds locales with month and day names of their own into a temporary folder and points the C
// library at it (LOCPATH), so the test does not depend on what the system has installed.
class TemporaryLocales
{
public:
    // Compiles de_DE and zh_CN into a fresh folder. On any failure it records m_error and returns
    // before LOCPATH is set, so a partial build is never used.
    TemporaryLocales()
    {
        char folder[] = "/tmp/nvc-locales-XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            m_error = "no temporary folder";
            return;
        }
        m_folder = folder;
        for (const char* name : {"de_DE", "zh_CN"}) {
            const std::string target = m_folder + "/" + name + ".UTF-8";
            // Warnings about the sources are no failure; -c writes the locale anyway.
            kq_test::RunToEnd({"/usr/bin/localedef", "-c", "-i", name, "-f", "UTF-8", target});
            struct stat built = {};
            if (stat((target + "/LC_TIME").c_str(), &built) != 0) {
                m_error = std::string("localedef could not build ") + name +
                          " (are the sources of the locales package installed?)";
                return;
            }
        }
        setenv("LOCPATH", m_folder.c_str(), 1);
    }
    // Unsets LOCPATH and removes the folder. A failed removal is only printed, so tear-down never
    // fails the test.
    ~TemporaryLocales()
    {
        unsetenv("LOCPATH");
        if (!m_folder.empty()) {
            const std::string command = "rm -rf '" + m_folder + "'";
            if (std::system(command.c_str()) != 0) {
                std::fprintf(stderr, "could not remove %s\n", m_folder.c_str());
            }
        }
    }
    // Copying is deleted so the folder is removed exactly once.
    TemporaryLocales(const TemporaryLocales&) = delete;
    TemporaryLocales& operator=(const TemporaryLocales&) = delete;

    // Empty when the locales are ready.
    const std::string& Error() const { return m_error; }

private:
    std::string m_folder;
    std::string m_error;
};

TEST(NvcStristr, MatchesWithoutRegardToCase)
{
    const char* text = "HTTP/1.1 200 OK\r\nServer: Standard-Vellum\r\n";
    // The match is a pointer into text: 17 characters of status line plus "Server: " give offset
    // 25. An empty needle matches at the start, and a null argument gives null.
    EXPECT_EQ(nvc_stristr(text, "standard-vellum"), text + 25);
    EXPECT_EQ(nvc_stristr(text, ""), text);
    EXPECT_EQ(nvc_stristr(text, "vellumX"), nullptr);
    EXPECT_EQ(nvc_stristr("", "a"), nullptr);
    EXPECT_EQ(nvc_stristr(nullptr, "a"), nullptr);
    EXPECT_EQ(nvc_stristr("a", nullptr), nullptr);
}

TEST(NvcHttpDate, ReadsTheRfc1123FormWhateverTheLocale)
{
    struct Case
    {
        const char* text;
        bool ok;
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, weekday = 0;
    };
    // tm_mon is zero-based, so Nov gives 10, and tm_wday counts from Sunday as 0. Full lowercase
    // names, single-digit days, "UTC" and second 60 are accepted. Day 32, hour 24, an unknown
    // month, a missing comma and a missing zone are refused.
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", true, 1994, 10, 6, 8, 49, 37, 0},
        {"Sat, 12 Dec 2026 20:08:10 GMT\r\n", true, 2026, 11, 12, 20, 8, 10, 6},
        {"saturday, 1 january 2000 00:00:00 UTC", true, 2000, 0, 1, 0, 0, 0, 6},
        {"Mon, 31 Dec 1999 23:59:60 GMT", true, 1999, 11, 31, 23, 59, 60, 1},
        {"Mon, 32 Dec 1999 23:59:59 GMT", false},
        {"Mon, 31 Foo 1999 23:59:59 GMT", false},
        {"Mon 31 Dec 1999 23:59:59 GMT", false},
        {"Mon, 31 Dec 1999 24:00:00 GMT", false},
        {"Mon, 31 Dec 1999 23:59:59", false},
        {"", false},
    };
    // A locale with other month and day names must not matter.
    TemporaryLocales locales;
    // If localedef could not build the locales, the test stops here.
    ASSERT_EQ(locales.Error(), "");
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The name is copied into a string because the next setlocale call may overwrite the buffer it
    // points to.
    const std::string saved = previous != nullptr ? previous : "C";
    for (const char* locale : {"C", "de_DE.UTF-8", "zh_CN.UTF-8", "C.UTF-8"}) {
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(locale) + ": " + c.text);
            struct tm parsed = {};
            const char* end = nvc_parse_http_date(c.text, &parsed);
            ASSERT_EQ(end != nullptr, c.ok);
            if (!c.ok) {
                continue;
            }
            EXPECT_EQ(parsed.tm_year + 1900, c.year);
            EXPECT_EQ(parsed.tm_mon, c.month);
            EXPECT_EQ(parsed.tm_mday, c.day);
            EXPECT_EQ(parsed.tm_hour, c.hour);
            EXPECT_EQ(parsed.tm_min, c.minute);
            EXPECT_EQ(parsed.tm_sec, c.second);
            EXPECT_EQ(parsed.tm_wday, c.weekday);
            // The end pointer stops after the zone, leaving a trailing CRLF for the caller.
            EXPECT_TRUE(*end == '\0' || *end == '\r');
        }
    }
    // Restores the saved locale so later tests run under it.
    std::setlocale(LC_ALL, saved.c_str());
    struct tm parsed = {};
    EXPECT_EQ(nvc_parse_http_date(nullptr, &parsed), nullptr);
    EXPECT_EQ(nvc_parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT", nullptr), nullptr);
}

TEST(NvcInetAton, ReadsTheClassicForms)
{
    struct Case
    {
        const char* text;
        const char* dotted;  // null: refused
    };
    // A last part fills all remaining bits: "10.1" puts 1 in the low 24 bits, giving 10.0.0.1. A
    // lone number fills 32 bits: 3232235796 is 192*2^24 + 168*2^16 + 1*2^8 + 20. A leading 0 means
    // octal, so 0300 is 192 and "08" is refused. A part too wide for its bits is refused: 256 as a
    // final byte, or 65536 in a 16-bit part.
    const Case cases[] = {
        {"192.168.1.20", "192.168.1.20"},
        {"10.1", "10.0.0.1"},
        {"10.1.2", "10.1.0.2"},
        {"3232235796", "192.168.1.20"},
        {"0x7f.1", "127.0.0.1"},
        {"0300.0250.01.024", "192.168.1.20"},
        {"1.2.3.4  \t", "1.2.3.4"},
        {"0", "0.0.0.0"},
        {"1.2.3.256", nullptr},
        {"256.1", nullptr},
        {"1.2.65536", nullptr},
        {"4294967296", nullptr},
        {"08.1.1.1", nullptr},
        {"1.2.3.4.5", nullptr},
        {"1..2", nullptr},
        {"1.2.3.", nullptr},
        {"", nullptr},
        {"a.b.c.d", nullptr},
        {"1.2.3.4x", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        in_addr_t address = 0;
        ASSERT_EQ(nvc_inet_aton(c.text, &address), c.dotted != nullptr ? 1 : 0);
        if (c.dotted != nullptr) {
            char text[INET_ADDRSTRLEN];
            // The stored value is in network order, so inet_ntop prints it directly.
            in_addr value{address};
            EXPECT_STREQ(inet_ntop(AF_INET, &value, text, sizeof(text)), c.dotted);
            // A null output pointer still reports whether the text is valid.
            EXPECT_EQ(nvc_inet_aton(c.text, nullptr), 1);
        }
    }
    EXPECT_EQ(nvc_inet_aton(nullptr, nullptr), 0);
}

TEST(NvcUrlPath, TakesTheTextAfterTheHostUpToTheFirstSpace)
{
    struct Case
    {
        const char* address;
        int result;
        const char* path;
    };
    const Case cases[] = {
        {"http://192.168.1.20:8080/onvif/media_service", 0, "onvif/media_service"},
        {"HTTPS://[fe80::1]:443/onvif/ptz http://other/", 0, "onvif/ptz"},
        {"http://host/a?b=c", 0, "a?b=c"},
        {"http://host", -1, ""},
        {"http://host/", -1, ""},
        // The "/" of a second address is not this address's path.
        {"http://203.0.113.9 http://10.0.0.5/onvif/media", -1, ""},
        {"onvif/device_service", -1, ""},
        {"", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // The output is prefilled with "junk" so refused cases show it is emptied.
        char out[256] = "junk";
        EXPECT_EQ(nvc_url_path(c.address, out, sizeof(out)), c.result);
        EXPECT_STREQ(out, c.path);
    }
    // At most 255 characters, and never beyond the given size.
    const std::string longAddress = "http://h/" + std::string(400, 'p');
    char out[256];
    ASSERT_EQ(nvc_url_path(longAddress.c_str(), out, sizeof(out)), 0);
    EXPECT_EQ(std::strlen(out), 255u);
    char small[8];
    // An 8-byte buffer receives 7 characters and the terminator.
    ASSERT_EQ(nvc_url_path(longAddress.c_str(), small, sizeof(small)), 0);
    EXPECT_STREQ(small, "ppppppp");
    EXPECT_EQ(nvc_url_path(nullptr, out, sizeof(out)), -1);
    EXPECT_EQ(nvc_url_path("http://h/p", nullptr, 4), -1);
}

TEST(NvcHttpHeaderValue, FindsAHeaderAtTheStartOfALine)
{
    const char* response = "HTTP/1.1 200 OK\r\nX-Last-Date: Mon, 01 Jan 2001 00:00:00 GMT\r\n"
                           "date: Sat, 12 Dec 2026 20:08:10 GMT\r\nContent-Length: 0\r\n\r\n";
    std::string value;
    // The name is matched without case, and only at the start of a line. "X-Last-Date: " is
    // skipped, and the lowercase "date: " line is found. The value ends at CR, or at the end of
    // the text when there is none.
    ASSERT_EQ(nvc_http_header_value(response, "Date: ", &value), 0);
    EXPECT_EQ(value, "Sat, 12 Dec 2026 20:08:10 GMT");
    EXPECT_EQ(nvc_http_header_value("HTTP/1.1 200 OK\r\nServer: x\r\n", "Date: ", &value), -1);
    ASSERT_EQ(nvc_http_header_value("Date: no end", "Date: ", &value), 0);
    EXPECT_EQ(value, "no end");
    EXPECT_EQ(nvc_http_header_value(nullptr, "Date: ", &value), -1);
    // An empty header name is refused.
    EXPECT_EQ(nvc_http_header_value(response, "", &value), -1);
}

TEST(NvcPrefixToMask, SetsTheLeadingBits)
{
    struct Case
    {
        int prefix;
        int result;
        uint8_t mask[4];
    };
    // Bits are set from the most significant end: 21 is 8 + 8 + 5, so the third byte is 11111000,
    // or 248. Prefixes outside 0..32 return -1 with all four bytes zeroed.
    const Case cases[] = {
        {24, 0, {255, 255, 255, 0}},   {16, 0, {255, 255, 0, 0}},   {0, 0, {0, 0, 0, 0}},
        {32, 0, {255, 255, 255, 255}}, {21, 0, {255, 255, 248, 0}}, {1, 0, {128, 0, 0, 0}},
        {33, -1, {0, 0, 0, 0}},        {-1, -1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        // The mask is prefilled with nonzero bytes so every case shows that all four bytes are
        // written.
        uint8_t mask[4] = {1, 2, 3, 4};
        EXPECT_EQ(nvc_prefix_to_mask(mask, c.prefix), c.result);
        EXPECT_EQ(std::memcmp(mask, c.mask, 4), 0);
    }
}

TEST(NvcSnapshotAddress, TakesOnlyADottedIpv4Host)
{
    struct Case
    {
        const char* address;
        int result;
        const char* host;
        int port;
        const char* path;
    };
    // The host must be dotted-decimal IPv4, so names and hex forms are refused. Without a port,
    // http gives 80 and https gives 443. An explicit port must be 1..65535. User info and schemes
    // other than http and https are refused. A second address inside the query does not count.
    const Case cases[] = {
        {"http://192.168.1.20/snapshot.jpg", 0, "192.168.1.20", 80, "/snapshot.jpg"},
        {"https://10.0.0.5/snap?x=1", 0, "10.0.0.5", 443, "/snap?x=1"},
        {"HTTP://10.0.0.5:8080", 0, "10.0.0.5", 8080, ""},
        {"http://10.0.0.5:65535/a", 0, "10.0.0.5", 65535, "/a"},
        {"http://10.0.0.5/x?next=https://10.9.9.9/", 0, "10.0.0.5", 80,
         "/x?next=https://10.9.9.9/"},
        {"http://camera.local/snapshot.jpg", -1, "", 0, ""},
        {"http://cam1.example:80/", -1, "", 0, ""},
        {"http://10.0.0.5.example/", -1, "", 0, ""},
        {"http://0x7f.1/", -1, "", 0, ""},
        {"http://10.0.0.5:0/snap", -1, "", 0, ""},
        {"http://10.0.0.5:65536/snap", -1, "", 0, ""},
        {"http://10.0.0.5:/snap", -1, "", 0, ""},
        {"http://10.0.0.5:80@evil.example/", -1, "", 0, ""},
        {"http://user@10.0.0.5/", -1, "", 0, ""},
        {"rtsp://10.0.0.5/snap", -1, "", 0, ""},
        {"", -1, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        nvc_snapshot_ctx ctx;
        EXPECT_EQ(nvc_snapshot_address_check(c.address, &ctx), c.result);
        // The context is compared only on success.
        if (c.result == 0) {
            EXPECT_STREQ(ctx.host, c.host);
            EXPECT_EQ(ctx.port, c.port);
            EXPECT_STREQ(ctx.path, c.path);
        }
    }
    nvc_snapshot_ctx ctx;
    EXPECT_EQ(nvc_snapshot_address_check(nullptr, &ctx), -1);
    EXPECT_EQ(nvc_snapshot_address_check("http://10.0.0.5/", nullptr), -1);
}

TEST(NvcDuration, ReadsXsdDurationsInMilliseconds)
{
    struct Case
    {
        const char* text;
        int result;
        int64_t ms;
    };
    // Fractional values are allowed for seconds only, and units must come in order. P1DT1S is
    // 86400000 + 1000 ms. A leading minus and surrounding spaces are accepted, and "PT" or "P"
    // alone is refused.
    const Case cases[] = {
        {"PT4.5S", 0, 4500},
        {"PT0.999S", 0, 999},
        {"PT5S", 0, 5000},
        {"PT1M30S", 0, 90000},
        {"PT2H", 0, 7200000},
        {"P1DT1S", 0, 86401000},
        {"P0DT0H0M4.500S", 0, 4500},
        {"-PT1S", 0, -1000},
        {" PT90S ", 0, 90000},
        {"PT", -1, 0},
        {"P", -1, 0},
        {"5S", -1, 0},
        {"PT1.5M", -1, 0},
        {"PT5S4M", -1, 0},
        {"PTT5S", -1, 0},
        {"PT5X", -1, 0},
        {"", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The -7 sentinel shows that a refused duration leaves the output untouched.
        int64_t ms = -7;
        EXPECT_EQ(nvc_parse_duration_ms(c.text, &ms), c.result);
        EXPECT_EQ(ms, c.result == 0 ? c.ms : -7);
    }
}

}  // namespace
