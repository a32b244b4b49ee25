#pragma once

// The network settings (511): read into and written from a network_param record.

#include "onvif/params/param_base.h"

namespace kq_onvifs {

class param_network final : public param_base
{
public:
    using param_base::param_base;
    // Fills the record the request's query pointer names. False when the interface or the
    // protocol query fails (the interface fields are filled in the second case).
    bool query_ex(const param_request* request) override;
    // Writes the HTTP port, then the gateway, then (static address only) the interface, from the
    // record the request's set pointer names; the first failure ends it, earlier writes stay.
    bool set(const param_request* request) override;
};

}  // namespace kq_onvifs
