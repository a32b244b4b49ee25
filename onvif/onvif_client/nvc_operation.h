#pragma once

// The common frame of one client operation: the argument checks with their log lines, the SOAP
// context, the service address, and the call through the authentication ladder with its failure
// report. Each operation keeps only its own request and answer handling.

#include "onvif/onvif_client/nvc_internal.h"

#include <functional>
#include <optional>
#include <utility>

namespace nvc {

// Where an operation's log lines say they come from.
struct Site
{
    const char* operation;
    int line;
};

// The engine's client call of one SOAP operation, as gSOAP generates it.
template <typename Request, typename Response>
using SoapCall = int (*)(struct soap*, const char*, const char*, Request*, Response&);

// The steps return false after logging (where the operation always did) so that an operation
// reads as one chain of the checks it makes, in their order.
class Operation
{
public:
    Operation(nvc_dev_handle* dev, Site site, Access access = Access::Read)
        : m_dev(dev), m_site(site), m_lock(dev, access)
    {
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // The handle and the caller's argument are there. `spaced` picks the log line's variant.
    bool HasDeviceAnd(const void* argument, bool spaced = true);
    // The handle is there with its capability record.
    bool HasDeviceRecord();
    // The media profiles have been read into the handle.
    bool HasProfiles();
    // Makes the SOAP context with the given namespace table.
    bool Open(int table);
    // In place of Open and a service step: works on the caller's context and sends to `address`
    // as given, both kept by the caller (the pull loop keeps them across its exchanges, so that
    // another thread can interrupt one).
    void UseContext(struct soap* soap, const char* address);
    // The device service address of the handle; `reportDowngrade` adds the HTTPS downgrade report.
    bool UseDeviceService(bool reportDowngrade);
    // The address of the capability record's device service.
    bool UseDeviceRecordService();
    // A service address from the capability record; too short an address, or one without
    // "://", is an invalid parameter.
    bool UseService(const char* address);
    // An address rebuilt onto the handle's host and port, for operations that check their
    // address themselves: false, with no log line, when it cannot be rebuilt.
    bool Target(const char* address);
    // Runs `hook` ahead of every attempt of every exchange (the plain call and each retry of the
    // ladder), e.g. to write the WS-Addressing header the ladder's retries must carry too.
    void BeforeEachAttempt(std::function<void(struct soap*)> hook) { m_before = std::move(hook); }

    struct soap* Soap() const { return m_soap; }
    const char* Url() const { return m_address; }

    // Runs the call through the authentication ladder; returns the engine's error.
    template <typename Request, typename Response>
    int Exchange(SoapCall<Request, Response> call, Request& request, Response& response)
    {
        return Exchange(m_soap, call, request, response);
    }

    // Same on another context of this operation (to the same address).
    template <typename Request, typename Response>
    int Exchange(struct soap* soap, SoapCall<Request, Response> call, Request& request,
                 Response& response)
    {
        return CallWithLadder(soap, m_dev, [&] {
            if (m_before) {
                m_before(soap);
            }
            return call(soap, m_address, nullptr, &request, response);
        });
    }

    // Exchange, and a failure logged with `line` and kept for FailureCode(); true on success.
    template <typename Request, typename Response>
    bool Call(int line, SoapCall<Request, Response> call, Request& request, Response& response)
    {
        return Call(m_soap, line, call, request, response);
    }

    template <typename Request, typename Response>
    bool Call(struct soap* soap, int line, SoapCall<Request, Response> call, Request& request,
              Response& response)
    {
        if (Exchange(soap, call, request, response) == 0) {  // SOAP_OK
            return true;
        }
        m_failure = ReportFailure(soap, m_site.operation, line);
        return false;
    }

    // Call with a request that carries nothing.
    template <typename Request, typename Response>
    bool Call(int line, SoapCall<Request, Response> call, Response& response)
    {
        Request request;
        return Call(m_soap, line, call, request, response);
    }

    // What the operation returns after a failed step (-1) or Call (the failure report's code).
    int FailureCode() const { return m_failure; }

private:
    nvc_dev_handle* m_dev;
    Site m_site;
    HandleLock m_lock;
    char m_url[256] = {};
    const char* m_address = m_url;
    int m_failure = -1;
    std::function<void(struct soap*)> m_before;
    std::optional<SoapSession> m_session;
    struct soap* m_soap = nullptr;
};

}  // namespace nvc
