// Text and address helpers of the ONVIF client. Pure functions over byte strings: whatever a
// device sends, they read no further than the terminating zero and write no further than told.

#include "onvif/onvif_client/nvc_api.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <strings.h>

namespace {

char Lower(char c)
{
    // The cast to unsigned char keeps bytes above 0x7f, which are negative in a signed char,
    // inside the range std::tolower accepts.
    return char(std::tolower(static_cast<unsigned char>(c)));
}

bool IsSpace(char c)
{
    // Tests the six ASCII white-space bytes directly, so the result does not depend on the process
    // locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Matches one of the English names (full or three-letter) at `text`, without regard to case.
// Returns the index and advances `text`, or -1.
int MatchName(const char*& text, const char* const names[], int count)
{
    // Full names are tried across the whole table before any abbreviation, so "Monday," advances
    // past all six letters and leaves the comma next.
    for (int i = 0; i < count; ++i) {
        const size_t full = std::strlen(names[i]);
        if (strncasecmp(text, names[i], full) == 0) {
            text += full;
            return i;
        }
    }
    for (int i = 0; i < count; ++i) {
        // Three letters tell every entry of both tables apart, e.g. "Sep" gives 8 and "Thu" gives
        // 4.
        if (strncasecmp(text, names[i], 3) == 0) {
            text += 3;
            return i;
        }
    }
    return -1;
}

// Reads up to `maxDigits` decimal digits; false when there is none.
bool ReadNumber(const char*& text, int maxDigits, int* value)
{
    int digits = 0;
    int result = 0;
    // The digit cap bounds the result and stops at the field width: with a cap of 2, "123" reads
    // 12 and leaves "3" at the cursor.
    while (digits < maxDigits && IsDigit(*text)) {
        result = result * 10 + (*text - '0');
        ++text;
        ++digits;
    }
    // With no digit read, neither the cursor nor *value changes.
    if (digits == 0) {
        return false;
    }
    *value = result;
    return true;
}

void SkipSpaces(const char*& text)
{
    // Only blanks and tabs are skipped; a line break stays put and makes the next field fail to
    // parse.
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
}

}  // namespace

const char* nvc_stristr(const char* text, const char* pattern)
{
    if (text == nullptr || pattern == nullptr) {
        return nullptr;
    }
    if (*pattern == '\0') {
        // An empty pattern matches at the start of the text, as with std::strstr.
        return text;
    }
    // Each start position is tried in turn, so overlapping matches are found, e.g. "aab" inside
    // "aaab" at the second byte.
    for (; *text != '\0'; ++text) {
        const char* t = text;
        const char* p = pattern;
        while (*t != '\0' && *p != '\0' && Lower(*t) == Lower(*p)) {
            ++t;
            ++p;
        }
        if (*p == '\0') {
            return text;
        }
    }
    return nullptr;
}

const char* nvc_parse_http_date(const char* text, struct tm* out)
{
    // Fixed English names: the process locale (set by Qt at start-up) must not matter.
    static const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};
    static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
    if (text == nullptr || out == nullptr) {
        return nullptr;
    }
    const char* p = text;
    SkipSpaces(p);
    // Expected shape: weekday name, comma, day, month name, year, hh:mm:ss, then a zone word.
    const int weekday = MatchName(p, kDays, 7);
    if (weekday < 0 || *p != ',') {
        return nullptr;
    }
    ++p;
    SkipSpaces(p);
    int day = 0;
    if (!ReadNumber(p, 2, &day) || day < 1 || day > 31) {
        return nullptr;
    }
    SkipSpaces(p);
    const int month = MatchName(p, kMonths, 12);
    if (month < 0) {
        return nullptr;
    }
    SkipSpaces(p);
    int year = 0;
    // Up to four digits; tm_year later stores it as an offset from 1900, so a year of 2000 becomes
    // 100.
    if (!ReadNumber(p, 4, &year)) {
        return nullptr;
    }
    SkipSpaces(p);
    int hour = 0;
    int minute = 0;
    int second = 0;
    // The post-increments consume each colon; a mismatch returns null, so the moved cursor never
    // escapes. A second of 60 passes, for a leap second.
    if (!ReadNumber(p, 2, &hour) || hour > 23 || *p++ != ':' || !ReadNumber(p, 2, &minute) ||
        minute > 59 || *p++ != ':' || !ReadNumber(p, 2, &second) || second > 60) {
        return nullptr;
    }
    SkipSpaces(p);
    // The zone name ("GMT"): read and not used, HTTP dates are always in UTC.
    if (!std::isalpha(static_cast<unsigned char>(*p))) {
        return nullptr;
    }
    while (std::isalpha(static_cast<unsigned char>(*p))) {
        ++p;
    }
    // Only these seven fields are written, and only on success; tm_yday, tm_isdst and the rest
    // keep what the caller put there.
    out->tm_wday = weekday;
    out->tm_mday = day;
    out->tm_mon = month;
    out->tm_year = year - 1900;
    out->tm_hour = hour;
    out->tm_min = minute;
    out->tm_sec = second;
    // The result points just past the zone word, so the caller can check what follows.
    return p;
}

int nvc_inet_aton(const char* text, in_addr_t* out)
{
    if (text == nullptr) {
        return 0;
    }
    uint32_t parts[4] = {};
    int count = 0;
    const char* p = text;
    for (;;) {
        // Every part must start with a digit, so a leading dot, an empty part as in "1..2", a sign
        // or a trailing dot fails here.
        if (!IsDigit(*p)) {
            return 0;
        }
        uint64_t value = 0;
        int base = 10;
        // A leading 0 means octal and 0x or 0X hex, so "010" is 8 and "0x10" is 16; a lone "0" is
        // zero.
        if (*p == '0') {
            base = 8;
            ++p;
            if (*p == 'x' || *p == 'X') {
                base = 16;
                ++p;
            }
        }
        for (;;) {
            const char c = *p;
            int digit;
            // In octal, '8' and '9' end the number, so "09" stops after the 0 and then fails the
            // trailing-text check.
            if (IsDigit(c) && (base != 8 || c < '8')) {
                digit = c - '0';
            } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
                digit = Lower(c) - 'a' + 10;
            } else {
                break;
            }
            value = value * uint64_t(base) + uint64_t(digit);
            // The 64-bit accumulator cannot wrap before this check, which rejects any part above
            // 32 bits.
            if (value > 0xffffffffULL) {
                return 0;
            }
            ++p;
        }
        if (count == 4) {
            return 0;
        }
        parts[count++] = uint32_t(value);
        if (*p == '.') {
            ++p;
            continue;
        }
        break;
    }
    // Only white space may follow.
    for (; *p != '\0'; ++p) {
        if (!IsSpace(*p)) {
            return 0;
        }
    }
    uint32_t address = 0;
    switch (count) {
    case 1: address = parts[0]; break;
    case 2:
        if (parts[0] > 0xff || parts[1] > 0xffffff) {
            return 0;
        }
        address = (parts[0] << 24) | parts[1];
        break;
    case 3:
        if (parts[0] > 0xff || parts[1] > 0xff || parts[2] > 0xffff) {
            return 0;
        }
        address = (parts[0] << 24) | (parts[1] << 16) | parts[2];
        break;
    case 4:
        if (parts[0] > 0xff || parts[1] > 0xff || parts[2] > 0xff || parts[3] > 0xff) {
            return 0;
        }
        address = (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3];
        break;
    default: return 0;
    }
    // out may be null to only validate; *out is written in network byte order and only on success.
    if (out != nullptr) {
        *out = htonl(address);
    }
    return 1;
}

int nvc_url_path(const char* address, char* out, int size)
{
    if (address == nullptr || out == nullptr || size <= 0) {
        return -1;
    }
    // Emptied first, so out holds an empty string on every later failure.
    out[0] = '\0';
    const char* scheme = nvc_stristr(address, "://");
    if (scheme == nullptr) {
        return -1;
    }
    // The path belongs to this address: a "/" behind the first space is another address's.
    const char* host = scheme + 3;
    const char* slash = std::strchr(host, '/');
    // Fails with no slash, with the first slash after the first space, or with nothing after the
    // slash.
    if (slash == nullptr || slash > host + std::strcspn(host, " ") || slash[1] == '\0' ||
        slash[1] == ' ') {
        return -1;
    }
    const char* path = slash + 1;
    size_t length = std::strcspn(path, " ");
    // The copy stops at size-1 and at 255 bytes without error; size 16 and a 20-byte path keep 15
    // bytes.
    size_t limit = size_t(size) - 1;
    if (limit > 255) {
        limit = 255;
    }
    if (length > limit) {
        length = limit;
    }
    std::memcpy(out, path, length);
    out[length] = '\0';
    return 0;
}

int nvc_http_header_value(const char* text, const char* name, std::string* out)
{
    if (text == nullptr || name == nullptr || out == nullptr || *name == '\0') {
        return -1;
    }
    // A header name counts only at the start of a line, so "Date: " does not match inside
    // "X-Last-Date: " or inside a body.
    for (const char* hit = nvc_stristr(text, name); hit != nullptr;
         hit = nvc_stristr(hit + 1, name)) {
        if (hit != text && hit[-1] != '\n') {
            continue;
        }
        // The value starts right after the name, so a name of "Date: " leaves out the colon and
        // blank; it runs to the first CRLF, or to the end when there is none.
        const char* value = hit + std::strlen(name);
        const char* end = std::strstr(value, "\r\n");
        out->assign(value, end != nullptr ? size_t(end - value) : std::strlen(value));
        return 0;
    }
    return -1;
}

int nvc_prefix_to_mask(uint8_t mask[4], int prefix)
{
    if (mask == nullptr) {
        return -1;
    }
    // Cleared before the range check, so a rejected prefix leaves the mask all zero.
    std::memset(mask, 0, 4);
    if (prefix > 32 || prefix < 0) {
        std::printf("The Prefixlength error!\n");
        return -1;
    }
    for (int bit = 0; bit < prefix; ++bit) {
        // Bits fill from the top bit of byte 0: prefix 20 gives 0xff, 0xff, 0xf0, 0x00, i.e.
        // 255.255.240.0.
        mask[bit / 8] |= uint8_t(0x80u >> (bit % 8));
    }
    return 0;
}

int nvc_snapshot_address_check(const char* address, nvc_snapshot_ctx* out)
{
    if (address == nullptr || out == nullptr) {
        return -1;
    }
    // The scheme that comes first: a later one may be part of the query.
    const char* secure = nvc_stristr(address, "https://");
    const char* plain = nvc_stristr(address, "http://");
    const bool https = secure != nullptr && (plain == nullptr || secure < plain);
    if (!https && plain == nullptr) {
        return -1;
    }
    const char* host = https ? secure + 8 : plain + 7;
    // The host runs to the port or the path; it must be a dotted IPv4 address, so that a name
    // (which could resolve anywhere) never receives the request.
    size_t hostLength = 0;
    while (host[hostLength] != '\0' && host[hostLength] != ':' && host[hostLength] != '/') {
        ++hostLength;
    }
    if (hostLength == 0 || hostLength >= 16) {
        return -1;
    }
    char hostText[16] = {};
    std::memcpy(hostText, host, hostLength);
    in_addr parsed = {};
    // With AF_INET, inet_pton accepts only four decimal parts, unlike nvc_inet_aton.
    if (inet_pton(AF_INET, hostText, &parsed) != 1) {
        return -1;
    }
    const char* rest = host + hostLength;
    int port = https ? 443 : 80;
    if (*rest == ':') {
        ++rest;
        size_t digits = 0;
        long value = 0;
        while (IsDigit(rest[digits]) && digits < 31) {
            value = value * 10 + (rest[digits] - '0');
            if (value > 65535) {
                return -1;
            }
            ++digits;
        }
        if (digits == 0 || IsDigit(rest[digits])) {
            return -1;
        }
        port = int(value);
        rest += digits;
    }
    if (port == 0 || (*rest != '\0' && *rest != '/')) {
        return -1;
    }
    std::snprintf(out->host, sizeof(out->host), "%s", hostText);
    out->port = port;
    // The path keeps its leading slash and may be empty; snprintf cuts it to the field size
    // without reporting it.
    std::snprintf(out->path, sizeof(out->path), "%s", rest);
    return 0;
}

int nvc_parse_duration_ms(const char* text, int64_t* out)
{
    if (text == nullptr || out == nullptr) {
        return -1;
    }
    const char* p = text;
    SkipSpaces(p);
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    // An ISO 8601 duration such as "PT1M30S" or "-P1DT2H"; the minus negates the whole total.
    if (*p++ != 'P') {
        return -1;
    }
    // Years and months have no fixed length; devices do not use them for these values, and
    // they are read as 365 and 30 days.
    static const struct
    {
        char unit;
        bool time;
        double ms;
    } kUnits[] = {
        {'Y', false, 365.0 * 86400000.0},
        {'M', false, 30.0 * 86400000.0},
        {'D', false, 86400000.0},
        {'H', true, 3600000.0},
        {'M', true, 60000.0},
        {'S', true, 1000.0},
    };
    double total = 0;
    bool inTime = false;
    bool any = false;
    // next is the lowest table index still allowed, so units must come in table order and each
    // once: "PT1S1M" fails.
    size_t next = 0;
    while (*p != '\0' && !IsSpace(*p)) {
        // T switches the lookup to time units; that is how 'M' means months before it and minutes
        // after it.
        if (*p == 'T') {
            if (inTime) {
                return -1;
            }
            inTime = true;
            ++p;
            continue;
        }
        const char* start = p;
        while (IsDigit(*p)) {
            ++p;
        }
        if (*p == '.') {
            ++p;
            while (IsDigit(*p)) {
                ++p;
            }
        }
        // The 30-byte cap keeps the copy and its zero inside number.
        if (p == start || p - start > 30) {
            return -1;
        }
        char number[32] = {};
        std::memcpy(number, start, size_t(p - start));
        const double value = std::strtod(number, nullptr);
        size_t unit = next;
        while (unit < sizeof(kUnits) / sizeof(kUnits[0]) &&
               (kUnits[unit].unit != *p || kUnits[unit].time != inTime)) {
            ++unit;
        }
        // Only seconds may carry a fraction: "PT1.5S" gives 1500 ms, "PT1.5M" fails.
        if (unit == sizeof(kUnits) / sizeof(kUnits[0]) || (*p != 'S' && std::strchr(number, '.'))) {
            return -1;
        }
        // For "PT1M30S": 1 with M finds index 4 for 60000, then 30 with S index 5 for 30000; total
        // 90000.
        total += value * kUnits[unit].ms;
        next = unit + 1;
        any = true;
        ++p;
    }
    // "P" or "PT" alone fails, and the 9e15 cap keeps the int64_t conversion in range; the total
    // is rounded to the nearest millisecond before the sign.
    if (!any || total > 9.0e15) {
        return -1;
    }
    *out = int64_t(total + 0.5) * (negative ? -1 : 1);
    return 0;
}
