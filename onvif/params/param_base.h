#pragma once

// The parameter objects behind the three parameter exports: one short-lived object per call,
// made by type code, acting through the device's client handle on the caller's thread. Each
// operation answers true when its ONVIF calls succeeded; the base operations answer false.

#include "onvif/KQOnvifs.h"
#include "onvif/onvif_client/nvc_types.h"

#include <memory>

namespace kq_onvifs {

class device;

class param_base
{
public:
    explicit param_base(std::weak_ptr<device> owner) : m_device(std::move(owner)) {}
    virtual ~param_base() = default;
    param_base(const param_base&) = delete;
    param_base& operator=(const param_base&) = delete;

    virtual bool query(const param_request* request);
    virtual bool query_ex(const param_request* request);
    virtual bool set(const param_request* request);

    // The object for a type code, or null for a code no object answers to.
    static std::unique_ptr<param_base> create(const std::shared_ptr<device>& target, int type);

protected:
    // The client handle of the device while it lives and is connected, else null.
    std::shared_ptr<nvc_dev_handle> client() const;

private:
    std::weak_ptr<device> m_device;
};

}  // namespace kq_onvifs
