#pragma once

// The on-screen display (573): the text and the date-time overlay of the first video source,
// read into and written from an osd_param block.

#include "onvif/params/param_base.h"

namespace kq_onvifs {

class param_live final : public param_base
{
public:
    using param_base::param_base;
    // Hands an osd_param block to the request's result callback (empty when the device gave no
    // overlays).
    bool query(const param_request* request) override;
    // Creates, moves or deletes each overlay as the block at the request's query pointer says.
    bool set(const param_request* request) override;
};

}  // namespace kq_onvifs
