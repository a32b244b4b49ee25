/*
 * Turns the caller's range request and each device's probe answer into values and reply texts.
 * Both inputs go through ParseObject, which yields a JSON object or null. ParseRangeRequest then
 * reads the two address members with ParseDottedQuad and bounds the range. ReplyFromProbeAnswer
 * writes the answer's data object back out. DottedQuad writes an address in the form
 * ParseDottedQuad accepts. Nothing here keeps state between calls.
 */
#include "sdk/kqsdkwrapper/RangeExchange.h"

#include <json/json.h>

#include <memory>

namespace kqsdkwrapper {

namespace {

// Null for a null buffer, for text that does not parse, or for JSON whose top level is not an
// object, such as an array; comments in the text are not kept in the value.
std::optional<Json::Value> ParseObject(const char* data, std::size_t size)
{
    if (data == nullptr) {
        return std::nullopt;
    }
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        // Deep nesting makes the reader throw instead of failing.
        if (!reader->parse(data, data + size, &root, &errors) || !root.isObject()) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return root;
}

std::optional<uint32_t> AddressMember(const Json::Value& root, const char* name)
{
    const Json::Value& member = root[name];
    if (!member.isString()) {
        return std::nullopt;
    }
    return ParseDottedQuad(member.asString());
}

}  // namespace

std::optional<uint32_t> ParseDottedQuad(const std::string& text)
{
    uint32_t address = 0;
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') {
                return std::nullopt;
            }
            ++pos;
        }
        const std::size_t begin = pos;
        unsigned value = 0;
        // At most three digits are read per part, so "1234.0.0.0" stops after "123" and then fails
        // on the '4' where a dot is expected; value never exceeds 999 before the 255 check.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - begin < 3) {
            value = value * 10 + unsigned(text[pos] - '0');
            ++pos;
        }
        const std::size_t digits = pos - begin;
        // A lone "0" passes, but "01" fails: it has two digits and begins with '0'.
        if (digits == 0 || value > 255 || (digits > 1 && text[begin] == '0')) {
            return std::nullopt;
        }
        address = (address << 8) | value;
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    return address;
}

std::string DottedQuad(uint32_t address)
{
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::optional<AddressRange> ParseRangeRequest(const char* data, std::size_t size)
{
    const auto root = ParseObject(data, size);
    if (!root) {
        return std::nullopt;
    }
    const auto first = AddressMember(*root, "start ip");
    const auto last = AddressMember(*root, "stop ip");
    if (!first || !last || *first > *last || *last - *first >= kMaxRangeAddresses) {
        return std::nullopt;
    }
    return AddressRange{*first, *last};
}

std::optional<std::string> ReplyFromProbeAnswer(const char* body, std::size_t size)
{
    const auto root = ParseObject(body, size);
    if (!root) {
        return std::nullopt;
    }
    const Json::Value& result = (*root)["result"];
    const Json::Value& data = (*root)["data"];
    // The result must be the exact string "success"; any other value or type leaves the device
    // unreported.
    if (!result.isString() || result.asString() != "success" || !data.isObject()) {
        return std::nullopt;
    }
    Json::StreamWriterBuilder writer;
    // With empty indentation the writer puts the object on one line.
    writer["indentation"] = "";
    return Json::writeString(writer, data);
}

}  // namespace kqsdkwrapper
