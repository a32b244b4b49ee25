#pragma once

// One SOAP exchange of an operation that frames its own call (the event and recording
// operations): its context, its target address and the authentication ladder, with a step that
// runs before every attempt (the plain call and each retry). It shares the handle's lock, as
// every operation that does not rewrite the handle's tables does. Internal to the client.

#include "onvif/onvif_client/nvc_api.h"
#include "onvif/onvif_client/nvc_internal.h"
#include "onvif/onvif_client/nvc_operation.h"

#include <functional>

namespace nvc {

class LadderCall
{
public:
    LadderCall(nvc_dev_handle* dev, const char* operation, int table)
        : m_dev(dev), m_operation(operation), m_lock(dev, Access::Read), m_session(dev, table)
    {
    }
    LadderCall(const LadderCall&) = delete;
    LadderCall& operator=(const LadderCall&) = delete;

    // The context could be made.
    bool Ready() const { return bool(m_session); }
    struct soap* Soap() const { return m_session.get(); }

    // Sends to `address` rebuilt onto the handle's host and port. An address that cannot be
    // rebuilt leaves the call without a target: Run then sends nothing and fails.
    void Target(const char* address)
    {
        m_targeted = nvc_make_service_url(address, m_url, m_dev) == 0;
    }
    const char* Url() const { return m_url; }

    // Runs the call through the ladder, `before` ahead of every attempt. 0 on success, else the
    // failure report's code (its log line names `line`).
    template <typename Request, typename Response>
    int Run(int line, SoapCall<Request, Response> call, Request& request, Response& response,
            const std::function<void(struct soap*)>& before = {})
    {
        if (!m_targeted) {
            return -1;
        }
        struct soap* soap = m_session.get();
        const int error = CallWithLadder(soap, m_dev, [&] {
            if (before) {
                before(soap);
            }
            return call(soap, m_url, nullptr, &request, response);
        });
        if (error == 0) {
            return 0;
        }
        return ReportFailure(soap, m_operation, line);
    }

private:
    nvc_dev_handle* m_dev;
    const char* m_operation;
    HandleLock m_lock;
    SoapSession m_session;
    char m_url[256] = {};
    bool m_targeted = false;
};

}  // namespace nvc
