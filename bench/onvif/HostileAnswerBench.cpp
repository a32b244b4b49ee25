// What hostile answers cost the ONVIF client: a start tag with tens of thousands of attributes or
// namespace declarations, a 401 in many empty MIME parts, a 401 with a body of megabytes (text
// with control bytes and terminal escapes), and answers whose every tag is short but whose
// whole is costly: attribute names distinct over many tags or one set of names repeated, such
// tags followed by many small elements, many elements carrying an `id`, list items that refer to
// another (SOAP 1.2 `ref`, the encoding namespace's `ref`, SOAP 1.1 `href`), a fault whose Detail
// holds many elements and a SOAP 1.1 body with many elements after the answer, and answers whose
// elements declare namespaces around many elements the engine skips (a fault of nested Subcodes
// declaring three prefixes each, a capabilities answer whose five elements around the device's
// declare 500 or 50 each). Each form is
// served from the loopback to a fresh process, through nvc_dev_open and through the two calls
// KQOnvifGetDevInfo makes (NVC_Get_DeviceInfo, NVC_Get_NetworkInterfacesInfo) on a handle the peer
// let in. Besides, WS-Discovery datagrams go through the probe's reader, a thousand of them
// (path "wsdd"): one start tag carrying thousands of attribute names, ancestors declaring 500 or
// 62 namespaces each around thousands of skipped elements, and the same declaring none. Per run:
// wall and CPU seconds of the call, the process's peak virtual size and peak resident size before
// and after it, its resident size after it, the bytes the library wrote to standard output, and the
// result code (for "wsdd", the datagrams read into a record).
//
//   bench_onvif_hostile_answers                   every form and path; the table on stderr
//   bench_onvif_hostile_answers <form> <path> <fd>   one run, its figures written to <fd>

#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/onvif_client.h"
#include "onvif/wsdd/probe_match_parser.h"
#include "tests/support/HostileSoapAnswers.h"
#include "tests/support/LoopbackListener.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

const char kEnvelopeOpen[] = "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
                             "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
                             "xmlns:tt=\"http://www.onvif.org/ver10/schema\"";
const char kCapabilitiesBody[] =
    "><env:Body><tds:GetCapabilitiesResponse><tds:Capabilities><tt:Device>"
    "<tt:XAddr>http://127.0.0.1/onvif/device_service</tt:XAddr></tt:Device></tds:Capabilities>"
    "</tds:GetCapabilitiesResponse></env:Body></env:Envelope>";

std::string Answer(const std::string& status, const std::string& type, const std::string& body)
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Capabilities(const std::string& extra)
{
    return Answer("200 OK", "application/soap+xml; charset=utf-8",
                  std::string(kEnvelopeOpen) + extra + kCapabilitiesBody);
}

std::string Attributes(int count)
{
    std::string extra;
    for (int i = 0; i < count; ++i) {
        extra += " a" + std::to_string(i) + "=\"\"";
    }
    return Capabilities(extra);
}

std::string Declarations(int count)
{
    std::string extra;
    for (int i = 0; i < count; ++i) {
        extra += " xmlns:p" + std::to_string(i) + "=\"urn:p\"";
    }
    return Capabilities(extra);
}

std::string EmptyParts(int count)
{
    std::string body;
    for (int i = 0; i < count; ++i) {
        body += "--b\r\n\r\n\r\n";
    }
    body += "--b--\r\n";
    return "HTTP/1.1 401 Unauthorized\r\nContent-Type: multipart/related; boundary=\"b\"\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Text with a terminal escape, a carriage return and a bell in every line.
std::string LongRefusal(size_t bytes)
{
    const std::string line = "\x1b[2J\x1b]0;owned\x07 not allowed\r\n";
    std::string body;
    while (body.size() < bytes) {
        body += line;
    }
    return Answer("401 Unauthorized", "text/html", body);
}

std::string Header(const std::string& header)
{
    return Answer("200 OK", "application/soap+xml; charset=utf-8",
                  kq_test::CapabilitiesWithHeader(header));
}

std::string Fault(const std::string& body)
{
    return Answer("400 Bad Request", "application/soap+xml; charset=utf-8", body);
}

// 16,000 list items that refer to the last one, then 64,000 plain items.
std::string References(kq_test::Reference form)
{
    const char* type = form == kq_test::Reference::Href ? "text/xml; charset=utf-8"
                                                        : "application/soap+xml; charset=utf-8";
    return Answer("200 OK", type, kq_test::CapabilitiesWithReferences(16000, 64000, form));
}

struct Form
{
    const char* name;
    std::function<std::string()> answer;
    bool datagram = false;  // read as WS-Discovery datagrams, not served to the client
};

const std::vector<Form>& Forms()
{
    static const std::vector<Form> forms = {
        {"attrs-32000", [] { return Attributes(32000); }},
        {"attrs-64000", [] { return Attributes(64000); }},
        {"xmlns-32000", [] { return Declarations(32000); }},
        {"mime401-590000", [] { return EmptyParts(590000); }},
        {"body401-8.3MB", [] { return LongRefusal(8300000); }},
        // Short tags, costly whole (each tag under 64 KiB).
        {"names-distinct", [] { return Header(kq_test::AttributeTags(129, 129 * 5800, false)); }},
        {"names-repeated", [] { return Header(kq_test::AttributeTags(129, 129 * 5800, true)); }},
        {"names-then-small",
         [] {
             return Header(kq_test::AttributeTags(8, 8 * 5800, false) +
                           kq_test::SmallElements(333333));
         }},
        {"fixture-20590",
         [] {
             return Header(kq_test::AttributeTags(3, 20590, false) + kq_test::SmallElements(10922));
         }},
        {"ids-40000", [] { return Header(kq_test::IdElements(40000)); }},
        {"ids-419000", [] { return Header(kq_test::IdElements(419000)); }},
        // What the bounds leave: small elements alone, and after every count at its bound.
        {"small-1330000", [] { return Header(kq_test::SmallElements(1330000)); }},
        {"bounds-small",
         [] {
             return Header(kq_test::AttributeTags(62, 62 * 507, true) + kq_test::IdElements(1024) +
                           kq_test::SmallElements(90000));
         }},
        // References between list items; a fault's Detail and a SOAP 1.1 body after the answer.
        {"refs-16000x64000", [] { return References(kq_test::Reference::Ref); }},
        {"enc-refs-16000x64000", [] { return References(kq_test::Reference::EncodingRef); }},
        {"href11-16000x64000", [] { return References(kq_test::Reference::Href); }},
        {"detail-400000",
         [] {
             return Fault(
                 kq_test::FaultWithDetail("NotAuthorized", kq_test::SmallElements(400000)));
         }},
        {"soap11-after-300000",
         [] {
             return Answer("200 OK", "text/xml; charset=utf-8",
                           kq_test::Soap11CapabilitiesFollowedBy(kq_test::SmallElements(300000)));
         }},
        // Namespace declarations in scope around elements the engine skips.
        {"subcodes-9900x3",
         [] { return Fault(kq_test::FaultWithNestedSubcodes(9900, 3, 100000)); }},
        {"ancestors-5x500",
         [] {
             return Answer("200 OK", "application/soap+xml; charset=utf-8",
                           kq_test::CapabilitiesWithDeclaredAncestors(500, 120000));
         }},
        {"ancestors-5x50",
         [] {
             return Answer("200 OK", "application/soap+xml; charset=utf-8",
                           kq_test::CapabilitiesWithDeclaredAncestors(50, 120000));
         }},
        {"wsdd-storm-64KB", [] { return kq_test::ProbeMatchesWithAttributeStorm(65000); }, true},
        {"wsdd-xmlns-64KB",
         [] { return kq_test::ProbeMatchesWithDeclaredAncestors(65000, 500, "192.0.2.1"); }, true},
        {"wsdd-xmlns62-64KB",
         [] { return kq_test::ProbeMatchesWithDeclaredAncestors(65000, 62, "192.0.2.1"); }, true},
        {"wsdd-plain-64KB",
         [] { return kq_test::ProbeMatchesWithDeclaredAncestors(65000, 0, "192.0.2.1"); }, true},
    };
    return forms;
}

bool Readable(int fd, int ms)
{
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, ms) > 0;
}

// Serves `first` on the first connection and `rest` on every later one, each after the request
// has come whole, then ends the answer and reads until the client closes.
class Peer
{
public:
    Peer(std::string first, std::string rest) : m_first(std::move(first)), m_rest(std::move(rest))
    {
        uint16_t port = 0;
        m_socket = kq_test::ListenOnLoopback(port);
        if (m_socket < 0) {
            std::fprintf(stderr, "peer: no socket\n");
            std::exit(2);
        }
        m_port = port;
        m_thread = std::thread([this] { Serve(); });
    }
    ~Peer()
    {
        m_stop = true;
        m_thread.join();
        close(m_socket);
    }

    uint16_t Port() const { return m_port; }

private:
    void Serve()
    {
        int served = 0;
        while (!m_stop) {
            if (!Readable(m_socket, 100)) {
                continue;
            }
            const int client = accept(m_socket, nullptr, nullptr);
            if (client < 0) {
                continue;
            }
            if (ReadRequest(client)) {
                const std::string& answer = served++ == 0 ? m_first : m_rest;
                size_t sent = 0;
                while (sent < answer.size()) {
                    const ssize_t n =
                        send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) {
                        break;
                    }
                    sent += size_t(n);
                }
                shutdown(client, SHUT_WR);
                char drain[4096];
                while (!m_stop && Readable(client, 2000) &&
                       recv(client, drain, sizeof drain, 0) > 0) {
                }
            }
            close(client);
        }
    }

    bool ReadRequest(int client)
    {
        std::string request;
        char block[4096];
        size_t whole = std::string::npos;
        while (whole == std::string::npos || request.size() < whole) {
            if (!Readable(client, 10000)) {
                return false;
            }
            const ssize_t got = recv(client, block, sizeof block, 0);
            if (got <= 0) {
                return false;
            }
            request.append(block, size_t(got));
            const size_t end = request.find("\r\n\r\n");
            if (whole == std::string::npos && end != std::string::npos) {
                const size_t field = request.find("Content-Length: ");
                whole = end + 4 + (field < end ? std::stoul(request.substr(field + 16)) : 0);
            }
        }
        return true;
    }

    std::string m_first;
    std::string m_rest;
    int m_socket = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

// A field of /proc/self/status in MiB.
double StatusMiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
            return std::strtod(line.c_str() + length + 1, nullptr) / 1024.0;
        }
    }
    return -1;
}

double CpuSeconds()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

nvc_dev_param Param(uint16_t port)
{
    nvc_dev_param param;
    std::snprintf(param.host, sizeof(param.host), "127.0.0.1");
    param.http_port = port;
    std::snprintf(param.user, sizeof(param.user), "admin");
    std::snprintf(param.password, sizeof(param.password), "bench-Pw1");
    param.timeout = 10;
    return param;
}

// How many storm datagrams the WS-Discovery path reads.
constexpr int kDatagrams = 1000;

// Reads the form's datagram kDatagrams times as the probe reads what it kept.
int RunDatagrams(const Form& form, int out)
{
    const std::string datagram = form.answer();
    const double peak0 = StatusMiB("VmPeak"), hwm0 = StatusMiB("VmHWM");
    const double cpu0 = CpuSeconds();
    const auto start = Clock::now();
    int parsed = 0;
    kq_onvifs::discovery_record record;
    for (int i = 0; i < kDatagrams; ++i) {
        parsed += kq_onvifs::parse_probe_matches(reinterpret_cast<const uint8_t*>(datagram.data()),
                                                 datagram.size(),
                                                 &record) == kq_onvifs::probe_match_status::parsed;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuSeconds() - cpu0;
    const double peak1 = StatusMiB("VmPeak"), hwm1 = StatusMiB("VmHWM"), rss1 = StatusMiB("VmRSS");
    dprintf(out, "%.2f %.2f %.0f %.0f %.0f %.0f %.0f %d\n", seconds, cpu, peak0, peak1, hwm0, hwm1,
            rss1, parsed);
    return 0;
}

int RunOne(const Form& form, const std::string& path, int out)
{
    if (form.datagram) {
        return RunDatagrams(form, out);
    }
    const bool open = path == "open";
    Peer peer(open ? form.answer() : Capabilities(""), form.answer());
    const nvc_dev_param param = Param(peer.Port());
    nvc_dev_handle* dev = nullptr;
    int error = 0;
    if (!open) {
        dev = nvc_dev_open(&param, &error);
        if (dev == nullptr) {
            std::fprintf(stderr, "%s: the capabilities answer was refused (%d)\n", form.name,
                         error);
            return 2;
        }
        // What the connection's profile query leaves; the device information query needs it.
        dev->profile_tn.reset(new nvc_profile[1]());
        dev->profile_count = 1;
    }
    std::fflush(stdout);
    const double peak0 = StatusMiB("VmPeak"), hwm0 = StatusMiB("VmHWM");
    const double cpu0 = CpuSeconds();
    const auto start = Clock::now();
    if (open) {
        dev = nvc_dev_open(&param, &error);
    } else {
        nvc_device_info info{};
        nvc_net_interface_info network{};
        error = NVC_Get_DeviceInfo(dev, &info);
        const int second = NVC_Get_NetworkInterfacesInfo(dev, &network);
        error = error != 0 ? error : second;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuSeconds() - cpu0;
    std::fflush(stdout);
    const double peak1 = StatusMiB("VmPeak"), hwm1 = StatusMiB("VmHWM"), rss1 = StatusMiB("VmRSS");
    if (dev != nullptr) {
        nvc_dev_close(dev);
    }
    dprintf(out, "%.2f %.2f %.0f %.0f %.0f %.0f %.0f %d\n", seconds, cpu, peak0, peak1, hwm0, hwm1,
            rss1, error);
    return 0;
}

int RunAll(const char* self)
{
    std::fprintf(stderr, "%-20s %-8s %7s %7s %17s %17s %7s %12s %6s\n", "form", "path", "wall s",
                 "cpu s", "VmPeak MiB", "VmHWM MiB", "RSS", "stdout B", "code");
    for (const Form& form : Forms()) {
        const std::vector<const char*> paths = form.datagram
                                                   ? std::vector<const char*>{"wsdd"}
                                                   : std::vector<const char*>{"open", "devinfo"};
        for (const char* path : paths) {
            FILE* output = std::tmpfile();
            FILE* figures = std::tmpfile();
            const pid_t child = fork();
            if (child == 0) {
                dup2(fileno(output), STDOUT_FILENO);
                const std::string fd = std::to_string(fileno(figures));
                execl(self, self, form.name, path, fd.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            int status = 0;
            waitpid(child, &status, 0);
            struct stat written = {};
            fstat(fileno(output), &written);
            char line[256] = {};
            std::rewind(figures);
            double s = 0, cpu = 0, p0 = 0, p1 = 0, h0 = 0, h1 = 0, rss = 0;
            int code = 0;
            if (std::fgets(line, sizeof line, figures) == nullptr ||
                std::sscanf(line, "%lf %lf %lf %lf %lf %lf %lf %d", &s, &cpu, &p0, &p1, &h0, &h1,
                            &rss, &code) != 8) {
                std::fprintf(stderr, "%-20s %-8s failed (status %d)\n", form.name, path, status);
            } else {
                std::fprintf(stderr,
                             "%-20s %-8s %7.2f %7.2f %7.0f -> %7.0f %7.0f -> %7.0f %7.0f %12lld "
                             "%6d\n",
                             form.name, path, s, cpu, p0, p1, h0, h1, rss,
                             static_cast<long long>(written.st_size), code);
            }
            std::fclose(output);
            std::fclose(figures);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 1) {
        return RunAll("/proc/self/exe");
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s [<form> <open|devinfo|wsdd> <fd>]\n", argv[0]);
        return 2;
    }
    for (const Form& form : Forms()) {
        if (form.name == std::string(argv[1])) {
            return RunOne(form, argv[2], std::atoi(argv[3]));
        }
    }
    std::fprintf(stderr, "no form %s\n", argv[1]);
    return 2;
}
