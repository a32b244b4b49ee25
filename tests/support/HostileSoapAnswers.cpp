// Hostile SOAP answers (HostileSoapAnswers.h).

#include "tests/support/HostileSoapAnswers.h"

#include <cstdio>

namespace kq_test {

namespace {

// A short attribute name of its own for each number.
std::string Name(size_t number)
{
    // Writes the number in base 62, least significant digit first, after a fixed "a" so the name
    // never starts with a digit. For example, 0 gives "a0", 62 gives "a01" and 63 gives "a11".
    // Each number has only one such spelling, so distinct numbers give distinct names.
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string name = "a";
    do {
        name += kDigits[number % 62];
        number /= 62;
    } while (number != 0);
    return name;
}

}  // namespace

std::string AttributeTags(size_t tags, size_t attributes, bool repeated)
{
    std::string out;
    size_t next = 0;
    for (size_t tag = 0; tag < tags; ++tag) {
        // Spreads the attributes evenly, with the remainder going to the first tags: 7 attributes
        // over 3 tags gives 3, 2 and 2. With zero tags the loop never runs, so the division is
        // never reached.
        const size_t count = attributes / tags + (tag < attributes % tags ? 1 : 0);
        // Restarting the count makes every tag use the names a0, a1 and so on. Otherwise numbering
        // continues across tags, so no name repeats.
        if (repeated) {
            next = 0;
        }
        out += "<z:t";
        for (size_t i = 0; i < count; ++i) {
            out += " " + Name(next++) + "=\"v\"";
        }
        out += "/>";
    }
    return out;
}

std::string SmallElements(size_t count)
{
    std::string out;
    out.reserve(count * 6);
    for (size_t i = 0; i < count; ++i) {
        out += "<z:a/>";
    }
    return out;
}

std::string IdElements(size_t count)
{
    std::string out;
    // Each element is 20 characters while the index fits in seven digits; for example, index 42
    // gives <z:a id="i0000042"/>. A larger index only widens the digits, and the 48-byte buffer
    // holds any size_t.
    out.reserve(count * 20);
    char element[48];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(element, sizeof element, "<z:a id=\"i%07zu\"/>", i);
        out += element;
    }
    return out;
}

std::string CapabilitiesWithHeader(const std::string& header)
{
    // The header goes between the env:Header tags, ahead of a minimal valid Body whose Device
    // names only its XAddr.
    return "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
           "xmlns:tt=\"http://www.onvif.org/ver10/schema\" xmlns:z=\"urn:z\"><env:Header>" +
           header +
           "</env:Header><env:Body><tds:GetCapabilitiesResponse><tds:Capabilities><tt:Device>"
           "<tt:XAddr>http://127.0.0.1/onvif/device_service</tt:XAddr></tt:Device>"
           "</tds:Capabilities></tds:GetCapabilitiesResponse></env:Body></env:Envelope>";
}

std::string CapabilitiesWithReferences(size_t references, size_t items, Reference form)
{
    // Only the Href form switches to the SOAP 1.1 envelope namespace. Only EncodingRef puts the
    // enc prefix on ref and on the target's id.
    const bool soap11 = form == Reference::Href;
    const std::string prefix = form == Reference::EncodingRef ? "enc:" : "";
    const std::string ref = soap11 ? "href" : prefix + "ref";
    std::string list;
    list.reserve(references * 48 + items * 48);
    for (size_t i = 0; i < references; ++i) {
        list += "<tt:AuxiliaryCommands " + ref + "=\"#c\"/>";
    }
    for (size_t i = 0; i < items; ++i) {
        list += "<tt:AuxiliaryCommands>x</tt:AuxiliaryCommands>";
    }
    // The one referenced item comes last, so every reference points forward to id c. For example,
    // 2 references and 1 item give two empty ref="#c" items, one item "x", then the item "on".
    list += "<tt:AuxiliaryCommands " + prefix + "id=\"c\">on</tt:AuxiliaryCommands>";
    const std::string envelope = soap11 ? "http://schemas.xmlsoap.org/soap/envelope/"
                                        : "http://www.w3.org/2003/05/soap-envelope";
    return "<env:Envelope xmlns:env=\"" + envelope +
           "\" xmlns:enc=\"http://www.w3.org/2003/05/soap-encoding\" "
           "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
           "xmlns:tt=\"http://www.onvif.org/ver10/schema\"><env:Body>"
           "<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Device>"
           "<tt:XAddr>http://127.0.0.1/onvif/device_service</tt:XAddr><tt:IO><tt:Extension>" +
           list +
           "<tt:Extension/></tt:Extension></tt:IO></tt:Device></tds:Capabilities>"
           "</tds:GetCapabilitiesResponse></env:Body></env:Envelope>";
}

std::string FaultWithDetail(const std::string& subcode, const std::string& detail)
{
    // Builds a Sender fault whose subcode value is ter: followed by the caller's text, with a
    // fixed Reason and the given Detail content.
    return "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:ter=\"http://www.onvif.org/ver10/error\" xmlns:z=\"urn:z\"><env:Body>"
           "<env:Fault><env:Code><env:Value>env:Sender</env:Value><env:Subcode><env:Value>ter:" +
           subcode +
           "</env:Value></env:Subcode></env:Code><env:Reason><env:Text xml:lang=\"en\">"
           "refused</env:Text></env:Reason><env:Detail>" +
           detail + "</env:Detail></env:Fault></env:Body></env:Envelope>";
}

std::string Soap11CapabilitiesFollowedBy(const std::string& after)
{
    // `after` lands inside the SOAP 1.1 Body after GetCapabilitiesResponse, as further children of
    // the Body.
    return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
           "xmlns:tt=\"http://www.onvif.org/ver10/schema\" xmlns:z=\"urn:z\"><SOAP-ENV:Body>"
           "<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Device>"
           "<tt:XAddr>http://127.0.0.1/onvif/device_service</tt:XAddr></tt:Device>"
           "</tds:Capabilities></tds:GetCapabilitiesResponse>" +
           after + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

std::string ProbeMatchesWithAttributeStorm(size_t bytes)
{
    const std::string head = "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
                             "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"";
    const std::string tail =
        "><e:Body><d:ProbeMatches><d:ProbeMatch><d:XAddrs>http://192.0.2.1/onvif/device_service"
        "</d:XAddrs></d:ProbeMatch></d:ProbeMatches></e:Body></e:Envelope>";
    std::string out = head;
    // Adds empty-valued attributes of distinct names until the next one would push the total, tail
    // included, past `bytes`. If head and tail alone exceed it, no attribute is added and the
    // result is longer than asked.
    for (size_t i = 0;; ++i) {
        const std::string attribute = " " + Name(i) + "=\"\"";
        if (out.size() + attribute.size() + tail.size() > bytes) {
            break;
        }
        out += attribute;
    }
    return out + tail;
}

std::string Declarations(size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        // For example, count 2 gives ` xmlns:p0="urn:p0" xmlns:p1="urn:p1"`, and count 0 gives an
        // empty string.
        out += " xmlns:p" + number + "=\"urn:p" + number + "\"";
    }
    return out;
}

std::string FaultWithNestedSubcodes(size_t subcodes, size_t declarations, size_t unknown)
{
    const std::string declared = Declarations(declarations);
    std::string out = "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
                      "xmlns:ter=\"http://www.onvif.org/ver10/error\" xmlns:z=\"urn:z\"><env:Body>"
                      "<env:Fault><env:Code><env:Value>env:Sender</env:Value>";
    out.reserve(subcodes * (declared.size() + 80) + unknown * 6 + 512);
    // Each Subcode opens inside the one before and stays open until the closing loop below, so
    // they nest `subcodes` deep. With zero subcodes, the unknown elements sit directly in Code.
    for (size_t i = 0; i < subcodes; ++i) {
        out += "<env:Subcode" + declared + "><env:Value>" +
               (i == 0 ? "ter:NotAuthorized" : "ter:Other") + "</env:Value>";
    }
    out += SmallElements(unknown);
    for (size_t i = 0; i < subcodes; ++i) {
        out += "</env:Subcode>";
    }
    return out + "</env:Code><env:Reason><env:Text xml:lang=\"en\">refused</env:Text></env:Reason>"
                 "</env:Fault></env:Body></env:Envelope>";
}

std::string CapabilitiesWithDeclaredAncestors(size_t declarations, size_t unknown)
{
    const std::string declared = Declarations(declarations);
    // The same declarations are repeated on each of the five elements that enclose the unknown
    // ones.
    return "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
           "xmlns:tt=\"http://www.onvif.org/ver10/schema\" xmlns:z=\"urn:z\"" +
           declared + "><env:Body" + declared + "><tds:GetCapabilitiesResponse" + declared +
           "><tds:Capabilities" + declared + "><tt:Device" + declared +
           "><tt:XAddr>http://127.0.0.1/onvif/device_service</tt:XAddr>" + SmallElements(unknown) +
           "</tt:Device></tds:Capabilities></tds:GetCapabilitiesResponse></env:Body>"
           "</env:Envelope>";
}

std::string ProbeMatchesWithDeclaredAncestors(size_t bytes, size_t declarations,
                                              const std::string& host)
{
    const std::string declared = Declarations(declarations);
    const std::string head =
        "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
        "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" xmlns:z=\"urn:z\"" +
        declared + "><e:Body" + declared + "><d:ProbeMatches" + declared + "><d:ProbeMatch" +
        declared + "><a:EndpointReference><a:Address>urn:uuid:1-001a2b3c4d5e</a:Address>" +
        "</a:EndpointReference><d:XAddrs>http://" + host + "/onvif/device_service</d:XAddrs>";
    const std::string tail = "</d:ProbeMatch></d:ProbeMatches></e:Body></e:Envelope>";
    // Room left for filler after head and tail, or zero when `bytes` is already used up, so the
    // subtraction cannot wrap.
    const size_t room = bytes > head.size() + tail.size() ? bytes - head.size() - tail.size() : 0;
    // Only whole six-byte elements are added: 20 bytes of room gives 3 elements, so the datagram
    // can end up to 5 bytes short of `bytes`.
    return head + SmallElements(room / 6) + tail;
}

}  // namespace kq_test
